/*
 * Opens real viewer windows on a made-up journal and compares the counts its timeline keeps with
 * counts worked out here from the same entries. yearsEntries() feeds both sides: the fixture that
 * the viewer reads from and expectedBins(), while shownBins() reads the timeline's answer in the
 * same shape. The shared fixture and connection are set up once in initTestCase() and used again
 * by the later tests. followedJournalGrows() alone swaps in a fixture of its own, and must put the
 * shared one back when it ends.
 */
#include "desktop/rememberedstate.h"
#include "journalfixture.h"
#include "run/connection.h"
#include "viewer/timeline.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace viewertest;

namespace {

// Microseconds since the epoch for a UTC time, so the entries do not move with the time zone of
// the machine.
qint64 usecAt(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)
               .toMSecsSinceEpoch()
        * 1000;
}

JournalEntry at(int boot, qint64 usec, int priority, const QByteArray &message)
{
    JournalEntry entry
        = JournalFixture::entry(boot, 0, QStringLiteral("app"), 40 + boot, message, priority);
    // The wanted time replaces whatever entry() set, so the caller alone decides when an entry
    // happened.
    entry.realtimeUsec = usec;
    return entry;
}

// Three boots over three years, across a change of year, with multi-line
// messages and every priority.
QVector<JournalEntry> yearsEntries()
{
    QVector<JournalEntry> all;
    // Entry 30 comes 600 seconds after 23:50 and so falls on midnight: this batch itself crosses
    // the year. It ends at 00:03, before the next batch starts at 00:05, which keeps the whole
    // list in order of time. Every fifth entry has three lines, so the 40 entries make 56 lines.
    for (int i = 0; i < 40; ++i)
        all << at(1, usecAt(2022, 12, 31, 23, 50, 0) + qint64(i) * 20000000, i % 8,
                  i % 5 == 0 ? QByteArray("first\nsecond\nthird") : QByteArray("late in 2022"));
    for (int i = 0; i < 20; ++i)
        all << at(1, usecAt(2023, 1, 1, 0, 5, 0) + qint64(i) * 1000000, 3 + i % 3, "new year");
    for (int i = 0; i < 30; ++i)
        all << at(2, usecAt(2023, 6, 15, 12, 0, 0) + qint64(i) * 60000000, i % 2 ? 4 : 6,
                  "summer\nof 2023");
    for (int i = 0; i < 25; ++i)
        all << at(3, usecAt(2024, 5, 1, 10, 0, 0) + qint64(i) * 7000000, i % 4, "spring 2024");
    return all;
}

// Priorities 0 to 3 count as Problem, 4 as Warning and 5 to 7 as Other.
TimelineCounts::Priority classOf(int priority)
{
    return priority <= 3 ? TimelineCounts::Problem
                         : (priority == 4 ? TimelineCounts::Warning : TimelineCounts::Other);
}

using Bins = std::map<int, std::array<int, TimelineCounts::Priorities>>;

// What each bin of `counts` should hold for `entries`: every line of an
// entry at the entry's time and priority.
Bins expectedBins(const TimelineCounts &counts, const QVector<JournalEntry> &entries)
{
    Bins bins;
    for (const JournalEntry &entry : entries) {
        // Whole seconds from the origin, divided without remainder: with bins of 60 seconds, an
        // entry 125 seconds after the origin belongs to bin 2.
        const int bin = int((entry.realtimeUsec / 1000000 - counts.origin()) / counts.binSeconds());
        const auto priority = classOf(entry.priority);
        // A new bin starts with all its counts at zero. A message with two newlines adds three.
        bins[bin][priority] += 1 + int(entry.message.count('\n'));
    }
    return bins;
}

// Leaves out empty bins, since expectedBins() never makes one, but writes the zero counts of a bin
// that has lines. Only so can the two maps be compared with ==.
Bins shownBins(const TimelineCounts &counts)
{
    Bins bins;
    for (int bin = 0; bin < TimelineCounts::binCount; ++bin) {
        if (counts.count(bin) == 0)
            continue;
        for (int p = 0; p < TimelineCounts::Priorities; ++p)
            bins[bin][p] = counts.count(bin, TimelineCounts::Priority(p));
    }
    return bins;
}

