/*
 * Feeds times, priorities and line numbers to a TimelineCounts and compares its bins with a plain
 * recount. The recount takes the origin and width from the object under test, so it checks how
 * lines are spread over the bins, while separate checks cover the width, the end bins and the
 * totals. Both can change with an add, so bins are worked out only after the last one.
 */
#include "viewer/timelinecounts.h"

#include <QTest>

#include <map>

namespace {

struct Line
{
    qint64 second;
    TimelineCounts::Priority priority;
};
using Lines = QVector<Line>;

// Every line by its bin, counted anew from the bins' own origin and width.
std::map<int, std::array<int, TimelineCounts::Priorities>>
expectedBins(const TimelineCounts &counts, const Lines &lines)
{
    std::map<int, std::array<int, TimelineCounts::Priorities>> bins;
    for (const Line &line : lines) {
        // The division rounds towards zero, so the origin has to lie at or before the earliest
        // time. With an origin of 1000 and a width of 1, second 1511 falls in bin 511. A new map
        // entry starts with zeros.
        const int bin = int((line.second - counts.origin()) / counts.binSeconds());
        ++bins[bin][line.priority];
    }
    return bins;
}

} // namespace

// Lets a whole Lines value be a column of test data.
Q_DECLARE_METATYPE(Lines)

// The counting of lines by time behind the viewer's timeline: every line in
// the bin of its time by its priority, whatever order the times come in and
// however far they spread, with as many bins as ever.
class TestTimelineCounts : public QObject
{
    Q_OBJECT

private slots:
    void countsByBin_data();
    void countsByBin();
    void linesOfABin();
    void clearForgets();
};

void TestTimelineCounts::countsByBin_data()
{
    QTest::addColumn<Lines>("lines");
    const auto P = TimelineCounts::Problem;
    const auto W = TimelineCounts::Warning;
    const auto O = TimelineCounts::Other;
    QTest::newRow("one second") << Lines { { 1000, P }, { 1000, O }, { 1000, O } };
    QTest::newRow("within the first bins") << Lines { { 1000, P }, { 1001, W }, { 1511, O } };
    Lines growing;
    // Multiples of 7 are problems, other multiples of 3 warnings: 21 is a problem, 9 a warning, 10
    // neither. The times spread over 4999 * 37 = 184963 seconds.
    for (int i = 0; i < 5000; ++i)
        growing << Line { 1700000000 + qint64(i) * 37, i % 7 == 0 ? P : (i % 3 ? O : W) };
    QTest::newRow("oldest first, past many widths") << growing;
    Lines reversed = growing;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("newest first: the bins grow towards earlier times") << reversed;
    QTest::newRow("years apart, both ways")
        << Lines { { 1600000000, W }, { 1700000000, P }, { 1500000000, O }, { 1600000001, O } };
    Lines day;
    for (int i = 0; i < 86400; i += 10)
        day << Line { 1714557600 + i, i % 3600 == 0 ? P : O };
    QTest::newRow("a day, every ten seconds") << day;
}

void TestTimelineCounts::countsByBin()
{
    QFETCH(Lines, lines);
    TimelineCounts counts;
    for (int i = 0; i < lines.size(); ++i)
        counts.add(lines.at(i).second, lines.at(i).priority, i);
    QCOMPARE(counts.lineCount(), qint64(lines.size()));
    // The width is a whole number of seconds that doubled as the times
    // spread: a power of two.
    QVERIFY(counts.binSeconds() > 0);
    // Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
    QCOMPARE(counts.binSeconds() & (counts.binSeconds() - 1), qint64(0));

    const auto expected = expectedBins(counts, lines);
    // The map is ordered by bin, so its ends are the first and last used bins. No data row is
    // empty, so both exist.
    QCOMPARE(counts.firstBin(), expected.begin()->first);
    QCOMPARE(counts.lastBin(), expected.rbegin()->first);
    qint64 total = 0;
    for (int bin = 0; bin < TimelineCounts::binCount; ++bin) {
        const auto found = expected.find(bin);
        for (int p = 0; p < TimelineCounts::Priorities; ++p) {
            const int want = found == expected.end() ? 0 : found->second[p];
            QCOMPARE(counts.count(bin, TimelineCounts::Priority(p)), want);
        }
        total += counts.count(bin);
    }
    // A line counted outside the bins walked above would be missing here.
    QCOMPARE(total, qint64(lines.size()));
    for (const Line &line : qAsConst(lines))
        QVERIFY(counts.binOf(line.second) >= 0);
}

void TestTimelineCounts::linesOfABin()
{
    TimelineCounts counts;
    // Lines 0-9 at one time, 10-19 far later, then one more at the first.
    for (int i = 0; i < 10; ++i)
        counts.add(5000, TimelineCounts::Other, i);
    for (int i = 10; i < 20; ++i)
        counts.add(5000 + 100000, TimelineCounts::Other, i);
    counts.add(5000, TimelineCounts::Problem, 20);
    const int early = counts.binOf(5000);
    const int late = counts.binOf(105000);
    QVERIFY(early != late);
    QCOMPARE(counts.firstLine(early), qint64(0));
    QCOMPARE(counts.lastLine(early), qint64(20));
    QCOMPARE(counts.firstLine(late), qint64(10));
    QCOMPARE(counts.lastLine(late), qint64(19));
    QCOMPARE(counts.count(early, TimelineCounts::Problem), 1);
    for (int bin = early + 1; bin < late; ++bin)
        QCOMPARE(counts.firstLine(bin), qint64(-1));
}

void TestTimelineCounts::clearForgets()
{
    TimelineCounts counts;
    counts.add(1, TimelineCounts::Warning, 0);
    counts.add(1000000, TimelineCounts::Warning, 1);
    counts.clear();
    QVERIFY(counts.isEmpty());
    // 77 lies between the two earlier times, so an origin left over from them would show as 1.
    counts.add(77, TimelineCounts::Other, 0);
    QCOMPARE(counts.origin(), qint64(77));
    QCOMPARE(counts.binSeconds(), qint64(1));
    QCOMPARE(counts.count(counts.binOf(77)), 1);
    QCOMPARE(counts.count(counts.binOf(77), TimelineCounts::Warning), 0);
}

QTEST_APPLESS_MAIN(TestTimelineCounts)
#include "tst_timelinecounts.moc"
