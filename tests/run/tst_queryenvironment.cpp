/*
 * Checks that assignments passed with a streamed run reach that one command's environment, locally
 * and over SSH. remoteCommandLine() tests the text that RemoteCommand builds, without a
 * connection; environmentOfOneRun() then queries the fixture's journal and judges by the colours
 * in the output. streamed() turns the signals of a run into a call that returns the joined text.
 * initTestCase() has to put the fixture on the path first, and it creates the server and its
 * settings only where a test account is active.
 */
#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/remotecommand.h"
#include "sshserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Assignments given to a streamed run reach that command's environment, on
// this machine and on an SSH host, and no other command's.
class TestQueryEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void remoteCommandLine_data();
    void remoteCommandLine();
    void environmentOfOneRun_data();
    void environmentOfOneRun();

private:
    // The joined output of one streamed run, once its end has come.
    static QString streamed(Connection &connection, const QString &command,
                            const QStringList &environment);

    JournalFixture fixture;
    QTemporaryDir markers;
    std::unique_ptr<SshServer> server;
    std::unique_ptr<SSHConnectionSettings> settings;
};

void TestQueryEnvironment::initTestCase()
{
    // Needed for a CommandStatus to travel in a queued signal between threads.
    qRegisterMetaType<CommandStatus>();
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // One entry of priority 3 and one of 6: the coloured run marks the first and leaves the second
    // as it is.
    QVERIFY(fixture.append({
        JournalFixture::entry(1, 0, QStringLiteral("app"), 42, "an error", 3),
        JournalFixture::entry(1, 1, QStringLiteral("app"), 42, "plain info", 6),
    }));
    fixture.installOnPath();
    // Without an account server stays null, which the remote row takes as its sign to skip.
    if (!SshTestAccount::isActive())
        return;
    server = std::make_unique<SshServer>(fixture.binDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    QVERIFY(server->makeOnlyKnownHost());
    settings = std::make_unique<SSHConnectionSettings>(QStringLiteral("test"), SshServer::host(),
                                                       server->port(), SshTestAccount::userName(),
                                                       server->plainKey(), true);
}

void TestQueryEnvironment::cleanupTestCase()
{
    // Ends the server while the fixture whose directory it was given still exists.
    server.reset();
}

void TestQueryEnvironment::remoteCommandLine_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("expected");

    // The words of the command are quoted one by one. An empty environment puts nothing in front
    // of them.
    const QString command = QStringLiteral("'journalctl' '-a'");
    QTest::newRow("none") << QStringList() << command;
    QTest::newRow("one") << QStringList { QStringLiteral("SYSTEMD_COLORS=16") }
                         << QStringLiteral("env 'SYSTEMD_COLORS=16' ") + command;
    // Within single quotes a shell takes everything literally except the quote itself, which is
    // written by closing, adding an escaped quote and opening again: 'q' becomes '\''q'\''.
    QTest::newRow("shell syntax in a value stays literal")
        << QStringList { QStringLiteral("A=$(touch x); 'q' `id`") }
        << QStringLiteral("env 'A=$(touch x); '\\''q'\\'' `id`' ") + command;
    // Neither an option of env nor a word without a valid name reaches it.
    QTest::newRow("invalid names left out")
        << QStringList { QStringLiteral("-i"), QStringLiteral("1A=x"), QStringLiteral("=x"),
                         QStringLiteral("A B=x"), QStringLiteral("B_2=") }
        << QStringLiteral("env 'B_2=' ") + command;
}

void TestQueryEnvironment::remoteCommandLine()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, expected);
    QCOMPARE(RemoteCommand::shellCommand(QStringLiteral("journalctl -a"), environment), expected);
    // An empty command stays empty: env alone would print the environment.
    QCOMPARE(RemoteCommand::shellCommand(QStringLiteral("  "), environment), QString());
}

// Gives "<no end>" if no ended status comes within 20 s, a text that matches no expected output.
// Joining the pieces with newlines rebuilds the output without its last line end, which
// runAndWait() does keep.
QString TestQueryEnvironment::streamed(Connection &connection, const QString &command,
                                       const QStringList &environment)
{
    QStringList pieces;
    bool ended = false;
    // Both links are made before run(), so that nothing is missed, and cut afterwards: the lambdas
    // refer to locals of this call, while the connection is used again.
    QMetaObject::Connection data
        = QObject::connect(&connection, &Connection::connectionDataAvailable,
                           [&pieces](const QString &piece) { pieces << piece; });
    QMetaObject::Connection status
        = QObject::connect(&connection, &Connection::connectionStatusAvailable,
                           [&ended](const CommandStatus &s) { ended = ended || s.hasEnded(); });
    connection.run(command, environment);
    const bool done = QTest::qWaitFor([&ended] { return ended; }, 20000);
    QObject::disconnect(data);
    QObject::disconnect(status);
    return done ? pieces.join(QLatin1Char('\n')) : QStringLiteral("<no end>");
}

void TestQueryEnvironment::environmentOfOneRun_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("local") << false;
    QTest::newRow("remote") << true;
}

void TestQueryEnvironment::environmentOfOneRun()
{
    QFETCH(bool, remote);
    // Declared before the connection that gets it as parent, so it is destroyed after it.
    QObject processParent;
    std::unique_ptr<Connection> connection;
    if (!remote) {
        connection = std::make_unique<Connection>(&processParent);
    } else {
        if (!server)
            QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                             + SshTestAccount::unavailableReason()));
        // A question during set-up would block the test for want of a user. It is rejected
        // instead, and fired() then fails the row.
        ModalAnswer unexpected(ModalAnswer::reject());
        try {
            connection = std::make_unique<Connection>(nullptr, settings.get());
        } catch (Error *error) {
            // Errors are thrown as pointers, so the catcher deletes them. The connection is then
            // still null, which the check below reports.
            delete error;
        }
        QVERIFY(!unexpected.fired());
        QVERIFY(connection);
    }

    const QString query = QStringLiteral("journalctl -a -p 7");
    const QString plain = streamed(*connection, query, {});
    QCOMPARE(plain,
             QStringLiteral("May 01 10:00:00 testhost app[42]: an error\n"
                            "May 01 10:00:01 testhost app[42]: plain info"));
    // The command text is the same as before, so the escape sequences can come from nothing but
    // the environment.
    const QString coloured = streamed(*connection, query, { QStringLiteral("SYSTEMD_COLORS=16") });
    QCOMPARE(coloured,
             QStringLiteral("May 01 10:00:00 testhost app[42]: \x1b[0;1;31m\x1b[0;1;39m\x1b[0;1;31m"
                            "an error\x1b[0m\n"
                            "May 01 10:00:01 testhost app[42]: plain info"));
    // Neither the next streamed run nor a waited one inherits it.
    QCOMPARE(streamed(*connection, query, {}), plain);
    QCOMPARE(connection->runAndWait(query), plain + QLatin1Char('\n'));

    // A value is one word of the environment, never shell syntax.
    const QString marker = markers.filePath(QStringLiteral("touched"));
    // Holds two forms of command substitution and a second command after a semicolon. Had a shell
    // read one of them as syntax, the marker file would exist once the run is over.
    const QString hostile = QStringLiteral("X=$(touch %1) `touch %1`; touch %1").arg(marker);
    streamed(*connection, query, { hostile });
    QVERIFY(!QFile::exists(marker));
}

TAVRIN_SSH_TEST_MAIN(TestQueryEnvironment)

#include "tst_queryenvironment.moc"
