#include "connections/sshconnectionsettings.h"
#include "journal/journalquery.h"
#include "journal/slicedquery.h"
#include "journal/sliceplan.h"
#include "journalfixture.h"
#include "residentmemory.h"
#include "run/channelallowance.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "run/orderedruns.h"
#include "run/sidecommand.h"
#include "run/sshjoinedchannels.h"
#include "slicejournals.h"
#include "sshserver.h"
#include "stallmeter.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// A complete journal read over SSH as one journalctl per boot, each on a
// channel of the session, joined in order: the same text as one journalctl
// over the same sshd, for the order, filters and colours; a collector's
// journal as one command; the first failure as the run's end; a slice
// whose turn has not come held on the host; and every channel ended, with
// its journalctl, when the run is closed or replaced. A host that allows
// the session fewer channels than the slices want runs them in turn, and
// one that allows none, or stops or goes while slices wait for a channel,
// ends the run saying so.
class TestRemoteSlices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void joinedIsOneRun_data();
    void joinedIsOneRun();
    void firstFailureEndsTheRun();
    void laterSliceWaitsOnTheHost();
    void closingEndsEveryChannel_data();
    void closingEndsEveryChannel();
    void fewSessionsAllowed_data();
    void fewSessionsAllowed();
    void noSessionAllowed();
    void slicesWaitingOnAFaultyHost_data();
    void slicesWaitingOnAFaultyHost();

private:
    std::unique_ptr<Connection> connect(SshServer *to = nullptr);
    // The slices of `query` as SlicedQuery plans them, from the answers of
    // the host with the default number of sessions.
    OrderedRuns::Commands planFor(const JournalQuery &query);
    QString writeJournal(const QString &name,
                         const QVector<QPair<QString, QVector<JournalEntry>>> &files);

    std::unique_ptr<JournalFixture> fixture;
    QTemporaryDir journals;
    QTemporaryDir bin;
    QMap<QString, QString> folders;
    std::unique_ptr<SshServer> server;
};

namespace {

using namespace slicejournals;

// Ten boots of one machine, renamed now and then, with every priority,
// several identifiers, a unit, multi-line and non-ASCII messages.
QVector<JournalEntry> manyBoots()
{
    static const char *const identifiers[] = { "sshd", "cron", "kernel", "app" };
    QVector<JournalEntry> entries;
    for (int boot = 1; boot <= 10; ++boot) {
        for (int i = 0; i < 60; ++i) {
            QByteArray message
                = "boot " + QByteArray::number(boot) + " entry " + QByteArray::number(i);
            if (i % 7 == 3)
                message += " disk error\nsecond line";
            if (i % 11 == 5)
                message += " caf\xc3\xa9";
            JournalEntry e = entryAt(JournalFixture::bootId(boot), usecAt(boot, i * 20),
                                     QString::fromLatin1(identifiers[i % 4]), message, i % 8,
                                     boot % 3 == 0 ? "beta" : "alpha");
            if (i % 5 == 1)
                e.unit = QStringLiteral("cron.service");
            entries << e;
        }
    }
    return entries;
}

struct Streamed
{
    QString text;
    QList<CommandStatus> statuses;
    bool ended() const { return !statuses.isEmpty() && statuses.last().hasEnded(); }
};

void collect(Connection *connection, Streamed *streamed)
{
    QObject::connect(connection, &Connection::connectionDataAvailable, connection,
                     [streamed](const QString &piece) { streamed->text += piece + '\n'; });
    QObject::connect(connection, &Connection::connectionStatusAvailable, connection,
                     [streamed](const CommandStatus &status) { streamed->statuses << status; });
}

// A command line that runs `script` in a shell of its own on the host.
QString shellLine(const QString &script)
{
    return QStringLiteral("sh -c \"") + script + QLatin1Char('"');
}

OrderedRuns::Commands commandsOf(const QStringList &scripts, int parallel)
{
    OrderedRuns::Commands commands;
    for (int i = 0; i < scripts.size(); ++i) {
        commands.commands << shellLine(scripts.at(i));
        commands.seams << "== seam " + QByteArray::number(i) + " ==\n";
    }
    commands.emptyOutput = "-- none --\n";
    commands.parallel = parallel;
    commands.whole = commands.commands.value(0);
    return commands;
}

// Marks the commands of one test, to find them among the host's processes.
QString marker(int n)
{
    return QStringLiteral("4711.%1").arg(n);
}

} // namespace

