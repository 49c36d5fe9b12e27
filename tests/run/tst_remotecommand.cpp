/*
 * Builds command text with RemoteCommand, hands it to real shells and checks what the command at
 * the far end receives, prints and returns; the splitting, refusal and exit-status rules are
 * checked directly, without a process. The set-up writes two scripts into a temporary directory: a
 * probe that echoes its arguments, and a made-up login shell. Tables cross the login shells with
 * the command lines, and each row looks its shell up, starts it through one shared helper and
 * compares the probe's output byte for byte. The working directory is shared by these rows and
 * must stay empty, because a file in it means that part of an argument ran as a command.
 */
#include "run/commandstatus.h"
#include "run/remotecommand.h"
#include "sshserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

namespace {

// The login shells an account may have. sshd runs a command as
// `SHELL -c TEXT`, so each of them reads the outer text of every command.
struct LoginShell
{
    // Serves as the name to look up, the value of the "shell" column and the start of the row
    // names.
    const char *name;
    bool required; // on every Debian system; the others are skipped when missing
};

// "strangesh" counts as required although no system has it, because the set-up writes it before it
// checks this list.
const LoginShell loginShells[] = {
    { "sh", true },   { "dash", true },  { "bash", true },  { "zsh", false },      { "ksh", false },
    { "csh", false }, { "tcsh", false }, { "fish", false }, { "strangesh", true },
};

// A login shell the program has never heard of, made by the test: it hands
// its command to sh in its own way.
const char strangeShellScript[] = "#!/bin/sh\n"
                                  "[ \"$1\" = -c ] || exit 99\n"
                                  "exec /bin/sh -c \"$2\"\n";

// The command that the tests run on the "host": it prints each of its
// arguments and then the value of PROBE_VALUE, each followed by a NUL, then
// whatever it reads from its standard input, and exits with PROBE_STATUS.
const char probeScript[] = "#!/bin/sh\n"
                           "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done\n"
                           "printf '%s\\0' \"${PROBE_VALUE-unset}\"\n"
                           "cat\n"
                           "exit \"${PROBE_STATUS:-0}\"\n";

// Gives the bytes the probe should print for these words. A NUL after each word keeps apart what
// blanks or line feeds would blur: { "-b", "" } becomes "-b", NUL, NUL, so an empty last word
// still shows.
QByteArray nulTerminated(const QStringList &words)
{
    QByteArray bytes;
    for (const QString &word : words)
        bytes += word.toUtf8() + '\0';
    return bytes;
}

// A command that sleeps, recognisable as this test program's own among all
// processes (test programs may run side by side).
QString sleepMarker()
{
    // Callers append a 0, so process 1234 runs "sleep 2741 1234.0"; GNU sleep adds its operands
    // up, so the second number only lengthens the wait. The dot closes the process number: without
    // it the text for process 123 would also begin that for 1234.
    return QStringLiteral("sleep 2741 %1.").arg(QCoreApplication::applicationPid());
}

} // namespace

// The text the SSH runner sends, run by real shells as sshd runs it: each
// shell must hand the command exactly the argument vector and environment
// that the local runner would have, no input, and its exit status.
class TestRemoteCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests, and a failure here keeps them from running.
    void initTestCase();

    // Qt Test calls the slot ending in _data first to fill a table, then the slot of the same name
    // once for each row.
    void shellCommand_data();
    void shellCommand();
    void boundToChannel_data();
    void boundToChannel();
    void argumentVector_data();
    void argumentVector();
    void endsWithItsInput_data();
    void endsWithItsInput();
    void unsendable_data();
    void unsendable();
    void tellExit_data();
    void tellExit();

private:
    // The login shell's name, looked up in PATH by each row.
    static void addShellColumn();
    // Its path; empty when it is not installed.
    QString shellPath(const QString &name) const;
    // Runs `command` as sshd runs a command, with an empty home and an empty
    // working directory: the login shell gets the exec request, and the
    // command text comes first on its input, as the channel sends it.
    void startAsSshd(QProcess &shell, const QString &shellPath, const QString &command) const;

    // Holds both scripts, the empty home and the working directory; it is deleted with this
    // object, so no process should need it after that.
    QTemporaryDir dir;
    QString probe;
    QString strangeShell;
    QString workingDirectory; // where a command that escaped would leave its marker
};

