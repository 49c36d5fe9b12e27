/*
 * Starts short commands with Connection::runBeside() while the same connection may be streaming
 * journalctl -f, and checks their output, status and end. Most tests run once on this machine and
 * once over SSH; the SSH rows are skipped when there is no test account. A journal fixture shared
 * by all tests supplies the entries, a journalctl on the path, and counts of its calls and
 * followers. Each command is a SideCommand owned by a QObject of the test, and the tests wait by
 * running the event loop until it is finished. Sleeping commands carry this process's pid, so they
 * can be counted and killed.
 */
#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/sidecommand.h"
#include "run/sshsidechannels.h"
#include "sshserver.h"
#include "stallmeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// The units of the journal below: a service whose start helper logs under
// an identifier of its own, two more services, and entries of no unit.
QVector<JournalEntry> unitEntries()
{
    // The tests lean on these entries: three distinct units are expected from -F, "link up" tells
    // that the stream has caught up, and the texts of sshd-keygen and cron are compared in full by
    // manyAtOnce(). Changing them means changing those tests too.
    QVector<JournalEntry> entries;
    const auto add = [&entries](int second, const QString &identifier, const QString &unit,
                                const QByteArray &message) {
        // The second also makes the number unique: the five entries get 100 to 104.
        JournalEntry e = JournalFixture::entry(3, second, identifier, 100 + second, message);
        e.unit = unit;
        entries << e;
    };
    add(0, QStringLiteral("sshd"), QStringLiteral("ssh.service"), "Server listening");
    add(1, QStringLiteral("sshd-keygen"), QStringLiteral("ssh.service"), "keys present");
    add(2, QStringLiteral("cron"), QStringLiteral("cron.service"), "job started");
    add(3, QStringLiteral("NetworkManager"), QStringLiteral("NetworkManager.service"), "link up");
    add(4, QStringLiteral("kernel"), QString(), "usb 1-1: new device");
    return entries;
}

QStringList sortedLines(const QString &output)
{
    // Sorting frees the comparison from the order in which the values are printed. Upper case
    // sorts before lower case, so NetworkManager.service comes ahead of cron.service. The empty
    // part behind the last newline is dropped, and empty output gives an empty list.
    QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// A hanging command recognisable as this test program's own among all
// processes: sleep takes a fraction, so the pid can be part of its argument.
QString sleepArgument()
{
    // Process 1234 gets "2742.1234", a sleep of more than 45 minutes, far longer than any wait in
    // these tests. Such a command ends in time only because something stopped it.
    return QStringLiteral("2742.%1").arg(QCoreApplication::applicationPid());
}

int sleepers()
{
    return SshServer::countProcesses({ QStringLiteral("sleep"), sleepArgument() });
}

} // namespace

// Short commands beside a streamed query, on this machine and over a real
// sshd: what they answer, how they fail, their bounds, and that the stream
// goes on untouched meanwhile.
class TestSideCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QTest calls this after every row, not just once for each test function.
    void cleanup();
    void cleanupTestCase();

    void answersBesideTheStream_data();
    void answersBesideTheStream();
    void failureIsTold_data();
    void failureIsTold();
    void hangingCommandIsStopped_data();
    void hangingCommandIsStopped();
    void outputIsBounded_data();
    void outputIsBounded();
    void ownerGoingStopsIt_data();
    void ownerGoingStopsIt();
    void connectionGoingEndsIt_data();
    void connectionGoingEndsIt();
    void manyAtOnce_data();
    void manyAtOnce();
    void limitCountsFromTheRun_data();
    void limitCountsFromTheRun();
    void lostConnectionIsTold();