std::unique_ptr<Connection> TestRemoteSlices::connect(SshServer *to)
{
    if (to == nullptr)
        to = server.get();
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), to->port(),
                                   SshTestAccount::userName(), to->plainKey(), true);
    try {
        return std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        qWarning("connecting failed: %s", qPrintable(error->text() + ' ' + error->reason()));
        delete error;
        return nullptr;
    }
}

QString TestRemoteSlices::writeJournal(const QString &name,
                                       const QVector<QPair<QString, QVector<JournalEntry>>> &files)
{
    const QString folder = journals.path() + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder))
        return QString();
    for (const auto &file : files) {
        if (!fixture->appendTo(folder + QLatin1Char('/') + file.first, file.second))
            return QString();
    }
    return folder;
}

OrderedRuns::Commands TestRemoteSlices::planFor(const JournalQuery &query)
{
    std::unique_ptr<Connection> asker = connect();
    if (!asker)
        return OrderedRuns::Commands();
    QList<SideCommand *> asks;
    for (const QString &command :
         { SlicePlan::bootListCommand(query), SlicePlan::headerCommand(query),
           SlicePlan::bootIdsCommand(query) })
        asks << asker->runBeside(command, asker.get());
    QStringList outputs;
    for (SideCommand *ask : qAsConst(asks)) {
        if (!QTest::qWaitFor([ask] { return ask->isFinished(); }, 30000) || ask->status().failed())
            return OrderedRuns::Commands();
        outputs << ask->output();
    }
    const SlicePlan plan(query, outputs.value(0), outputs.value(1), outputs.value(2),
                         SshJoinedChannels::limit, 0);
    return plan.isSliced() ? plan.commands() : OrderedRuns::Commands();
}

void TestRemoteSlices::initTestCase()
{
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    QVERIFY(journals.isValid());
    QVERIFY(bin.isValid());
    folders[QStringLiteral("many boots")] = writeJournal(
        QStringLiteral("many"), { qMakePair(QStringLiteral("system.journal"), manyBoots()) });
    folders[QStringLiteral("collector")] = writeJournal(QStringLiteral("collector"), collector());
    folders[QStringLiteral("large boots")] = writeJournal(
        QStringLiteral("large"), { qMakePair(QStringLiteral("system.journal"), largeBoots()) });
    for (auto it = folders.constBegin(); it != folders.constEnd(); ++it)
        QVERIFY2(!it.value().isEmpty(),
                 qPrintable(it.key() + QLatin1Char(' ') + fixture->errorString()));
    // The host's own journalctl, the real one, from its PATH.
    server = std::make_unique<SshServer>(bin.path());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    QVERIFY(server->makeOnlyKnownHost());
}

void TestRemoteSlices::cleanup()
{
    // A test's own server made itself the only known host.
    if (server)
        server->makeOnlyKnownHost();
    SlicedQuery::setLimitsForTesting(0, -1);
    SlicedQuery::setHoldForTesting(0);
    // What a failed test left running on the host is this test's own.
    const QList<pid_t> leftovers = SshServer::findProcesses({ QStringLiteral("4711.") });
    for (const pid_t pid : leftovers)
        ::kill(pid, SIGKILL);
}

void TestRemoteSlices::cleanupTestCase()
{
    server.reset();
    fixture.reset();
}

void TestRemoteSlices::joinedIsOneRun_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("filters");
    // The plan is held until the head has handed on this many boot lines.
    QTest::addColumn<int>("hold");
    QTest::addColumn<int>("slices");

    const QString many = QStringLiteral("many boots");
    QTest::newRow("every priority") << many << "p=7" << 0 << 10;
    QTest::newRow("reversed") << many << "p=7 r" << 0 << 10;
    QTest::newRow("coloured") << many << "p=7 colour" << 0 << 10;
    QTest::newRow("coloured, reversed, priority 4") << many << "p=4 colour r" << 0 << 10;
    QTest::newRow("identifier and unit") << many << "p=7 t=cron u=cron.service" << 0 << 10;
    QTest::newRow("machine, some boots silent") << many << "p=7 m=beta" << 0 << 10;
    QTest::newRow("nothing matches, coloured") << many << "p=7 t=nobody colour" << 0 << 10;
    QTest::newRow("collector") << "collector"
                               << "p=7" << 0 << 1;
    QTest::newRow("collector, reversed, coloured") << "collector"
                                                   << "p=7 r colour" << 0 << 1;
    const QString large = QStringLiteral("large boots");
    QTest::newRow("large boots") << large << "p=7" << 0 << 6;
    QTest::newRow("large boots, one boot line") << large << "p=7 colour" << 1 << 6;
    QTest::newRow("large boots, three, reversed") << large << "p=7 r" << 3 << 6;
    QTest::newRow("large boots, one, boots that print nothing")
        << large << "p=6 m=alpha colour" << 1 << 6;
    QTest::newRow("large boots, after the head's end") << large << "p=7" << 1000 << 6;
}

