/*
 * Describes a journal in text, as a boot list, file headers and boot IDs, hands that to a
 * SlicePlan with a query, and checks the verdict, its reason and the resulting commands. The text
 * helpers agree through bootId(): boot n has the same ID in the list, in the IDs and in the
 * expected commands. The _data slots fill the rows, and the slots they are named after fetch them
 * by column name, so a column's name and type must match on both sides.
 */
#include "journal/journalquery.h"
#include "journal/sliceplan.h"
#include "run/journalsource.h"

#include <QDateTime>
#include <QTest>

// The planner's decision from what the journal tells: which journals and
// queries are cut into one journalctl per boot, and the commands and seams
// it makes. That the joined output is journalctl's own is the business of
// the sliced output test, on real journals.
class TestSlicePlan : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void commandsAndSeams_data();
    void commandsAndSeams();
};

namespace {

const QString sourceA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString sourceB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

// Pads the hexadecimal number with zeros to the 32 digits of a boot ID, so bootId(2) is 31 zeros
// and a 2.
QString bootId(int n)
{
    return QString::number(n, 16).rightJustified(32, QLatin1Char('0'));
}

// `journalctl --list-boots -o json` for boots (first, last) in seconds.
QString bootList(const QVector<QPair<int, int>> &ranges, const QList<int> &numbers = {})
{
    // `numbers` replaces the default numbering 1, 2, 3 and, unless empty, needs an entry for each
    // range.
    QStringList objects;
    for (int i = 0; i < ranges.size(); ++i) {
        const int number = numbers.isEmpty() ? i + 1 : numbers.at(i);
        // The index counts up to 0 for the newest boot: three boots get -2, -1 and 0. The seconds
        // are widened to qint64 before they become microseconds, as an int would overflow from
        // 2148 s on.
        objects << QStringLiteral("{\"index\":%1,\"boot_id\":\"%2\",\"first_entry\":%3,"
                                  "\"last_entry\":%4}")
                       .arg(i - int(ranges.size()) + 1)
                       .arg(bootId(number))
                       .arg(qint64(ranges.at(i).first) * 1000000)
                       .arg(qint64(ranges.at(i).second) * 1000000);
    }
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

// `journalctl --header` of files of these sources and entry counts.
QString header(const QVector<QPair<QString, int>> &files)
{
    QString text;
    for (int i = 0; i < files.size(); ++i) {
        text += QStringLiteral("File path: /j/f%1.journal\nFile ID: 0123\n").arg(i);
        // An empty source leaves the line out, which is how a row describes a file that does not
        // tell its source.
        if (!files.at(i).first.isEmpty())
            text += QStringLiteral("Sequential number ID: %1\n").arg(files.at(i).first);
        text += QStringLiteral("State: OFFLINE\nEntry objects: %1\nData objects: 9\n\n")
                    .arg(files.at(i).second);
    }
    return text;
}

QString bootIds(int count)
{
    // Counts from 1 as bootList() does by default, so bootIds(3) names the very boots of a list of
    // three.
    QString text;
    for (int i = 1; i <= count; ++i)
        text += bootId(i) + QLatin1Char('\n');
    return text;
}

} // namespace

void TestSlicePlan::decision_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("boots");
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<bool>("sliced");
    QTest::addColumn<QString>("reason");

