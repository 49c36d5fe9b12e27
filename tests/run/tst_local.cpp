/*
 * Starts real child processes through Local, and in one test through Connection, and checks the
 * text they deliver, the statuses told about them and whether the child is gone afterwards.
 * Streaming tests call run() and watch the data and status signals with spies; blocking tests call
 * runAndWait() and then read lastStatus(). Several data-driven tests send one command down both
 * ways and compare the results. Commands named journalctl are redirected through PATH, which the
 * whole process shares, so the directory of scripts has to be in place before the command starts.
 * After each data row cleanup() resets the wait limit and checks that no window is still visible.
 */
#include "journalfixture.h"
#include "modalhelper.h"
#include "residentmemory.h"
#include "run/connection.h"
#include "run/errorcapture.h"
#include "run/local.h"
#include "run/pendingwait.h"
#include "shellscript.h"
#include "stallmeter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The State declaration lets hangingCommand_data() keep a State in a test column, which addColumn
// and QFETCH accept only for a declared metatype. Both macros specialize a Qt template and so must
// stay outside the namespace below.
Q_DECLARE_METATYPE(QList<QString>)
Q_DECLARE_METATYPE(CommandStatus::State)

namespace {

using State = CommandStatus::State;

// Executable scripts in a directory of their own, put first on PATH for the
// helper's life.
class ScriptDirectory
{
public:
    // PATH is remembered as it stands at construction, so the object has to exist before anything
    // changes PATH on its behalf.
    ScriptDirectory()
        : savedPath(qgetenv("PATH"))
    { }
    // Being a destructor, this also runs when a failed QVERIFY or a QSKIP returns early from the
    // test, so the changed PATH does not reach the next one.
    ~ScriptDirectory() { qputenv("PATH", savedPath); }

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

    bool add(const QString &name, const QByteArray &body)
    {
        return writeShellScript(dir.filePath(name), body);
    }
    // Built from savedPath and not from the current PATH, so a second call does not add the
    // directory twice. The old entries stay behind it, which keeps sh and sleep within reach of
    // the scripts.
    void putFirstOnPath() { qputenv("PATH", QFile::encodeName(dir.path()) + ':' + savedPath); }
    // Nothing but this directory: no program can be found.
    void putAloneOnPath() { qputenv("PATH", QFile::encodeName(dir.path())); }

private:
    QTemporaryDir dir;
    QByteArray savedPath;
};

// Makes the path one word for the shell scripts written here. Nothing inside it is escaped, so the
// path must not hold a single quote itself.
QByteArray quoted(const QString &path)
{
    return '\'' + QFile::encodeName(path) + '\'';
}

// A killed child keeps its /proc entry as a zombie until its parent has waited for it. False
// therefore means ended and reaped, not merely signalled.
bool processExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Gives 0 for a file that is missing, empty or not a number, since toLongLong() returns 0 on
// failure. Callers check for a pid above 0 before using it.
qint64 readPid(const QString &file)
{
    QFile pidFile(file);
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    return pidFile.readAll().trimmed().toLongLong();
}

// AddressSanitizer keeps freed memory in quarantine, so a peak resident size
// says nothing about what the program holds.
constexpr bool underAddressSanitizer = sanitizedBuild;

// The longest stall hangingCommand() accepts while runAndWait() is waiting.
constexpr qint64 allowedGapMs = StallMeter::allowedMs;

// `why` is written only when the answer is false; callers then pass it to QSKIP. Root comes first
// because only root may switch to another user.
bool canBecomeNobody(QString *why)
{
    if (geteuid() != 0) {
        *why = QStringLiteral("running journalctl as another user needs root");
        return false;
    }
    if (getpwnam("nobody") == nullptr) {
        *why = QStringLiteral("there is no user nobody");
        return false;
    }
    if (!QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable()) {
        *why = QStringLiteral("setpriv is not installed");
        return false;
    }
    return true;
}

// Start of a script body; the full path of the program goes right after the trailing space. With
// `exec` no shell stays between the runner and the program, so exit status and signals are the
// program's own. Clearing the groups matters because root's supplementary groups could still open
// the journal.
const QByteArray runAsNobody
    = "exec /usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups ";

} // namespace

// The local runner on real child processes.
class TestLocal : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() once, and cleanup() after each data row, also after a failed
    // one. A function ending in _data fills the table from which its namesake fetches, one run per
    // row.
    void initTestCase();
    void cleanup();

    void piecesAreWholeLines_data();
    void piecesAreWholeLines();
    void largeOutputArrivesComplete();
    void runReplacesStreamingCommand();
    void runAndWait_data();
    void runAndWait();
    void runAndWaitLeavesStreamRunning();
    void closeWhenIdle();
    void closeStopsChild();
    void destructionKillsChild();
    void connectionForwardsPieces();

    void endReported_data();
    void endReported();
    void notStarted_data();
    void notStarted();
    void journalctlSaysWhy_data();
    void journalctlSaysWhy();
    void hintOutsideJournalGroups();
    void errorOutputWhileStreaming();
    void errorFloodStaysBounded_data();
    void errorFloodStaysBounded();
    void hangingCommand_data();
    void hangingCommand();