void TestRemoteCommand::initTestCase()
{
    QVERIFY(dir.isValid());
    probe = dir.filePath(QStringLiteral("probe"));
    QFile file(probe);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This write stops at the first NUL byte. The script holds its own as a backslash and a 0,
    // which printf turns into a NUL only when it runs, so the text is written whole.
    QVERIFY(file.write(probeScript) > 0);
    // Closing flushes the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    strangeShell = dir.filePath(QStringLiteral("strangesh"));
    QFile strange(strangeShell);
    QVERIFY(strange.open(QIODevice::WriteOnly));
    QVERIFY(strange.write(strangeShellScript) > 0);
    strange.close();
    QVERIFY(strange.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    workingDirectory = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(workingDirectory));
    // Start-up files of the shells (~/.zshenv, ~/.cshrc, fish's config)
    // come from an empty home.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
    // Must come after strangeShell is set, since shellPath() returns that member. A missing
    // required shell fails the whole program here, while an optional one is only logged and its
    // rows skip themselves later.
    for (const LoginShell &shell : loginShells) {
        if (!shellPath(QString::fromLatin1(shell.name)).isEmpty())
            continue;
        QVERIFY2(!shell.required, shell.name);
        qInfo("%s is not installed: its rows are skipped", shell.name);
    }
}

QString TestRemoteCommand::shellPath(const QString &name) const
{
    // The made-up shell lies in the temporary directory, which is not in PATH, so a lookup would
    // not find it.
    if (name == QLatin1String("strangesh"))
        return strangeShell;
    return QStandardPaths::findExecutable(name);
}

// Only starts the shell and queues the text; the caller waits for the start and the end. The
// shell's input is left open, so a caller can write more after the command text or close it to
// play a closing channel.
void TestRemoteCommand::startAsSshd(QProcess &shell, const QString &shellPath,
                                    const QString &command) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = dir.filePath(QStringLiteral("home"));
    environment.insert(QStringLiteral("HOME"), home);
    // Programs that follow the XDG directories prefer these variables to HOME, so inherited values
    // would lead fish back to the configuration of whoever runs the test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    // ENV and BASH_ENV name start-up files for sh and bash, whose output or settings would mix
    // into the results.
    environment.remove(QStringLiteral("ENV"));
    environment.remove(QStringLiteral("BASH_ENV"));
    // The probe reads both variables. A value inherited from the test's own environment would
    // replace the "unset" or the exit status 0 that rows without a variable expect.
    environment.remove(QStringLiteral("PROBE_VALUE"));
    environment.remove(QStringLiteral("PROBE_STATUS"));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(workingDirectory);
    // Its input stays open, as a channel's does until it closes.
    shell.start(shellPath,
                { QStringLiteral("-c"), QString::fromUtf8(RemoteCommand::execRequest()) });
    // The shell may not have started yet; QProcess buffers the bytes. They have to be the first on
    // the input, because the shell's -c argument is only the fixed exec request and the command
    // itself follows this way.
    shell.write(RemoteCommand::input(command));
}

// The expected text has each word in single quotes with one space between, whether or not the word
// needs quoting.
void TestRemoteCommand::shellCommand_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain words") << "journalctl -q --list-boots"
                                 << "'journalctl' '-q' '--list-boots'";
    QTest::newRow("blanks collapse") << "  journalctl   -b  -2 "
                                     << "'journalctl' '-b' '-2'";
    QTest::newRow("double quotes group") << "journalctl -t \"a b\""
                                         << "'journalctl' '-t' 'a b'";
    // A single quote cannot stand inside single quotes, so the quoted part is closed, an escaped
    // quote added and a new part opened: it's becomes 'it'\''s'.
    QTest::newRow("single quote inside") << "journalctl -t \"it's\""
                                         << "'journalctl' '-t' 'it'\\''s'";
    // Three double quotes in a row stand for one literal quote. Of the four at the end, three give
    // the quote after hi and the last closes the group.
    QTest::newRow("tripled double quote is one") << "journalctl -t \"say \"\"\"hi\"\"\"\""
                                                 << "'journalctl' '-t' 'say \"hi\"'";
    QTest::newRow("shell syntax stays literal")
        << "journalctl -t \"x; rm -rf / $(id) `id` $HOME\""
        << "'journalctl' '-t' 'x; rm -rf / $(id) `id` $HOME'";
    // A line of blanks holds no words and gives an empty text, not a pair of quotes, which would
    // be a command with an empty name.
    QTest::newRow("empty line") << "   " << QString();
}

void TestRemoteCommand::shellCommand()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, expected);
    QCOMPARE(RemoteCommand::shellCommand(commandLine), expected);
}

