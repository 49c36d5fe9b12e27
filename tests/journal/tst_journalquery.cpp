/*
 * Checks the command lines a JournalQuery makes in two ways: as text against expected strings, and
 * by running them through a Connection, on this machine and over SSH, and comparing the arguments
 * a recording wrapper got in place of journalctl. The text rows name the command line they are
 * about, and lineOf() turns that name into the method to call, so one test body serves them all.
 * ofBoot() and everything() build queries for both ways. The fixture has to exist before the
 * server, which is given one of its directories, and without a server the rows over SSH are
 * skipped while the local ones still run.
 */
#include "connections/sshconnectionsettings.h"
#include "journal/journalquery.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "sshserver.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// QTest keeps the values of a data column by their meta type, so a JournalQuery can be a column
// only once it is declared here, ahead of the first addColumn() and outside the unnamed namespace.
Q_DECLARE_METATYPE(JournalQuery)

namespace {

// The bounds of one second, as the lookup of an entry asks for it.
const QString secondStart = QStringLiteral("2024-05-01 10:15:00");
// The journal counts in microseconds, so .999999 is the last moment of the second. With "10:15:00"
// as the end, an entry of 10:15:00.4 would be left out.
const QString secondEnd = QStringLiteral("2024-05-01 10:15:00.999999");

// The command lines a query makes, by name.
const QStringList lineNames
    = { QStringLiteral("query"),    QStringLiteral("units"),           QStringLiteral("machines"),
        QStringLiteral("boot IDs"), QStringLiteral("machine of boot"), QStringLiteral("header"),
        QStringLiteral("entries"),  QStringLiteral("problems of boot") };

// The cases are positions in lineNames, so the list and the switch have to change together: a name
// put in the middle of the list would shift those after it to the wrong command. A name that is
// not in the list gives -1, matches no case and ends the run in qFatal().
QString lineOf(const JournalQuery &query, const QString &name)
{
    switch (lineNames.indexOf(name)) {
    case 0:
        return query.command();
    case 1:
        return query.unitListCommand();
    case 2:
        return query.machineListCommand();
    case 3:
        return query.bootIdListCommand();
    case 4:
        return query.machineOfBootCommand();
    case 5:
        return query.headerCommand();
    case 6:
        return query.entriesCommand(secondStart, secondEnd);
    case 7:
        return query.problemPrioritiesCommand();
    }
    qFatal("no command line named %s", qPrintable(name));
    return QString();
}

// A time of May 2024 by the local clock, as QDateTime takes it when no zone is given. Command
// lines hold local time too, so at(1, 10, 15) is expected as "2024-05-01 10:15:00" in whatever
// zone the test runs.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, second));
}

// A new query is for the complete journal, and that choice outranks a boot that is set, so it has
// to be switched off for the boot to show in the command. An empty boot stands for the current one
// and gives -b without a value.
JournalQuery ofBoot(const QString &boot, const JournalSource &source = JournalSource())
{
    JournalQuery query(source);
    query.setCompleteJournal(false);
    query.setBoot(boot);
    return query;
}

// Every choice at once; `text` in each that takes text.
JournalQuery everything(const QString &text, const JournalSource &source = JournalSource())
{
    // Identifiers and machines get a second, fixed value beside the text, so the expected lines
    // also show that options repeat and keep their order. The order, the time bounds and the boot
    // are set too, which lets rows for the other commands show which of these choices they leave
    // out.
    JournalQuery query = ofBoot(QStringLiteral("-2"), source);
    query.setPriority(5);
    query.setSince(at(1, 10, 15));
    query.setUntil(at(2, 8, 30));
    query.setReversed(true);
    query.setIdentifiers({ text, QStringLiteral("cron") });
    query.setUnits({ text });
    query.setMessageFilter(text, false);
    query.setMachines({ text, QStringLiteral("alpha") });
    return query;
}

