#include "run/bootlines.h"
#include "run/commandstatus.h"
#include "run/orderedruns.h"
#include "run/pipedchild.h"
#include "stallmeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/types.h>

Q_DECLARE_METATYPE(OrderedRuns::Commands)

// Several commands run side by side and handed on as one: their output in
// their order with the seams between those that printed something, one
// empty output for all silent ones, the first failure as the end, each
// error line once, and output that finds no room left in its pipe.
class TestOrderedRuns : public QObject
{
    Q_OBJECT

private slots:
    void joinsInOrder_data();
    void joinsInOrder();
    void firstFailureEnds_data();
    void firstFailureEnds();
    void errorLinesOnce();
    void laterOutputWaitsInItsPipe();
    void abandonedCommandsAreKilled();
    void headCutAndKilled_data();
    void headCutAndKilled();
};

namespace {

QString shell(const QByteArray &script)
{
    return QStringLiteral("sh -c \"") + QString::fromLatin1(script) + QLatin1Char('"');
}

OrderedRuns::Commands commandsOf(const QList<QByteArray> &scripts, int parallel)
{
    OrderedRuns::Commands commands;
    for (int i = 0; i < scripts.size(); ++i) {
        commands.commands << shell(scripts.at(i));
        commands.seams << "== seam " + QByteArray::number(i) + " ==\n";
    }
    commands.emptyOutput = "-- none --\n";
    commands.parallel = parallel;
    return commands;
}

struct Joined
{
    QByteArray bytes;
    QByteArray errors;
    CommandStatus status;
    bool finished = false;
    qint64 mostBuffered = 0;
};

// Long enough for a large output taken three bytes at a time, half a
// million takes, which the sanitizers make ten times slower.
constexpr int driveLimitMs = sanitizedBuild ? 180000 : 30000;

// Takes the output as a runner does, `step` bytes at a time, until the end.
void drive(OrderedRuns *runs, Joined *joined, qint64 step, int limitMs = driveLimitMs)
{
    QObject::connect(runs, &OrderedRuns::finished, runs, [joined](const CommandStatus &status) {
        joined->status = status;
        joined->finished = true;
    });
    QObject::connect(runs, &OrderedRuns::errorOutput, runs,
                     [joined](const QByteArray &lines) { joined->errors += lines; });
    const auto take = [runs, joined, step] {
        joined->mostBuffered = qMax(joined->mostBuffered, runs->bufferedBytes());
        for (;;) {
            const QByteArray bytes = runs->take(step);
            if (bytes.isEmpty())
                break;
            joined->bytes += bytes;
        }
    };
    QObject::connect(runs, &OrderedRuns::outputReady, runs, take);
    take();
    QElapsedTimer clock;
    clock.start();
    while (!joined->finished && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

bool processExists(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

void TestOrderedRuns::joinsInOrder_data()
{
    QTest::addColumn<OrderedRuns::Commands>("commands");
    QTest::addColumn<QByteArray>("expected");

    // The first sleeps: the later ones are done before its turn ends.
    QTest::newRow("later ones end first")
        << commandsOf({ "sleep 0.3; printf 'a\\n'", "printf 'b1\\nb2\\n'", "printf 'c\\n'" }, 3)
        << QByteArray("a\n== seam 1 ==\nb1\nb2\n== seam 2 ==\nc\n");
    QTest::newRow("one at a time")
        << commandsOf({ "printf 'a\\n'", "printf 'b\\n'", "printf 'c\\n'" }, 1)
        << QByteArray("a\n== seam 1 ==\nb\n== seam 2 ==\nc\n");
    QTest::newRow("a silent one between")
        << commandsOf({ "printf 'a\\n'", "printf -- '-- none --\\n'", "printf 'c\\n'" }, 2)
        << QByteArray("a\n== seam 2 ==\nc\n");
    QTest::newRow("silent first, no seam before the first output")
        << commandsOf({ "printf -- '-- none --\\n'", "printf 'b\\n'", "printf 'c\\n'" }, 3)
        << QByteArray("b\n== seam 2 ==\nc\n");
    QTest::newRow("all silent, the empty output once")
        << commandsOf({ "printf -- '-- none --\\n'", "sleep 0.2; printf -- '-- none --\\n'" }, 2)
        << QByteArray("-- none --\n");
    QTest::newRow("the empty output in two writes")
        << commandsOf({ "printf -- '-- no'; sleep 0.2; printf 'ne --\\n'", "printf 'b\\n'" }, 2)
        << QByteArray("b\n");
    QTest::newRow("the empty output and more") << commandsOf(
        { "printf -- '-- none --\\n'; sleep 0.2; printf 'more\\n'", "printf 'b\\n'" }, 2)
                                               << QByteArray("-- none --\nmore\n== seam 1 ==\nb\n");
    QTest::newRow("a start of the empty output only")
        << commandsOf({ "printf -- '-- no'", "printf 'b\\n'" }, 2)
        << QByteArray("-- no== seam 1 ==\nb\n");
    QTest::newRow("no output at all counts as silent")
        << commandsOf({ "true", "printf 'b\\n'", "true" }, 3) << QByteArray("b\n");
    QTest::newRow("nothing from anyone") << commandsOf({ "true", "true" }, 2) << QByteArray();
    QTest::newRow("more commands than run at once")
        << commandsOf({ "printf '1\\n'", "printf '2\\n'", "printf '3\\n'", "printf '4\\n'",
                        "printf '5\\n'", "printf '6\\n'", "printf '7\\n'" },
                      3)
        << QByteArray("1\n== seam 1 ==\n2\n== seam 2 ==\n3\n== seam 3 ==\n4\n== seam 4 ==\n5\n"
                      "== seam 5 ==\n6\n== seam 6 ==\n7\n");
    QTest::newRow("a large output in the middle")
        << commandsOf({ "printf 'a\\n'", "seq 1 200000", "printf 'c\\n'" }, 3) << [] {
               QByteArray numbers;
               for (int i = 1; i <= 200000; ++i)
                   numbers += QByteArray::number(i) + '\n';
               return "a\n== seam 1 ==\n" + numbers + "== seam 2 ==\nc\n";
           }();
}

void TestOrderedRuns::joinsInOrder()
{
    QFETCH(OrderedRuns::Commands, commands);
    QFETCH(QByteArray, expected);

    // Small takes, so that a take ends anywhere, also inside a seam.
    for (const qint64 step : { qint64(3), qint64(1024 * 1024) }) {
        OrderedRuns runs(commands, QStringList());
        Joined joined;
        drive(&runs, &joined, step);
        QVERIFY(joined.finished);
        QCOMPARE(joined.bytes, expected);
        QCOMPARE(joined.status.state(), CommandStatus::State::Finished);
        QCOMPARE(joined.status.exitCode(), 0);
        QVERIFY(runs.hasEnded());
        QCOMPARE(runs.bufferedBytes(), qint64(0));
    }
}

void TestOrderedRuns::firstFailureEnds_data()
{
    QTest::addColumn<OrderedRuns::Commands>("commands");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("exitCode");

    const int finished = int(CommandStatus::State::Finished);
    QTest::newRow("exit status") << commandsOf(
        { "printf 'a\\n'", "printf 'b\\n'; exit 3", "printf 'c\\n'" }, 3)
                                 << QByteArray("a\n== seam 1 ==\nb\n") << finished << 3;
    QTest::newRow("the first of two failures")
        << commandsOf({ "sleep 0.3; exit 4", "exit 5" }, 2) << QByteArray() << finished << 4;
    QTest::newRow("killed") << commandsOf({ "printf 'a\\n'; kill -9 $$", "printf 'b\\n'" }, 2)
                            << QByteArray("a\n") << finished << 128 + SIGKILL;
    OrderedRuns::Commands missing = commandsOf({ "printf 'a\\n'", "x" }, 2);
    missing.commands[1] = QStringLiteral("/nonexistent/program");
    QTest::newRow("could not be started")
        << missing << QByteArray("a\n") << int(CommandStatus::State::NotStarted) << 0;
    // Stopped before its end: later commands give nothing.
    QTest::newRow("later ones that would run long")
        << commandsOf({ "exit 2", "exec sleep 30", "exec sleep 30" }, 3) << QByteArray() << finished
        << 2;
}

void TestOrderedRuns::firstFailureEnds()
{
    QFETCH(OrderedRuns::Commands, commands);
    QFETCH(QByteArray, expected);
    QFETCH(int, state);
    QFETCH(int, exitCode);

    OrderedRuns runs(commands, QStringList());
    Joined joined;
    QElapsedTimer clock;
    clock.start();
    drive(&runs, &joined, 1024);
    QVERIFY(joined.finished);
    QVERIFY2(clock.elapsed() < 20000, "the run waited for commands after the failure");
    QCOMPARE(joined.bytes, expected);
    QCOMPARE(int(joined.status.state()), state);
    QVERIFY(joined.status.failed());
    if (state == int(CommandStatus::State::Finished))
        QCOMPARE(joined.status.exitCode(), exitCode);
    else
        QVERIFY(!joined.status.reason().isEmpty());
    // The commands still running were stopped.
    QTRY_COMPARE(runs.runningCount(), 0);
}

void TestOrderedRuns::errorLinesOnce()
{
    // Every command warns of the same file; one says something of its own.
    OrderedRuns runs(commandsOf({ "printf 'warning: file x\\n' >&2; printf 'a\\n'",
                                  "printf 'warning: file x\\n' >&2; printf 'b\\n'",
                                  "printf 'warning: file x\\nown trouble\\n' >&2; printf 'c\\n'",
                                  "printf 'no line feed' >&2" },
                                3),
                     QStringList());
    Joined joined;
    drive(&runs, &joined, 1024);
    QVERIFY(joined.finished);
    QCOMPARE(joined.bytes, QByteArray("a\n== seam 1 ==\nb\n== seam 2 ==\nc\n"));
    QCOMPARE(joined.errors.count("warning: file x\n"), 1);
    QCOMPARE(joined.errors.count("own trouble\n"), 1);
    QCOMPARE(joined.errors.count("no line feed"), 1);
}

void TestOrderedRuns::laterOutputWaitsInItsPipe()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray release = dir.filePath(QStringLiteral("release")).toLocal8Bit();
    // The first command waits for the test; the second would write 64 MiB
    // at once; the buffers may hold one.
    const qint64 limit = 1024 * 1024;
    const qint64 large = 64 * 1024 * 1024;
    OrderedRuns runs(commandsOf({ "while [ ! -e " + release + " ]; do sleep 0.02; done; echo a",
                                  "head -c " + QByteArray::number(large) + " /dev/zero" },
                                2),
                     QStringList(), nullptr, limit);
    Joined joined;
    qint64 mostBuffered = 0;
    QObject::connect(&runs, &OrderedRuns::outputReady, &runs,
                     [&] { mostBuffered = qMax(mostBuffered, runs.bufferedBytes()); });
    QTRY_VERIFY(runs.bufferedBytes() >= limit / 2);
    // Nothing is taken meanwhile: the second command stays in its write
    // with the buffer at its bound, long after it could have written all.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        mostBuffered = qMax(mostBuffered, runs.bufferedBytes());
    }
    QCOMPARE(runs.runningCount(), 2);
    QVERIFY2(mostBuffered <= limit + PipedChild::pipeSize, QByteArray::number(mostBuffered));

    QFile mark(QString::fromLocal8Bit(release));
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.close();
    drive(&runs, &joined, 256 * 1024);
    QVERIFY(joined.finished);
    QCOMPARE(joined.status.exitCode(), 0);
    const QByteArray head = "a\n== seam 1 ==\n";
    QCOMPARE(joined.bytes.size(), head.size() + large);
    QVERIFY(joined.bytes.startsWith(head));
    QCOMPARE(joined.bytes.count('\0'), int(large));
    QVERIFY2(joined.mostBuffered <= limit + 2 * PipedChild::pipeSize + 64 * 1024,
             QByteArray::number(joined.mostBuffered));
}

void TestOrderedRuns::abandonedCommandsAreKilled()
{
    QObject reaper;
    QList<qint64> pids;
    {
        auto runs = std::make_unique<OrderedRuns>(
            commandsOf({ "printf 'a\\n'; exec sleep 30", "exec sleep 30", "exec sleep 30" }, 3),
            QStringList());
        QTRY_COMPARE(runs->findChildren<QProcess *>().size(), 3);
        const QList<QProcess *> children = runs->findChildren<QProcess *>();
        for (QProcess *child : children) {
            QTRY_VERIFY(child->processId() > 0);
            pids << child->processId();
        }
        runs->abandonTo(&reaper);
        QCOMPARE(runs->runningCount(), 3);
        QVERIFY(runs->findChildren<QProcess *>().isEmpty());
    }
    // Killed, and deleted once they have gone.
    QTRY_VERIFY(reaper.findChildren<QProcess *>().isEmpty());
    for (const qint64 pid : qAsConst(pids))
        QVERIFY(!processExists(pid));

    // Deleted without being abandoned: killed and awaited there.
    QList<qint64> more;
    {
        OrderedRuns runs(commandsOf({ "exec sleep 30", "exec sleep 30" }, 2), QStringList());
        QTRY_COMPARE(runs.findChildren<QProcess *>().size(), 2);
        const QList<QProcess *> children = runs.findChildren<QProcess *>();
        for (QProcess *child : children) {
            QTRY_VERIFY(child->processId() > 0);
            more << child->processId();
        }
    }
    for (const qint64 pid : qAsConst(more))
        QVERIFY(!processExists(pid));
}

namespace {

QByteArray bootOf(int n)
{
    return QByteArray::number(n).repeated(32);
}

} // namespace

void TestOrderedRuns::headCutAndKilled_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QList<QByteArray>>("slices");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<QByteArray>("expected");
    // Whether the slices come before the head has printed anything.
    QTest::addColumn<bool>("planFirst");

    const auto line = [](int n) { return BootLines::line(bootOf(n), false); };
    const auto printed = [](int n) { return "printf -- '-- Boot " + bootOf(n) + " --\\n'"; };
    // The head prints boot 1's line once its slices are there, and would
    // then sleep on: it is cut there, and killed.
    QTest::newRow("cut at the next boot")
        << "printf 'a\\n'; sleep 0.5; " + printed(1) + "; printf 'b of the head\\n'; exec sleep 30"
        << QList<QByteArray> { "printf 'never\\n'", "printf 'b\\n'", "printf 'c\\n'",
                               "printf 'd\\n'" }
        << 2 << QByteArray("a\n" + line(1) + "b\n" + line(2) + "c\n" + line(3) + "d\n") << false;
    // Boot 1 prints nothing; its command, still running at the cut, is
    // killed with the head.
    QTest::newRow("a boot between, still running")
        << "printf 'a\\n'; sleep 0.5; " + printed(2) + "; exec sleep 30"
        << QList<QByteArray> { "printf 'never\\n'", "exec sleep 30", "printf 'c\\n'",
                               "printf 'd\\n'" }
        << 4 << QByteArray("a\n" + line(2) + "c\n" + line(3) + "d\n") << false;
    // The same with room for one beside the head: the command of boot 2
    // has not begun when the head is cut there, and is started once.
    QTest::newRow("cut at a boot not yet begun")
        << "printf 'a\\n'; sleep 0.5; " + printed(2) + "; exec sleep 30"
        << QList<QByteArray> { "printf 'never\\n'", "exec sleep 30", "printf 'c\\n'",
                               "printf 'd\\n'" }
        << 2 << QByteArray("a\n" + line(2) + "c\n" + line(3) + "d\n") << false;
    // It ends before another boot line: its output is all of it, and the
    // slices, still running, are killed.
    QTest::newRow("the head ends first")
        << QByteArray("printf 'a\\nb\\n'; sleep 0.5")
        << QList<QByteArray> { "printf 'never\\n'", "exec sleep 30", "exec sleep 30" } << 3
        << QByteArray("a\nb\n") << false;
    QTest::newRow("the head fails first")
        << QByteArray("printf 'a\\n'; sleep 0.5; exit 3")
        << QList<QByteArray> { "printf 'never\\n'", "exec sleep 30", "exec sleep 30" } << 3
        << QByteArray("a\n") << false;
    // Nothing of the head yet: it is cut before its first byte, and every
    // boot's command prints.
    QTest::newRow("cut before the head printed")
        << QByteArray("sleep 0.3; printf 'late\\n'; exec sleep 30")
        << QList<QByteArray> { "printf 'a\\n'", "printf 'b\\n'", "printf 'c\\n'" } << 2
        << QByteArray("a\n" + line(1) + "b\n" + line(2) + "c\n") << true;
}

void TestOrderedRuns::headCutAndKilled()
{
    QFETCH(QByteArray, head);
    QFETCH(QList<QByteArray>, slices);
    QFETCH(int, parallel);
    QFETCH(QByteArray, expected);
    QFETCH(bool, planFirst);

    OrderedRuns::Commands whole = commandsOf({ head }, 1);
    whole.head = true;
    OrderedRuns runs(whole, QStringList());
    OrderedRuns::Commands boots = commandsOf(slices, parallel);
    boots.seams.clear();
    for (int i = 0; i < slices.size(); ++i) {
        boots.boots << bootOf(i);
        boots.seams << BootLines::line(bootOf(i), false);
    }
    // The head has printed its first line but no boot line yet: the first
    // boot's command is of no use. Before anything, all are.
    if (!planFirst)
        QTRY_VERIFY_WITH_TIMEOUT(runs.hasOutput(), 10000);
    const int ran = runs.extend(boots);
    QCOMPARE(ran, planFirst ? int(slices.size()) : int(slices.size()) - 1);
    QVERIFY(!runs.isHeadCut());
    int mostRunning = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this,
            [&] { mostRunning = qMax(mostRunning, runs.runningCount()); });
    watch.start(5);
    Joined joined;
    QElapsedTimer clock;
    clock.start();
    drive(&runs, &joined, 7);
    QVERIFY(joined.finished);
    QVERIFY2(clock.elapsed() < 20000, "the run waited for a command of no use");
    QCOMPARE(joined.bytes, expected);
    // The first boot's command printed before the head: cut before its
    // first byte.
    if (planFirst)
        QVERIFY(runs.isHeadCut());
    const bool fails = head.contains("exit 3");
    QCOMPARE(joined.status.exitCode(), fails ? 3 : 0);
    // The at-once limit holds the head too.
    QVERIFY2(mostRunning <= parallel, qPrintable(QString::number(mostRunning)));
    // Nothing is left running, and the first boot's command ran only
    // when the head had printed nothing.
    const QList<QProcess *> children = runs.findChildren<QProcess *>();
    QCOMPARE(children.size(), ran + 1);
    for (QProcess *child : children)
        QTRY_COMPARE(child->state(), QProcess::NotRunning);
}

QTEST_GUILESS_MAIN(TestOrderedRuns)
#include "tst_orderedruns.moc"
