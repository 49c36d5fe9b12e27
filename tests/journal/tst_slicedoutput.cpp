/*
 * Builds real journal files once, then prints each one with a single command and again through the
 * slicing classes, and compares the two outputs byte for byte. runOnce gives the reference output
 * and planOf the cut. runHeaded and runJoined drive OrderedRuns and collect what it hands out, two
 * tests go through SlicedQuery and Connection instead, and the last feeds JoinedOutput directly
 * with no process behind it. Tests find their journal by name in `folders`, which initTestCase
 * must have filled first. The limits and the hold set on SlicedQuery are static, so they outlive a
 * test unless they are put back.
 */
#include "journal/journalquery.h"
#include "journal/slicedquery.h"
#include "journal/sliceplan.h"
#include "journalfixture.h"
#include "run/bootlines.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/joinedoutput.h"
#include "run/journalsource.h"
#include "run/lineassembler.h"
#include "run/orderedruns.h"
#include "slicejournals.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// A query read by one journalctl per boot, side by side, joined in order,
// against the same query read by one journalctl: the same bytes, on real
// journal files, for every filter, the order, colours; and the journals
// where cutting could change the bytes run as one command. The whole query
// starts first and is cut at a boot line wherever the plan finds it, in
// whatever reads its output comes.
class TestSlicedOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after every test function and every data row, also when a QVERIFY has
    // returned early. The test that changes the limits puts them back itself, but only if it gets
    // that far, so without this a failed row would hand its limits and hold to the rows after it.
    void cleanup()
    {
        SlicedQuery::setLimitsForTesting(0, -1);
        SlicedQuery::setHoldForTesting(0);
    }

    void joinedIsOneRun_data();
    void joinedIsOneRun();
    void naiveCutDiffers_data();
    void naiveCutDiffers();
    void connectionStartsSlicesAsOneQuery_data();
    void connectionStartsSlicesAsOneQuery();
    void failedQuestionsRunOneCommand();
    void headCutWherePlanArrives_data();
    void headCutWherePlanArrives();
    void cutAtEveryByteOfABootLine_data();
    void cutAtEveryByteOfABootLine();

private:
    QString writeJournal(const QString &name,
                         const QVector<QPair<QString, QVector<JournalEntry>>> &files);

    // Every journal of the run is written through this one fixture, so its errorString() tells why
    // a write failed, whichever journal it was for.
    JournalFixture fixture;
    // Holds one subfolder per journal and is removed with the test object. Nothing may use the
    // paths in `folders` after that.
    QTemporaryDir journals;
    // Maps the journal name used in the data rows to its folder. value() gives an empty string for
    // an unknown name, so a misspelt row would not stop at the lookup; the names must match the
    // keys set in initTestCase exactly.
    QMap<QString, QString> folders;
};