// Texts that a shell, journalctl's globbing or a careless split would take
// apart or act on; `marker` names the files they would create.
QList<QPair<QString, QString>> hostileTexts(const QString &marker)
{
    // The double and the trailing blank in the first text would be lost if the arguments were
    // split and joined again, and "--output=json" would act as an option if it came loose from the
    // one before it. Each text that could create a file has a suffix of its own after the marker.
    // The last loop of hostileTextsReachJournalctlWhole() looks for these suffixes, so a new one
    // has to be added there as well.
    return {
        { QStringLiteral("blanks"), QStringLiteral("two  words ") },
        { QStringLiteral("command substitution"),
          QStringLiteral("$(touch${IFS}%1-dollar)").arg(marker) },
        { QStringLiteral("backquotes"), QStringLiteral("`touch %1-backquote`").arg(marker) },
        { QStringLiteral("quotes"), QStringLiteral("'single'\"double\"\"\"") },
        { QStringLiteral("leading dash"), QStringLiteral("--output=json") },
        { QStringLiteral("variables and globs"), QStringLiteral("$HOME*?[a]{b,c}~") },
        { QStringLiteral("backslashes"), QStringLiteral("a\\b\\\\\"c\\") },
        { QStringLiteral("shell operators"),
          QStringLiteral("x;touch %1-semicolon|cat>%1-redirect&").arg(marker) },
        { QStringLiteral("non-ASCII"), QStringLiteral("d\u00e6mon \u65e5\u672c") },
    };
}

} // namespace

// The query as a value: the command lines it makes, to the byte, and the
// arguments journalctl gets from them, on this machine and over a real
// sshd, whatever the chosen texts hold.
class TestJournalQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commandLines_data();
    void commandLines();
    void environment();
    void messageFilterPattern_data();
    void messageFilterPattern();
    void hostileTextsReachJournalctlWhole_data();
    void hostileTextsReachJournalctlWhole();

private:
    std::unique_ptr<JournalFixture> fixture;
    // Null when there is no SSH test account, which is how the test of the hostile texts knows to
    // skip its rows over SSH.
    std::unique_ptr<SshServer> server;
    // Set only together with the server, whose port and key it holds. A Connection is given the
    // bare pointer, so this has to outlive it.
    std::unique_ptr<SSHConnectionSettings> settings;
    // Holds the marker files that a shell would create if it acted on one of the hostile texts.
    QTemporaryDir work;
};

