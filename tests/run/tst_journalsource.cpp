/*
 * Checks how a journal source becomes a journalctl command line and a display name, and that
 * awkward paths arrive as single, unchanged arguments. The first tests compare strings, then
 * pathsSplitBackWhole takes a command apart with Qt and with /bin/sh. The last two tests write
 * journals into a temporary folder and read them through runBothWays, where the host name in the
 * output tells which file was read. initTestCase must come first: it builds the fixture and, if an
 * SSH test account is active, the server. Without a server there is one output instead of two, so
 * the checks compare against the number of outputs.
 */
#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "run/remotecommand.h"
#include "sshserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// QTest keeps table cells as variants, so a JournalSource can be a data column and be fetched
// again only as a known metatype. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(JournalSource)

namespace {

// Names of folders and files that a shell or journalctl's own file globbing
// would take apart or change, if anything between the program and
// journalctl interpreted them.
void hostileNames()
{
    // The tests that use this table put the name into a path as one component. A row therefore
    // must not contain a slash, which would make nested folders of it.
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << QStringLiteral("journal  of two  blanks");
    // Any of these parts, if a shell ran it, would create a file called pwned in the shell's
    // current folder. The folder test looks for that file afterwards.
    QTest::newRow("command substitution")
        << QStringLiteral("$(touch pwned) `touch pwned`; touch pwned | cat & echo");
    // QProcess::splitCommand reads three double quotes in a row as one literal quote. A name put
    // between quotes as it stands would come back changed, so this row shows whether quotes are
    // encoded.
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\" \"\"\" twice'\\''");
    // The name follows a folder path, so the argument itself begins with a slash. The blank is the
    // danger here: split there, --file=x would become an option of its own.
    QTest::newRow("leading dash") << QStringLiteral("-D --file=x");
    // Read as a pattern, this also matches "machine1 xxa": [1] takes the 1, *? takes "xx" and
    // {a,b} takes the last "a". The files test writes a decoy of that name.
    QTest::newRow("glob characters") << QStringLiteral("machine[1] *?{a,b}");
    QTest::newRow("backslashes") << QStringLiteral("back\\slash\\ \\*");
    QTest::newRow("tab and line feed") << QStringLiteral("tab\there\nline two");
    QTest::newRow("non-ASCII") << QStringLiteral("J\u00f6urnal \u20ac \u65e5\u672c");
    // QString::arg would replace %1 and %2 if the path were inserted before another argument, and
    // a shell would expand the rest.
    QTest::newRow("place markers") << QStringLiteral("%1 %2 ~ $HOME ${PATH}");
}

// The one entry each test journal holds; its host name tells which file
// journalctl read.
JournalEntry entryOf(const QByteArray &host)
{
    JournalEntry entry = JournalFixture::entry(1, 0, QStringLiteral("app"), 7, "hello " + host);
    // This is the field that the -F _HOSTNAME queries print, so files that a test has to tell
    // apart need different values here.
    entry.hostname = host;
    return entry;
}

} // namespace

// The journal folder or files that every journalctl command of a host reads:
// the command lines, the names shown, and paths that reach the real
// journalctl unchanged, as one argument each, on this machine and through a
// real sshd.
class TestJournalSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commandLines_data();
    void commandLines();
    void displayNames_data();
    void displayNames();
    // QTest finds a table by the test's name plus _data, so each test that shares the hostile
    // names needs a slot of its own that fills them in.
    void pathsSplitBackWhole_data() { hostileNames(); }
    void pathsSplitBackWhole();
    void journalctlReadsExactlyThatFolder_data() { hostileNames(); }
    void journalctlReadsExactlyThatFolder();
    void journalctlReadsExactlyThoseFiles_data() { hostileNames(); }
    void journalctlReadsExactlyThoseFiles();

private:
    // Runs `command` to its end locally and, when the server runs, over SSH;
    // both outputs.
    QStringList runBothWays(const JournalSource &source, const QString &options);

    std::unique_ptr<JournalFixture> fixture;
    // Stays null when there is no SSH test account; runBothWays takes that as the sign to run
    // locally only.
    std::unique_ptr<SshServer> server;
    QTemporaryDir work;
};