QString describe(const Bins &bins)
{
    QStringList parts;
    for (const auto &bin : bins)
        parts << QStringLiteral("%1:%2/%3/%4")
                     .arg(bin.first)
                     .arg(bin.second[0])
                     .arg(bin.second[1])
                     .arg(bin.second[2]);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// The viewer's timeline on journals that the real journalctl prints: the
// lines of each bin against the fixture's entries (several years, a change
// of year, continuation lines, oldest or newest first, with the colours
// drawn or not, a followed journal as it grows), and a click that brings a line
// of the clicked time into sight.
class TestTimeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void countsPerBin_data();
    void countsPerBin();
    void followedJournalGrows();
    void clickJumpsToItsTime();
    void shownOrHiddenIsKept();

private:
    std::unique_ptr<ShowBootLog> open(bool reversed, bool coloured);
    bool loaded(ShowBootLog *viewer, qint64 lines);

    QTemporaryDir home;
    JournalFixture fixture;
    QVector<JournalEntry> entries;
    // Declared before the connection that is given its address, so it is destroyed after it.
    QObject processParent;
    std::unique_ptr<Connection> local;
};

void TestTimeline::initTestCase()
{
    QVERIFY(home.isValid());
    // Home and configuration point into the temporary directory before the first viewer opens, to
    // keep the user's own settings out of the tests.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    entries = yearsEntries();
    QVERIFY2(fixture.append(entries), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    local = std::make_unique<Connection>(&processParent);
}

// Runs after each test and each data row. The connection object stays and serves the next test
// after close(), and a window still visible here fails the test that left it.
void TestTimeline::cleanup()
{
    local->close();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

std::unique_ptr<ShowBootLog> TestTimeline::open(bool reversed, bool coloured)
{
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, reversed, QString(), local.get());
    auto *colours = child<QCheckBox>(viewer.get(), "colorsCheckBox");
    // A click toggles the box, so it is made only when the state differs from the wanted one.
    if (colours->isChecked() != coloured)
        colours->click();
    // Lets every priority through, as the expected counts are made from all entries.
    viewer->setPriority(7);
    viewer->resize(1000, 600);
    viewer->show();
    return viewer;
}

// Waits up to 20 seconds for exactly this many lines. A timeline that counts too many fails just
// like one that counts too few.
bool TestTimeline::loaded(ShowBootLog *viewer, qint64 lines)
{
    const auto *timeline = child<Timeline>(viewer, "timeline");
    return QTest::qWaitFor(
        [&] { return timeline->hasClock() && timeline->counts().lineCount() == lines; }, 20000);
}

void TestTimeline::countsPerBin_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<bool>("coloured");
    QTest::newRow("oldest first, coloured") << false << true;
    QTest::newRow("newest first, coloured") << true << true;
    // The colours tell the priorities whether the view draws them or not.
    QTest::newRow("colours not drawn") << false << false;
}

void TestTimeline::countsPerBin()
{
    QFETCH(bool, reversed);
    QFETCH(bool, coloured);
    const std::unique_ptr<ShowBootLog> viewer = open(reversed, coloured);
    auto *timeline = child<Timeline>(viewer.get(), "timeline");
    QVERIFY(timeline && timeline->isVisible());
    qint64 lines = 0;
    for (const JournalEntry &entry : qAsConst(entries))
        lines += 1 + entry.message.count('\n');
    QVERIFY2(loaded(viewer.get(), lines),
             qPrintable(QString::number(timeline->counts().lineCount())));
    if (!coloured) {
        const LineStore &store = child<LogView>(viewer.get(), "plainTextEdit")->store();
        // With no attributes in the store, the priorities in the counts cannot have been read back
        // from it.
        for (qint64 line = 0; line < store.lineCount(); ++line)
            QCOMPARE(store.lineAttributes(line), quint8(0));
    }
    // Three years in bins as wide as they must be.
    const TimelineCounts &counts = timeline->counts();
    QVERIFY(counts.binSeconds() * TimelineCounts::binCount >= 2 * 365 * 86400);
    // The expected bins use the timeline's own origin and width, so they are worked out only after
    // loading, when these have settled.
    const Bins expected = expectedBins(counts, entries);
    const Bins shown = shownBins(counts);
    QVERIFY2(shown == expected,
             qPrintable(describe(shown) + QStringLiteral("\nnot\n") + describe(expected)));
    viewer->close();
}