void TestRemoteCommand::boundToChannel_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");

    // printf repeats its format for each further argument, so three arguments print three
    // bracketed groups and a wrongly split one would show as an extra pair.
    QTest::newRow("arguments as they were")
        << "printf \"[%s]\" a \"b  c\" \"it's\"" << QByteArray("[a][b  c][it's]") << 0;
    // A second reading of the word by any shell would expand $HOME or run id. %s prints
    // backslashes as they are, so the output can be compared with the word itself.
    QTest::newRow("shell syntax stays literal")
        << "printf \"[%s]\" \"x; exit 7 $(id) `id` $HOME $c $w 3<&0 '\\''\""
        << QByteArray("[x; exit 7 $(id) `id` $HOME $c $w 3<&0 '\\'']") << 0;
    QTest::newRow("exit status kept") << "sh -c \"echo out; exit 3\"" << QByteArray("out\n") << 3;
    // cat ends at once only if its input is already at its end. Were it given the shell's own
    // input, which stays open, it would wait and the test would run into its time limit.
    QTest::newRow("no input for the command")
        << "sh -c \"cat; echo done\"" << QByteArray("done\n") << 0;
}

void TestRemoteCommand::boundToChannel()
{
    // What the host's login shell runs: here a local /bin/sh, its input
    // open as a channel's is until it closes.
    QFETCH(QString, commandLine);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"),
                  RemoteCommand::boundToChannel(RemoteCommand::shellCommand(commandLine)) });
    // The input is not closed before this, so the shell has to end by itself once the command
    // does; anything left waiting on the channel would use up the ten seconds.
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(shell.readAllStandardOutput(), output);
    // Catches words from the shell itself, such as a note about a terminated job, which a user
    // would see as errors of the command.
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    // Checked first because exitCode() means nothing after a crash.
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), exitCode);
}

// Has to be called before a table adds its other columns, since the rows stream the shell's name
// first.
void TestRemoteCommand::addShellColumn()
{
    QTest::addColumn<QString>("shell");
}