namespace {

using namespace slicejournals;

// Twelve boots of one machine (host names alternate by boot, as a machine
// renamed would), with every priority, several identifiers and units,
// multi-line and non-ASCII messages; one word only in boot 5.
QVector<JournalEntry> manyBoots()
{
    static const char *const identifiers[] = { "sshd", "cron", "kernel", "app", "systemd" };
    QVector<JournalEntry> entries;
    for (int boot = 1; boot <= 12; ++boot) {
        // Forty entries is the least number that pairs each of the five identifiers with each of
        // the eight priorities: i % 5 and i % 8 repeat together only after 40. "sshd" for example
        // takes i = 0, 5, 10 ... 35 and so priorities 0, 5, 2, 7, 4, 1, 6, 3. Filters on both
        // therefore find something in each boot.
        for (int i = 0; i < 40; ++i) {
            QByteArray message
                = "boot " + QByteArray::number(boot) + " entry " + QByteArray::number(i);
            // Entries 3, 10, 17, 24, 31 and 38 span two lines, so a line of output may belong to
            // an entry without starting one. Entry 38 also meets the next condition (38 % 11 is 5)
            // and has both a second line and a non-ASCII character.
            if (i % 7 == 3)
                message += " disk error\nsecond line";
            if (i % 11 == 5)
                message += " caf\xc3\xa9";
            // A single entry of the 480. 17 % 7 is 3, so its message already has a second line,
            // and the rare words land on that line, not on the first.
            if (boot == 5 && i == 17)
                message += " rare event";
            JournalEntry e = entryAt(JournalFixture::bootId(boot), usecAt(boot, i * 30),
                                     QString::fromLatin1(identifiers[i % 5]), message, i % 8,
                                     boot % 3 == 0 ? "beta" : "alpha");
            // i % 4 == 1 means a priority of 1 or 5, as the priority is i % 8. A filter that wants
            // this unit at priority 0 would find nothing.
            if (i % 4 == 1)
                e.unit = QStringLiteral("cron.service");
            entries << e;
        }
    }
    return entries;
}

// Boot 3's clock steps back `backSeconds` halfway through.
QVector<JournalEntry> clockStepsBack(int backSeconds)
{
    QVector<JournalEntry> entries;
    for (int boot = 1; boot <= 4; ++boot) {
        for (int i = 0; i < 30; ++i) {
            qint64 usec = usecAt(boot, i * 10);
            // Only the second half, entries 15 to 29, is moved, so the entries are appended in an
            // order that is not the order of their times. The cast comes before the product to
            // keep it in 64 bits: 2000 seconds give 2,000,000,000, just under what a 32-bit int
            // holds, and 2200 would not fit.
            if (boot == 3 && i >= 15)
                usec -= qint64(backSeconds) * 1000000LL;
            entries << entryAt(
                JournalFixture::bootId(boot), usec, QStringLiteral("app"),
                "boot " + QByteArray::number(boot) + " step " + QByteArray::number(i), i % 8);
        }
    }
    return entries;
}

// Two sources, one boot each; the first's clock steps back after its
// latest entry, which is later than the second's first: journalctl puts
// the second boot between the first one's entries, and the boot list still
// shows two ranges one after the other.
QVector<QPair<QString, QVector<JournalEntry>>> dipAcrossSources()
{
    const QByteArray a = JournalFixture::bootId(1);
    const QByteArray b = JournalFixture::bootId(2);
    // The order here is the order of writing and must stay: 150 and 160 come after 300. The
    // source's last entry, 160, is before the other's first, 250, while its latest, 300, is after
    // it. Sorting these entries would take away the very case the journal is for.
    const QVector<JournalEntry> first = {
        entryAt(a, usecAt(0, 100), QStringLiteral("app"), "a 100", 3),
        entryAt(a, usecAt(0, 200), QStringLiteral("app"), "a 200", 3),
        entryAt(a, usecAt(0, 300), QStringLiteral("app"), "a 300", 3),
        entryAt(a, usecAt(0, 150), QStringLiteral("app"), "a 150 after the step", 3),
        entryAt(a, usecAt(0, 160), QStringLiteral("app"), "a 160", 3),
    };
    const QVector<JournalEntry> second = {
        entryAt(b, usecAt(0, 250), QStringLiteral("app"), "b 250", 3, "beta"),
        entryAt(b, usecAt(0, 260), QStringLiteral("app"), "b 260", 3, "beta"),
    };
    return { qMakePair(QStringLiteral("a.journal"), first),
             qMakePair(QStringLiteral("b.journal"), second) };
}

// What one way of running a query gave, in a form two ways can be compared by. `bytes` holds
// standard output alone; error output is not kept here.
struct Output
{
    QByteArray bytes;
    CommandStatus status;
};

// Runs a command to its end and blocks meanwhile, for at most 60 seconds. `environment` holds
// NAME=VALUE entries laid over the system's own, which is how a query's settings reach the
// process. Standard error stays apart, so a warning cannot spoil a comparison of bytes.
Output runOnce(const QString &command, const QStringList &environment = QStringList())
{
    QStringList arguments = QProcess::splitCommand(command);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &assignment : environment) {
        // The first equals sign ends the name, so a value may contain more of them: "A=b=c" sets A
        // to "b=c".
        const int equals = int(assignment.indexOf(QLatin1Char('=')));
        env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(arguments.takeFirst(), arguments);
    Output output;
    // waitForFinished() is also false for a command that could not be started, so that too is
    // reported as TimedOut, with no bytes. Tests that check for the state Finished first then fail
    // there and not at a confusing difference in the output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        output.status = CommandStatus(CommandStatus::State::TimedOut, command);
        return output;
    }
    output.bytes = process.readAllStandardOutput();
    output.status = CommandStatus(CommandStatus::State::Finished, command);
    output.status.setExitCode(process.exitCode());
    return output;
}

// The plan as the viewer makes it, but for journals of any size.
SlicePlan planOf(const JournalQuery &query, int parallel, qint64 minimumEntries = 0)
{
    // The plan is made from the text of three commands, each run to its end here, one after the
    // other. Only their output is handed on, not their status. With minimumEntries left at 0 a
    // journal is not refused for being small, which the little journals of these tests need.
    return SlicePlan(query, QString::fromUtf8(runOnce(SlicePlan::bootListCommand(query)).bytes),
                     QString::fromUtf8(runOnce(SlicePlan::headerCommand(query)).bytes),
                     QString::fromUtf8(runOnce(SlicePlan::bootIdsCommand(query)).bytes), parallel,
                     minimumEntries);
}