void TestRemoteSlices::joinedIsOneRun()
{
    QFETCH(QString, journal);
    QFETCH(QString, filters);
    QFETCH(int, hold);
    QFETCH(int, slices);

    JournalQuery query(JournalSource::folder(folders.value(journal)));
    applyFilters(&query, filters);

    // One journalctl over the same sshd.
    std::unique_ptr<Connection> single = connect();
    QVERIFY(single);
    Streamed once;
    collect(single.get(), &once);
    single->run(query.command(), query.environment());
    QTRY_VERIFY_WITH_TIMEOUT(once.ended(), 60000);
    QCOMPARE(once.statuses.last().state(), CommandStatus::State::Finished);
    QVERIFY(!once.text.isEmpty());

    std::unique_ptr<Connection> connection = connect();
    QVERIFY(connection);
    Streamed joined;
    collect(connection.get(), &joined);
    SlicedQuery sliced(connection.get());
    QSignalSpy started(&sliced, &SlicedQuery::started);
    int piecesBeforePlan = 0;
    QObject::connect(connection.get(), &Connection::connectionDataAvailable, connection.get(),
                     [&] { piecesBeforePlan += started.isEmpty() ? 1 : 0; });
    SlicedQuery::setLimitsForTesting(4, 0);
    SlicedQuery::setHoldForTesting(hold);
    sliced.start(query);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 30000);
    QCOMPARE(started.first().first().toInt(), slices);
    // The whole query ran before its plan was known.
    if (hold > 0)
        QVERIFY(piecesBeforePlan > 0);
    QTRY_VERIFY_WITH_TIMEOUT(joined.ended(), 60000);
    const CommandStatus status = joined.statuses.last();
    QCOMPARE(status.state(), CommandStatus::State::Finished);
    QCOMPARE(status.exitCode(), once.statuses.last().exitCode());
    QVERIFY(!status.failed());
    QCOMPARE(status.host(), SshServer::host());
    QVERIFY(!connection->isRunning());
    // Line by line first, for a readable failure; then the whole.
    QCOMPARE(joined.text.split('\n'), once.text.split('\n'));
    QCOMPARE(joined.text, once.text);
}

void TestRemoteSlices::firstFailureEndsTheRun()
{
    std::unique_ptr<Connection> connection = connect();
    QVERIFY(connection);
    Streamed streamed;
    collect(connection.get(), &streamed);
    QElapsedTimer clock;
    clock.start();
    connection->runJoined(
        commandsOf({ QStringLiteral("printf 'a\\n'"),
                     QStringLiteral("printf 'b\\n'; echo trouble >&2; exit 3"),
                     QStringLiteral("exec sleep ") + marker(1), QStringLiteral("printf 'd\\n'") },
                   4));
    QTRY_VERIFY_WITH_TIMEOUT(streamed.ended(), 20000);
    QVERIFY2(clock.elapsed() < 15000, "the run waited for a command after the failure");
    const CommandStatus status = streamed.statuses.last();
    QCOMPARE(status.state(), CommandStatus::State::Finished);
    QCOMPARE(status.exitCode(), 3);
    QVERIFY(status.failed());
    QCOMPARE(status.errorOutput(), QStringLiteral("trouble"));
    QCOMPARE(streamed.text, QStringLiteral("a\n== seam 1 ==\nb\n"));
    // The command still running was ended.
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(1) }), 0, 10000);
    QVERIFY(!connection->isRunning());
}

