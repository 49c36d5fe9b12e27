#include "desktop/formlayout.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The window's Tab stops from `first` round to it, by the focus chain.
QStringList tabStops(QWidget *first)
{
    QStringList names;
    QWidget *widget = first;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->window() == first->window())
            names << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first && names.size() < 50);
    return names;
}

template<class T> T *named(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// Widgets added to a form in code: beside another, and in the Tab chain
// where they stand, whatever the order they were made in.
class TestFormLayout : public QObject
{
    Q_OBJECT

private slots:
    void putBesideKeepsTheStretch();
    void tabInRow_data();
    void tabInRow();
    void tabBeforeTheFirst();
};

void TestFormLayout::putBesideKeepsTheStretch()
{
    QDialog window;
    auto *column = new QVBoxLayout(&window);
    auto *header = named<QLabel>(&window, "header");
    auto *log = named<QLineEdit>(&window, "log");
    column->addWidget(header);
    column->addWidget(log, 1);
    auto *strip = named<QLabel>(&window, "strip");
    FormLayout::putBeside(log, strip);
    auto *row = qobject_cast<QBoxLayout *>(column->itemAt(1)->layout());
    QVERIFY(row);
    QCOMPARE(column->stretch(1), 1);
    QCOMPARE(row->indexOf(log), 0);
    QCOMPARE(row->indexOf(strip), 1);
    QCOMPARE(FormLayout::holding(strip), row);
    QCOMPARE(FormLayout::holding(header), column);
}

void TestFormLayout::tabInRow_data()
{
    QTest::addColumn<bool>("focusBefore");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("after the stop before it in its row")
        << true << QStringList { "top", "left", "added", "right", "bottom" };
    QTest::newRow("before the stop after it, none before")
        << false << QStringList { "top", "added", "right", "bottom" };
}

void TestFormLayout::tabInRow()
{
    QFETCH(bool, focusBefore);
    QFETCH(QStringList, expected);
    QDialog window;
    auto *column = new QVBoxLayout(&window);
    auto *top = named<QLineEdit>(&window, "top");
    column->addWidget(top);
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    auto *label = named<QLabel>(&window, "label");
    row->addWidget(label);
    if (focusBefore)
        row->addWidget(named<QCheckBox>(&window, "left"));
    auto *right = named<QPushButton>(&window, "right");
    row->addWidget(right);
    column->addWidget(named<QLineEdit>(&window, "bottom"));
    // Made last, so at the end of the chain until it is placed.
    auto *added = named<QPushButton>(&window, "added");
    row->insertWidget(row->indexOf(right), added);
    QCOMPARE(tabStops(top).last(), QStringLiteral("added"));
    FormLayout::tabInRow(added);
    QCOMPARE(tabStops(top), expected);
}

void TestFormLayout::tabBeforeTheFirst()
{
    // The first stop of the window: the added one comes before it, right
    // after the last, the chain being a ring; widgets made later and placed
    // in their rows leave it there.
    QDialog window;
    auto *column = new QVBoxLayout(&window);
    auto *header = new QHBoxLayout;
    column->addLayout(header);
    header->addWidget(named<QLabel>(&window, "title"));
    auto *first = named<QLineEdit>(&window, "first");
    column->addWidget(first);
    auto *buttons = new QHBoxLayout;
    column->addLayout(buttons);
    auto *close = named<QPushButton>(&window, "close");
    buttons->addWidget(close);
    auto *choice = named<QCheckBox>(&window, "choice");
    header->addWidget(choice);
    FormLayout::tabBefore(choice, first);
    auto *later = named<QCheckBox>(&window, "later");
    buttons->insertWidget(0, later);
    FormLayout::tabInRow(later);
    QCOMPARE(tabStops(choice), (QStringList { "choice", "first", "later", "close" }));
}

QTEST_MAIN(TestFormLayout)
#include "tst_formlayout.moc"