// The joined output of `commands`, taken as the runner takes it, in
// steps of `step` bytes.
Output runJoined(const OrderedRuns::Commands &commands, const QStringList &environment,
                 qint64 bufferLimit, qint64 step = 64 * 1024)
{
    OrderedRuns runs(commands, environment, nullptr, bufferLimit);
    Output output;
    bool finished = false;
    // The handler writes to locals of this function, which works because the event loop below runs
    // before they go out of scope. Anything that returns earlier while events can still arrive
    // would break that.
    QObject::connect(&runs, &OrderedRuns::finished, [&](const CommandStatus &status) {
        output.status = status;
        finished = true;
    });
    // Takes until nothing is left, since one outputReady may stand for more than `step` bytes. An
    // empty result means nothing is there now, not that the run has ended; only `finished` tells
    // that.
    const auto take = [&] {
        for (;;) {
            const QByteArray bytes = runs.take(step);
            if (bytes.isEmpty())
                break;
            output.bytes += bytes;
        }
    };
    QObject::connect(&runs, &OrderedRuns::outputReady, take);
    // Output that was there before the connection was made gets no signal here, so it is asked for
    // once by hand.
    take();
    QElapsedTimer clock;
    clock.start();
    while (!finished && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!finished)
        output.status = CommandStatus(CommandStatus::State::TimedOut, QString());
    return output;
}

// The boot IDs of journalctl's boot lines in `output`, in order.
QList<QByteArray> bootLinesOf(const QByteArray &output)
{
    // A new scanner reads the whole text in one call, so the result does not depend on how the
    // bytes came in. runHeaded relies on this: it passes everything gathered so far each time, and
    // a boot line split between two takes is found once its rest is there.
    BootLines lines;
    std::vector<BootLines::Found> found;
    lines.add(output.constData(), output.size(), &found);
    QList<QByteArray> ids;
    for (const BootLines::Found &line : found)
        ids << line.bootId;
    return ids;
}

struct HeadOutput : Output
{
    // Stays at -1 until extend() has been called, so 0 clearly means that the plan came and no
    // slice was started.
    int slicesRun = -1; // as extend() told
    bool cut = false;
};

// Given the slices before the head has printed anything.
constexpr int planFirst = -2;

// The whole query started alone and taken as the runner takes it; given
// the slices of `plan` once `linesTaken` of its boot lines have been taken
// (0: once its first output is there, untaken; -1: once it has ended,
// untaken; planFirst: before anything).
HeadOutput runHeaded(const JournalQuery &query, const OrderedRuns::Commands &plan,
                     qint64 bufferLimit, int linesTaken)
{
    OrderedRuns runs(SlicePlan::head(query), query.environment(), nullptr, bufferLimit);
    HeadOutput output;
    bool finished = false;
    QObject::connect(&runs, &OrderedRuns::finished, [&](const CommandStatus &status) {
        output.status = status;
        finished = true;
    });
    bool planned = false;
    int seen = 0;
    const auto take = [&] {
        for (;;) {
            // Holds output back until the plan is given. With linesTaken 0 the condition is true
            // at once (0 >= 0) and nothing is taken; with 3 the loop stops after the read that
            // brings the third boot line. A read takes up to 64 KiB and may bring several lines at
            // once, so rows that count lines use the large boots.
            if (!planned && linesTaken >= 0 && seen >= linesTaken)
                break;
            const QByteArray bytes = runs.take(64 * 1024);
            if (bytes.isEmpty())
                break;
            output.bytes += bytes;
            seen = int(bootLinesOf(output.bytes).size());
        }
    };
    QObject::connect(&runs, &OrderedRuns::outputReady, take);
    QElapsedTimer clock;
    clock.start();
    // All the waits share the one clock, so 60 seconds is the limit for the whole function and not
    // for each wait. When time runs out it just returns, and the check of `finished` near the end
    // turns that into TimedOut.
    const auto waitFor = [&](const std::function<bool()> &done) {
        while (!done() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    };
    if (linesTaken > 0)
        take();
    // The `finished` part is needed for a head with fewer boot lines than asked for, which would
    // otherwise be waited for until the time is up.
    if (linesTaken > 0)
        waitFor([&] { return seen >= linesTaken || finished; });
    if (linesTaken == 0)
        waitFor([&] { return runs.hasOutput() || finished; });
    if (linesTaken == -1)
        waitFor([&] { return runs.runningCount() == 0; });
    // Meanwhile the head reads ahead as far as it may.
    if (linesTaken != planFirst)
        QTest::qWait(linesTaken == 0 ? 0 : 100);
    // With planFirst this comes straight after the connections, and no events have been processed
    // in this function since the head was started. That is what lets a test count on every slice
    // being run.
    output.slicesRun = runs.extend(plan);
    // Must be set before the next take(). While it is false the guard in the loop still holds
    // output back, and with linesTaken 0 or more the joined output would never be fetched.
    planned = true;
    take();
    waitFor([&] { return finished; });
    if (!finished)
        output.status = CommandStatus(CommandStatus::State::TimedOut, QString());
    output.cut = runs.isHeadCut();
    return output;
}

} // namespace

// Creates the folder and appends each file's entries in the order given. Returns the folder's
// path, or an empty string at the first failure, when files written before it may remain. Callers
// must check for the empty string.
QString TestSlicedOutput::writeJournal(const QString &name,
                                       const QVector<QPair<QString, QVector<JournalEntry>>> &files)
{
    const QString folder = journals.path() + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder))
        return QString();
    for (const auto &file : files) {
        if (!fixture.appendTo(folder + QLatin1Char('/') + file.first, file.second))
            return QString();
    }
    return folder;
}