void TestRemoteCommand::argumentVector_data()
{
    addShellColumn();
    // After the probe's path; the line as the viewer writes it.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("value"); // of PROBE_VALUE
    QTest::addColumn<int>("exitCode");

    // One command line with its outcome, written once and then repeated for each login shell.
    struct Case
    {
        const char *name;
        QString arguments;
        // Entries of the form NAME=value; those without a valid name are expected to be dropped
        // without an error.
        QStringList environment;
        QStringList expected;
        // What the probe prints last: the variable's value, or "unset" when the variable does not
        // exist.
        QString value;
        int exitCode;
    };
    // The probe's ${PROBE_VALUE-unset} falls back only when the variable is missing, so
    // PROBE_VALUE= prints an empty word. This is how the row with invalid names shows that its one
    // valid entry still arrived.
    const QString unset = QStringLiteral("unset");
    const QList<Case> cases = {
        { "no argument", QString(), {}, {}, unset, 0 },
        { "plain words",
          QStringLiteral("-q --list-boots"),
          {},
          { QStringLiteral("-q"), QStringLiteral("--list-boots") },
          unset,
          0 },
        { "blanks collapse",
          QStringLiteral("  -b   -2 "),
          {},
          { QStringLiteral("-b"), QStringLiteral("-2") },
          unset,
          0 },
        { "double quotes group",
          QStringLiteral("-t \"a  b\""),
          {},
          { QStringLiteral("-t"), QStringLiteral("a  b") },
          unset,
          0 },
        { "single quotes",
          QStringLiteral("\"it's\" \"'\" \"''\""),
          {},
          { QStringLiteral("it's"), QStringLiteral("'"), QStringLiteral("''") },
          unset,
          0 },
        { "tripled double quote is one",
          QStringLiteral("\"say \"\"\"hi\"\"\"\""),
          {},
          { QStringLiteral("say \"hi\"") },
          unset,
          0 },
        { "POSIX shell syntax",
          QStringLiteral("\"x; exit 7 $(id) `id` $HOME $c $w 3<&0 | &\""),
          {},
          { QStringLiteral("x; exit 7 $(id) `id` $HOME $c $w 3<&0 | &") },
          unset,
          0 },
        { "globs",
          QStringLiteral("* ? [a] ~ ~root {a,b}"),
          {},
          { QStringLiteral("*"), QStringLiteral("?"), QStringLiteral("[a]"), QStringLiteral("~"),
            QStringLiteral("~root"), QStringLiteral("{a,b}") },
          unset,
          0 },
        { "csh and fish syntax",
          QStringLiteral("!! !x $status (echo x) ^x %1 #x"),
          {},
          { QStringLiteral("!!"), QStringLiteral("!x"), QStringLiteral("$status"),
            QStringLiteral("(echo"), QStringLiteral("x)"), QStringLiteral("^x"),
            QStringLiteral("%1"), QStringLiteral("#x") },
          unset,
          0 },
        { "backslashes",
          QStringLiteral("a\\b \\\\ \\' x\\"),
          {},
          { QStringLiteral("a\\b"), QStringLiteral("\\\\"), QStringLiteral("\\'"),
            QStringLiteral("x\\") },
          unset,
          0 },
        { "line feed inside",
          QStringLiteral("\"a\nb\""),
          {},
          { QStringLiteral("a\nb") },
          unset,
          0 },
        { "not ASCII",
          QStringLiteral("\"é ü\" 日本"),
          {},
          { QStringLiteral("é ü"), QStringLiteral("日本") },
          unset,
          0 },
        { "variable",
          QStringLiteral("-a"),
          { QStringLiteral("PROBE_VALUE=16") },
          { QStringLiteral("-a") },
          QStringLiteral("16"),
          0 },
        { "variable with shell syntax",
          QString(),
          { QStringLiteral("PROBE_VALUE=$(id); 'q' `id` \\ !x") },
          {},
          QStringLiteral("$(id); 'q' `id` \\ !x"),
          0 },
        { "invalid names left out",
          QString(),
          { QStringLiteral("-i"), QStringLiteral("=x"), QStringLiteral("A B=x"),
            QStringLiteral("PROBE_VALUE=") },
          {},
          QString(),
          0 },
        { "exit status kept",
          QStringLiteral("x"),
          { QStringLiteral("PROBE_STATUS=3") },
          { QStringLiteral("x") },
          unset,
          3 },
        // A command that escaped leaves a file M in the working directory.
        { "hostile message filter",
          QStringLiteral("-g \"\\'$(touch${IFS}M)\\'\" -g \"'$(touch M)'\""),
          {},
          { QStringLiteral("-g"), QStringLiteral("\\'$(touch${IFS}M)\\'"), QStringLiteral("-g"),
            QStringLiteral("'$(touch M)'") },
          unset,
          0 },
        { "identifiers as logger -t gives them",
          QStringLiteral("-t \"x'`touch M`'\" -t \"a;touch M\" -t \"a|touch M\" -t \"{touch,M}\""),
          {},
          { QStringLiteral("-t"), QStringLiteral("x'`touch M`'"), QStringLiteral("-t"),
            QStringLiteral("a;touch M"), QStringLiteral("-t"), QStringLiteral("a|touch M"),
            QStringLiteral("-t"), QStringLiteral("{touch,M}") },
          unset,
          0 },
        { "journal folder",
          QStringLiteral("-D \"/srv/x'$(touch M)'\" --directory=\"/srv/y\"\"\"$(touch M)\""),
          {},
          { QStringLiteral("-D"), QStringLiteral("/srv/x'$(touch M)'"),
            QStringLiteral("--directory=/srv/y\"$(touch M)") },
          unset,
          0 },
        { "history marks",
          QStringLiteral("\"!!\" \"a!b\" \"!touch M\" \"^x^y\""),
          {},
          { QStringLiteral("!!"), QStringLiteral("a!b"), QStringLiteral("!touch M"),
            QStringLiteral("^x^y") },
          unset,
          0 },
        { "line feeds from a paste",
          QStringLiteral("-g \"first line\ntouch M\n\" \"a\r\nb\" \"\n\""),
          {},
          { QStringLiteral("-g"), QStringLiteral("first line\ntouch M\n"), QStringLiteral("a\r\nb"),
            QStringLiteral("\n") },
          unset,
          0 },
        { "other controls",
          QStringLiteral("\"a\tb\" \"\x1b[31m\" \"\x7f\x01\""),
          {},
          { QStringLiteral("a\tb"), QStringLiteral("\x1b[31m"), QStringLiteral("\x7f\x01") },
          unset,
          0 },
        { "backslashes and apostrophes together",
          QStringLiteral("\"\\\\'\\'\" \"'\\''\" \"\\\""),
          {},
          { QStringLiteral("\\\\'\\'"), QStringLiteral("'\\''"), QStringLiteral("\\") },
          unset,
          0 },
        { "not ASCII beyond the first plane and bidi",
          QStringLiteral("\"ß→😀\" \"\u202enimda\u202c\""),
          {},
          { QStringLiteral("ß→😀"), QStringLiteral("\u202enimda\u202c") },
          unset,
          0 },
        { "variable with a line feed",
          QString(),
          { QStringLiteral("PROBE_VALUE=a\nb'$(touch M)'!x") },
          {},
          QStringLiteral("a\nb'$(touch M)'!x"),
          0 },
    };
    // Shells that are not installed get their rows too, so the report lists them as skipped
    // instead of silently leaving them out.
    for (const LoginShell &shell : loginShells) {
        const QString name = QString::fromLatin1(shell.name);
        for (const Case &row : cases) {
            QTest::addRow("%s: %s", shell.name, row.name)
                << name << row.arguments << row.environment << row.expected << row.value
                << row.exitCode;
        }
    }
}

