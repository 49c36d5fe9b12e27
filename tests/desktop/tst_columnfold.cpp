#include "desktop/columnfold.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {

QRect placeIn(const QWidget *window, const QWidget *widget)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A form of two columns: a label and a box in each row, and a row of two
// boxes side by side under the grid.
struct Form
{
    QWidget window;
    QGridLayout *grid = new QGridLayout;
    QHBoxLayout *pair = new QHBoxLayout;
    QList<QWidget *> cells; // the grid's widgets, in the folded order
    QWidget *first = new QLineEdit;
    QWidget *second = new QLineEdit;
    ColumnFold *fold = nullptr;

    explicit Form(int boxWidth)
    {
        auto *top = new QVBoxLayout(&window);
        top->addLayout(grid);
        top->addLayout(pair);
        // Row 0: a heading at the left, a box in a layout at the right;
        // row 1: two boxes.
        auto *heading = new QLabel(QStringLiteral("Heading"));
        auto *right = new QHBoxLayout;
        auto *rightBox = new QLineEdit;
        rightBox->setMinimumWidth(boxWidth);
        right->addWidget(rightBox);
        auto *left = new QLineEdit;
        left->setMinimumWidth(boxWidth);
        auto *lower = new QLineEdit;
        lower->setMinimumWidth(boxWidth);
        grid->addWidget(heading, 0, 0);
        grid->addLayout(right, 0, 1);
        grid->addWidget(left, 1, 0);
        grid->addWidget(lower, 1, 1);
        cells = { rightBox, heading, left, lower };
        pair->addWidget(first);
        pair->addWidget(second);
        fold = new ColumnFold(&window, grid, { right, heading, left, lower }, { pair });
    }
};

} // namespace

// A form's two columns stand in one while its window is too narrow for
// them, and side by side again once it is wide enough.
class TestColumnFold : public QObject
{
    Q_OBJECT

private slots:
    void foldsByWidth_data();
    void foldsByWidth();
    void foldedBeforeFittingTheScreen();
};

void TestColumnFold::foldsByWidth_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<bool>>("folded");
    QTest::newRow("wide") << QList<int> { 700 } << QList<bool> { false };
    QTest::newRow("narrow") << QList<int> { 300 } << QList<bool> { true };
    QTest::newRow("wide, narrow, wide")
        << QList<int> { 700, 300, 700 } << QList<bool> { false, true, false };
    QTest::newRow("narrow, narrower, wide")
        << QList<int> { 400, 250, 700 } << QList<bool> { true, true, false };
}

void TestColumnFold::foldsByWidth()
{
    QFETCH(QList<int>, widths);
    QFETCH(QList<bool>, folded);
    Form form(200);
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    const int wide = form.fold->twoColumnWidth();
    QVERIFY(wide > 400 && wide < 700);
    // The window may be narrower than its two columns need, as a screen
    // too small for them makes it.
    form.window.setMinimumSize(0, 0);
    for (int i = 0; i < widths.size(); ++i) {
        form.window.resize(widths.at(i), 300);
        QApplication::processEvents();
        QCOMPARE(form.fold->isFolded(), folded.at(i));
        QList<QRect> places;
        for (const QWidget *cell : qAsConst(form.cells))
            places << placeIn(&form.window, cell);
        const QRect first = placeIn(&form.window, form.first);
        const QRect second = placeIn(&form.window, form.second);
        if (folded.at(i)) {
            // One below the other, in the order given, and the pair too.
            for (int k = 1; k < places.size(); ++k)
                QVERIFY2(places.at(k).top() > places.at(k - 1).bottom(),
                         qPrintable(QString::number(k)));
            QVERIFY(second.top() > first.bottom());
        } else {
            // The heading beside the right box, the left box beside the
            // lower one, and the pair side by side.
            QCOMPARE(places.at(1).center().y() / 4, places.at(0).center().y() / 4);
            QVERIFY(places.at(0).left() > places.at(1).right());
            QCOMPARE(places.at(2).top(), places.at(3).top());
            QVERIFY(places.at(3).left() > places.at(2).right());
            QVERIFY(places.at(2).top() > places.at(1).bottom());
            QVERIFY(second.left() > first.right());
        }
    }
    // The layouts moved stay the grid's own.
    for (QLayout *layout :
         form.grid->findChildren<QLayout *>(QString(), Qt::FindDirectChildrenOnly))
        QCOMPARE(layout->parent(), form.grid);
    QCOMPARE(form.grid->count(), 4);
}

void TestColumnFold::foldedBeforeFittingTheScreen()
{
    // Two columns wider than the screen: the window made for it is folded
    // before it is shown, so that its narrowest width fits the screen.
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    Form form(screenWidth / 2 + 10);
    QVERIFY(form.fold->isFolded());
    QVERIFY(form.fold->twoColumnWidth() > screenWidth);
    QVERIFY(form.window.minimumSizeHint().width() < screenWidth);
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    QVERIFY(form.fold->isFolded());
    QVERIFY(form.window.width() <= form.fold->twoColumnWidth());
}

QTEST_MAIN(TestColumnFold)
#include "tst_columnfold.moc"
