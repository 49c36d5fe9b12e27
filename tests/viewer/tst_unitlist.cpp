/*
 * Runs small shell commands through a local connection in place of the real query and checks what
 * UnitList hands to the FilterRow. A successful answer is kept and not fetched again, while a
 * failed one leaves a notice and lets the next fetch run.
 */
#include "run/connection.h"
#include "viewer/filterrow.h"
#include "viewer/unitlist.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// The units a journal knows, asked for once beside the query and offered by
// the unit row.
class TestUnitList : public QObject
{
    Q_OBJECT

private slots:
    void offeredSortedAndAskedOnce();
    void failureToldAndAskedAgain();
};

void TestUnitList::offeredSortedAndAskedOnce()
{
    QLabel label;
    QLineEdit box;
    FilterRow row(&label, &box, nullptr);
    QObject owner;
    Connection connection(&owner);
    UnitList list(&row, nullptr);
    // The output is unsorted and has an empty line: the names must come out sorted and the empty
    // line dropped.
    list.fetch(&connection, QStringLiteral("printf \"b.service\\na.service\\n\\nc.timer\\n\""));
    QTRY_COMPARE_WITH_TIMEOUT(row.offered(), QStringList({ "a.service", "b.service", "c.timer" }),
                              10000);
    QVERIFY(list.notice().isEmpty());
    // Known now: a second ask runs nothing.
    list.fetch(&connection, QStringLiteral("printf \"other.service\\n\""));
    // Nothing signals that a command was not run, so the wait gives a wrong second answer time to
    // arrive.
    QTest::qWait(300);
    QCOMPARE(row.offered(), QStringList({ "a.service", "b.service", "c.timer" }));
}

void TestUnitList::failureToldAndAskedAgain()
{
    QLabel label;
    QLineEdit box;
    FilterRow row(&label, &box, nullptr);
    QObject owner;
    Connection connection(&owner);
    UnitList list(&row, nullptr);
    QSignalSpy failed(&list, &UnitList::failed);
    // The text on standard error must reach the notice, and the exit code makes it a failure.
    list.fetch(&connection, QStringLiteral("sh -c \"echo 'no journal files' >&2; exit 1\""));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QVERIFY2(list.notice().contains(QLatin1String("no journal files")), qPrintable(list.notice()));
    QVERIFY(row.offered().isEmpty());
    list.clearNotice();
    QVERIFY(list.notice().isEmpty());
    // Not known after a failure: asked again, and offered this time.
    list.fetch(&connection, QStringLiteral("printf \"a.service\\n\""));
    QTRY_COMPARE_WITH_TIMEOUT(row.offered(), QStringList({ "a.service" }), 10000);
}

QTEST_MAIN(TestUnitList)
#include "tst_unitlist.moc"