// Takes one command line the whole way: split, checked for sending, quoted, run by the login shell
// and printed back by the probe.
void TestRemoteCommand::argumentVector()
{
    QFETCH(QString, shell);
    QFETCH(QString, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, expected);
    QFETCH(QString, value);
    QFETCH(int, exitCode);

    const QString path = shellPath(shell);
    if (path.isEmpty())
        QSKIP("the shell is not installed");

    // The probe's path is quoted for the command line as the viewer quotes.
    const QString commandLine = QLatin1Char('"') + probe + QStringLiteral("\" ") + arguments;
    // Checks the row itself before a shell is involved: Qt's own splitting, which a local run
    // would use, must give the probe's path and the expected words. A failure here points to the
    // table or the temporary path, not to the quoting.
    QCOMPARE(QProcess::splitCommand(commandLine), QStringList { probe } + expected);
    // An empty answer means that nothing stands against sending the command.
    QCOMPARE(RemoteCommand::unsendable(commandLine, environment), QString());
    const QString text = RemoteCommand::shellCommand(commandLine, environment);

    QProcess process;
    startAsSshd(process, path, text);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // Nothing of what comes over the channel is the command's input.
    process.write("typed on the channel\n");
    // The result is kept and judged later, because a failing check returns at once and would leave
    // the shell running and its output unread.
    const bool ended = process.waitForFinished(10000);
    if (!ended) {
        process.kill();
        // Waits for the killed shell to be gone, so that the QProcess is not destroyed while its
        // process still runs.
        process.waitForFinished();
    }
    const QByteArray output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();

    QVERIFY2(ended, "the command did not end");
    // The value is appended to the row's local copy of the list, as the probe prints it after the
    // arguments: for -a with PROBE_VALUE=16 the bytes are -a, NUL, 16, NUL. The probe then copies
    // its input, so the line typed on the channel would show up behind the last NUL.
    QCOMPARE(output, nulTerminated(expected << value));
    QCOMPARE(errors, QByteArray());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Nothing of the arguments ran as a command.
    QCOMPARE(QDir(workingDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestRemoteCommand::endsWithItsInput_data()
{
    addShellColumn();
    for (const LoginShell &shell : loginShells)
        QTest::newRow(shell.name) << QString::fromLatin1(shell.name);
}

void TestRemoteCommand::endsWithItsInput()
{
    // The end of its input, as a closed channel gives it, ends a command
    // that would otherwise run on: the watcher, the command and the shell.
    QFETCH(QString, shell);
    const QString path = shellPath(shell);
    if (path.isEmpty())
        QSKIP("the shell is not installed");

    const QString text = RemoteCommand::shellCommand(sleepMarker() + QLatin1Char('0'));
    QProcess process;
    startAsSshd(process, path, text);
    QVERIFY(process.waitForStarted());
    // Waits until the command really runs; closing the input earlier could end the shell before
    // the command had started and prove nothing.
    QTRY_COMPARE(SshServer::countProcesses({ sleepMarker() + QLatin1Char('0') }), 1);
    // The command must still be running after 300 ms with the input open, so that the end seen
    // below can only come from closing it.
    QVERIFY(!process.waitForFinished(300));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(5000));
    // The shell reports a command ended by a signal as 128 plus its number, here 128 + 15 = 143,
    // so the command was terminated and did not finish by itself.
    QCOMPARE(process.exitCode(), 128 + SIGTERM);
    // The shell's end alone is not enough: the sleep could live on without its parent, so the
    // process itself must be gone.
    QTRY_COMPARE(SshServer::countProcesses({ sleepMarker() + QLatin1Char('0') }), 0);
}

// The refusal is the full message for the user; an empty one means that the command can be sent.
void TestRemoteCommand::unsendable_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("refusal");

    const QString nul
        = QStringLiteral("The command holds a NUL character, which cannot be sent to the host.");
    QTest::newRow("NUL in a filter")
        << QStringLiteral("journalctl -g \"a") + QChar(0) + QStringLiteral("b\"") << QStringList()
        << nul;
    QTest::newRow("NUL in a variable")
        << QStringLiteral("journalctl") << QStringList { QStringLiteral("A=x") + QChar(0) } << nul;
    // U+D83D is the first half of a surrogate pair and needs a second half from U+DC00 to U+DFFF
    // after it; an x follows instead, so the text has no valid UTF-8 form.
    QTest::newRow("lone high surrogate")
        << QStringLiteral("journalctl -t ") + QChar(0xd83d) + QLatin1Char('x') << QStringList()
        << QStringLiteral("The command holds a broken character (U+D83D), which cannot be sent "
                          "to the host.");
    QTest::newRow("lone low surrogate at the end")
        << QStringLiteral("journalctl -t ") + QChar(0xde00) << QStringList()
        << QStringLiteral("The command holds a broken character (U+DE00), which cannot be sent "
                          "to the host.");
    // The emoji is U+D83D followed by U+DE00, the same two units that are refused alone in the
    // rows above. Controls and line feeds can be sent as well, in the command and in a variable.
    QTest::newRow("a whole pair, controls and line feeds")
        << QStringLiteral("journalctl -t \"😀\ta\nb\x1b\"") << QStringList { "A=\n" } << QString();
}

void TestRemoteCommand::unsendable()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, environment);
    QFETCH(QString, refusal);
    QCOMPARE(RemoteCommand::unsendable(commandLine, environment), refusal);
}