    const QString three = bootList({ { 100, 200 }, { 300, 400 }, { 500, 600 } });
    // Either file alone has fewer entries than the 49999 that the small journal is refused for;
    // together they have 70000. The rows that expect slices therefore need the entries of the
    // files added up.
    const QString oneSource = header({ { sourceA, 40000 }, { sourceA, 30000 } });
    QTest::newRow("one source, boots in turn")
        << "" << three << oneSource << bootIds(3) << 8 << true << "";
    // Fewer commands at a time than boots does not join boots: three commands are still expected,
    // two of them running at once.
    QTest::newRow("as many slices as boots")
        << "" << three << oneSource << bootIds(3) << 2 << true << "";
    QTest::newRow("one at a time")
        << "" << three << oneSource << bootIds(3) << 1 << false << "no second";
    // Differs from the accepted journal only in the second file's source, so two files are no
    // obstacle but two sources are.
    QTest::newRow("two sources") << "" << three
                                 << header({ { sourceA, 40000 }, { sourceB, 30000 } }) << bootIds(3)
                                 << 8 << false << "2 sequence-number sources";
    QTest::newRow("a file without its source")
        << "" << three << header({ { sourceA, 40000 }, { QString(), 30000 } }) << bootIds(3) << 8
        << false << "every file's source";
    QTest::newRow("no header") << "" << three << "" << bootIds(3) << 8 << false << "entries";
    QTest::newRow("small journal") << "" << three << header({ { sourceA, 49999 } }) << bootIds(3)
                                   << 8 << false << "49999 entries";
    // The first boot ends at 300 and the second begins at 300: sharing a single moment is already
    // an overlap.
    QTest::newRow("boots overlap") << "" << bootList({ { 100, 300 }, { 300, 400 }, { 500, 600 } })
                                   << oneSource << bootIds(3) << 8 << false << "begins before boot";
    QTest::newRow("a boot that ends before it begins")
        << "" << bootList({ { 100, 200 }, { 300, 250 }, { 500, 600 } }) << oneSource << bootIds(3)
        << 8 << false << "ends before it begins";
    // The times are in turn and the IDs hold the one boot there is, so the repeated ID is what
    // remains to refuse.
    QTest::newRow("a boot twice") << "" << bootList({ { 100, 200 }, { 300, 400 } }, { 1, 1 })
                                  << oneSource << bootIds(1) << 8 << false << "twice";
    QTest::newRow("one boot") << "" << bootList({ { 100, 200 } }) << oneSource << bootIds(1) << 8
                              << false << "fewer than two";
    QTest::newRow("no boots") << ""
                              << "[]" << oneSource << "" << 8 << false << "fewer than two";
    // Commands made from the list's three boots would lose the entries of the fourth, which only
    // the IDs tell of.
    QTest::newRow("a boot the list skips")
        << "" << three << oneSource << bootIds(4) << 8 << false << "holds 4 boots";
    QTest::newRow("boot list not JSON")
        << ""
        << "IDX BOOT ID" << oneSource << bootIds(3) << 8 << false << "no JSON array";
    QTest::newRow("boot without times")
        << "" << QStringLiteral("[{\"boot_id\":\"%1\"}]").arg(bootId(1)) << oneSource << bootIds(1)
        << 8 << false << "without ID or times";
    // From here the first column is a keyword that decision() turns into settings of the query;
    // the journal itself is one that is sliced for the empty keyword.
    QTest::newRow("one boot asked for")
        << "boot" << three << oneSource << bootIds(3) << 8 << false << "one boot";
    QTest::newRow("since") << "since" << three << oneSource << bootIds(3) << 8 << false
                           << "time bounds";
    QTest::newRow("until") << "until" << three << oneSource << bootIds(3) << 8 << false
                           << "time bounds";
    QTest::newRow("message filter")
        << "grep" << three << oneSource << bootIds(3) << 8 << false << "message filter";
    // The query keeps its default of the complete journal, so follow does not prevent slices;
    // decision() also checks that no slice's command has -f.
    QTest::newRow("follow of the complete journal is none")
        << "follow" << three << oneSource << bootIds(3) << 8 << true << "";
    QTest::newRow("filters that are matches")
        << "matches" << three << oneSource << bootIds(3) << 8 << true << "";
}