void TestJournalQuery::initTestCase()
{
    QVERIFY(work.isValid());
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    // Every command names its own journal, or the system one: the plain
    // wrapper records what journalctl gets and adds nothing.
    fixture->installPlainOnPath();
    // Returning here rather than skipping leaves server and settings null and lets the tests that
    // need no account go on.
    if (!SshTestAccount::isActive()) {
        qWarning("No SSH test account (%s): local runs only",
                 qPrintable(SshTestAccount::unavailableReason()));
        return;
    }
    // The server gets the directory of the same plain wrapper that local runs find, so calls over
    // SSH can be read back from the one fixture as well.
    server = std::make_unique<SshServer>(fixture->plainBinDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    // The test over SSH fails if a dialog comes up while connecting, so the server's host key has
    // to be known before that.
    QVERIFY(server->makeOnlyKnownHost());
    settings = std::make_unique<SSHConnectionSettings>(QStringLiteral("test"), SshServer::host(),
                                                       server->port(), SshTestAccount::userName(),
                                                       server->plainKey(), true);
}

// In the reverse order of creation: the server was given a directory of the fixture, so it goes
// while that still exists.
void TestJournalQuery::cleanupTestCase()
{
    server.reset();
    fixture.reset();
}

// Each row holds a query, a name from lineNames and the exact text that command must have. Blanks
// count as well: a bare -b in the viewer's query is followed by one.
void TestJournalQuery::commandLines_data()
{
    QTest::addColumn<JournalQuery>("query");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("command");

    // The folder shows the quoting: an argument stands in double quotes, and a quote within it is
    // written three times, so "b" becomes """b""" while $(c) stays as it is. The files show the
    // escaping of globs, as journalctl takes --file as a pattern: /x/[1].journal becomes
    // /x/\[1].journal, with only the opening bracket escaped.
    const JournalSource folder = JournalSource::folder(QStringLiteral("/mnt/a \"b\" $(c)"));
    const JournalSource files
        = JournalSource::files({ QStringLiteral("/x/[1].journal"), QStringLiteral("/y.journal~") });

    // The viewer's query.
    QTest::newRow("complete journal") << JournalQuery() << "query"
                                      << "journalctl -a -p 3";
    JournalQuery followedAll;
    followedAll.setFollow(true);
    QTest::newRow("the complete journal is never followed") << followedAll << "query"
                                                            << "journalctl -a -p 3";
    // Following puts -f --no-tail in the place of -a. --no-tail makes journalctl print all the
    // earlier entries too, where -f alone would start with the last few.
    JournalQuery current = ofBoot(QString());
    current.setFollow(true);
    QTest::newRow("current boot followed: -b alone") << current << "query"
                                                     << "journalctl -f --no-tail -p 3 -b ";
    JournalQuery urgent = ofBoot(QStringLiteral("-1"));
    urgent.setPriority(0);
    QTest::newRow("priority 0") << urgent << "query"
                                << "journalctl -a -p 0 -b -1";
    // Without a precision a bound is cut to its minute: 10:01:59 is sent as 10:01:00.
    JournalQuery since = ofBoot(QStringLiteral("-2"));
    since.setPriority(7);
    since.setSince(at(1, 10, 1, 59));
    QTest::newRow("since: the seconds read 00")
        << since << "query"
        << "journalctl -a -p 7 -b -2 --since \"2024-05-01 10:01:00\"";
    // The expected 08:30:00 holds only where the local zone is UTC. In a zone two hours ahead the
    // same moment would read 10:30:00.
    JournalQuery utcUntil;
    utcUntil.setUntil(QDateTime(QDate(2024, 5, 2), QTime(8, 30), Qt::UTC));
    QTest::newRow("until given in UTC: local time (UTC here)")
        << utcUntil << "query"
        << "journalctl -a -p 3 --until \"2024-05-02 08:30:00\"";
    // With the precision of a second both bounds keep their seconds, and the end is stretched to
    // the last microsecond: 10:06:42 becomes 10:06:42.999999. Otherwise a boot's last entry,
    // logged somewhere within that second, would fall outside.
    JournalQuery bootTimes = ofBoot(QStringLiteral("-2"));
    bootTimes.setSince(at(1, 10, 0, 7), JournalQuery::Precision::Second);
    bootTimes.setUntil(at(1, 10, 6, 42), JournalQuery::Precision::Second);
    QTest::newRow("a boot's first and last entry: to the second, until through it")
        << bootTimes << "query"
        << "journalctl -a -p 3 -b -2 --since \"2024-05-01 10:00:07\" --until \"2024-05-01 "
           "10:06:42.999999\"";
    const QList<QPair<JournalQuery::Recent, QString>> recents
        = { { JournalQuery::Recent::Last15Minutes, QStringLiteral("-15min") },
            { JournalQuery::Recent::LastHour, QStringLiteral("-1h") },
            { JournalQuery::Recent::Last24Hours, QStringLiteral("-24h") },
            { JournalQuery::Recent::Today, QStringLiteral("today") } };
    for (const auto &recent : recents) {
        // The chosen bounds stay in the value for when the choice goes back.
        JournalQuery back = bootTimes;
        // The recent choice outranks both bounds, not just the start: for Last15Minutes the
        // command has --since "-15min" and no --until at all, although the copied query still
        // holds 10:06:42.
        back.setRecent(recent.first);
        QTest::addRow("recent %s: journalctl's own time instead of the bounds",
                      qPrintable(recent.second))
            << back << "query"
            << QStringLiteral("journalctl -a -p 3 -b -2 --since \"%1\"").arg(recent.second);
    }
    // The expected text has two blanks before --since: one belongs to the bare -b, the other
    // separates the options.
    JournalQuery followedHour = ofBoot(QString());
    followedHour.setFollow(true);
    followedHour.setRecent(JournalQuery::Recent::LastHour);
    QTest::newRow("the last hour, followed") << followedHour << "query"
                                             << "journalctl -f --no-tail -p 3 -b  --since \"-1h\"";
    QTest::newRow("everything, in order")
        << everything(QStringLiteral("sshd")) << "query"
        << "journalctl -a -p 5 -b -2 --since \"2024-05-01 10:15:00\" --until \"2024-05-02 "
           "08:30:00\" -r -t \"sshd\" -t \"cron\" -u \"sshd\" -g \"sshd\" \"_HOSTNAME=sshd\" "
           "\"_HOSTNAME=alpha\"";
    JournalQuery coloured = ofBoot(QStringLiteral("0"));
    coloured.setColoured(true);
    QTest::newRow("colours go in the environment") << coloured << "query"
                                                   << "journalctl -a -p 3 -b 0";
    // journalctl's -g can only pick the messages that match, so hiding is done by a pattern that
    // matches where the given one is found nowhere in the message.
    JournalQuery hidden;
    hidden.setMessageFilter(QStringLiteral("time(out)?"), true);
    QTest::newRow("hidden messages") << hidden << "query"
                                     << "journalctl -a -p 3 -g \"^(?!(?s:.*?)(?:time(out)?))\"";
    JournalQuery glob;
    glob.setUnits({ QStringLiteral("ssh*"), QStringLiteral("cron.service") });
    QTest::newRow("units in order, a glob as it is")
        << glob << "query"
        << "journalctl -a -p 3 -u \"ssh*\" -u \"cron.service\"";
    // The text ends in a quote, so its three quotes run into the one that closes the argument: the
    // four in a row after the last backslash are meant. The backslash itself is not doubled.
    QTest::newRow("hostile texts quoted as data")
        << everything(QStringLiteral("a\"b $(id) `id` -r \\\"")) << "query"
        << "journalctl -a -p 5 -b -2 --since \"2024-05-01 10:15:00\" --until \"2024-05-02 "
           "08:30:00\" -r -t \"a\"\"\"b $(id) `id` -r \\\"\"\"\" -t \"cron\" -u \"a\"\"\"b $(id) "
           "`id` -r \\\"\"\"\" -g \"a\"\"\"b $(id) `id` -r \\\"\"\"\" \"_HOSTNAME=a\"\"\"b $(id) "
           "`id` -r \\\"\"\"\" \"_HOSTNAME=alpha\"";
    QTest::newRow("journal folder first")
        << ofBoot(QStringLiteral("0"), folder) << "query"
        << "journalctl -D \"/mnt/a \"\"\"b\"\"\" $(c)\" -a -p 3 -b 0";
    // Also used below for the header, where following must leave no trace.
    JournalQuery followedFiles = ofBoot(QString(), files);
    followedFiles.setFollow(true);
    QTest::newRow("journal files, globs escaped")
        << followedFiles << "query"
        << "journalctl --file \"/x/\\[1].journal\" --file \"/y.journal~\" -f --no-tail -p 3 -b ";

    // With -o cat and the single output field, journalctl prints just the priority of each entry,
    // and -p 4 limits them to warnings and worse. The boot stands in quotes here, while the
    // viewer's query writes it bare.
    QTest::newRow("errors and warnings of a boot")
        << ofBoot(QStringLiteral("0123abcd"), folder) << "problems of boot"
        << "journalctl -D \"/mnt/a \"\"\"b\"\"\" $(c)\" -q -b \"0123abcd\" -p 4 -o cat "
           "--output-fields=PRIORITY";

    // The unit list, of the query's boot.
    JournalQuery complete = everything(QStringLiteral("x"));
    // everything() has chosen boot -2. Going back to the complete journal has to drop the -b
    // although the boot is still set.
    complete.setCompleteJournal(true);
    QTest::newRow("units of the complete journal") << complete << "units"
                                                   << "journalctl -F _SYSTEMD_UNIT";
    QTest::newRow("units of a boot, whatever else is chosen")
        << everything(QStringLiteral("x")) << "units"
        << "journalctl -F _SYSTEMD_UNIT -b \"-2\"";
    // No blank follows the bare -b here, unlike in the viewer's query for the same boot.
    QTest::newRow("units of the current boot") << current << "units"
                                               << "journalctl -F _SYSTEMD_UNIT -b";
    QTest::newRow("units of a folder's boot")
        << ofBoot(QStringLiteral("0"), folder) << "units"
        << "journalctl -D \"/mnt/a \"\"\"b\"\"\" $(c)\" -F _SYSTEMD_UNIT -b \"0\"";

    // The machines and boots of the journal, whatever the query chooses.
    QTest::newRow("machines") << everything(QStringLiteral("x")) << "machines"
                              << "journalctl -F _HOSTNAME";
    QTest::newRow("machines of journal files")
        << JournalQuery(files) << "machines"
        << "journalctl --file \"/x/\\[1].journal\" --file \"/y.journal~\" -F _HOSTNAME";
    QTest::newRow("boot IDs of a folder")
        << JournalQuery(folder) << "boot IDs"
        << "journalctl -D \"/mnt/a \"\"\"b\"\"\" $(c)\" -F _BOOT_ID";
    // One entry is enough to tell the machine of a boot, hence -n 1, and -q keeps journalctl's own
    // notices out of the output that is read as the name.
    QTest::newRow("machine of a boot")
        << ofBoot(QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9"), folder) << "machine of boot"
        << "journalctl -D \"/mnt/a \"\"\"b\"\"\" $(c)\" -q -b "
           "\"0a1b2c3d4e5f60718293a4b5c6d7e8f9\" -n 1 -o cat --output-fields=_HOSTNAME";

    // What the lookup of an entry asks: the journal's time range, then the
    // entries of one second through the query's filters, each one argument,
    // without its order, following and bounds.
    QTest::newRow("header of the system journal") << everything(QStringLiteral("sshd")) << "header"
                                                  << "journalctl --header";
    // --header comes before the journal's source, while the viewer's query and the lists start
    // with the source.
    QTest::newRow("header of a folder") << everything(QStringLiteral("sshd"), folder) << "header"
                                        << "journalctl --header -D \"/mnt/a \"\"\"b\"\"\" $(c)\"";
    QTest::newRow("header of journal files")
        << followedFiles << "header"
        << "journalctl --header --file \"/x/\\[1].journal\" --file \"/y.journal~\"";
    // The fixed options and the time range come first and are written bare. What the query adds
    // follows with every argument in quotes, option names included, so the priority reads "-p" "3"
    // here and -p 3 in the viewer's query.
    QTest::newRow("entries of the complete journal")
        << JournalQuery() << "entries"
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until \"2024-05-01 "
           "10:15:00.999999\" \"-p\" \"3\"";
    QTest::newRow("entries of the followed current boot")
        << current << "entries"
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until \"2024-05-01 "
           "10:15:00.999999\" \"-p\" \"3\" \"-b\"";
    QTest::newRow("entries through every filter")
        << everything(QStringLiteral("a \"b\""), files) << "entries"
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until \"2024-05-01 "
           "10:15:00.999999\" \"--file\" \"/x/\\[1].journal\" \"--file\" \"/y.journal~\" \"-p\" "
           "\"5\" \"-b\" \"-2\" \"-t\" \"a \"\"\"b\"\"\"\" \"-t\" \"cron\" \"-u\" \"a "
           "\"\"\"b\"\"\"\" "
           "\"-g\" \"a \"\"\"b\"\"\"\" \"_HOSTNAME=a \"\"\"b\"\"\"\" \"_HOSTNAME=alpha\"";
}

void TestJournalQuery::commandLines()
{
    QFETCH(JournalQuery, query);
    QFETCH(QString, line);
    QFETCH(QString, command);
    QCOMPARE(lineOf(query, line), command);
}

void TestJournalQuery::environment()
{
    JournalQuery query;
    QCOMPARE(query.environment(), QStringList());
    // Colours show in the environment alone. SYSTEMD_URLIFY=0 goes with them because journalctl
    // could otherwise add terminal links to its output, which are escape sequences but no colours.
    query.setColoured(true);
    QCOMPARE(
        query.environment(),
        (QStringList { QStringLiteral("SYSTEMD_COLORS=16"), QStringLiteral("SYSTEMD_URLIFY=0") }));
}

void TestJournalQuery::messageFilterPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QString>("sent");

    QTest::newRow("matched: as it is") << "Time(out)?" << false << "Time(out)?";
    // The look-ahead stands at the start of the message, and (?s:.*?) lets it search past line
    // feeds. A message whose second line holds "timeout" is thus hidden as well, which a plain .*?
    // would miss.
    QTest::newRow("hidden: a look-ahead over the whole message")
        << "time(out)?" << true << "^(?!(?s:.*?)(?:time(out)?))";
    // The added groups are non-capturing, so (a) is still group 1 and \1 still means it. One
    // capturing group before it would turn \1 into a reference to the wrapper.
    QTest::newRow("hidden, back reference keeps its number")
        << "(a)\\1" << true << "^(?!(?s:.*?)(?:(a)\\1))";
    // Wrapped, the parentheses would pair with the added ones.
    QTest::newRow("hidden, invalid: as it is, for journalctl to reject")
        << "a)(b" << true << "a)(b";
}

void TestJournalQuery::messageFilterPattern()
{
    QFETCH(QString, pattern);
    QFETCH(bool, hide);
    QFETCH(QString, sent);
    QCOMPARE(JournalQuery::messageFilterPattern(pattern, hide), sent);
}

// Nine texts, each run locally and over SSH, make 18 rows. The marker is a full path in the work
// directory, so a file created by mistake would turn up there whatever directory the shell runs
// in.
void TestJournalQuery::hostileTextsReachJournalctlWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("overSsh");
    const QString marker = work.filePath(QStringLiteral("marker"));
    for (const bool overSsh : { false, true }) {
        for (const auto &text : hostileTexts(marker))
            QTest::addRow("%s, %s", qPrintable(text.first), overSsh ? "over ssh" : "local")
                << text.second << overSsh;
    }
}