private:
    static QStringList collect(QSignalSpy &spy);
    static QList<CommandStatus> statuses(QSignalSpy &spy);
    // Runs `command` streamed until its end status has come; the joined
    // output and every status.
    static void stream(const QString &command, QString *output, QList<CommandStatus> *all);
};

// Reads the first argument of each recorded signal, oldest first, and leaves the spy as it was.
// QTRY_COMPARE can therefore call it again on each poll.
QStringList TestLocal::collect(QSignalSpy &spy)
{
    QStringList pieces;
    for (const QList<QVariant> &arguments : qAsConst(spy))
        pieces << arguments.at(0).toString();
    return pieces;
}

// The order of arrival is kept because callers rely on it: they take the last entry as the end and
// expect those before it to be Running.
QList<CommandStatus> TestLocal::statuses(QSignalSpy &spy)
{
    QList<CommandStatus> all;
    for (const QList<QVariant> &arguments : qAsConst(spy))
        all << arguments.at(0).value<CommandStatus>();
    return all;
}

// Uses a runner of its own, gone on return. If no end comes within 60 s, the QVERIFY leaves only
// this function and neither result is written, which is why callers first check that `all` is not
// empty.
void TestLocal::stream(const QString &command, QString *output, QList<CommandStatus> *all)
{
    // Declared before the runner, here and in the tests, so that it is destroyed after it. The
    // other way round the parent would delete a child that lives on the stack.
    QObject parent;
    Local local(&parent);
    // Both spies are connected before run(), so a signal sent early is recorded too.
    QSignalSpy data(&local, &Local::localDataAvailable);
    QSignalSpy status(&local, &Local::localStatusAvailable);
    local.run(command);
    // A turning event loop, not QTRY's polling: a fast child would else be
    // read at the pace of the polls.
    QElapsedTimer clock;
    clock.start();
    // Only the last status counts, as Running ones may come before it. The check for an empty spy
    // has to stand first, because last() needs an element.
    const auto ended = [&] {
        return !status.isEmpty() && status.last().at(0).value<CommandStatus>().hasEnded();
    };
    // Each wait() returns at the next status, so the loop passes on only the time that is left:
    // after 15,000 ms the next wait gets at most 45,000 ms, and the whole stays within 60 s.
    while (!ended() && clock.elapsed() < 60000)
        status.wait(int(60000 - clock.elapsed()));
    QVERIFY(ended());
    *output = collect(data).join(QLatin1Char('\n'));
    *all = statuses(status);
}

void TestLocal::initTestCase()
{
    // Spies store signal arguments as QVariants, which needs CommandStatus known to the meta-type
    // system before the first spy is built.
    qRegisterMetaType<CommandStatus>();
    // The first box of a program loads fonts and style; that is not the
    // wait's cost.
    QProgressDialog warmUp(QStringLiteral("warm-up"), QStringLiteral("Cancel"), 0, 0);
    warmUp.show();
    // Showing alone only queues the work; the events have to be processed for the box to be laid
    // out and painted. It is destroyed when this function returns, so no later cleanup() finds it.
    QApplication::processEvents();
}

void TestLocal::cleanup()
{
    // Undoes the limit a hangingCommand() row has set, even if that row stopped at a failed check.
    Local::setWaitLimitForTesting(0);
    // A wait's box must be gone when the wait is.
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Hidden top-level widgets are allowed to linger; a visible one fails the row, and the message
    // names its class.
    for (QWidget *window : windows)
        QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
}

void TestLocal::piecesAreWholeLines_data()
{
    // The child writes `first`, waits until the test has seen the pieces of
    // that write, then writes `second` and ends. Both are printf formats.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // What must have been delivered while the child still waits. A line without its line feed may
    // not be among it yet.
    QTest::addColumn<QStringList>("afterFirst");
    QTest::addColumn<QStringList>("all");

    // The first write gives "abc" at once, while "def" is held back. The second write completes
    // it, so the next piece is "defghi" and not "ghi".
    QTest::newRow("line split across reads")
        << "abc\\ndef"
        << "ghi\\n"
        << QStringList { "abc" } << QStringList { "abc", "defghi" };
    // Octal 303 and 251 are 0xC3 and 0xA9, the two UTF-8 bytes of é. Decoded by itself the first
    // byte would turn into U+FFFD, so it has to wait for the second.
    QTest::newRow("multi-byte character split across reads")
        << "x\\n\\303"
        << "\\251y\\n"
        << QStringList { "x" } << QStringList { "x", "\u00e9y" };
    // Here the second write is empty, so it is the end of the command that releases the held
    // "def".
    QTest::newRow("output ends without line feed")
        << "abc\\ndef"
        << "" << QStringList { "abc" } << QStringList { "abc", "def" };
    // A lone line feed is one empty line and has to arrive as one piece holding an empty string,
    // not as no piece at all.
    QTest::newRow("read of only a line feed") << "\\n"
                                              << "z\\n"
                                              << QStringList { "" } << QStringList { "", "z" };
    // A piece may hold several lines. Only its final line feed is cut off; those in between stay.
    QTest::newRow("empty lines inside a piece")
        << "a\\n\\nb\\n"
        << "" << QStringList { "a\n\nb" } << QStringList { "a\n\nb" };
    // printf turns \000 into a NUL byte. It has to come out as U+FFFD with the "b" behind it
    // intact, not end the text as it would a C string.
    QTest::newRow("NUL byte keeps the rest")
        << "a\\000b\\n"
        << "c\\000\\n"
        << QStringList { "a\ufffdb" } << QStringList { "a\ufffdb", "c\ufffd" };
    // Byte 0xFF (octal 377) occurs nowhere in valid UTF-8; it becomes a single U+FFFD and the "x"
    // after it survives.
    QTest::newRow("invalid UTF-8") << "\\377x\\n"
                                   << "" << QStringList { "\ufffdx" } << QStringList { "\ufffdx" };
}