void TestSlicedOutput::initTestCase()
{
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(journals.isValid());
    // One file each, written as one source, boot after boot.
    const QVector<QPair<QString, QVector<JournalEntry>>> single
        = { qMakePair(QStringLiteral("system.journal"), manyBoots()) };
    folders[QStringLiteral("many boots")] = writeJournal(QStringLiteral("many"), single);
    // A second write to the same file continues its source.
    const QVector<JournalEntry> all = manyBoots();
    // The first 200 of 480 entries are boots 1 to 5 in full (5 × 40), so the second write begins
    // with the first entry of boot 6. The file must hold the same entries as the one written in
    // one go.
    const QString appended
        = writeJournal(QStringLiteral("appended"),
                       { qMakePair(QStringLiteral("system.journal"), all.mid(0, 200)) });
    QVERIFY(!appended.isEmpty());
    QVERIFY(fixture.appendTo(appended + QStringLiteral("/system.journal"), all.mid(200)));
    folders[QStringLiteral("written twice")] = appended;
    // Both clock journals come from the same function and differ only in the size of the step.
    // With 100 seconds boot 3 stays apart from its neighbours and the plan may cut; with 2000 it
    // does not, and the query must run as one command.
    folders[QStringLiteral("clock back within its boot")]
        = writeJournal(QStringLiteral("back"),
                       { qMakePair(QStringLiteral("system.journal"), clockStepsBack(100)) });
    folders[QStringLiteral("clock back before its boot")]
        = writeJournal(QStringLiteral("backfar"),
                       { qMakePair(QStringLiteral("system.journal"), clockStepsBack(2000)) });
    folders[QStringLiteral("collector")] = writeJournal(QStringLiteral("collector"), collector());
    folders[QStringLiteral("large boots")] = writeJournal(
        QStringLiteral("large"), { qMakePair(QStringLiteral("system.journal"), largeBoots()) });
    folders[QStringLiteral("dip across sources")]
        = writeJournal(QStringLiteral("dip"), dipAcrossSources());
    // Checked in one place after all the writing, so an empty path stops the run here with the
    // journal's name. Otherwise the tests would go on with a query on no folder.
    for (auto it = folders.constBegin(); it != folders.constEnd(); ++it)
        QVERIFY2(!it.value().isEmpty(),
                 qPrintable(it.key() + QLatin1Char(' ') + fixture.errorString()));
}

void TestSlicedOutput::joinedIsOneRun_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<bool>("sliced");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<qint64>("bufferLimit");

    const qint64 plenty = OrderedRuns::defaultBufferLimit;
    const QString many = QStringLiteral("many boots");
    QTest::newRow("every priority") << many << "p=7" << true << 4 << plenty;
    QTest::newRow("priority 3") << many << "p=3" << true << 4 << plenty;
    QTest::newRow("priority 0") << many << "p=0" << true << 4 << plenty;
    QTest::newRow("reversed") << many << "p=7 r" << true << 4 << plenty;
    QTest::newRow("coloured") << many << "p=7 colour" << true << 4 << plenty;
    QTest::newRow("coloured, reversed") << many << "p=5 colour r" << true << 4 << plenty;
    QTest::newRow("identifier") << many << "p=7 t=sshd" << true << 4 << plenty;
    QTest::newRow("two identifiers") << many << "p=7 t=sshd,kernel" << true << 4 << plenty;
    QTest::newRow("unit") << many << "p=7 u=cron.service" << true << 4 << plenty;
    // Only boots 3, 6, 9 and 12 have host "beta". Twelve slices still run, and the eight that find
    // nothing must leave no trace in the joined output.
    QTest::newRow("machine, some boots silent") << many << "p=7 m=beta" << true << 4 << plenty;
    // All twelve slices find nothing, and what journalctl prints for an empty result must appear
    // once, not twelve times.
    QTest::newRow("nothing matches, coloured")
        << many << "p=7 t=nobody colour" << true << 4 << plenty;
    QTest::newRow("all matches") << many << "p=6 t=sshd,app u=cron.service m=alpha r colour" << true
                                 << 4 << plenty;
    QTest::newRow("two at once for twelve boots") << many << "p=7" << true << 2 << plenty;
    QTest::newRow("every boot at once") << many << "p=7" << true << 12 << plenty;
    // A limit of 100 bytes is far below what a boot prints, so the runs cannot buffer their output
    // whole while they wait for their turn. This tests the order and completeness of the bytes
    // under that limit.
    QTest::newRow("buffers of a few bytes") << many << "p=7" << true << 6 << qint64(100);
    QTest::newRow("written twice") << "written twice"
                                   << "p=7" << true << 4 << plenty;
    QTest::newRow("clock back within its boot") << "clock back within its boot"
                                                << "p=7" << true << 3 << plenty;
    QTest::newRow("clock back within its boot, reversed") << "clock back within its boot"
                                                          << "p=7 r" << true << 3 << plenty;
    // The rows below run as one command.
    QTest::newRow("since") << many << "p=7 since=3" << false << 4 << plenty;
    QTest::newRow("until") << many << "p=7 until=9" << false << 4 << plenty;
    QTest::newRow("since and until, reversed")
        << many << "p=7 since=3 until=9 r" << false << 4 << plenty;
    QTest::newRow("message") << many << "p=7 g=disk_error" << false << 4 << plenty;
    QTest::newRow("message hidden") << many << "p=7 hide=disk" << false << 4 << plenty;
    QTest::newRow("message of one boot") << many << "p=7 g=rare r colour" << false << 4 << plenty;
    QTest::newRow("message nowhere") << many << "p=7 g=nowhere" << false << 4 << plenty;
    QTest::newRow("every filter") << many << "p=6 t=sshd,app u=cron.service m=alpha g=entry r"
                                  << false << 4 << plenty;
    QTest::newRow("one at a time") << many << "p=7" << false << 1 << plenty;
    QTest::newRow("clock back before its boot") << "clock back before its boot"
                                                << "p=7" << false << 4 << plenty;
    QTest::newRow("collector") << "collector"
                               << "p=7" << false << 4 << plenty;
    QTest::newRow("collector, one machine") << "collector"
                                            << "p=7 m=machine2" << false << 4 << plenty;
    QTest::newRow("collector, reversed, coloured") << "collector"
                                                   << "p=7 r colour" << false << 4 << plenty;
    QTest::newRow("dip across sources") << "dip across sources"
                                        << "p=7" << false << 4 << plenty;
}