// Runs every command of a query that holds the text and compares what the wrapper recorded,
// argument by argument. The quoting has to be undone exactly once on the way: locally as the
// command is split, and over SSH with a remote shell in between.
void TestJournalQuery::hostileTextsReachJournalctlWhole()
{
    QFETCH(QString, text);
    QFETCH(bool, overSsh);
    if (overSsh && !server)
        QSKIP("no SSH test account");

    // The text is also part of the folder's path, so the source option is tested with it too. The
    // leading "/srv/" keeps it a full path: "--output=json" becomes /srv/--output=json.
    const QString folder = QStringLiteral("/srv/") + text;
    const JournalQuery query = everything(text, JournalSource::folder(folder));
    // Only the two commands that ask about a single boot take the text as their boot. The others
    // are made from the query that keeps -2.
    JournalQuery boot = query;
    boot.setBoot(text);
    const QStringList source = { QStringLiteral("-D"), folder };
    // The filters in the order the commands write them: identifiers, units, message pattern,
    // machines. The viewer's query and the entries of one second both end in this list.
    const QStringList matches = { QStringLiteral("-t"),
                                  text,
                                  QStringLiteral("-t"),
                                  QStringLiteral("cron"),
                                  QStringLiteral("-u"),
                                  text,
                                  QStringLiteral("-g"),
                                  text,
                                  QStringLiteral("_HOSTNAME=") + text,
                                  QStringLiteral("_HOSTNAME=alpha") };
    // Each command with the arguments expected from it, the program's name left out. The quotes
    // are gone here: "-g" and the text are two items, whatever blanks or quotes the text holds.
    const QList<QPair<QString, QStringList>> lines = {
        { query.command(),
          source
              + QStringList { "-a", "-p", "5", "-b", "-2", "--since", "2024-05-01 10:15:00",
                              "--until", "2024-05-02 08:30:00", "-r" }
              + matches },
        { query.unitListCommand(), source + QStringList { "-F", "_SYSTEMD_UNIT", "-b", "-2" } },
        { query.machineListCommand(), source + QStringList { "-F", "_HOSTNAME" } },
        { query.bootIdListCommand(), source + QStringList { "-F", "_BOOT_ID" } },
        { boot.machineOfBootCommand(),
          source
              + QStringList { "-q", "-b", text, "-n", "1", "-o", "cat",
                              "--output-fields=_HOSTNAME" } },
        { boot.problemPrioritiesCommand(),
          source
              + QStringList { "-q", "-b", text, "-p", "4", "-o", "cat",
                              "--output-fields=PRIORITY" } },
        { query.headerCommand(), QStringList { "--header" } + source },
        { query.entriesCommand(secondStart, secondEnd),
          QStringList { "-a", "-o", "json", "--since", secondStart, "--until", secondEnd } + source
              + QStringList { "-p", "5", "-b", "-2" } + matches },
    };

    std::unique_ptr<Connection> connection;
    if (overSsh) {
        // Has to stand before the Connection is made, as a dialog can come up while connecting and
        // would wait for an answer that nobody gives. It is rejected, and the check afterwards
        // fails the test with its text.
        ModalAnswer unexpected(ModalAnswer::reject());
        try {
            connection = std::make_unique<Connection>(nullptr, settings.get());
        } catch (Error *error) {
            // Errors are thrown as pointers, so whoever catches one deletes it. The message is
            // copied first, and the delete comes before QFAIL because that returns from the
            // function.
            const QString message = error->text() + QLatin1Char(' ') + error->reason();
            delete error;
            QFAIL(qPrintable(message));
        }
        QVERIFY2(!unexpected.fired(), qPrintable(unexpected.text()));
    } else {
        // Without settings the connection runs its commands on this machine.
        connection = std::make_unique<Connection>(nullptr);
    }
    for (const auto &line : lines) {
        // The record grows with each call, so it is emptied before every command for the count
        // below to be about this one alone.
        fixture->clearInvocations();
        // journalctl finds no such folder; what it was given is the point.
        connection->runAndWait(line.first);
        // Exactly one call: none would mean that the command never got as far as journalctl, two
        // that it ran more than once. The count is checked first, as first() needs an entry to be
        // there.
        const QList<QStringList> calls = fixture->allInvocations();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), line.second);
    }
    // The arguments alone would not show everything: a shell that acted on part of a text might
    // run a command beside journalctl. The files such a command would leave are therefore looked
    // for once all the commands have run.
    for (const char *suffix : { "-dollar", "-backquote", "-semicolon", "-redirect" })
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("marker") + QLatin1String(suffix))));
}

TAVRIN_SSH_TEST_MAIN(TestJournalQuery)
#include "tst_journalquery.moc"
