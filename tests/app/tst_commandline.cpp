#include "app/aboutdialog.h"
#include "app/commandline.h"
#include "buildinfo.h"
#include "programenvironment.h"
#include "shellscript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The program's own options, run on the real program: what it prints, its
// exit status, and the viewer the good options open.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each data row, not just once per test function, so no row sees the
    // files of the row before.
    void init();
    void badOptions_data();
    void badOptions();
    void unknownConnectionListsTheSavedOnes();
    void help();
    void helpAndManualPageAgree();
    void version();
    void connectionNamesMatchExactly();
    void priorityNames_data();
    void priorityNames();
    void opensTheViewer_data();
    void opensTheViewer();

private:
    // Runs the program with `arguments` until it ends.
    void run(const QStringList &arguments, QProcess *program);
    QProcessEnvironment environment() const;
    void writeSavedConnections(const QByteArray &json);

    // Lives as long as the test object and removes its directory at the end. Its path stays the
    // same throughout, although init() deletes and recreates the directory itself.
    QTemporaryDir home;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(home.isValid());
}

void TestCommandLine::init()
{
    // Deleting first is what makes "no saved connections" true for rows that write none. The
    // config directory has to be made again afterwards, since writeSavedConnections() opens a file
    // in it and QFile creates no directories.
    QDir(home.path()).removeRecursively();
    QVERIFY(QDir().mkpath(home.path() + "/config"));
}

QProcessEnvironment TestCommandLine::environment() const
{
    // No display at all: an answer that comes from the command line alone
    // arrives before any window could; one that needed a window would end
    // in the missing display's status 1 instead.
    return programEnvironment(home.path());
}

// The caller owns the process object, so its output and exit code can still be read after this
// returns. The environment has to be set before start(), as a running child keeps the one it was
// given.
void TestCommandLine::run(const QStringList &arguments, QProcess *program)
{
    program->setProcessEnvironment(environment());
    program->start(programPath(), arguments);
    QVERIFY2(program->waitForFinished(30000), "the program did not end");
    // A crashed process has no meaningful exit code, so a normal exit is established before
    // callers compare that code.
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
}

// Call this before run(). The file object closes at the end of the function, which flushes the
// bytes to disk before the program can look for them.
void TestCommandLine::writeSavedConnections(const QByteArray &json)
{
    QFile file(home.path() + "/config/tavrin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(json), qint64(json.size()));
}

// Each row pairs arguments with the exact complaint, without the "tavrin: " prefix and the final
// line feed that badOptions() adds.
void TestCommandLine::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList { "--bogus" } << "Unknown option 'bogus'.";
    QTest::newRow("positional argument")
        << QStringList { "journal" } << "Unexpected argument \"journal\".";
    QTest::newRow("missing value") << QStringList { "--boot" } << "Missing value after '--boot'.";
    QTest::newRow("boot that is no number")
        << QStringList { "--boot", "last" }
        << "--boot takes a boot number such as 0 or -2, not \"last\".";
    // Number parsing that skips leading blanks would read this as 1, so the row pins down that the
    // text must be a number as it stands.
    QTest::newRow("boot with a blank") << QStringList { "--boot", " 1" }
                                       << "--boot takes a boot number such as 0 or -2, not \" 1\".";
    QTest::newRow("boot with a shell word")
        << QStringList { "--boot", "0;reboot" }
        << "--boot takes a boot number such as 0 or -2, not \"0;reboot\".";
    // The value -1 starts with a dash, yet it is taken as the value of --boot; the complaint is
    // about the combination and not about an unknown option.
    QTest::newRow("boot and all") << QStringList { "--boot", "-1", "--all" }
                                  << "--boot, --current and --all exclude each other.";
    QTest::newRow("current and all") << QStringList { "--current", "--all" }
                                     << "--boot, --current and --all exclude each other.";
    QTest::newRow("boot twice") << QStringList { "--boot", "1", "--boot", "2" }
                                << "--boot is given more than once.";
    QTest::newRow("follow alone") << QStringList { "--follow" }
                                  << "--follow goes only with --current.";
    QTest::newRow("follow with all")
        << QStringList { "--all", "--follow" } << "--follow goes only with --current.";
    QTest::newRow("follow with a boot")
        << QStringList { "--boot", "0", "--follow" } << "--follow goes only with --current.";
    QTest::newRow("priority alone") << QStringList { "--priority", "4" }
                                    << "--priority goes only with --boot, --current or --all.";
    // The %1 is filled in by each row below with the rejected text, so a change of wording is made
    // here once.
    const QString priorityReason = "--priority takes 0 to 7 or one of emerg, alert, crit, err, "
                                   "warning, notice, info, debug, not \"%1\".";
    QTest::newRow("priority 8") << QStringList { "--all", "--priority", "8" }
                                << priorityReason.arg("8");
    // One below the range, as 8 is one above it. Together the two rows mark both ends of 0 to 7.
    QTest::newRow("priority -1") << QStringList { "--all", "--priority", "-1" }
                                 << priorityReason.arg("-1");
    QTest::newRow("priority name in capitals")
        << QStringList { "--all", "--priority", "ERR" } << priorityReason.arg("ERR");
    // The line feed comes back as a question mark, so a value cannot break the message into two
    // lines.
    QTest::newRow("line feed in a value")
        << QStringList { "--boot", "1\n2" }
        << "--boot takes a boot number such as 0 or -2, not \"1?2\".";
    // This relies on init() having left no connections file, and expects wording of its own
    // instead of an empty list.
    QTest::newRow("connection without saved ones")
        << QStringList { "--connect", "db" }
        << "There is no saved connection \"db\"; there are no saved connections.";
}