private:
    void addRunnerColumn();
    // Over SSH as the unprivileged user, unless `asOwner`: OpenSSH delivers
    // no signal to a root session, and a command that writes nothing, like
    // sleep, ends only when told to. Only the owner of the journal fixture
    // writes its record of calls.
    std::unique_ptr<Connection> connectTo(bool remote, const SshServer *target = nullptr,
                                          bool asOwner = false);
    // Starts journalctl -f on the connection and waits until it shows what
    // is there and watches for more.
    bool startFollowing(Connection &connection, QStringList *pieces);
    // Runs the event loop until the command is finished, and returns false when the time is over
    // first.
    static bool waitFinished(SideCommand *side, int timeoutMs = 20000);

    std::unique_ptr<JournalFixture> fixture;
    // Stays null when there is no test account; SKIP_WITHOUT_SERVER and connectTo() both go by
    // that.
    std::unique_ptr<SshServer> server;
    QObject processParent;
};

void TestSideCommand::initTestCase()
{
    // The fixture comes first because the server is given its folder of programs. installOnPath()
    // serves the local rows, the folder handed to the server the remote ones.
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    QVERIFY2(fixture->append(unitEntries()), qPrintable(fixture->errorString()));
    fixture->installOnPath();
    // A missing account does not skip here, since that would take the local rows along.
    if (SshTestAccount::isActive()) {
        server = std::make_unique<SshServer>(fixture->binDirectory());
        QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    }
}

void TestSideCommand::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    // Sleepers and followers left by a failed test are killed, so that they do not enter the
    // counts of the next row.
    for (pid_t pid : SshServer::findProcesses({ QStringLiteral("sleep"), sleepArgument() }))
        ::kill(pid, SIGKILL);
    for (pid_t pid : SshServer::findProcesses({ fixture->journalDirectory() }))
        ::kill(pid, SIGKILL);
    // The next row starts with no recorded calls; answersBesideTheStream() relies on finding
    // exactly one after it has started its stream.
    fixture->clearInvocations();
}

void TestSideCommand::cleanupTestCase()
{
    // The server was given a folder of the fixture, so it goes first.
    server.reset();
    fixture.reset();
}

void TestSideCommand::addRunnerColumn()
{
    QTest::addColumn<bool>("remote");
}

// Gives a local connection, or one to the given server, or to the shared one when none is given.
// The result is null without a server or when connecting fails, so callers verify it before use.
std::unique_ptr<Connection> TestSideCommand::connectTo(bool remote, const SshServer *target,
                                                       bool asOwner)
{
    if (!remote)
        return std::make_unique<Connection>(&processParent);
    if (!target)
        target = server.get();
    // Repeated for every connection, because lostConnectionIsTold() makes a server of its own the
    // only known host.
    if (!target || !target->makeOnlyKnownHost())
        return nullptr;
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), target->port(),
                                   asOwner ? SshTestAccount::userName()
                                           : SshTestAccount::unprivilegedUserName(),
                                   target->plainKey(), true);
    try {
        return std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        qWarning("connecting failed");
        // The error is thrown as a pointer, so it is deleted here.
        delete error;
        return nullptr;
    }
}

bool TestSideCommand::startFollowing(Connection &connection, QStringList *pieces)
{
    // Connected before run(), so that the first output is not missed.
    QObject::connect(&connection, &Connection::connectionDataAvailable, &connection,
                     [pieces](const QString &piece) { *pieces << piece; });
    connection.run(QStringLiteral("journalctl -f --no-tail -a -o cat"));
    // Both conditions are needed: the text shows that the existing entries have arrived, the
    // follower count that journalctl is now watching. An entry appended after this point therefore
    // has to come through the running stream.
    return QTest::qWaitFor(
        [&] {
            return pieces->join(QLatin1Char('\n')).contains(QLatin1String("link up"))
                && fixture->readyFollowers() == 1;
        },
        20000);
}

bool TestSideCommand::waitFinished(SideCommand *side, int timeoutMs)
{
    // Asks for the state instead of waiting for the signal, so a command that has already finished
    // returns at once.
    return QTest::qWaitFor([side] { return side->isFinished(); }, timeoutMs);
}