void TestSlicedOutput::joinedIsOneRun()
{
    QFETCH(QString, journal);
    QFETCH(QString, filters);
    QFETCH(bool, sliced);
    QFETCH(int, parallel);
    QFETCH(qint64, bufferLimit);

    JournalQuery query(JournalSource::folder(folders.value(journal)));
    applyFilters(&query, filters);
    const Output once = runOnce(query.command(), query.environment());
    QCOMPARE(once.status.state(), CommandStatus::State::Finished);
    // True for the rows that match nothing as well, because journalctl then prints a line saying
    // so. An empty reference would make the comparisons below prove nothing.
    QVERIFY(!once.bytes.isEmpty());

    const SlicePlan plan = planOf(query, parallel);
    QVERIFY2(plan.isSliced() == sliced, qPrintable(plan.reason()));
    const OrderedRuns::Commands commands = plan.commands();
    // Checked before the early return, so it holds for both kinds of row: the plan keeps the uncut
    // command whether or not it slices.
    QCOMPARE(commands.whole, query.command());
    if (!sliced) {
        QVERIFY(!plan.reason().isEmpty());
        return;
    }
    QVERIFY2(plan.reason().isEmpty(), qPrintable(plan.reason()));
    QCOMPARE(commands.commands.size(), plan.boots().size());
    QVERIFY(commands.commands.size() > 1);
    // Never more at once than there are slices. Twelve boots with a limit of 4 give 4, and with a
    // limit of 12 give 12.
    QCOMPARE(commands.parallel, qMin(parallel, int(commands.commands.size())));

    QCOMPARE(commands.boots.size(), commands.commands.size());

    // Through the head, the slices given before it has printed anything:
    // the head and the first boot's slice race, and every boot's slice
    // runs.

    const HeadOutput joined = runHeaded(query, commands, bufferLimit, planFirst);
    QCOMPARE(joined.status.state(), CommandStatus::State::Finished);
    QCOMPARE(joined.status.exitCode(), once.status.exitCode());
    // Line by line first, for a readable failure; then the bytes.
    QCOMPARE(joined.bytes.split('\n'), once.bytes.split('\n'));
    QCOMPARE(joined.bytes, once.bytes);
    // The head and the first boot's slice race: whichever prints first
    // goes on, the head cut before its first byte or at a boot line.
    QCOMPARE(joined.slicesRun, int(commands.commands.size()));
    // The head can only stay uncut if the whole output has no boot line, as when nothing matches.
    QVERIFY(joined.cut || bootLinesOf(once.bytes).isEmpty());

    // The head ended before the plan came: its output is the whole.
    const HeadOutput late = runHeaded(query, commands, bufferLimit, -1);
    // Exit code and bytes must come from the head alone here: no slice may start and nothing may
    // be cut, although the plan itself is a valid one.
    QCOMPARE(late.status.exitCode(), once.status.exitCode());
    QCOMPARE(late.bytes, once.bytes);
    QCOMPARE(late.slicesRun, 0);
    QVERIFY(!late.cut);
}

void TestSlicedOutput::naiveCutDiffers_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QString>("reason");
    // Text that the uncut output must contain. It shows that the reference really has the entry in
    // question, so the two outputs do not differ merely because the query printed nothing.
    QTest::addColumn<QByteArray>("present");

    // The boot list looks harmless here: two ranges, one after the other.
    QTest::newRow("dip across sources") << "dip across sources"
                                        << "p=7"
                                        << "sources" << QByteArray("b 250");
    QTest::newRow("message of one boot") << "many boots"
                                         << "p=7 g=rare"
                                         << "message filter" << QByteArray("rare event");
}