void TestCommandLine::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcess program;
    run(arguments, &program);
    // Status 2 marks a refused command line. It differs from the status 1 of a missing display, so
    // this also shows that the program gave its answer before it tried to open a window.
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
             QStringLiteral("tavrin: ") + message + '\n');
    // Complaints belong on standard error alone, which keeps standard output empty for scripts
    // that read it.
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestCommandLine::unknownConnectionListsTheSavedOnes()
{
    // "web" is stored before "db", but the message below names "db" first: the list is expected in
    // sorted order, not in file order.
    writeSavedConnections(R"({"connections": {
        "web": {"hostname": "web.example", "port": 22, "username": "u", "keyfile": "", "useKeyfile": false},
        "db": {"hostname": "db.example", "port": 22, "username": "u", "keyfile": "", "useKeyfile": false}
    }})");
    QProcess program;
    run({ "--connect", "mail" }, &program);
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
             QStringLiteral("tavrin: There is no saved connection \"mail\"; the saved connections "
                            "are \"db\", \"web\".\n"));

    // Names are matched exactly.
    QProcess otherCase;
    run({ "--connect", "DB" }, &otherCase);
    QCOMPARE(otherCase.exitCode(), 2);
}

void TestCommandLine::help()
{
    // Both spellings must give the same result: status 0, text on standard output and nothing on
    // standard error.
    for (const char *option : { "--help", "-h" }) {
        QProcess program;
        run({ QString::fromLatin1(option) }, &program);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        const QString text = QString::fromLocal8Bit(program.readAllStandardOutput());
        QVERIFY2(text.startsWith("Usage: tavrin [options]\n"), qPrintable(text));
        for (const char *listed : { "--help", "--version", "--connect <NAME>", "--boot <N>",
                                    "--current", "--all", "--follow", "--priority <P>" })
            QVERIFY2(text.contains(QLatin1String(listed)), listed);
        // Qt's own options are accepted but are not Tavrin's to explain.
        QVERIFY(!text.contains("platform"));
    }
}

