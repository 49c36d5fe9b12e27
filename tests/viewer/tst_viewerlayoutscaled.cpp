#include "text/logview.h"
#include "viewer/showbootlog.h"
#include "viewerrows.h"

#include <QApplication>
#include <QTest>

// The viewer on a screen of 1920 x 1080 at scale 2: 960 x 540 device-
// independent pixels, of which a desktop's panel takes some.
class TestViewerLayoutScaled : public QObject
{
    Q_OBJECT

private slots:
    void rowsAtScaleTwo();
};

void TestViewerLayoutScaled::rowsAtScaleTwo()
{
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
    viewerrows::useDesktopFont();
    ShowBootLog viewer(nullptr);
    const QSize size(960, 510);
    viewerrows::showAt(&viewer, size);
    if (QTest::currentTestFailed())
        return;
    const qint64 rows = viewerrows::wholeRows(&viewer);
    qInfo("960 x 510 at scale 2: %lld rows", rows);
    QVERIFY2(rows >= 12, qPrintable(QString::number(rows)));
    viewerrows::checkFiltersInSight(&viewer);
}

int main(int argc, char **argv)
{
    // Set before the application exists: Qt reads it once, at start.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestViewerLayoutScaled test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewerlayoutscaled.moc"