void TestTimeline::followedJournalGrows()
{
    JournalFixture live;
    QVector<JournalEntry> grown;
    for (int i = 0; i < 10; ++i)
        grown << at(1, usecAt(2024, 5, 1, 10, 0, 0) + qint64(i) * 1000000, 3, "before");
    QVERIFY2(live.append(grown), qPrintable(live.errorString()));
    live.installOnPath();
    ShowBootLog viewer(nullptr, false, true, false, QString(), local.get());
    viewer.show();
    auto *timeline = child<Timeline>(&viewer, "timeline");
    QVERIFY(loaded(&viewer, 10));
    // The follower has to be ready before more entries are appended for it.
    QTRY_COMPARE(live.readyFollowers(), 1);

    // An hour later, and the lines between: the bins widen and keep them.
    QVector<JournalEntry> more;
    for (int i = 0; i < 30; ++i)
        more << at(1, usecAt(2024, 5, 1, 11, 0, 0) + qint64(i) * 60000000, i % 2 ? 3 : 4,
                   "after\nand more");
    QVERIFY(live.appendForFollowers(more));
    // The viewer's priority 3 shows the errors alone.
    for (const JournalEntry &entry : qAsConst(more)) {
        // Of the 30 new entries the 15 with odd numbers have priority 3. At two lines each they
        // give the 30 lines awaited below.
        if (entry.priority <= 3)
            grown << entry;
    }
    QVERIFY2(loaded(&viewer, 10 + 30), qPrintable(QString::number(timeline->counts().lineCount())));
    const Bins expected = expectedBins(timeline->counts(), grown);
    QVERIFY2(shownBins(timeline->counts()) == expected,
             qPrintable(describe(shownBins(timeline->counts())) + QStringLiteral(" not ")
                        + describe(expected)));
    viewer.close();
    fixture.installOnPath();
}

void TestTimeline::clickJumpsToItsTime()
{
    const std::unique_ptr<ShowBootLog> viewer = open(false, true);
    // A low window, so that the lines do not all fit and a jump can be seen.
    viewer->resize(1000, 300);
    auto *timeline = child<Timeline>(viewer.get(), "timeline");
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    QTRY_VERIFY(timeline->hasClock() && timeline->counts().lineCount() > 100);
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    QCOMPARE(view->firstVisibleLine(), qint64(0));

    // The summer of 2023 lies in the middle: a click on its column shows a
    // line of that day.
    const TimelineCounts &counts = timeline->counts();
    const qint64 summer = usecAt(2023, 6, 15, 12, 10, 0) / 1000000;
    const int bin = counts.binOf(summer);
    QVERIFY(bin >= 0 && counts.count(bin) > 0);
    const int per = timeline->binsPerColumn();
    // Columns run from the first used bin to the last, a part column counting as one: bins 2 to 11
    // at 4 per column give 9 / 4 + 1 = 3.
    const int shown = (counts.lastBin() - counts.firstBin()) / per + 1;
    const int column = (bin - counts.firstBin()) / per;
    // The middle of the column, measured down the height: column 1 of 3 in a height of 300 is
    // clicked at 150.
    const int y = int((column + 0.5) * timeline->height() / shown);
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(timeline->width() / 2, y));
    const qint64 first = view->firstVisibleLine();
    QVERIFY(first > 0);
    bool seen = false;
    // Any visible line will do, as the clicked time need not land at the top. Continuation lines
    // lack the date, so the first line alone would not settle it.
    for (qint64 line = first; line < first + view->visibleLineCount(); ++line)
        seen = seen || view->store().lineText(line).startsWith(QLatin1String("Jun 15 12:"));
    QVERIFY2(seen, qPrintable(view->store().lineText(first)));
    viewer->close();
}

void TestTimeline::shownOrHiddenIsKept()
{
    RememberedState::useFile(home.filePath(QStringLiteral("tavrin.conf")));
    // Also runs when a failed check returns early, so the file is not left in use for later code.
    const auto forget = qScopeGuard([] { RememberedState::useFile(QString()); });
    {
        // This viewer is closed and destroyed before the next one opens, so the hidden state can
        // only come from what was remembered.
        const std::unique_ptr<ShowBootLog> viewer = open(false, true);
        auto *box = child<QCheckBox>(viewer.get(), "timelineCheckBox");
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!child<Timeline>(viewer.get(), "timeline")->isVisible());
        viewer->close();
    }
    const std::unique_ptr<ShowBootLog> again = open(false, true);
    QVERIFY(!child<QCheckBox>(again.get(), "timelineCheckBox")->isChecked());
    QVERIFY(!child<Timeline>(again.get(), "timeline")->isVisible());
    child<QCheckBox>(again.get(), "timelineCheckBox")->click();
    QVERIFY(child<Timeline>(again.get(), "timeline")->isVisible());
    again->close();
}

// The class is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestTimeline)
#include "tst_timeline.moc"