void TestRemoteSlices::laterSliceWaitsOnTheHost()
{
    // The first command holds its turn; the second would write far more
    // than the slices' buffer holds, and is held in its write on the host.
    std::unique_ptr<Connection> connection = connect();
    QVERIFY(connection);
    Streamed streamed;
    collect(connection.get(), &streamed);
    const QString size = QStringLiteral("%1").arg(4LL * 1024 * 1024 * 1024);
    connection->runJoined(commandsOf(
        { QStringLiteral("exec sleep ") + marker(2),
          QStringLiteral("head -c ") + size + QStringLiteral(" /dev/zero; : ") + marker(3) },
        2));
    const qint64 residentBefore = residentKiB();
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(2) }), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(3) }), 1, 10000);
    // Four gigabytes of zeros go through a pipe and sshd in a few seconds;
    // held, they are still being written long after, and what this side
    // holds of them stays within the slices' buffer.
    QTest::qWait(5000);
    QCOMPARE(SshServer::countProcesses({ marker(3) }), 1);
    if (residentBefore > 0) {
        const qint64 grownMiB = (residentKiB() - residentBefore) / 1024;
        // The sanitizers hold freed memory back for a while (a quarantine of
        // up to 256 MiB); without the bound this side grows by gigabytes.
        const qint64 allowedMiB = sanitizedBuild ? 640 : 160;
        QVERIFY2(grownMiB < allowedMiB, qPrintable(QStringLiteral("%1 MiB more").arg(grownMiB)));
    }
    QVERIFY(connection->isRunning());
    QVERIFY(streamed.text.isEmpty());
    connection->close();
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(2) }), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(3) }), 0, 10000);
}

void TestRemoteSlices::closingEndsEveryChannel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed") << "close";
    QTest::newRow("replaced") << "replace";
    QTest::newRow("connection deleted") << "delete";
}

void TestRemoteSlices::closingEndsEveryChannel()
{
    QFETCH(QString, how);

    std::unique_ptr<Connection> connection = connect();
    QVERIFY(connection);
    Streamed streamed;
    collect(connection.get(), &streamed);
    QStringList scripts;
    for (int i = 0; i < 6; ++i)
        scripts << QStringLiteral("printf '%1\\n'; exec sleep %2").arg(i).arg(marker(10 + i));
    connection->runJoined(commandsOf(scripts, 4));
    // Four at once; the first one's output came.
    for (int i = 0; i < 4; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(10 + i) }), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(streamed.text, QStringLiteral("0\n"), 10000);
    QCOMPARE(SshServer::countProcesses({ marker(14) }), 0);
    QVERIFY(connection->isRunning());

    if (how == QLatin1String("close"))
        connection->close();
    else if (how == QLatin1String("replace"))
        connection->run(QStringLiteral("echo replaced"));
    else
        connection.reset();
    for (int i = 0; i < 6; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(10 + i) }), 0, 10000);
    if (how == QLatin1String("replace")) {
        QTRY_VERIFY_WITH_TIMEOUT(streamed.ended(), 10000);
        QVERIFY(streamed.text.endsWith(QStringLiteral("replaced\n")));
        QVERIFY(!connection->isRunning());
    }
}

void TestRemoteSlices::fewSessionsAllowed_data()
{
    QTest::addColumn<int>("sessions");
    QTest::newRow("one session") << 1;
    QTest::newRow("two sessions") << 2;
    QTest::newRow("three sessions") << 3;
}

void TestRemoteSlices::fewSessionsAllowed()
{
    QFETCH(int, sessions);

    JournalQuery query(JournalSource::folder(folders.value(QStringLiteral("many boots"))));
    query.setPriority(7);
    query.setColoured(true);
    const OrderedRuns::Commands commands = planFor(query);
    QCOMPARE(commands.commands.size(), 10);
    QCOMPARE(commands.parallel, SshJoinedChannels::limit);

    // The host lets a session have fewer channels than the slices want.
    SshServer limited(bin.path(), SshServer::Login::KeyOrPassword,
                      "MaxSessions " + QByteArray::number(sessions) + '\n');
    QVERIFY2(limited.isValid(), qPrintable(limited.errorString()));
    QVERIFY(limited.makeOnlyKnownHost());

    std::unique_ptr<Connection> single = connect(&limited);
    QVERIFY(single);
    Streamed once;
    collect(single.get(), &once);
    single->run(query.command(), query.environment());
    QTRY_VERIFY_WITH_TIMEOUT(once.ended(), 60000);
    QCOMPARE(once.statuses.last().state(), CommandStatus::State::Finished);
    QVERIFY(!once.text.isEmpty());
    single.reset();

    std::unique_ptr<Connection> connection = connect(&limited);
    QVERIFY(connection);
    Streamed joined;
    collect(connection.get(), &joined);
    StallMeter meter;
    connection->runJoined(commands, query.environment());
    QTRY_VERIFY_WITH_TIMEOUT(joined.ended(), 60000);
    const CommandStatus status = joined.statuses.last();
    QVERIFY2(!status.failed(), qPrintable(status.notice()));
    QCOMPARE(status.state(), CommandStatus::State::Finished);
    QCOMPARE(status.exitCode(), once.statuses.last().exitCode());
    QVERIFY(!connection->isRunning());
    QCOMPARE(joined.text.split('\n'), once.text.split('\n'));
    QCOMPARE(joined.text, once.text);
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
}