void TestLocal::piecesAreWholeLines()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, afterFirst);
    QFETCH(QStringList, all);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The child's `read` blocks on this fifo until the test opens it for writing. That keeps the
    // two writes apart without any sleeping.
    const QString fifo = dir.filePath("go");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);

    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    QSignalSpy status(&local, &Local::localStatusAvailable);
    // Single quotes keep the inner shell away from the backslashes, so printf is what interprets
    // them. arg() with three strings fills the places in one pass and does not search the inserted
    // text for further markers.
    local.run(QStringLiteral("sh -c \"printf '%1'; read x < '%2'; printf '%3'\"")
                  .arg(first, fifo, second));

    QTRY_COMPARE(collect(spy), afterFirst);
    {
        QFile release(fifo);
        // Opening a fifo for writing waits until a reader has it open, so this returns once the
        // child has reached its `read`.
        QVERIFY(release.open(QIODevice::WriteOnly));
        // The byte stays in QFile's buffer until `release` is destroyed at the closing brace; that
        // flush and close let the child go on.
        release.write("\n");
    }
    QTRY_VERIFY(!local.isRunning());
    // The rest may come in one piece with the tail: the lines count, and
    // that no piece ends inside one.
    QTRY_COMPARE(status.size(), 1);
    QCOMPARE(collect(spy).join('\n'), all.join('\n'));
    // The end comes after the last text.
    const CommandStatus end = status.first().at(0).value<CommandStatus>();
    QCOMPARE(end.state(), State::Finished);
    QCOMPARE(end.exitCode(), 0);
}

void TestLocal::largeOutputArrivesComplete()
{
    // More than one read's worth (8,192,000 bytes) waits in the buffer.
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    // With the line feeds this is 22,888,896 bytes, more than twice the size of one read, so the
    // text has to be put together from several pieces.
    local.run(QStringLiteral("seq 1 3000000"));
    QTRY_VERIFY_WITH_TIMEOUT(!local.isRunning(), 60000);
    // The text is waited for separately, so the test does not count on the last piece being there
    // the moment isRunning() turns false.
    QTRY_VERIFY(!spy.isEmpty() && spy.last().at(0).toString().endsWith("\n3000000"));

    const QStringList pieces = collect(spy);
    QVERIFY(pieces.size() > 1);
    // Joining puts back the line feed cut from the end of each piece. A piece ending inside a line
    // would therefore add a line and break the count below.
    const QStringList lines = pieces.join('\n').split('\n');
    QCOMPARE(lines.size(), 3000000);
    // Samples 31 lines, indexes 0, 99991 and so on up to 2999730. Index i must hold i + 1, so
    // index 99991 holds 99992; a lost or doubled line would shift all that follow. The final line
    // is not in the sample and is checked separately.
    for (int i = 0; i < lines.size(); i += 99991)
        QCOMPARE(lines.at(i), QString::number(i + 1));
    QCOMPARE(lines.last(), QStringLiteral("3000000"));
}

void TestLocal::runReplacesStreamingCommand()
{
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    QSignalSpy status(&local, &Local::localStatusAvailable);
    // The loop never ends by itself, so only the next run() can stop it. Waiting for both text and
    // a status makes sure that the old command was busy on both channels when it is replaced.
    local.run(QStringLiteral("sh -c \"while :; do echo old; echo err >&2; sleep 0.01; done\""));
    QTRY_VERIFY(!spy.isEmpty());
    QTRY_VERIFY(!status.isEmpty());

    local.run(QStringLiteral("sh -c \"echo new; printf tail\""));
    // Both counts are taken after run() has returned and before the event loop turns again.
    // Whatever is recorded from here on must belong to the new command.
    const int before = spy.size();
    const int statusesBefore = status.size();
    QTRY_VERIFY(!local.isRunning());
    QTRY_COMPARE(status.size(), statusesBefore + 1);
    // Let anything still queued from the killed child arrive.
    QTest::qWait(100);
    QCOMPARE(collect(spy).mid(before).join('\n'), QStringLiteral("new\ntail"));
    // One end, the new command's; the killed one reports neither its error
    // output nor its end.
    QCOMPARE(status.size(), statusesBefore + 1);
    const CommandStatus end = status.last().at(0).value<CommandStatus>();
    QCOMPARE(end.state(), State::Finished);
    QCOMPARE(end.exitCode(), 0);
    // The new command writes no errors, so an "err" here would be left over from the killed one.
    QCOMPARE(end.errorOutput(), QString());
}