void TestJournalSource::initTestCase()
{
    QVERIFY(work.isValid());
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    fixture->installPlainOnPath();
    // Returning here does not skip the tests. They go on with the local half, whereas a failed
    // QVERIFY in this function would keep all of them from running.
    if (!SshTestAccount::isActive()) {
        qWarning("No SSH test account (%s): local runs only",
                 qPrintable(SshTestAccount::unavailableReason()));
        return;
    }
    // The server is given the fixture's own program folder, because the tests expect journalctl
    // calls made over SSH to be recorded by the same fixture as the local ones.
    server = std::make_unique<SshServer>(fixture->plainBinDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    QVERIFY(server->makeOnlyKnownHost());
}

void TestJournalSource::cleanupTestCase()
{
    // The server goes first, since it was set up with a folder that belongs to the fixture.
    server.reset();
    fixture.reset();
}

void TestJournalSource::commandLines_data()
{
    QTest::addColumn<JournalSource>("source");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("command");

    QTest::newRow("system journal: the command as it was")
        << JournalSource() << QStringLiteral("-q --list-boots")
        << QStringLiteral("journalctl -q --list-boots");
    // An empty path must not give -D with an empty argument; the option is dropped altogether.
    QTest::newRow("an empty folder is the system journal")
        << JournalSource::folder(QString()) << QStringLiteral("--disk-usage")
        << QStringLiteral("journalctl --disk-usage");
    // The source's option comes before the caller's options, and the path is quoted even when it
    // has no blanks.
    QTest::newRow("folder") << JournalSource::folder(QStringLiteral("/mnt/var/log/journal"))
                            << QStringLiteral("-a -p 3")
                            << QStringLiteral("journalctl -D \"/mnt/var/log/journal\" -a -p 3");
    QTest::newRow("files, each its own option")
        << JournalSource::files({ QStringLiteral("/a/x.journal"), QStringLiteral("/b/y.journal~") })
        << QStringLiteral("--list-boots")
        << QStringLiteral(
               "journalctl --file \"/a/x.journal\" --file \"/b/y.journal~\" --list-boots");
    // Escaping turns /a/[x]*.journal into /a/\[x]\*.journal. The closing bracket needs no
    // backslash, as it means nothing without an open one. The doubled backslashes are only C++
    // spelling.
    QTest::newRow("a glob character stands for itself")
        << JournalSource::files({ QStringLiteral("/a/[x]*.journal") })
        << QStringLiteral("-F _HOSTNAME")
        << QStringLiteral("journalctl --file \"/a/\\[x]\\*.journal\" -F _HOSTNAME");
}

void TestJournalSource::commandLines()
{
    QFETCH(JournalSource, source);
    QFETCH(QString, options);
    QFETCH(QString, command);
    QCOMPARE(source.command(options), command);
}

void TestJournalSource::displayNames_data()
{
    QTest::addColumn<JournalSource>("source");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");

    const JournalSource folder = JournalSource::folder(QStringLiteral("/var/log/journal/remote"));
    // No host and no chosen source gives an empty name, not a made-up label.
    QTest::newRow("this machine's system journal") << JournalSource() << QString() << QString();
    QTest::newRow("a remote host's system journal")
        << JournalSource() << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("a local folder")
        << JournalSource::folder(QStringLiteral("/mnt/var/log/journal")) << QString()
        << QStringLiteral("journal folder /mnt/var/log/journal");
    // With a host given, its name and a colon take the place of the words "journal folder".
    QTest::newRow("a remote folder") << folder << QStringLiteral("127.0.0.1")
                                     << QStringLiteral("127.0.0.1: /var/log/journal/remote");
    QTest::newRow("one local file") << JournalSource::files({ QStringLiteral("/tmp/a.journal") })
                                    << QString() << QStringLiteral("journal file /tmp/a.journal");
    QTest::newRow("local files") << JournalSource::files(
        { QStringLiteral("/tmp/a.journal"), QStringLiteral("/b.journal~") })
                                 << QString()
                                 << QStringLiteral("journal files /tmp/a.journal, /b.journal~");
}

void TestJournalSource::displayNames()
{
    QFETCH(JournalSource, source);
    QFETCH(QString, host);
    QFETCH(QString, name);
    QCOMPARE(source.displayName(host), name);
}

void TestJournalSource::pathsSplitBackWhole()
{
    QFETCH(QString, name);
    const QString folder = QStringLiteral("/srv/") + name;
    const QString file = folder + QStringLiteral(".journal");
    const QString command = JournalSource::folder(folder).command(QStringLiteral("-a -p 3"));
    QCOMPARE(QProcess::splitCommand(command),
             (QStringList { QStringLiteral("journalctl"), QStringLiteral("-D"), folder,
                            QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3") }));

    // The same file is given twice on purpose of the check: two equal paths must still give two
    // --file options. Unlike the folder after -D, they are expected in their escaped form.
    const QString files
        = JournalSource::files({ file, file }).command(QStringLiteral("--list-boots"));
    const QString literal = JournalSource::literalGlob(file);
    QCOMPARE(QProcess::splitCommand(files),
             (QStringList { QStringLiteral("journalctl"), QStringLiteral("--file"), literal,
                            QStringLiteral("--file"), literal, QStringLiteral("--list-boots") }));

    // What a POSIX shell makes of the remote form: the same arguments.
    QProcess shell;
    // The command is not run here; its words, journalctl included, become arguments of printf.
    // printf repeats its format for each argument and ends each with the byte 036 octal, which is
    // 0x1e. A line feed could not serve as the mark, since one of the names contains one.
    shell.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"),
                  QStringLiteral("printf '%s\\036' ") + RemoteCommand::shellCommand(command) });
    QVERIFY(shell.waitForFinished(10000));
    QStringList seen = QString::fromUtf8(shell.readAllStandardOutput()).split(QChar(0x1e));
    // Each argument ends with the mark, so splitting leaves one empty string at the end: two
    // arguments a and b give "a", "b" and "". It has to go before the lists are compared.
    QCOMPARE(seen.takeLast(), QString());
    QCOMPARE(seen, QProcess::splitCommand(command));
}

QStringList TestJournalSource::runBothWays(const JournalSource &source, const QString &options)
{
    QStringList outputs;
    Connection local(nullptr);
    local.setJournalSource(source);
    outputs << local.runAndWait(source.command(options));
    if (server) {
        SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), server->port(),
                                       SshTestAccount::userName(), server->plainKey(), true);
        // Created before the connection, so that a window opened while connecting is answered as
        // well instead of holding up the test.
        ModalAnswer unexpected(ModalAnswer::reject());
        std::unique_ptr<Connection> remote;
        try {
            remote = std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *error) {
            delete error;
            // The callers compare the text of each output, so this marker makes them fail with a
            // readable reason. The text about an unexpected window works the same way.
            outputs << QStringLiteral("<no SSH connection>");
            return outputs;
        }
        outputs << remote->runAndWait(source.command(options));
        if (unexpected.fired())
            outputs << QStringLiteral("<unexpected window: ") + unexpected.text()
                    + QLatin1Char('>');
    }
    return outputs;
}