void TestSlicedOutput::naiveCutDiffers()
{
    QFETCH(QString, journal);
    QFETCH(QString, filters);
    QFETCH(QString, reason);
    QFETCH(QByteArray, present);

    // What the plan refuses to do, done: the boots one after the other are
    // not what journalctl prints for this query.
    JournalQuery query(JournalSource::folder(folders.value(journal)));
    applyFilters(&query, filters);
    const Output once = runOnce(query.command());
    const SlicePlan plan = planOf(query, 4);
    QVERIFY(!plan.isSliced());
    QVERIFY2(plan.reason().contains(reason), qPrintable(plan.reason()));

    // The filtered query has no cut to offer, since its plan was just seen to refuse. The boots
    // come from a query on the same source without filters.
    JournalQuery all(query.source());
    const SlicePlan boots = planOf(all, 4);
    QVERIFY2(boots.boots().size() >= 2, qPrintable(boots.reason()));
    // Shows that the ranges alone give no reason to refuse: each boot ends before the next begins.
    // The plan must have found its reason elsewhere.
    for (int i = 1; i < boots.boots().size(); ++i)
        QVERIFY(boots.boots().at(i - 1).lastUsec < boots.boots().at(i).firstUsec);
    OrderedRuns::Commands naive;
    // Each slice is the filtered query narrowed to one boot, in the order of the list. `commands`
    // and `seams` must grow together, one seam for each command.
    for (const SlicePlan::Boot &boot : boots.boots()) {
        JournalQuery slice = query;
        slice.setCompleteJournal(false);
        slice.setBoot(boot.id);
        naive.commands << slice.command();
        naive.seams << SlicePlan::bootMarker(boot.id, false);
    }
    naive.emptyOutput = SlicePlan::emptyOutput();
    naive.parallel = 2;
    const Output cut = runJoined(naive, QStringList(), OrderedRuns::defaultBufferLimit);
    QVERIFY(once.bytes.contains(present));
    QVERIFY(cut.bytes != once.bytes);
}

void TestSlicedOutput::connectionStartsSlicesAsOneQuery_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<int>("parallel");
    // The plan is held until the head has handed on this many boot lines.
    QTest::addColumn<int>("hold");
    QTest::addColumn<int>("slices");

    QTest::newRow("many boots") << "many boots"
                                << "p=7 colour" << 4 << 0 << 12;
    QTest::newRow("many boots, reversed") << "many boots"
                                          << "p=4 r" << 4 << 0 << 12;
    QTest::newRow("nothing matches") << "many boots"
                                     << "p=7 t=nobody" << 4 << 0 << 12;
    QTest::newRow("message") << "many boots"
                             << "p=7 g=disk" << 4 << 0 << 1;
    QTest::newRow("collector") << "collector"
                               << "p=7" << 4 << 0 << 1;
    QTest::newRow("since") << "many boots"
                           << "p=7 since=2" << 4 << 0 << 1;
    const QString large = QStringLiteral("large boots");
    QTest::newRow("large boots, one boot line") << large << "p=7" << 4 << 1 << 6;
    QTest::newRow("large boots, three, reversed, coloured")
        << large << "p=7 r colour" << 4 << 3 << 6;
    QTest::newRow("large boots, two, boots that print nothing")
        << large << "p=7 m=alpha" << 4 << 2 << 6;
    // Expects 6 although the head has then printed everything: the number that started() tells is
    // the size of the plan, not how many slices were still needed.
    QTest::newRow("large boots, after the head's end") << large << "p=6 colour" << 4 << 1000 << 6;
    QTest::newRow("large boots, the plan says one command") << large << "p=7" << 1 << 1 << 1;
}

void TestSlicedOutput::connectionStartsSlicesAsOneQuery()
{
    QFETCH(QString, journal);
    QFETCH(QString, filters);
    QFETCH(int, parallel);
    QFETCH(int, hold);
    QFETCH(int, slices);

    JournalQuery query(JournalSource::folder(folders.value(journal)));
    applyFilters(&query, filters);
    const Output once = runOnce(query.command(), query.environment());

    QObject parent;
    Connection connection(&parent);
    QString text;
    int pieces = 0;
    int piecesBeforePlan = 0;
    QList<CommandStatus> statuses;
    SlicedQuery sliced(&connection);
    QSignalSpy started(&sliced, &SlicedQuery::started);
    connect(&connection, &Connection::connectionDataAvailable, this, [&](const QString &piece) {
        // A piece comes without its last newline, so one is added back. Without it the final
        // comparison with journalctl's bytes would fail at each join of two pieces.
        text += piece + QLatin1Char('\n');
        ++pieces;
        // The spy is empty until started() has been emitted, so this counts the pieces that came
        // while the plan was still unknown.
        piecesBeforePlan += started.isEmpty() ? 1 : 0;
    });
    connect(&connection, &Connection::connectionStatusAvailable, this,
            [&](const CommandStatus &status) { statuses << status; });
    // Limits and hold are static and must be set before start(). They are put back as soon as
    // started() has come, since the plan has been made by then.
    SlicedQuery::setLimitsForTesting(parallel, 0);
    SlicedQuery::setHoldForTesting(hold);
    sliced.start(query);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
    SlicedQuery::setLimitsForTesting(0, -1);
    SlicedQuery::setHoldForTesting(0);
    QCOMPARE(started.first().first().toInt(), slices);
    QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty() && statuses.last().hasEnded(), 60000);
    QCOMPARE(statuses.last().state(), CommandStatus::State::Finished);
    QCOMPARE(statuses.last().exitCode(), 0);
    QVERIFY(!statuses.last().failed());
    QVERIFY(!connection.isRunning());
    QVERIFY(pieces > 0);
    // The whole query ran before its plan was known.
    if (hold > 0)
        QVERIFY(piecesBeforePlan > 0);
    QCOMPARE(text.split(QLatin1Char('\n')),
             LineAssembler::decode(once.bytes).split(QLatin1Char('\n')));
    QCOMPARE(text.toUtf8(), once.bytes);
}