void TestLocal::runAndWait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");

    // The blocking call returns the text as written, unlike the streamed pieces, which lose their
    // last line feed.
    QTest::newRow("whole output, final line feed kept") << "printf \"a\\nb\\n\""
                                                        << "a\nb\n";
    // No shell is named in this command line, so splitting it into arguments has to leave the
    // backslash for printf.
    QTest::newRow("NUL byte keeps the rest") << "printf a\\000b"
                                             << "a\ufffdb";
    QTest::newRow("invalid UTF-8") << "printf \\377"
                                   << "\ufffd";
    QTest::newRow("standard error is not output") << "sh -c \"echo out; echo err >&2\""
                                                  << "out\n";
    // A failed start looks like empty output here; the reason is found only in lastStatus(), which
    // notStarted() checks.
    QTest::newRow("missing program") << "/nonexistent/tavrin-no-such-program --flag"
                                     << "";
    QTest::newRow("empty command line") << ""
                                        << "";
}

void TestLocal::runAndWait()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QObject parent;
    Local local(&parent);
    QCOMPARE(local.runAndWait(command), expected);
}

void TestLocal::runAndWaitLeavesStreamRunning()
{
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    QSignalSpy status(&local, &Local::localStatusAvailable);
    // The sleep outlasts the test, so the stream is certain to be still open while the blocking
    // command runs beside it.
    local.run(QStringLiteral("sh -c \"echo first; sleep 30\""));
    QTRY_COMPARE(collect(spy), QStringList { "first" });
    QCOMPARE(local.runAndWait(QStringLiteral("echo blocking")), QStringLiteral("blocking\n"));
    QVERIFY(local.isRunning());
    // The blocking command's end is its own, not the stream's.
    QCOMPARE(local.lastStatus().state(), State::Finished);
    // The streamed command has written no errors and has not ended, so a status here could only
    // come from the blocking command.
    QVERIFY(status.isEmpty());
    local.close();
    QVERIFY(!local.isRunning());
}

void TestLocal::closeWhenIdle()
{
    QObject parent;
    Local local(&parent);
    QVERIFY(!local.isRunning());
    // Closing before anything was run must change nothing, and the runner has to stay usable, as
    // the run() below shows.
    local.close();
    QVERIFY(!local.isRunning());
    QSignalSpy spy(&local, &Local::localDataAvailable);
    local.run(QStringLiteral("echo after"));
    QTRY_COMPARE(collect(spy), QStringList { "after" });
}

void TestLocal::closeStopsChild()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath("pid");
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    QSignalSpy status(&local, &Local::localStatusAvailable);
    // The pid is written before the output, so the file is complete once "line" has arrived.
    // `exec` keeps that pid for the sleep, which makes it the process that close() has to end.
    local.run(QStringLiteral("sh -c \"echo $$ > '%1'; printf 'line\\npartial'; echo oops >&2; "
                             "exec sleep 30\"")
                  .arg(pidFile));
    QTRY_COMPARE(collect(spy), QStringList { "line" });
    const qint64 pid = readPid(pidFile);
    QVERIFY(pid > 0);
    local.close();
    QVERIFY(!local.isRunning());
    // Polled, because the child may be reaped only after close() has returned.
    QTRY_VERIFY(!processExists(pid));
    QTest::qWait(100);
    // The partial last line of a killed command is not delivered, nor its
    // end.
    QCOMPARE(collect(spy), QStringList { "line" });
    // The "oops" may or may not have been told before close(), so the list may be empty; a status
    // that says the command ended would fail.
    for (const CommandStatus &seen : statuses(status))
        QCOMPARE(seen.state(), State::Running);
}

void TestLocal::destructionKillsChild()
{
    QObject parent;
    qint64 pid = 0;
    {
        Local local(&parent);
        QSignalSpy spy(&local, &Local::localDataAvailable);
        // The shell becomes the sleep, so the number it prints is the
        // child's own.
        local.run(QStringLiteral("sh -c \"echo $$; exec sleep 30\""));
        QTRY_COMPARE(spy.size(), 1);
        pid = spy.first().at(0).toString().toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(processExists(pid));
        QVERIFY(local.isRunning());
    }
    // Killed and reaped by the runner's destruction, not left to run on.
    QVERIFY(!processExists(pid));
    // The runner is gone as well, so nothing it created may be left under the parent.
    QVERIFY(parent.children().isEmpty());
}

void TestLocal::connectionForwardsPieces()
{
    QObject parent;
    Connection connection(&parent);
    QVERIFY(!connection.isRemote());
    // Two spies on one signal stand for two receivers, and both must get the same pieces.
    QSignalSpy first(&connection, &Connection::connectionDataAvailable);
    QSignalSpy second(&connection, &Connection::connectionDataAvailable);
    QSignalSpy status(&connection, &Connection::connectionStatusAvailable);
    // The nonzero exit status shows that the end passes through Connection unchanged; the blocking
    // call below uses a different number, so the two cannot be mistaken for each other.
    connection.run(QStringLiteral("sh -c \"printf 'one\\ntwo\\n'; exit 2\""));
    QTRY_VERIFY(!connection.isRunning());
    QTRY_COMPARE(collect(first), QStringList { "one\ntwo" });
    QCOMPARE(collect(second), collect(first));
    QTRY_COMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).value<CommandStatus>().exitCode(), 2);
    QCOMPARE(connection.runAndWait(QStringLiteral("sh -c \"echo x; exit 5\"")),
             QStringLiteral("x\n"));
    QCOMPARE(connection.lastStatus().exitCode(), 5);
}