// Collects the long option names from the help text and from the manual page's source and compares
// them as sets, so order and descriptions may differ. An option added to one place but not the
// other fails here.
void TestCommandLine::helpAndManualPageAgree()
{
    QProcess program;
    run({ "--help" }, &program);
    const QString help = QString::fromLocal8Bit(program.readAllStandardOutput());
    // Matches lines indented by exactly two spaces, with an optional short form: "  -h, --help"
    // yields "help" and "  --boot <N>" yields "boot". Text indented further does not match. The
    // name is captured as lower-case letters, so a name with a hyphen or digit would be cut short.
    const QRegularExpression helpOption(QStringLiteral("^  (?:-\\w, )?--([a-z]+)"),
                                        QRegularExpression::MultilineOption);
    QSet<QString> inHelp;
    for (auto it = helpOption.globalMatch(help); it.hasNext();)
        inHelp << it.next().captured(1);

    QFile page(QStringLiteral(TAVRIN_SOURCE_DIR "/data/tavrin.1"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(page.readAll());
    const int start = source.indexOf(QLatin1String("\n.SH OPTIONS\n"));
    QVERIFY(start >= 0);
    // Searching from start + 1 skips the OPTIONS heading itself, which begins with the same
    // characters, and finds the heading after it.
    const int end = source.indexOf(QLatin1String("\n.SH "), start + 1);
    // Each option is a tagged paragraph: ".TP", then a line that starts
    // with the option in bold.
    const QRegularExpression pageOption(
        QStringLiteral("^\\.TP\\n\\.B[IR]? (?:\\\\-\\w \", \" )?\\\\-\\\\-([a-z]+)"),
        QRegularExpression::MultilineOption);
    QSet<QString> inPage;
    for (auto it = pageOption.globalMatch(source.mid(start, end - start)); it.hasNext();)
        inPage << it.next().captured(1);

    // Two empty sets would also be equal, so the count proves that the expression found something.
    // It has to be raised or lowered along with the options.
    QCOMPARE(inHelp.size(), 8);
    QCOMPARE(inPage, inHelp);
}

void TestCommandLine::version()
{
    for (const char *option : { "--version", "-v" }) {
        QProcess program;
        run({ QString::fromLatin1(option) }, &program);
        QCOMPARE(program.exitCode(), 0);
        // The expected text is built by the About dialog's own function, which ties the two places
        // where the version appears to the same wording.
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()),
                 QStringLiteral("tavrin ")
                     + AboutDialog::versionText(QStringLiteral(TAVRIN_VERSION),
                                                QStringLiteral(TAVRIN_COMMIT))
                     + '\n');
        QCOMPARE(program.readAllStandardError(), QByteArray());
    }
}

void TestCommandLine::connectionNamesMatchExactly()
{
    // A saved connection may have an empty name, and --connect "" names it.
    CommandLine empty;
    // The first list is the command line including the program name, the second the saved names.
    // The name found here is empty, so connects() is what tells a chosen empty name from no choice
    // at all.
    QCOMPARE(empty.parse({ "tavrin", "--connect", "" }, { "web", "" }), CommandLine::Outcome::Run);
    QVERIFY(empty.connects());
    QCOMPARE(empty.connectionName(), QString());

    CommandLine none;
    // The reverse case: an empty name is saved, but without --connect it must not count as chosen.
    QCOMPARE(none.parse({ "tavrin", "--all" }, { "" }), CommandLine::Outcome::Run);
    QVERIFY(!none.connects());

    CommandLine padded;
    // The blank is not trimmed away, so " web" is a different name from "web" and is refused.
    QCOMPARE(padded.parse({ "tavrin", "--connect", " web" }, { "web" }),
             CommandLine::Outcome::Error);
}

void TestCommandLine::priorityNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("priority");

    // The order matters, because the index is the expected priority: "emerg" is 0, "err" is 3 and
    // "debug" is 7. The loop makes two rows of each entry, so "err" and "3" must both give 3.
    const char *const names[]
        = { "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug" };
    for (int i = 0; i < 8; ++i) {
        QTest::addRow("%s", names[i]) << QString::fromLatin1(names[i]) << i;
        QTest::addRow("%d", i) << QString::number(i) << i;
    }
    // Rejected texts give -1, which no valid priority uses. "03" would pass as the number 3, and
    // "warn" is a mere beginning of "warning", so both show that the text is compared whole.
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("two digits") << "03" << -1;
    QTest::newRow("warn") << "warn" << -1;
}

