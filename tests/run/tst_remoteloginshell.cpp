/*
 * Sends journalctl command lines over SSH under one login shell after another and compares the
 * arguments that reach a scripted journalctl with the expected ones. initTestCase() writes that
 * script and starts the server on its folder. Each row whose shell is installed then sets the
 * account's shell, connects anew and sends its command twice, first waited for, then streamed. The
 * script leaves its arguments in the record file, which the test reads back, so that file links
 * the host's side to the test's. A second test has the script kill itself or its parent and checks
 * the signal that is reported.
 */
#include "connections/sshconnectionsettings.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "shellscript.h"
#include "sshserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

// The login shells Debian packages; the account gets each in turn.
const char *const loginShells[] = { "sh", "dash", "bash", "zsh", "ksh", "csh", "tcsh", "fish" };

// The journalctl of the host: it records its arguments, each followed by a
// NUL, in the file named by RECORD_FILE (set below, beside the script), and
// then does what its first argument asks.
QByteArray journalctlScript(const QString &record)
{
    // The quoted "$@" keeps an argument with blanks or newlines in one piece, and the redirection
    // behind the loop creates the file even when there are no arguments. The path stands between
    // single quotes, so it must not contain one. In the last case the parent is killed first,
    // since nothing runs after the script has killed itself; either kill comes before the echo, so
    // a killed run prints nothing.
    return "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '"
        + QFile::encodeName(record)
        + "'\n"
          "case \"$1\" in\n"
          "--kill-itself) kill -KILL $$ ;;\n"
          "--kill-the-shell) kill -KILL $PPID; kill -KILL $$ ;;\n"
          "esac\n"
          "echo answered\n";
}

// The bytes the script records for these words. The last word is terminated too, so "-g" and "x"
// become five bytes, and an empty argument (a lone NUL) differs from no argument at all.
QByteArray nulTerminated(const QStringList &words)
{
    QByteArray bytes;
    for (const QString &word : words)
        bytes += word.toUtf8() + '\0';
    return bytes;
}

} // namespace

// Through a real sshd, with each login shell an account may have, the
// host's journalctl gets exactly the arguments of the command line, and
// nothing of them runs as a command; a command killed on the host is told
// by its signal.
class TestRemoteLoginShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void argumentVector_data();
    void argumentVector();
    void killedOnTheHost_data();
    void killedOnTheHost();

private:
    // Null when connecting failed, so callers check the result first. The name hides
    // QObject::connect() inside this class; a signal connection here has to be written with the
    // QObject:: prefix.
    std::unique_ptr<Connection> connect();
    QByteArray recorded() const;
    // No marker left by a command that escaped, in the home where sessions
    // start or in the test's folder.
    QStringList markers() const;

    // Declared before the server, so that the folder is removed only after the server that was
    // given its path is gone.
    QTemporaryDir bin;
    QString record;
    std::unique_ptr<SshServer> server;
};

void TestRemoteLoginShell::initTestCase()
{
    // A skip in initTestCase() skips all the tests of the class, so the tests themselves need not
    // ask for the account again.
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    QVERIFY(bin.isValid());
    // The path has to be known before the script is written, because the script carries it in its
    // text.
    record = bin.filePath(QStringLiteral("argv"));
    QVERIFY(writeShellScript(bin.filePath(QStringLiteral("journalctl")), journalctlScript(record)));
    server = std::make_unique<SshServer>(bin.path());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    QVERIFY(server->makeOnlyKnownHost());
}

void TestRemoteLoginShell::cleanupTestCase()
{
    // The server goes before the shell is set back. The shell is changed only where the account is
    // active, because this also runs after initTestCase() has skipped.
    server.reset();
    if (SshTestAccount::isActive())
        QVERIFY(SshTestAccount::setLoginShell(QStringLiteral("/bin/sh")));
}

// Connects with the login shell the account has at this moment. Errors are thrown as pointers, so
// the handler deletes what it caught and turns it into a null result after logging the text and
// the reason.
std::unique_ptr<Connection> TestRemoteLoginShell::connect()
{
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->plainKey(), true);
    try {
        return std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        qWarning("connecting failed: %s", qPrintable(error->text() + ' ' + error->reason()));
        delete error;
        return nullptr;
    }
}

QByteArray TestRemoteLoginShell::recorded() const
{
    QFile file(record);
    // The text for an unreadable file holds no NUL and is not empty, so it can equal no result of
    // nulTerminated(), not even that of an empty list.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(nothing recorded)");
}

QStringList TestRemoteLoginShell::markers() const
{
    // The commands hidden in the arguments touch a relative M, which lands in the directory where
    // they run. Full paths are returned so that a failed comparison shows which folder it was.
    QStringList found;
    for (const QString &folder : { SshTestAccount::homeDirectory(), bin.path() }) {
        if (QFile::exists(folder + QStringLiteral("/M")))
            found << folder + QStringLiteral("/M");
    }
    return found;
}