void TestLocal::endReported_data()
{
    QTest::addColumn<QString>("command");
    // Given in the streamed form, without the final line feed; endReported() adds it for the
    // blocking call.
    QTest::addColumn<QString>("output");
    // For a child killed by a signal this is 128 plus the signal number: SIGSEGV is 11 on Linux,
    // which gives 139.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorOutput");
    QTest::addColumn<QString>("notice");

    QTest::newRow("success") << "sh -c \"echo out\""
                             << "out" << 0 << ""
                             << "";
    // The error text loses its final line feed, and the notice is that text followed by a sentence
    // on the exit status.
    QTest::newRow("exit status and error output")
        << "sh -c \"echo out; echo 'bad option' >&2; echo second >&2; exit 4\""
        << "out" << 4 << "bad option\nsecond"
        << "bad option\nsecond\nsh ended with exit status 4.";
    // With exit status 0 the notice is the error text alone, with no sentence about the end, and
    // the command does not count as failed.
    QTest::newRow("error output of a successful command") << "sh -c \"echo warning >&2\""
                                                          << "" << 0 << "warning"
                                                          << "warning";
    // A crash counts as a failure, with the status a shell reports; the
    // notice names the signal.
    QTest::newRow("crash") << "sh -c \"echo before; kill -SEGV $$\""
                           << "before" << 128 + SIGSEGV << ""
                           << QStringLiteral("sh was killed by signal %1 (%2).")
                                  .arg(SIGSEGV)
                                  .arg(QString::fromLocal8Bit(strsignal(SIGSEGV)));
}

void TestLocal::endReported()
{
    QFETCH(QString, command);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(QString, errorOutput);
    QFETCH(QString, notice);

    QObject parent;
    Local local(&parent);
    const QString whole = local.runAndWait(command);
    // An empty `output` means that nothing was written, not an empty line, so no line feed is
    // added in that case.
    QCOMPARE(whole, output.isEmpty() ? QString() : output + QLatin1Char('\n'));
    const CommandStatus waited = local.lastStatus();
    QCOMPARE(waited.state(), State::Finished);
    QCOMPARE(waited.program(), QStringLiteral("sh"));
    QCOMPARE(waited.exitCode(), exitCode);
    QCOMPARE(waited.failed(), exitCode != 0);
    QCOMPARE(waited.errorOutput(), errorOutput);
    QCOMPARE(waited.notice(), notice);

    QString streamed;
    QList<CommandStatus> all;
    stream(command, &streamed, &all);
    QVERIFY(!all.isEmpty());
    QCOMPARE(streamed, output);
    const CommandStatus end = all.last();
    QCOMPARE(end.state(), State::Finished);
    QCOMPARE(end.exitCode(), exitCode);
    QCOMPARE(end.errorOutput(), errorOutput);
    QCOMPARE(end.notice(), notice);
    // Leaves out the last entry, the end. Anything told before it may only be a Running report.
    for (int i = 0; i + 1 < all.size(); ++i)
        QCOMPARE(all.at(i).state(), State::Running);
}

void TestLocal::notStarted_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("emptyPath");
    QTest::addColumn<QString>("notice");

    // With PATH reduced to an empty directory the name cannot be found, and the notice carries the
    // system's own error text.
    QTest::newRow("journalctl not on PATH")
        << "journalctl -q --list-boots" << true
        << "journalctl could not be started: No such file or directory";
    QTest::newRow("missing program") << "/nonexistent/journalctl --disk-usage" << false
                                     << "/nonexistent/journalctl could not be started: "
                                        "No such file or directory";
    // The file exists but has no execute bit, which stops root too. A path with a slash is not
    // looked up on PATH, so this row needs no change to it.
    QTest::newRow("not executable")
        << "/etc/passwd" << false << "/etc/passwd could not be started: Permission denied";
}

void TestLocal::notStarted()
{
    QFETCH(QString, command);
    QFETCH(bool, emptyPath);
    QFETCH(QString, notice);

    // Created for each row, but PATH changes only where the row asks for it. It has to live until
    // the end of the test, since the second start below needs the same PATH.
    ScriptDirectory empty;
    QVERIFY(empty.isValid());
    if (emptyPath)
        empty.putAloneOnPath();

    QObject parent;
    Local local(&parent);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(local.runAndWait(command), QString());
    // A start that fails is known at once, not at the wait's bound.
    QVERIFY2(clock.elapsed() < Local::defaultWaitLimitMs / 10,
             qPrintable(QString::number(clock.elapsed())));
    // Copied before the streamed run so that both failures can be compared.
    const CommandStatus waited = local.lastStatus();
    QCOMPARE(waited.state(), State::NotStarted);
    QVERIFY(waited.failed());
    QCOMPARE(waited.notice(), notice);

    QSignalSpy data(&local, &Local::localDataAvailable);
    QSignalSpy status(&local, &Local::localStatusAvailable);
    // A streamed start has no result to return, so the failure must come as exactly one status,
    // with no text.
    local.run(command);
    QTRY_COMPARE(status.size(), 1);
    const CommandStatus streamed = status.first().at(0).value<CommandStatus>();
    QCOMPARE(streamed.state(), State::NotStarted);
    QCOMPARE(streamed.reason(), waited.reason());
    QCOMPARE(streamed.notice(), notice);
    QVERIFY(!local.isRunning());
    QVERIFY(data.isEmpty());
}