// A macro because QSKIP has to return from the test function itself. It reads the member server,
// so it works only inside this class; the do-while makes it a single statement. With false it
// never skips.
#define SKIP_WITHOUT_SERVER(remote)                                                                \
    do {                                                                                           \
        if ((remote) && !server)                                                                   \
            QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")                     \
                             + SshTestAccount::unavailableReason()));                              \
    } while (false)

void TestSideCommand::answersBesideTheStream_data()
{
    addRunnerColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestSideCommand::answersBesideTheStream()
{
    QFETCH(bool, remote);
    SKIP_WITHOUT_SERVER(remote);
    // Connected as the owner of the fixture, since this test reads the record of calls.
    auto connection = connectTo(remote, nullptr, true);
    QVERIFY(connection);
    QStringList pieces;
    QVERIFY(startFollowing(*connection, &pieces));
    const QList<QStringList> before = fixture->allInvocations();
    QCOMPARE(before.size(), 1);

    QObject owner;
    // Measures from before the call until the answer is in, so a wait that blocks the event loop
    // counts on either side of runBeside().
    StallMeter meter;
    SideCommand *units
        = connection->runBeside(QStringLiteral("journalctl -F _SYSTEMD_UNIT"), &owner);
    QCOMPARE(units->parent(), &owner);
    // Told later, never from inside the call.
    QVERIFY(!units->isFinished());
    int finishedCount = 0;
    // Connecting after runBeside() is early enough only because the command never finishes inside
    // that call.
    connect(units, &SideCommand::finished, this, [&finishedCount] { ++finishedCount; });
    QVERIFY(waitFinished(units));
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));

    QCOMPARE(sortedLines(units->output()),
             (QStringList { QStringLiteral("NetworkManager.service"),
                            QStringLiteral("cron.service"), QStringLiteral("ssh.service") }));
    QCOMPARE(units->status().state(), CommandStatus::State::Finished);
    QCOMPARE(units->status().exitCode(), 0);
    QVERIFY(!units->status().failed());
    QVERIFY(units->status().notice().isEmpty());
    QVERIFY(!units->outputTruncated());
    QCOMPARE(finishedCount, 1);

    // The stream is the same journalctl as before, still following.
    const QList<QStringList> calls = fixture->allInvocations();
    // The follower and the side command, nothing more: a stream that had been restarted would
    // appear as a third call.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.first(), before.first());
    QCOMPARE(calls.last(), (QStringList { QStringLiteral("-F"), QStringLiteral("_SYSTEMD_UNIT") }));
    QVERIFY(connection->isRunning());
    QCOMPARE(fixture->readyFollowers(), 1);
    // An entry written now proves that the stream still delivers, beyond its process being alive.
    QVERIFY(fixture->appendForFollowers({ JournalFixture::entry(
        3, 50, QStringLiteral("late"), 9, "followed after the side command") }));
    QTRY_VERIFY(
        pieces.join(QLatin1Char('\n')).contains(QLatin1String("followed after the side command")));
    // Asked again after the event loop has run some more, to catch a second finished signal.
    QCOMPARE(finishedCount, 1);
}

void TestSideCommand::failureIsTold_data()
{
    addRunnerColumn();
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("inNotice");

    // The states travel as int, which QTest can store and print without further registration.
    const int finished = int(CommandStatus::State::Finished);
    const int notStarted = int(CommandStatus::State::NotStarted);
    // These commands start and then fail, so the state is Finished on both sides and the notice
    // has to carry what journalctl complained about.
    for (const bool remote : { false, true }) {
        const char *where = remote ? "over ssh" : "local";
        QTest::addRow("rejected option, %s", where)
            << remote << QStringLiteral("journalctl --no-such-option") << finished
            << QStringLiteral("--no-such-option");
        QTest::addRow("rejected pattern, %s", where)
            << remote << QStringLiteral("journalctl -g \"(\"") << finished
            << QStringLiteral("Bad pattern");
    }
    // The same missing program ends differently: locally nothing starts, while over SSH the shell
    // did run.
    QTest::newRow("no such program, local") << false << QStringLiteral("tavrin-no-such-program")
                                            << notStarted << QStringLiteral("could not be started");
    // The remote shell tells it, and ends with 127.
    QTest::newRow("no such program, over ssh") << true << QStringLiteral("tavrin-no-such-program")
                                               << finished << QStringLiteral("exit status 127");
    QTest::newRow("empty command line, local")
        << false << QString() << notStarted << QStringLiteral("the command line is empty");
    // Blanks alone count as empty too.
    QTest::newRow("empty command line, over ssh") << true << QStringLiteral("  ") << notStarted
                                                  << QStringLiteral("the command line is empty");
}