void TestCommandLine::priorityNames()
{
    QFETCH(QString, text);
    QFETCH(int, priority);
    QCOMPARE(CommandLine::priorityFromText(text), priority);
}

// The expected command is the argument list of journalctl joined by single blanks. Rows without
// --priority expect -p 3, the default, and --current becomes boot 0 unless it is followed, when -f
// and a bare -b take its place.
void TestCommandLine::opensTheViewer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command");

    QTest::newRow("boot") << QStringList { "--boot", "-1" } << "-a -p 3 -b -1";
    QTest::newRow("positive boot") << QStringList { "--boot", "2" } << "-a -p 3 -b 2";
    QTest::newRow("current") << QStringList { "--current" } << "-a -p 3 -b 0";
    QTest::newRow("current, followed")
        << QStringList { "--current", "--follow" } << "-f --no-tail -p 3 -b";
    QTest::newRow("all") << QStringList { "--all" } << "-a -p 3";
    QTest::newRow("all, priority by number")
        << QStringList { "--all", "--priority", "7" } << "-a -p 7";
    QTest::newRow("boot, priority by name")
        << QStringList { "--priority", "warning", "--boot", "0" } << "-a -p 4 -b 0";
    QTest::newRow("value after an equals sign") << QStringList { "--boot=-2" } << "-a -p 3 -b -2";
    // Qt's options come before the program's own, and one of them takes its value as a separate
    // word. That word must not be reported as an unexpected argument.
    QTest::newRow("Qt's own options pass")
        << QStringList { "-platform", "offscreen", "-style=fusion", "-reverse", "--all" }
        << "-a -p 3";
}

void TestCommandLine::opensTheViewer()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);

    // A journalctl that notes its arguments and then waits like a
    // followed journal.
    const QString bin = home.path() + "/bin";
    const QString calls = home.path() + "/calls";
    QVERIFY(QDir().mkpath(bin));
    // Appending keeps the calls of several journalctl processes, one per line. With exec the sleep
    // takes over the shell's process, so ending that process leaves no sleeping child behind.
    QVERIFY(writeShellScript(bin + "/journalctl",
                             "echo \"$*\" >> '" + QFile::encodeName(calls) + "'\nexec sleep 60\n"));

    QProcessEnvironment environment = this->environment();
    // Replaces the missing display with one that needs no screen, as these rows do have to open a
    // window.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PATH"), bin + ':' + environment.value("PATH"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(programPath(), arguments);
    QVERIFY(program.waitForStarted());

    // Gives the latest query for journal entries, or an empty string while the file does not exist
    // or holds nothing but side requests. It reads the file afresh each time, since it is polled
    // below.
    const auto lastCall = [&calls] {
        QFile file(calls);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // The viewer lists the journal's units, and asks for its header
        // for the timeline, beside its query; of the complete journal it
        // asks for its boots and boot IDs too, after the query has started.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &line) {
                                       return line.contains(QLatin1String("-F _SYSTEMD_UNIT"))
                                           || line == QLatin1String("--header")
                                           || line.contains(QLatin1String("--list-boots"))
                                           || line.contains(QLatin1String("-F _BOOT_ID"));
                                   }),
                    lines.end());
        return lines.isEmpty() ? QString() : lines.last();
    };
    // A priority from the command line moves the slider once the viewer
    // stands, which replaces its first query.
    QTRY_COMPARE_WITH_TIMEOUT(lastCall(), command, 20000);
    // The viewer must still be open after its query; a program that had started journalctl and
    // then quit would fail here.
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    // Waiting after the kill makes sure the program is gone before init() clears the home
    // directory for the next row.
    QVERIFY(program.waitForFinished(10000));
}

// The test process itself creates no widgets, so it runs without a GUI application object; windows
// appear in the child process alone.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