// A code of -1 stands for no exit status and an empty name for no exit signal; a signal of 0 in
// the result means that none is known.
void TestRemoteCommand::tellExit_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("signalName");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");

    QTest::newRow("success") << 0 << QByteArray() << 0 << 0;
    QTest::newRow("exit status") << 4 << QByteArray() << 4 << 0;
    // Stays -1 and does not count as a failure, since only codes above 0 do.
    QTest::newRow("no status") << -1 << QByteArray() << -1 << 0;
    // With no signal name the number is taken from the code: 137 - 128 = 9, which is SIGKILL.
    QTest::newRow("killed, as the script tells it")
        << 128 + SIGKILL << QByteArray() << 128 + SIGKILL << int(SIGKILL);
    // 255 - 128 = 127 is no signal on Linux, so the code is kept as a plain exit status.
    QTest::newRow("beyond every signal") << 255 << QByteArray() << 255 << 0;
    // The name comes without its SIG prefix and is turned into the local number: SEGV is 11, so
    // the code becomes 139.
    QTest::newRow("exit signal from the host")
        << -1 << QByteArray("SEGV") << 128 + SIGSEGV << int(SIGSEGV);
    // A signal name outweighs the code that came with it, so a 0 does not pass for success.
    QTest::newRow("exit signal over a status")
        << 0 << QByteArray("TERM") << 128 + SIGTERM << int(SIGTERM);
    // A name that matches no local signal gives 128 with signal 0, which still counts as a
    // failure.
    QTest::newRow("unknown exit signal") << -1 << QByteArray("XYZ@example.org") << 128 << 0;
}

void TestRemoteCommand::tellExit()
{
    QFETCH(int, code);
    QFETCH(QByteArray, signalName);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    // The name given here is the one the notice about a signal begins with.
    CommandStatus status(CommandStatus::State::Finished, QStringLiteral("journalctl"));
    RemoteCommand::tellExit(&status, code, signalName);
    QCOMPARE(status.exitCode(), exitCode);
    QCOMPARE(status.signal(), signal);
    QCOMPARE(status.failed(), exitCode > 0);
    if (signal > 0) {
        // The signal's description depends on the system and its locale, so the expected text asks
        // strsignal() too instead of spelling it out.
        QCOMPARE(status.notice(),
                 QStringLiteral("journalctl was killed by signal %1 (%2).")
                     .arg(signal)
                     .arg(QString::fromLocal8Bit(strsignal(signal))));
    }
}

// Creates only a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestRemoteCommand)
#include "tst_remotecommand.moc"