void TestRemoteLoginShell::argumentVector_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("arguments"); // after journalctl, as the viewer writes them
    QTest::addColumn<QStringList>("expected");

    struct Case
    {
        const char *name;
        QString arguments;
        QStringList expected;
    };
    // In the command line the double quotes group and are dropped, while backslashes inside them
    // stay as they are: "a\b\\c" arrives as a\b\\c, with all three backslashes. The texts mix in
    // what some shell treats specially, such as $( ), backquotes, a semicolon, an exclamation
    // mark, a newline and an apostrophe.
    const QList<Case> cases = {
        { "message filter with fish's escapes",
          QStringLiteral("-g \"\\'$(touch${IFS}M)\\'\""),
          { QStringLiteral("-g"), QStringLiteral("\\'$(touch${IFS}M)\\'") } },
        { "identifiers as logger -t gives them",
          QStringLiteral("-t \"x'`touch M`'\" -t \"a;touch M\" -t \"!touch M\" -t \"it's\""),
          { QStringLiteral("-t"), QStringLiteral("x'`touch M`'"), QStringLiteral("-t"),
            QStringLiteral("a;touch M"), QStringLiteral("-t"), QStringLiteral("!touch M"),
            QStringLiteral("-t"), QStringLiteral("it's") } },
        { "journal folder",
          QStringLiteral("-D \"/srv/x'$(touch M)'\""),
          { QStringLiteral("-D"), QStringLiteral("/srv/x'$(touch M)'") } },
        { "two pasted lines",
          QStringLiteral("-g \"one\ntouch M\n'\" -u \"a\\b\\\\c\""),
          { QStringLiteral("-g"), QStringLiteral("one\ntouch M\n'"), QStringLiteral("-u"),
            QStringLiteral("a\\b\\\\c") } },
        { "not ASCII",
          QStringLiteral("-t \"é 日本 😀\""),
          { QStringLiteral("-t"), QStringLiteral("é 日本 😀") } },
    };
    // Eight shells by five cases make 40 rows, with tags like "fish: not ASCII".
    for (const char *shell : loginShells) {
        for (const Case &row : cases) {
            QTest::addRow("%s: %s", shell, row.name)
                << QString::fromLatin1(shell) << row.arguments << row.expected;
        }
    }
}

void TestRemoteLoginShell::argumentVector()
{
    QFETCH(QString, shell);
    QFETCH(QString, arguments);
    QFETCH(QStringList, expected);
    const QString path = QStandardPaths::findExecutable(shell);
    if (path.isEmpty())
        QSKIP("the shell is not installed");
    // Set before connecting, so that the session is opened with this shell.
    QVERIFY(SshTestAccount::setLoginShell(path));
    // Without this, the record of an earlier row could pass for the answer of a command that never
    // ran. It is removed again before the streamed run for the same reason.
    QFile::remove(record);

    std::unique_ptr<Connection> connection = connect();
    QVERIFY(connection);
    // Waited for, streamed and beside: the three ways a command goes out.
    const QString commandLine = QStringLiteral("journalctl ") + arguments;
    QCOMPARE(connection->runAndWait(commandLine), QStringLiteral("answered\n"));
    QCOMPARE(connection->lastStatus().exitCode(), 0);
    QCOMPARE(recorded(), nulTerminated(expected));
    QCOMPARE(markers(), QStringList());

    QFile::remove(record);
    // The spy exists before run(), so no status is missed. More than one may arrive, so the wait
    // looks at the latest until it says that the command has ended.
    QSignalSpy status(connection.get(), &Connection::connectionStatusAvailable);
    connection->run(commandLine);
    QTRY_VERIFY_WITH_TIMEOUT(
        !status.isEmpty() && status.last().at(0).value<CommandStatus>().hasEnded(), 10000);
    QCOMPARE(status.last().at(0).value<CommandStatus>().exitCode(), 0);
    QCOMPARE(recorded(), nulTerminated(expected));
    QCOMPARE(markers(), QStringList());
}

void TestRemoteLoginShell::killedOnTheHost_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("how");
    for (const char *shell : { "sh", "fish", "tcsh" }) {
        // The script tells it as 128 plus the signal; a killed sh is told
        // by sshd as the exit signal.
        QTest::addRow("%s: the command killed", shell)
            << QString::fromLatin1(shell) << QStringLiteral("--kill-itself");
        QTest::addRow("%s: its shell killed", shell)
            << QString::fromLatin1(shell) << QStringLiteral("--kill-the-shell");
    }
}

void TestRemoteLoginShell::killedOnTheHost()
{
    QFETCH(QString, shell);
    QFETCH(QString, how);
    const QString path = QStandardPaths::findExecutable(shell);
    if (path.isEmpty())
        QSKIP("the shell is not installed");
    QVERIFY(SshTestAccount::setLoginShell(path));

    std::unique_ptr<Connection> connection = connect();
    QVERIFY(connection);
    // Built with strsignal() rather than a fixed word, since its text depends on the locale.
    const QString expected = QStringLiteral("journalctl was killed by signal %1 (%2).")
                                 .arg(SIGKILL)
                                 .arg(QString::fromLocal8Bit(strsignal(SIGKILL)));
    QCOMPARE(connection->runAndWait(QStringLiteral("journalctl ") + how), QString());
    const CommandStatus waited = connection->lastStatus();
    QCOMPARE(waited.state(), CommandStatus::State::Finished);
    QCOMPARE(waited.signal(), int(SIGKILL));
    // SIGKILL is 9, so both ways of dying must come out as exit code 137 with the signal set,
    // whichever form the host reported.
    QCOMPARE(waited.exitCode(), 128 + SIGKILL);
    QVERIFY(waited.failed());
    QCOMPARE(waited.notice(), expected);

    // The streamed run has to give the same notice as the waited one.
    QSignalSpy status(connection.get(), &Connection::connectionStatusAvailable);
    connection->run(QStringLiteral("journalctl ") + how);
    QTRY_VERIFY_WITH_TIMEOUT(
        !status.isEmpty() && status.last().at(0).value<CommandStatus>().hasEnded(), 10000);
    QCOMPARE(status.last().at(0).value<CommandStatus>().notice(), expected);
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included at the
// end.
TAVRIN_SSH_TEST_MAIN(TestRemoteLoginShell)
#include "tst_remoteloginshell.moc"