void TestSlicedOutput::failedQuestionsRunOneCommand()
{
    // The journal cannot tell its boots: the query runs as one command,
    // whose failure the user is told in journalctl's words, as ever.
    QTemporaryDir gone;
    QVERIFY(gone.isValid());
    const QString folder = gone.path() + QStringLiteral("/missing");
    const JournalQuery query(JournalSource::folder(folder));
    // Run by hand and not with runOnce, since the error text is needed and runOnce does not keep
    // it.
    QProcess once;
    QStringList arguments = QProcess::splitCommand(query.command());
    once.start(arguments.takeFirst(), arguments);
    QVERIFY(once.waitForFinished(30000));
    QVERIFY(once.exitCode() != 0);
    const QString errors = QString::fromUtf8(once.readAllStandardError()).trimmed();
    QVERIFY(!errors.isEmpty());

    QObject parent;
    Connection connection(&parent);
    QList<CommandStatus> statuses;
    connect(&connection, &Connection::connectionStatusAvailable, this,
            [&](const CommandStatus &status) { statuses << status; });
    SlicedQuery sliced(&connection);
    QSignalSpy started(&sliced, &SlicedQuery::started);
    SlicedQuery::setLimitsForTesting(4, 0);
    sliced.start(query);
    // Planning goes on after start() has returned, so this has to be asked before any event is
    // processed. Once started() has been emitted it must be over, also when the answer is a single
    // command.
    QVERIFY(sliced.isPlanning());
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
    QCOMPARE(started.first().first().toInt(), 1);
    QVERIFY(!sliced.isPlanning());
    QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty() && statuses.last().hasEnded(), 30000);
    QVERIFY(statuses.last().failed());
    QCOMPARE(statuses.last().exitCode(), once.exitCode());
    QCOMPARE(statuses.last().errorOutput(), errors);
}

void TestSlicedOutput::headCutWherePlanArrives_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<int>("linesTaken");

    for (const char *filters : { "p=7", "p=7 m=alpha", "p=7 r colour", "p=5 colour m=alpha r" }) {
        const QByteArray name(filters);
        QTest::newRow(name + ", no boot line yet") << QString::fromLatin1(filters) << 0;
        QTest::newRow(name + ", one") << QString::fromLatin1(filters) << 1;
        QTest::newRow(name + ", three") << QString::fromLatin1(filters) << 3;
    }
    // The boot lines skip boots 2 and 4, which print nothing here.
    QTest::newRow("p=7 m=alpha, two") << "p=7 m=alpha" << 2;
    // Before the head has printed anything: every boot's slice prints.
    QTest::newRow("p=7, before anything") << "p=7" << planFirst;
    QTest::newRow("p=5 colour m=alpha r, before anything") << "p=5 colour m=alpha r" << planFirst;
    QTest::newRow("nothing matches, before anything") << "p=7 t=nobody" << planFirst;
}