void TestLocal::journalctlSaysWhy_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("errorLine");

    QTest::newRow("no permission to read the journal")
        << true << "journalctl -q --list-boots"
        << "" << true << "No journal files were opened due to insufficient permissions.";
    // journalctl adds a hint on the groups that may read the journal; -q
    // leaves it out.
    QTest::newRow("hint for a user outside the journal groups")
        << true << "journalctl -n 1"
        << "" << true
        << "Hint: You are currently not seeing messages from other users and the system.";
    // Finding no entries is a success: the line comes on standard output and there is nothing to
    // tell the user.
    QTest::newRow("--since after the last entry")
        << false << "journalctl -a --since \"2030-01-01 00:00:00\""
        << "-- No entries --" << false << "";
}

void TestLocal::journalctlSaysWhy()
{
    QFETCH(bool, asNobody);
    QFETCH(QString, command);
    QFETCH(QString, output);
    QFETCH(bool, failed);
    QFETCH(QString, errorLine);

    JournalFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(fixture.append({ JournalFixture::entry(1, 0, "kernel", 0, "first"),
                             JournalFixture::entry(1, 5, "kernel", 0, "second") }));

    ScriptDirectory scripts;
    QVERIFY(scripts.isValid());
    if (asNobody) {
        QString why;
        if (!canBecomeNobody(&why))
            QSKIP(qPrintable(why));
        // Only its owner may read the journal file.
        QVERIFY(QFile::setPermissions(fixture.journalFile(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // -D points the real journalctl at the fixture's files, and "$@" hands on each argument
        // unchanged. The full path is needed, since the bare name would find this script again.
        QVERIFY(scripts.add("journalctl",
                            runAsNobody + "/usr/bin/journalctl -D "
                                + quoted(fixture.journalDirectory()) + " \"$@\"\n"));
        scripts.putFirstOnPath();
    } else {
        fixture.installOnPath();
    }

    QObject parent;
    Local local(&parent);
    const QString whole = local.runAndWait(command);
    QCOMPARE(whole, output.isEmpty() ? QString() : output + QLatin1Char('\n'));
    const CommandStatus waited = local.lastStatus();
    qInfo().noquote() << "the user is told:" << waited.notice();
    QCOMPARE(waited.state(), State::Finished);
    QCOMPARE(waited.program(), QStringLiteral("journalctl"));
    QCOMPARE(waited.failed(), failed);
    // Without an expected line the command must have been silent. Otherwise it is enough that one
    // whole line matches, as journalctl may print others around it.
    if (errorLine.isEmpty()) {
        QCOMPARE(waited.errorOutput(), QString());
        QCOMPARE(waited.notice(), QString());
    } else {
        QVERIFY2(waited.errorOutput().split('\n').contains(errorLine),
                 qPrintable(waited.errorOutput()));
        QVERIFY2(waited.notice().contains(errorLine), qPrintable(waited.notice()));
    }
    // Nobody can pass anything to the commands the program runs for them.
    QVERIFY2(!waited.notice().contains(QLatin1String("Pass -q")), qPrintable(waited.notice()));

    QString streamed;
    QList<CommandStatus> all;
    stream(command, &streamed, &all);
    QVERIFY(!all.isEmpty());
    QCOMPARE(streamed, output);
    QCOMPARE(all.last().state(), State::Finished);
    QCOMPARE(all.last().failed(), failed);
    // The blocking and the streamed way have to tell the user the same thing.
    QCOMPARE(all.last().errorOutput(), waited.errorOutput());
    QCOMPARE(all.last().notice(), waited.notice());
}

void TestLocal::hintOutsideJournalGroups()
{
    QString why;
    if (!canBecomeNobody(&why))
        QSKIP(qPrintable(why));
    bool haveFiles = false;
    // One file in either place is enough. Subdirectories are searched because journald keeps its
    // files in a directory named after the machine, and a root that does not exist simply yields
    // nothing.
    for (const QString &root :
         { QStringLiteral("/var/log/journal"), QStringLiteral("/run/log/journal") }) {
        QDirIterator files(root, { QStringLiteral("*.journal") }, QDir::Files,
                           QDirIterator::Subdirectories);
        haveFiles = haveFiles || files.hasNext();
    }
    if (!haveFiles)
        QSKIP("this machine keeps no system journal files to be refused");

    ScriptDirectory scripts;
    QVERIFY(scripts.isValid());
    // No -D here, so journalctl goes to the journal of the machine itself.
    QVERIFY(scripts.add("journalctl", runAsNobody + "/usr/bin/journalctl \"$@\"\n"));
    scripts.putFirstOnPath();

    QObject parent;
    Local local(&parent);
    local.runAndWait(QStringLiteral("journalctl -n 1"));
    const CommandStatus status = local.lastStatus();
    QCOMPARE(status.state(), State::Finished);
    QVERIFY2(status.errorOutput().contains(QLatin1String(
                 "Hint: You are currently not seeing messages from other users and the system.")),
             qPrintable(status.errorOutput()));
    QVERIFY(status.notice().contains(QLatin1String("Hint:")));
}

void TestLocal::errorOutputWhileStreaming()
{
    // Thirty error lines over about 0.6 s.
    QObject parent;
    Local local(&parent);
    QSignalSpy status(&local, &Local::localStatusAvailable);
    QSignalSpy data(&local, &Local::localDataAvailable);
    QElapsedTimer clock;
    clock.start();
    // Error and output lines alternate, so this also shows that telling the errors early loses
    // none of the output.
    local.run(QStringLiteral("sh -c \"for i in $(seq 1 30); do echo err $i >&2; echo out $i; "
                             "sleep 0.02; done; exit 3\""));
    QTRY_VERIFY_WITH_TIMEOUT(
        !status.isEmpty() && status.last().at(0).value<CommandStatus>().hasEnded(), 30000);
    const qint64 elapsed = clock.elapsed();

    QStringList errorLines;
    for (int i = 1; i <= 30; ++i)
        errorLines << QStringLiteral("err %1").arg(i);
    const QList<CommandStatus> all = statuses(status);
    const CommandStatus end = all.last();
    QCOMPARE(end.state(), State::Finished);
    QCOMPARE(end.exitCode(), 3);
    QCOMPARE(end.errorOutput(), errorLines.join('\n'));
    QCOMPARE(end.notice(),
             errorLines.join('\n') + QStringLiteral("\nsh ended with exit status 3."));

    // The error output is told while the command runs, growing, but not
    // once per line.
    const QList<CommandStatus> running = all.mid(0, all.size() - 1);
    QVERIFY2(running.size() >= 2, qPrintable(QString::number(running.size())));
    // The number of reports is bound by time, not by lines. With an interval of 200 ms, say, 650
    // ms would allow 3 + 2 = 5; the 2 covers the rounding and a report at either end.
    QVERIFY2(running.size() <= elapsed / Local::errorStatusIntervalMs + 2,
             qPrintable(QStringLiteral("%1 statuses in %2 ms").arg(running.size()).arg(elapsed)));
    QString previous;
    for (const CommandStatus &seen : running) {
        QCOMPARE(seen.state(), State::Running);
        QVERIFY(!seen.failed());
        // Each report must bring new text, so an unchanged repeat fails here. Together with the
        // next check it shows that reports hold the whole text so far and not just the latest
        // part.
        QVERIFY(seen.errorOutput().size() > previous.size());
        QVERIFY(end.errorOutput().startsWith(seen.errorOutput()));
        previous = seen.errorOutput();
    }
    QCOMPARE(collect(data).join('\n').split('\n').size(), 30);
}

void TestLocal::errorFloodStaysBounded_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("runAndWait") << false;
    QTest::newRow("run") << true;
}

void TestLocal::errorFloodStaysBounded()
{
    QFETCH(bool, streamed);
    // 512 MB to standard error, then one line of output.
    const qint64 floodBytes = 512LL * 1024 * 1024;
    // tr turns the zero bytes into the letter e, so the flood is one endless line without a line
    // feed. The single line of output comes after it, which proves that standard error was read to
    // its end and did not block the child.
    const QString command
        = QStringLiteral("sh -c \"head -c %1 /dev/zero | tr '\\000' e >&2; echo out\"")
              .arg(floodBytes);
    // The peak is reset before the command so that earlier tests do not count. If it cannot be
    // reset or read, only the memory check at the end is left out.
    const bool peakKnown = resetPeakResident() && peakResidentKiB() > 0;
    const qint64 before = peakResidentKiB();

    CommandStatus end;
    QString output;
    int runningStatuses = 0;
    if (streamed) {
        QList<CommandStatus> all;
        stream(command, &output, &all);
        QVERIFY(!all.isEmpty());
        end = all.last();
        runningStatuses = all.size() - 1;
    } else {
        QObject parent;
        Local local(&parent);
        output = local.runAndWait(command);
        end = local.lastStatus();
    }

    QCOMPARE(output, streamed ? QStringLiteral("out") : QStringLiteral("out\n"));
    QCOMPARE(end.state(), State::Finished);
    QCOMPARE(end.exitCode(), 0);
    // Exactly the limit is kept and the rest dropped, while the command itself still ends
    // normally.
    QCOMPARE(end.errorOutput().size(), ErrorCapture::defaultLimit);
    QCOMPARE(end.errorOutput(), QString(ErrorCapture::defaultLimit, QLatin1Char('e')));
    QVERIFY(end.errorOutputTruncated());
    QVERIFY(end.notice().endsWith(QLatin1String("(more error output was dropped)")));
    // The capture fills once; its truncation is one more thing to tell.
    QVERIFY2(runningStatuses <= 2, qPrintable(QString::number(runningStatuses)));
    if (peakKnown && !underAddressSanitizer) {
        // Collected instead of dropped, the flood would take its whole size.
        const qint64 grownKiB = peakResidentKiB() - before;
        // The allowed growth is a quarter of the flood: 536,870,912 / 1024 / 4 = 131,072 KiB, or
        // 128 MiB.
        QVERIFY2(grownKiB < floodBytes / 1024 / 4, qPrintable(QString::number(grownKiB)));
    }
}

void TestLocal::hangingCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("label");
    // The text the box must really show. An empty `label` is replaced by one that names the
    // program.
    QTest::addColumn<QString>("shownLabel");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("notice");

    // Stopping at the user's wish is neither a failure nor worth a notice, so the notice is empty.
    QTest::newRow("boot list, cancelled")
        << "journalctl -q --list-boots"
        << "Reading the boot list…"
        << "Reading the boot list…" << 0 << true << State::Cancelled << "";
    // The notice gives the limit in seconds, so 2000 ms reads as "2 s".
    QTest::newRow("disk usage, bound runs out")
        << "journalctl --disk-usage"
        << ""
        << "Waiting for journalctl…" << 2000 << false << State::TimedOut
        << "journalctl did not finish within 2 s and was stopped.";
}

void TestLocal::hangingCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, label);
    QFETCH(QString, shownLabel);
    QFETCH(int, limitMs);
    QFETCH(bool, cancel);
    QFETCH(State, state);
    QFETCH(QString, notice);

    ScriptDirectory scripts;
    QVERIFY(scripts.isValid());
    const QString pidFile = scripts.filePath("pid");
    // Hangs like a journalctl stuck on a slow disk; `exec` makes the pid in
    // the file the sleeper's own.
    QVERIFY(scripts.add("journalctl", "echo $$ > " + quoted(pidFile) + "\nexec sleep 300\n"));
    scripts.putFirstOnPath();
    // Has to be set before runAndWait() starts.
    Local::setWaitLimitForTesting(limitMs);

    QObject parent;
    Local local(&parent);
    QElapsedTimer clock;
    // Stays at -1 if no box ever appears, which also fails the check on the delay.
    qint64 shownAfterMs = -1;
    QString seenLabel;
    bool hadCancel = false;
    // Called while runAndWait() below is still blocking, so it must be set up first, and the
    // variables it captures by reference have to be declared before it.
    ModalAnswer answer([&](QWidget *window) {
        shownAfterMs = clock.elapsed();
        // Any other kind of window is left alone; seenLabel and hadCancel then keep their first
        // values and the checks below fail.
        auto *box = qobject_cast<QProgressDialog *>(window);
        if (!box)
            return;
        seenLabel = box->labelText();
        for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
            // The button must be visible, as a hidden one would be no way out for the user. Where
            // the limit is to run out it is only noted, not clicked.
            if (button->text() == QLatin1String("Cancel") && button->isVisible()) {
                hadCancel = true;
                if (cancel)
                    button->click();
            }
        }
    });
    // Started right before the wait, so the setup above does not count as a stall.
    StallMeter watch;
    clock.start();
    const QString output = local.runAndWait(command, label);
    const qint64 waitedMs = clock.elapsed();
    qInfo("a hanging \"%s\" ended after %lld ms, longest stall %lld ms", qPrintable(command),
          waitedMs, watch.longestMs());

    QCOMPARE(output, QString());
    const CommandStatus status = local.lastStatus();
    QCOMPARE(status.state(), state);
    QCOMPARE(status.notice(), notice);
    // Of the two ways to end here only running out of time is a failure.
    QCOMPARE(status.failed(), state == State::TimedOut);
    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("QProgressDialog"));
    QCOMPARE(seenLabel, shownLabel);
    QVERIFY(hadCancel);
    // A short command should not flash a box. The 50 ms allow for a timer that fires a little
    // early.
    QVERIFY2(shownAfterMs >= PendingWait::showAfterMs - 50,
             qPrintable(QString::number(shownAfterMs)));
    // The interface has to stay alive during the wait: a runner that simply blocked would show a
    // stall as long as the wait itself.
    QVERIFY2(watch.longestMs() <= allowedGapMs, qPrintable(QString::number(watch.longestMs())));
    // A cancelled wait must end well before the default limit, or the limit might have ended it
    // instead of the click. The other row must not stop early: 2000 * 9 / 10 gives at least 1800
    // ms.
    if (cancel)
        QVERIFY2(waitedMs < Local::defaultWaitLimitMs / 2, qPrintable(QString::number(waitedMs)));
    else
        QVERIFY2(waitedMs >= limitMs * 9 / 10, qPrintable(QString::number(waitedMs)));

    // The child is killed, not left to hang.
    const qint64 pid = readPid(pidFile);
    QVERIFY(pid > 0);
    QTRY_VERIFY(!processExists(pid));
    QVERIFY(!QApplication::activeModalWidget());
}

// With Qt Widgets in use this macro creates a QApplication, which the progress boxes need. The moc
// output is included because the Q_OBJECT class stands in a source file and not in a header.
QTEST_MAIN(TestLocal)
#include "tst_local.moc"