void TestRemoteSlices::noSessionAllowed()
{
    // A host that allows no session at all: the run gives up, in libssh's
    // words, within its bound.
    SshServer closed(bin.path(), SshServer::Login::KeyOrPassword, "MaxSessions 0\n");
    QVERIFY2(closed.isValid(), qPrintable(closed.errorString()));
    QVERIFY(closed.makeOnlyKnownHost());
    std::unique_ptr<Connection> connection = connect(&closed);
    QVERIFY(connection);
    Streamed streamed;
    collect(connection.get(), &streamed);
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    connection->runJoined(
        commandsOf({ QStringLiteral("printf 'a\\n'"), QStringLiteral("printf 'b\\n'") }, 2));
    QTRY_VERIFY_WITH_TIMEOUT(streamed.ended(), 30000);
    qInfo("refused for %lld ms", clock.elapsed());
    QVERIFY(clock.elapsed() >= ChannelAllowance::refusedLimitMs);
    const CommandStatus status = streamed.statuses.last();
    QCOMPARE(status.state(), CommandStatus::State::NotStarted);
    QVERIFY(status.failed());
    QCOMPARE(status.host(), SshServer::host());
    QVERIFY2(status.reason().contains(QLatin1String("open failed")), qPrintable(status.reason()));
    QVERIFY(streamed.text.isEmpty());
    QVERIFY(!connection->isRunning());
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
}

void TestRemoteSlices::slicesWaitingOnAFaultyHost_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("host stops answering, then answers again") << "freeze";
    QTest::newRow("host killed") << "kill";
}

void TestRemoteSlices::slicesWaitingOnAFaultyHost()
{
    QFETCH(QString, fault);
    using State = CommandStatus::State;

    // Two sessions allowed: the first two slices run, the others wait for
    // a channel when the host stops or goes.
    SshServer limited(bin.path(), SshServer::Login::KeyOrPassword, "MaxSessions 2\n");
    QVERIFY2(limited.isValid(), qPrintable(limited.errorString()));
    QVERIFY(limited.makeOnlyKnownHost());
    std::unique_ptr<Connection> connection = connect(&limited);
    QVERIFY(connection);
    Streamed streamed;
    collect(connection.get(), &streamed);
    QStringList scripts;
    QString expected;
    for (int i = 0; i < 4; ++i) {
        scripts << QStringLiteral("printf '%1\\n'; sleep 2; : %2").arg(i).arg(marker(20 + i));
        expected += (i > 0 ? QStringLiteral("== seam %1 ==\n").arg(i) : QString())
            + QString::number(i) + '\n';
    }
    connection->runJoined(commandsOf(scripts, 4));
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(21) }), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(streamed.text, QStringLiteral("0\n"), 10000);
    QCOMPARE(SshServer::countProcesses({ marker(22) }), 0);
    QVERIFY(connection->isRunning());

    StallMeter meter;
    const int before = int(streamed.statuses.size());
    const auto find = [&streamed, before](State state) {
        for (int i = before; i < streamed.statuses.size(); ++i) {
            if (streamed.statuses.at(i).state() == state)
                return i;
        }
        return -1;
    };
    if (fault == QLatin1String("freeze")) {
        limited.freeze();
        QTRY_VERIFY_WITH_TIMEOUT(find(State::HostSilent) >= 0, 40000);
        const CommandStatus told = streamed.statuses.at(find(State::HostSilent));
        QVERIFY(told.failed());
        QVERIFY(told.notice().startsWith(QLatin1String("127.0.0.1 ")));
        QVERIFY(connection->isRunning());
        // The slices that waited get their channels once the host answers.
        limited.thaw();
        QTRY_VERIFY_WITH_TIMEOUT(streamed.ended(), 60000);
        const CommandStatus status = streamed.statuses.last();
        QVERIFY2(!status.failed(), qPrintable(status.notice()));
        QCOMPARE(status.state(), State::Finished);
        QCOMPARE(streamed.text, expected);
    } else {
        limited.kill();
        QTRY_VERIFY_WITH_TIMEOUT(streamed.ended(), 20000);
        QCOMPARE(streamed.statuses.last().state(), State::ConnectionLost);
        QVERIFY(!streamed.text.contains(QLatin1String("2\n")));
    }
    QVERIFY(!connection->isRunning());
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
    for (int i = 0; i < 4; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ marker(20 + i) }), 0, 10000);
}

TAVRIN_SSH_TEST_MAIN(TestRemoteSlices)
#include "tst_remoteslices.moc"