void TestSlicePlan::decision()
{
    QFETCH(QString, query);
    QFETCH(QString, boots);
    QFETCH(QString, headers);
    QFETCH(QString, ids);
    QFETCH(int, parallel);
    QFETCH(bool, sliced);
    QFETCH(QString, reason);

    JournalQuery asked;
    // 7 is syslog's debug level, the widest choice; the "matches" keyword narrows it to 2 further
    // down.
    asked.setPriority(7);
    // An empty keyword takes none of these branches and leaves the query as it is.
    if (query == QLatin1String("boot")) {
        asked.setCompleteJournal(false);
        asked.setBoot(QStringLiteral("-1"));
    } else if (query == QLatin1String("since")) {
        asked.setSince(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    } else if (query == QLatin1String("until")) {
        asked.setUntil(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    } else if (query == QLatin1String("grep")) {
        asked.setMessageFilter(QStringLiteral("error"), true);
    } else if (query == QLatin1String("follow")) {
        asked.setFollow(true);
    } else if (query == QLatin1String("matches")) {
        asked.setIdentifiers({ QStringLiteral("sshd") });
        asked.setUnits({ QStringLiteral("cron.service") });
        asked.setMachines({ QStringLiteral("host") });
        asked.setPriority(2);
    }
    // maySlice() sees the query alone. Rows refused for their journal, such as the one with two
    // sources, must therefore still get true here and false from the plan.
    QString why;
    QCOMPARE(SlicePlan::maySlice(asked, &why),
             !QStringList({ "boot", "since", "until", "grep" }).contains(query));

    const SlicePlan plan(asked, boots, headers, ids, parallel);
    QCOMPARE(plan.isSliced(), sliced);
    // The column holds a fragment of the reason, not its whole text; an empty one demands that the
    // plan gives no reason at all.
    QVERIFY2(reason.isEmpty() ? plan.reason().isEmpty() : plan.reason().contains(reason),
             qPrintable(plan.reason()));
    const OrderedRuns::Commands commands = plan.commands();
    // The uncut command is expected in both cases, sliced or not.
    QCOMPARE(commands.whole, asked.command());
    QCOMPARE(commands.emptyOutput, QByteArray("-- No entries --\n"));
    // An unsliced plan has an empty command list, so the checks below, which index it, must not be
    // reached.
    if (!sliced) {
        QCOMPARE(commands.parallel, 1);
        QVERIFY(commands.commands.isEmpty());
        return;
    }
    // The sliced rows all use the list of three boots. With 8 allowed at once the plan asks for 3,
    // with 2 allowed it asks for 2.
    QCOMPARE(commands.commands.size(), 3);
    QCOMPARE(commands.parallel, qMin(parallel, 3));
    for (int i = 0; i < 3; ++i) {
        // The expected command comes from a copy of the query with only the boot, the complete
        // journal and follow changed. Priority, units, identifiers and machines must thus carry
        // over into each slice. The list begins with the oldest boot, so command 0 belongs to boot
        // 1.
        JournalQuery boot = asked;
        boot.setCompleteJournal(false);
        boot.setFollow(false);
        boot.setBoot(bootId(i + 1));
        QCOMPARE(commands.commands.at(i), boot.command());
        // A slice never follows: it would never end.
        QVERIFY(!commands.commands.at(i).contains(QLatin1String(" -f")));
    }
}

void TestSlicePlan::commandsAndSeams_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<bool>("coloured");
    // Boot numbers in the order their commands are expected.
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<QByteArray>("seamOfSecond");

    QTest::newRow("oldest first") << false << false << QList<int> { 1, 2, 3 }
                                  << QByteArray("-- Boot " + bootId(2).toLatin1() + " --\n");
    // Boot 2 is in the middle in either direction, so its seam is the same as for the oldest
    // first.
    QTest::newRow("newest first") << true << false << QList<int> { 3, 2, 1 }
                                  << QByteArray("-- Boot " + bootId(2).toLatin1() + " --\n");
    // journalctl's highlight around the line, the line feed after it.
    QTest::newRow("coloured") << false << true << QList<int> { 1, 2, 3 }
                              << QByteArray("\x1b[0;1;39m-- Boot " + bootId(2).toLatin1()
                                            + " --\x1b[0m\n");
}

void TestSlicePlan::commandsAndSeams()
{
    QFETCH(bool, reversed);
    QFETCH(bool, coloured);
    QFETCH(QList<int>, order);
    QFETCH(QByteArray, seamOfSecond);

    JournalQuery asked(JournalSource::folder(QStringLiteral("/var/log/journal/remote")));
    asked.setReversed(reversed);
    asked.setColoured(coloured);
    const SlicePlan plan(asked, bootList({ { 100, 200 }, { 300, 400 }, { 500, 600 } }),
                         header({ { sourceA, 90000 } }), bootIds(3), 4);
    // Checked before the boots and commands are indexed, as a refused plan has no commands to look
    // at.
    QVERIFY2(plan.isSliced(), qPrintable(plan.reason()));
    QCOMPARE(plan.boots().size(), 3);
    // 300 s from the list come back as 300000000 microseconds. The row may be reversed: boot 2
    // stays at index 1 in both directions.
    QCOMPARE(plan.boots().at(1).firstUsec, qint64(300000000));
    QCOMPARE(plan.boots().at(1).lastUsec, qint64(400000000));
    const OrderedRuns::Commands commands = plan.commands();
    for (int i = 0; i < order.size(); ++i) {
        QVERIFY2(commands.commands.at(i).contains(QLatin1String(" -b ") + bootId(order.at(i))),
                 qPrintable(commands.commands.at(i)));
        QVERIFY(commands.commands.at(i).startsWith(
            QLatin1String("journalctl -D \"/var/log/journal/remote\" ")));
        // Reversing takes both steps: the slices are put newest first, and each command gets -r
        // for the entries within its boot.
        QCOMPARE(commands.commands.at(i).contains(QLatin1String(" -r")), reversed);
        // Seams run parallel to the commands: seam i is the boot line of the boot that command i
        // reads, the first one included.
        QCOMPARE(commands.seams.at(i), SlicePlan::bootMarker(bootId(order.at(i)), coloured));
    }
    // The loop compares with bootMarker(), which would agree with its own mistake; this compares
    // with the text written out in the row.
    QCOMPARE(commands.seams.at(1), seamOfSecond);
}

QTEST_GUILESS_MAIN(TestSlicePlan)
#include "tst_sliceplan.moc"