void TestSideCommand::failureIsTold()
{
    QFETCH(bool, remote);
    QFETCH(QString, command);
    QFETCH(int, state);
    QFETCH(QString, inNotice);
    SKIP_WITHOUT_SERVER(remote);
    auto connection = connectTo(remote);
    QVERIFY(connection);

    QObject owner;
    SideCommand *side = connection->runBeside(command, &owner);
    // Even a command that cannot start is told through the event loop, so callers have one path
    // for all failures.
    QVERIFY(!side->isFinished());
    QVERIFY(waitFinished(side));
    QCOMPARE(int(side->status().state()), state);
    QVERIFY(side->status().failed());
    QVERIFY2(side->status().notice().contains(inNotice), qPrintable(side->status().notice()));
    // What the command wrote as an error belongs in the notice and must not turn up as output.
    QVERIFY(side->output().isEmpty());
}

void TestSideCommand::hangingCommandIsStopped_data()
{
    addRunnerColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestSideCommand::hangingCommandIsStopped()
{
    QFETCH(bool, remote);
    SKIP_WITHOUT_SERVER(remote);
    auto connection = connectTo(remote);
    QVERIFY(connection);
    QStringList pieces;
    QVERIFY(startFollowing(*connection, &pieces));

    QObject owner;
    QElapsedTimer clock;
    // Started before the command, so the measured time cannot be shorter than the limit it is
    // compared with.
    clock.start();
    SideCommand *side
        = connection->runBeside(QStringLiteral("sleep ") + sleepArgument(), &owner, 1500);
    QTRY_VERIFY(sleepers() > 0);
    // The stream does not wait for the hanging command.
    QVERIFY(fixture->appendForFollowers(
        { JournalFixture::entry(3, 60, QStringLiteral("late"), 9, "followed while one hangs") }));
    QTRY_VERIFY(pieces.join(QLatin1Char('\n')).contains(QLatin1String("followed while one hangs")));
    // Still inside the limit: the sleeper must have been seen and the entry received within 1500
    // ms of the start.
    QVERIFY(!side->isFinished());

    QVERIFY(waitFinished(side));
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(side->status().state(), CommandStatus::State::TimedOut);
    QVERIFY(side->status().failed());
    // The limit of 1500 ms is told in whole seconds, as 2 s.
    QVERIFY2(side->status().notice().contains(QLatin1String("did not finish within 2 s")),
             qPrintable(side->status().notice()));
    // The process may disappear a little after the status is told, hence the repeated look.
    QTRY_COMPARE(sleepers(), 0);
    QVERIFY(connection->isRunning());
}

void TestSideCommand::outputIsBounded_data()
{
    addRunnerColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestSideCommand::outputIsBounded()
{
    QFETCH(bool, remote);
    SKIP_WITHOUT_SERVER(remote);
    auto connection = connectTo(remote);
    QVERIFY(connection);

    // Ten million lines would take a while; the limit stops it early.
    QObject owner;
    // The last argument bounds the output to 100000 characters; all ten million lines would take
    // nearly 79 million.
    SideCommand *side = connection->runBeside(QStringLiteral("seq 10000000"), &owner, 0, 100000);
    QVERIFY(waitFinished(side));
    QVERIFY(side->outputTruncated());
    // Reaching the output limit counts as a success; only outputTruncated() tells that there was
    // more.
    QVERIFY(!side->status().failed());
    const QString output = side->output();
    QVERIFY(output.size() <= 100000);
    QVERIFY(output.size() > 90000);
    QVERIFY(output.endsWith(QLatin1Char('\n')));
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Whole lines from the first, none cut.
    QCOMPARE(lines.first(), QStringLiteral("1"));
    // Line n of seq holds the number n, so the last number equals the count of lines only if none
    // is missing. Whole lines up to 18517 take 99996 characters, and the next would need six more,
    // which is past the limit.
    QCOMPARE(lines.last(), QString::number(lines.size()));
    QTRY_COMPARE(SshServer::countProcesses({ QStringLiteral("seq"), QStringLiteral("10000000") }),
                 0);
}

void TestSideCommand::ownerGoingStopsIt_data()
{
    addRunnerColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestSideCommand::ownerGoingStopsIt()
{
    QFETCH(bool, remote);
    SKIP_WITHOUT_SERVER(remote);
    auto connection = connectTo(remote);
    QVERIFY(connection);

    auto owner = std::make_unique<QObject>();
    // Deleting the owner deletes the command as its child. The QPointer turns null then, where a
    // plain pointer would dangle.
    QPointer<SideCommand> side
        = connection->runBeside(QStringLiteral("sleep ") + sleepArgument(), owner.get());
    int finishedCount = 0;
    connect(side, &SideCommand::finished, this, [&finishedCount] { ++finishedCount; });
    QTRY_VERIFY(sleepers() > 0);
    owner.reset();
    QVERIFY(!side);
    QTRY_COMPARE(sleepers(), 0);
    // The connection still serves.
    SideCommand *next = connection->runBeside(QStringLiteral("journalctl -F _SYSTEMD_UNIT"), this);
    QVERIFY(waitFinished(next));
    QCOMPARE(sortedLines(next->output()).size(), 3);
    delete next;
    // Being deleted with its owner is no finish, so the signal must not have come.
    QCOMPARE(finishedCount, 0);

    // cancel() as well, and an answer that comes after it is not told.
    SideCommand *cancelled
        = connection->runBeside(QStringLiteral("journalctl -F _SYSTEMD_UNIT"), this);
    connect(cancelled, &SideCommand::finished, this, [&finishedCount] { ++finishedCount; });
    // Unlike the other endings this one takes effect inside the call: the state is already
    // Cancelled on return, and no signal follows.
    cancelled->cancel();
    QVERIFY(cancelled->isFinished());
    QCOMPARE(cancelled->status().state(), CommandStatus::State::Cancelled);
    // Leaves time for the answer of the cancelled journalctl to arrive, which must not raise the
    // count.
    QTest::qWait(300);
    QCOMPARE(finishedCount, 0);
    // The test object is the parent here, so without the delete the command would stay until the
    // whole class is done.
    delete cancelled;
}

void TestSideCommand::connectionGoingEndsIt_data()
{
    addRunnerColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestSideCommand::connectionGoingEndsIt()
{
    QFETCH(bool, remote);
    SKIP_WITHOUT_SERVER(remote);
    auto connection = connectTo(remote);
    QVERIFY(connection);

    QObject owner;
    // The command belongs to owner and not to the connection, so it outlives the connection and
    // can still be asked for its state.
    SideCommand *side = connection->runBeside(QStringLiteral("sleep ") + sleepArgument(), &owner);
    QTRY_VERIFY(sleepers() > 0);
    connection.reset();
    QVERIFY(waitFinished(side, 5000));
    QCOMPARE(side->status().state(), CommandStatus::State::Cancelled);
    // Ending because the connection was closed on this side is no failure, in contrast to the lost
    // connection further down.
    QVERIFY(!side->status().failed());
    QTRY_COMPARE(sleepers(), 0);
}

void TestSideCommand::manyAtOnce_data()
{
    addRunnerColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestSideCommand::manyAtOnce()
{
    QFETCH(bool, remote);
    SKIP_WITHOUT_SERVER(remote);
    auto connection = connectTo(remote);
    QVERIFY(connection);
    QStringList pieces;
    QVERIFY(startFollowing(*connection, &pieces));

    // More than an SSH session runs at once: the rest wait their turn.
    QObject owner;
    QList<SideCommand *> sides;
    for (int i = 0; i < 12; ++i) {
        // Odd numbers ask for cron, even ones for sshd-keygen. Neighbours expect different text,
        // so answers given to the wrong command would be noticed.
        sides << connection->runBeside(
            QStringLiteral("journalctl -q -o cat -t ")
                + (i % 2 ? QStringLiteral("cron") : QStringLiteral("sshd-keygen")),
            &owner);
    }
    // Waited for in the order of starting; those that finished earlier pass at once, whatever the
    // order in which they ended.
    for (int i = 0; i < sides.size(); ++i) {
        QVERIFY(waitFinished(sides.at(i)));
        QCOMPARE(sides.at(i)->output(),
                 i % 2 ? QStringLiteral("job started\n") : QStringLiteral("keys present\n"));
        QCOMPARE(sides.at(i)->status().exitCode(), 0);
    }
    QVERIFY(connection->isRunning());
    QCOMPARE(fixture->readyFollowers(), 1);
}

void TestSideCommand::limitCountsFromTheRun_data()
{
    addRunnerColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestSideCommand::limitCountsFromTheRun()
{
    // A quick command queued behind as many slow ones as run at once: its
    // limit is shorter than its wait for a turn, longer than it runs.
    QFETCH(bool, remote);
    SKIP_WITHOUT_SERVER(remote);
    auto connection = connectTo(remote);
    QVERIFY(connection);
    QObject owner;
    QList<SideCommand *> slow;
    for (int i = 0; i < SshSideChannels::limit; ++i) {
        // The sleep argument becomes $0 of sh and is not slept for; each of these runs about three
        // seconds. Their own limit of 15 seconds is well above that, so they are expected to end
        // normally.
        slow << connection->runBeside(
            QStringLiteral("sh -c \"sleep 3; exit 0\" ") + sleepArgument(), &owner, 15000);
    }
    // With all turns taken, this waits about three seconds before it may run. A limit of 2000 ms
    // counted from the call would end it as TimedOut while still queued.
    SideCommand *queued
        = connection->runBeside(QStringLiteral("journalctl -F _SYSTEMD_UNIT"), &owner, 2000);
    QVERIFY(waitFinished(queued, 30000));
    QCOMPARE(queued->status().state(), CommandStatus::State::Finished);
    QCOMPARE(queued->status().exitCode(), 0);
    QVERIFY(!queued->output().isEmpty());
    for (SideCommand *side : qAsConst(slow)) {
        QVERIFY(waitFinished(side, 30000));
        QCOMPARE(side->status().state(), CommandStatus::State::Finished);
    }
}

void TestSideCommand::lostConnectionIsTold()
{
    // Only a remote connection can be lost this way, so there are no rows and the argument is
    // fixed.
    SKIP_WITHOUT_SERVER(true);
    // A server of its own, because killing the shared one would take it from the other tests.
    SshServer own(fixture->binDirectory());
    QVERIFY2(own.isValid(), qPrintable(own.errorString()));
    auto connection = connectTo(true, &own);
    QVERIFY(connection);

    QObject owner;
    SideCommand *side = connection->runBeside(QStringLiteral("sleep ") + sleepArgument(), &owner);
    QTRY_VERIFY(sleepers() > 0);
    own.kill();
    // How the sleep itself ends is not checked here; cleanup() kills one that is left.
    QVERIFY(waitFinished(side));
    QCOMPARE(side->status().state(), CommandStatus::State::ConnectionLost);
    QVERIFY(side->status().failed());
    QVERIFY2(side->status().notice().contains(QLatin1String("127.0.0.1")),
             qPrintable(side->status().notice()));

    // Once the session is gone, a new one is told at once, later.
    SideCommand *after
        = connection->runBeside(QStringLiteral("journalctl -F _SYSTEMD_UNIT"), &owner);
    // The session is known to be gone, yet the result still comes through the event loop, as with
    // any other failure.
    QVERIFY(!after->isFinished());
    QVERIFY(waitFinished(after, 2000));
    QCOMPARE(after->status().state(), CommandStatus::State::ConnectionLost);
}

TAVRIN_SSH_TEST_MAIN(TestSideCommand)
#include "tst_sidecommand.moc"