void TestSlicedOutput::headCutWherePlanArrives()
{
    QFETCH(QString, filters);
    QFETCH(int, linesTaken);

    JournalQuery query(JournalSource::folder(folders.value(QStringLiteral("large boots"))));
    applyFilters(&query, filters);
    const Output once = runOnce(query.command(), query.environment());
    QCOMPARE(once.status.state(), CommandStatus::State::Finished);
    const SlicePlan plan = planOf(query, 4);
    QVERIFY2(plan.isSliced(), qPrintable(plan.reason()));
    const OrderedRuns::Commands commands = plan.commands();

    const HeadOutput joined
        = runHeaded(query, commands, OrderedRuns::defaultBufferLimit, linesTaken);
    QCOMPARE(joined.status.state(), CommandStatus::State::Finished);
    QCOMPARE(joined.status.exitCode(), once.status.exitCode());
    // Size first, then a plain true or false, so a failure on this large output does not try to
    // print it.
    QCOMPARE(joined.bytes.size(), once.bytes.size());
    QVERIFY(joined.bytes == once.bytes);

    // The slices of the boots after the last boot line the head had
    // printed (the first boot's never) ran, and the head was cut at its
    // next one.
    const QList<QByteArray> lines = bootLinesOf(once.bytes);
    if (linesTaken == planFirst) {
        QCOMPARE(joined.slicesRun, int(commands.boots.size()));
        QVERIFY(joined.cut || lines.isEmpty());
        return;
    }
    QVERIFY(lines.size() >= linesTaken);
    // The place in the plan of the last boot whose line was taken. With none taken it is 0, since
    // the head has already begun the first boot. For "p=7 m=alpha" and two lines it is boot 3, at
    // place 2 of 6, so 6 - 2 - 1 = 3 slices run: boots 4, 5 and 6.
    const int last = linesTaken == 0 ? 0 : int(commands.boots.indexOf(lines.at(linesTaken - 1)));
    QVERIFY(last >= 0);
    QCOMPARE(joined.slicesRun, int(commands.boots.size()) - last - 1);
    // With no boot line after those taken there is no place to cut, and the head runs to its end.
    QCOMPARE(joined.cut, lines.size() > linesTaken);
}

void TestSlicedOutput::cutAtEveryByteOfABootLine_data()
{
    QTest::addColumn<QString>("filters");
    QTest::newRow("plain") << "p=7";
    QTest::newRow("coloured, reversed") << "p=6 colour r";
    QTest::newRow("boots that print nothing, coloured") << "p=7 m=beta colour";
}

void TestSlicedOutput::cutAtEveryByteOfABootLine()
{
    QFETCH(QString, filters);

    // journalctl's own output of the head and of each slice, the head's in
    // two reads cut at every byte about each of its boot lines.
    JournalQuery query(JournalSource::folder(folders.value(QStringLiteral("many boots"))));
    applyFilters(&query, filters);
    const Output once = runOnce(query.command(), query.environment());
    const SlicePlan plan = planOf(query, 4);
    QVERIFY2(plan.isSliced(), qPrintable(plan.reason()));
    const OrderedRuns::Commands commands = plan.commands();
    QList<QByteArray> slices;
    // Each slice is run once, here, and its bytes are used again for every cut below. The loops
    // start no process, which is what makes trying every byte affordable.
    for (const QString &command : commands.commands)
        slices << runOnce(command, query.environment()).bytes;
    BootLines lines;
    std::vector<BootLines::Found> found;
    lines.add(once.bytes.constData(), once.bytes.size(), &found);
    QVERIFY(found.size() >= 2);

    for (const BootLines::Found &line : found) {
        // An uncoloured boot line is 44 bytes with its newline, so 70 goes past its end and leaves
        // room for colour codes. The first line may begin at 0, where at - 3 is negative; the
        // lower bound of 1 keeps the first read from being empty.
        for (qint64 cut = qMax<qint64>(1, line.at - 3); cut <= line.at + 70; ++cut) {
            // Hides the constant of the same name: here it is a plain bool for the order of the
            // plan and the first read.
            for (const bool planFirst : { true, false }) {
                // Starts with one run, the head at index 0. The limits of 1 GiB are never reached,
                // so no byte is held back for want of room.
                JoinedOutput joined(1, {}, commands.emptyOutput, 1 << 30, 1 << 30);
                joined.watchHead();
                const auto planned = [&] {
                    // extend() tells the first run that is still needed; earlier slices get
                    // neither bytes nor an end. The head has index 0, so run i is slice i - 1.
                    const int first = joined.extend(commands.seams, commands.boots);
                    for (int i = first; i < joined.count(); ++i) {
                        joined.add(i, slices.at(i - 1));
                        joined.complete(i, once.status);
                    }
                };
                if (planFirst)
                    planned();
                joined.add(0, once.bytes.left(int(cut)));
                // Taken before the plan comes in the second case, so these bytes are already out
                // and cannot be called back. Only what follows may still come from the slices.
                QByteArray out = joined.take(1 << 30);
                if (!planFirst)
                    planned();
                joined.add(0, once.bytes.mid(int(cut)));
                joined.complete(0, once.status);
                out += joined.take(1 << 30);
                const QByteArray where = "cut at " + QByteArray::number(cut)
                    + (planFirst ? " after the plan" : " before the plan");
                QVERIFY2(joined.hasEnded(), where);
                QVERIFY2(out == once.bytes, where);
                // Cut at a line that ended after the plan came.
                const qint64 lastEnd = once.bytes.indexOf('\n', int(found.back().at)) + 1;
                const bool lineAfterPlan = planFirst || cut < lastEnd;
                QVERIFY2(joined.isHeadCut() == lineAfterPlan, where);
            }
        }
    }
}

// Supplies main() with an application object, which the event loops above need. The class is
// declared in a source file, so the moc output has to be included after it for its signals and
// slots to be known.
QTEST_MAIN(TestSlicedOutput)
#include "tst_slicedoutput.moc"
