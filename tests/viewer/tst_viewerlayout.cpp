#include "text/logview.h"
#include "viewer/showbootlog.h"
#include "viewerrows.h"
#include "viewertesting.h"

#include <QApplication>
#include <QTest>

using namespace viewertest;

// The room the viewer gives its log: at its default size and on a screen of
// 1024 x 768, with every filter row in sight, and with the find bar open.
class TestViewerLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsAtSize_data();
    void rowsAtSize();
};

void TestViewerLayout::initTestCase()
{
    viewerrows::useDesktopFont();
}

void TestViewerLayout::rowsAtSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("findOpen");
    QTest::addColumn<int>("leastRows");
    // The default size fits a screen of 1920 x 1080 as it is; on one of
    // 1024 x 768 the window is fitted to the screen's width.
    QTest::newRow("default size") << QSize(1164, 632) << false << 26;
    QTest::newRow("default size, find bar open") << QSize(1164, 632) << true << 23;
    QTest::newRow("fitted to 1024 x 768") << QSize(1024, 632) << false << 26;
    QTest::newRow("fitted to 1024 x 768, find bar open") << QSize(1024, 632) << true << 23;
}

void TestViewerLayout::rowsAtSize()
{
    QFETCH(QSize, size);
    QFETCH(bool, findOpen);
    QFETCH(int, leastRows);

    ShowBootLog viewer(nullptr);
    child<QWidget>(&viewer, "findBox")->setVisible(findOpen);
    viewerrows::showAt(&viewer, size);
    if (QTest::currentTestFailed())
        return;
    const qint64 rows = viewerrows::wholeRows(&viewer);
    qInfo("%d x %d%s: %lld rows", size.width(), size.height(), findOpen ? ", find open" : "", rows);
    QVERIFY2(rows >= leastRows, qPrintable(QString::number(rows)));
    viewerrows::checkFiltersInSight(&viewer);
    if (findOpen) {
        for (const char *name : { "findLineEdit", "ignoreCaseCheckBox", "useRegexpCheckBox" }) {
            const auto *widget = child<QWidget>(&viewer, name);
            QVERIFY2(QRect(QPoint(0, 0), viewer.size())
                         .contains(QRect(widget->mapTo(&viewer, QPoint(0, 0)), widget->size())),
                     name);
        }
    }
}

QTEST_MAIN(TestViewerLayout)
#include "tst_viewerlayout.moc"
