#include "accessibilitylistener.h"
#include "stallmeter.h"
#include "text/accessibletextchanges.h"
#include "text/linestore.h"
#include "text/logview.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

namespace {

QString numbered(int first, int count)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("line %1 caf\u00e9").arg(i);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// What a screen reader hears of the text a LogView gains and loses: the
// appended text in a few events that together are exactly that text, however
// many pieces it came in, and its removal when the view is cleared.
class TestAccessibleTextChanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void appendsCoalesced_data();
    void appendsCoalesced();
    void clearTellsRemoval();
    void silentWithoutListener();

private:
    std::unique_ptr<AccessibilityListener> listener;
    std::unique_ptr<LogView> view;
};

void TestAccessibleTextChanges::initTestCase()
{
    listener = std::make_unique<AccessibilityListener>();
    QVERIFY2(listener->isValid(), "built without Qt's private headers (qtbase5-private-dev)");
    QVERIFY(QAccessible::isActive());
}

void TestAccessibleTextChanges::cleanupTestCase()
{
    listener.reset();
}

void TestAccessibleTextChanges::init()
{
    listener->clear();
    view = std::make_unique<LogView>();
    view->resize(500, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
}

void TestAccessibleTextChanges::cleanup()
{
    view.reset();
}

void TestAccessibleTextChanges::appendsCoalesced_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("linesPerPiece");
    QTest::newRow("one piece") << 1 << 50;
    QTest::newRow("many small pieces") << 3000 << 3;
    QTest::newRow("single lines") << 8000 << 1;
}

void TestAccessibleTextChanges::appendsCoalesced()
{
    QFETCH(int, pieces);
    QFETCH(int, linesPerPiece);

    // The pieces arrive while the event loop turns, as output does.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pieces; ++i) {
        view->appendText(numbered(i * linesPerPiece, linesPerPiece));
        if (i % 20 == 0)
            QCoreApplication::processEvents();
    }
    const QString expected = numbered(0, pieces * linesPerPiece);
    QString joined;
    QTRY_VERIFY(listener->toldText(view.get(), &joined) && joined.size() == expected.size());
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(joined, expected);
    // At most one event an interval, and one more for what came last.
    const qint64 bound = elapsed / AccessibleTextChanges::interval + 2;
    QVERIFY2(listener->textEvents(view.get()).size() <= bound,
             qPrintable(QStringLiteral("%1 events in %2 ms")
                            .arg(listener->textEvents(view.get()).size())
                            .arg(elapsed)));
    // And few in all: the sanitizers make the appends themselves take many
    // intervals.
    QVERIFY(listener->textEvents(view.get()).size() < (sanitizedBuild ? 500 : 50));

    // What comes later follows what was told.
    view->appendText(QStringLiteral("one more"));
    QTRY_VERIFY(listener->toldText(view.get(), &joined) && joined.size() > expected.size());
    QCOMPARE(joined, expected + QStringLiteral("\none more"));
}

void TestAccessibleTextChanges::clearTellsRemoval()
{
    view->appendText(numbered(0, 100));
    QString told;
    QTRY_VERIFY(listener->toldText(view.get(), &told) && !told.isEmpty());
    QCOMPARE(told, numbered(0, 100));
    // Appended, not told yet, and cleared: only what was told is removed.
    view->appendText(numbered(100, 5));
    view->clear();
    auto events = listener->textEvents(view.get());
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.last().type, QAccessible::TextRemoved);
    QCOMPARE(events.last().position, 0);
    QCOMPARE(events.last().length, told.size());
    QVERIFY(listener->toldText(view.get(), &told));
    QCOMPARE(told, QString());

    // Nothing of the old text is told later; the new text starts at 0.
    view->appendText(QStringLiteral("fresh"));
    QTRY_COMPARE(listener->textEvents(view.get()).size(), 3);
    events = listener->textEvents(view.get());
    QCOMPARE(events.last().type, QAccessible::TextInserted);
    QCOMPARE(events.last().position, 0);
    QCOMPARE(events.last().text, QStringLiteral("fresh"));
    QVERIFY(listener->toldText(view.get(), &told));
    QCOMPARE(told, QStringLiteral("fresh"));
    // Clearing what is empty tells nothing more.
    view->clear();
    QCOMPARE(listener->textEvents(view.get()).size(), 4);
    view->clear();
    QCOMPARE(listener->textEvents(view.get()).size(), 4);
}

void TestAccessibleTextChanges::silentWithoutListener()
{
    // The class alone, on a store of its own, told when to tell.
    QWidget target;
    LineStore store;
    AccessibleTextChanges changes(&target, &store);
    store.append(numbered(0, 10));
    changes.appended();
    listener->setActive(false);
    changes.flush();
    listener->setActive(true);
    QCOMPARE(listener->textEvents(&target).size(), 0);
    // What came meanwhile counts as told: later text follows it.
    QCOMPARE(changes.toldUnits(), store.unitCount());
    store.append(QStringLiteral("later"));
    // The stand-in heard nothing before: to it the text is told astray.
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(
            QStringLiteral("Text inserted at %1 of 6 units in 0").arg(numbered(0, 10).size())));
    changes.appended();
    QTRY_COMPARE(listener->textEvents(&target).size(), 1);
    QCOMPARE(listener->textEvents(&target).first().position, numbered(0, 10).size());
    QCOMPARE(listener->textEvents(&target).first().text, QStringLiteral("\nlater"));
}

QTEST_MAIN(TestAccessibleTextChanges)
#include "tst_accessibletextchanges.moc"