void TestJournalSource::journalctlReadsExactlyThatFolder()
{
    QFETCH(QString, name);
    const QString folder = work.filePath(QStringLiteral("folders/") + name);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(
        fixture->appendTo(folder + QStringLiteral("/remote-wanted.journal"), { entryOf("wanted") }),
        qPrintable(fixture->errorString()));
    const QString pwned = QDir::current().filePath(QStringLiteral("pwned"));
    // Removes what an earlier run may have left behind, so that the check below speaks for this
    // row.
    QFile::remove(pwned);

    // Calls recorded for earlier rows would otherwise be counted below.
    fixture->clearInvocations();
    const JournalSource source = JournalSource::folder(folder);
    const QStringList outputs = runBothWays(source, QStringLiteral("-F _HOSTNAME"));
    for (const QString &output : outputs)
        QCOMPARE(output, QStringLiteral("wanted\n"));
    // One recorded call per output means that no further journalctl was started on the way. The
    // recorded lists hold the arguments without the program's name.
    const QList<QStringList> calls = fixture->allInvocations();
    QCOMPARE(calls.size(), outputs.size());
    for (const QStringList &call : calls)
        QCOMPARE(call,
                 (QStringList { QStringLiteral("-D"), folder, QStringLiteral("-F"),
                                QStringLiteral("_HOSTNAME") }));
    QVERIFY(!QFile::exists(pwned));
    // A command run over SSH starts in the account's home folder, so a file touched there would
    // not show up in the local check.
    QVERIFY(!QFile::exists(SshTestAccount::homeDirectory() + QStringLiteral("/pwned")));
}

void TestJournalSource::journalctlReadsExactlyThoseFiles()
{
    QFETCH(QString, name);
    // A folder of its own per row: the decoys of one row must not match the
    // glob of another.
    const QString folder = work.filePath(QStringLiteral("files/") + QString::number(qHash(name)));
    QVERIFY(QDir().mkpath(folder));
    // Only the file names are awkward in this test; the folder's name is just a number made from
    // the hash of the row's name.
    const QString first = folder + QLatin1Char('/') + name + QStringLiteral(".journal");
    const QString second = folder + QLatin1Char('/') + name + QStringLiteral("-two.journal~");
    QVERIFY(fixture->appendTo(first, { entryOf("first") }));
    QVERIFY(fixture->appendTo(folder + QStringLiteral("/second.journal"), { entryOf("second") }));
    // An archived file's name ends in "~"; journalctl reads it as it is.
    QVERIFY(QFile::rename(folder + QStringLiteral("/second.journal"), second));
    // Files that the names would match as glob patterns.
    QVERIFY(
        fixture->appendTo(folder + QStringLiteral("/machine1 xxa.journal"), { entryOf("decoy") }));
    QVERIFY(fixture->appendTo(folder + QStringLiteral("/back\\slash\\ x.journal"),
                              { entryOf("decoy") }));

    fixture->clearInvocations();
    const JournalSource source = JournalSource::files({ first, second });
    const QStringList outputs = runBothWays(source, QStringLiteral("-F _HOSTNAME"));
    for (const QString &output : outputs) {
        // The order in which journalctl lists field values is not part of the check, so they are
        // sorted. Skipping empty parts drops the one after the last line feed. A decoy that was
        // read would appear as a third host.
        QStringList hosts = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        hosts.sort();
        QCOMPARE(hosts, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    }
    QCOMPARE(fixture->allInvocations().size(), outputs.size());
    for (const QStringList &call : fixture->allInvocations())
        QCOMPARE(call,
                 (QStringList { QStringLiteral("--file"), JournalSource::literalGlob(first),
                                QStringLiteral("--file"), JournalSource::literalGlob(second),
                                QStringLiteral("-F"), QStringLiteral("_HOSTNAME") }));
}

TAVRIN_SSH_TEST_MAIN(TestJournalSource)
#include "tst_journalsource.moc"
