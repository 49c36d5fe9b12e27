/*
 * Checks the machine filter at two levels: a whole ShowBootLog reading a folder of generated
 * journals, locally or over SSH, and a MachineFilter on bare widgets whose machines go into a
 * JournalQuery. The journals and the optional SSH server are made once, while init() puts the
 * journalctl wrapper back on PATH and clears its recorded calls before each test. What the view
 * should show comes from running the real journalctl on the same folder, and the recorded calls
 * tell which arguments the viewer passed.
 */
#include "connections/sshconnectionsettings.h"
#include "journal/journalquery.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "sshserver.h"
#include "viewer/machinefilter.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// A host name that a shell would act on; one word, so it can be typed.
const QString oddMachine = QStringLiteral("db;$(touch${IFS}pwned)|`id`");

// The host name is put both into the entry's field and at the end of its message, so that the text
// in the view alone tells whose entry it is. Priority 3 keeps the entries inside the viewer's
// default range.
JournalEntry machineEntry(const QString &host, int second, const QByteArray &message)
{
    JournalEntry entry = JournalFixture::entry(1, second, QStringLiteral("app"), 7,
                                               message + ' ' + host.toUtf8(), 3);
    // Replaces the host name that entry() filled in.
    entry.hostname = host.toUtf8();
    return entry;
}

// Reads the completer's source model, not its current matches, so the result does not depend on
// what is typed in the box.
QStringList listed(const QCompleter *completer)
{
    QStringList names;
    for (int row = 0; row < completer->model()->rowCount(); ++row)
        names << completer->model()->index(row, 0).data().toString();
    return names;
}

} // namespace

// The viewer's filter by machine on a collector's folder, locally and over
// a real sshd: the machines offered from the journal's own host names, each
// accepted one a match of its own, several as alternatives, kept through
// other filter changes, and a list that cannot be had told in the notice.
class TestMachineFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void offersAndFilters_data();
    void offersAndFilters();
    void escapeClosesOnlyTheList();
    void systemJournalAsksWhenTheBoxIsUsed();
    void unlistableMachinesTold();
    void matchIsOneArgument_data();
    void matchIsOneArgument();

private:
    // Gives null when the remote connection fails. Inside this class the name hides
    // QObject::connect.
    std::unique_ptr<Connection> connect(bool remote);
    bool waitForQuery(ShowBootLog *viewer, Connection *connection, const QStringList &arguments);

    // Held by pointer so that it can be built in initTestCase() and dropped in cleanupTestCase().
    std::unique_ptr<JournalFixture> fixture;
    // Stays null without an SSH test account, and the remote row is skipped then.
    std::unique_ptr<SshServer> server;
    QTemporaryDir work;
    // The path holds a blank and shell syntax, so it reaches journalctl whole only as one quoted
    // argument.
    QString collector;
};

void TestMachineFilter::initTestCase()
{
    // Qt needs the type registered to carry it in queued signals.
    qRegisterMetaType<CommandStatus>();
    QVERIFY(work.isValid());
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    // This entry lies outside the collector folder, so its host name must not turn up among the
    // folder's machines.
    QVERIFY(fixture->append({ JournalFixture::entry(1, 0, QStringLiteral("app"), 7, "own") }));
    collector = work.filePath(QStringLiteral("remote $(journals)"));
    QVERIFY(QDir().mkpath(collector));
    // Each host gets a journal file of its own. The hash keeps shell characters out of the file
    // name and only has to differ between the three hosts within one run.
    for (const QString &host : { QStringLiteral("alpha"), QStringLiteral("beta"), oddMachine }) {
        // Seconds derived from the name's length give a definite order across the files: beta at 4
        // and 104, alpha at 5 and 105, the odd one at 27 and 127, so the greetings come before the
        // farewells.
        QVERIFY2(fixture->appendTo(collector + QStringLiteral("/remote-")
                                       + QString::number(qHash(host)) + QStringLiteral(".journal"),
                                   { machineEntry(host, host.size(), "hello from"),
                                     machineEntry(host, 100 + host.size(), "bye from") }),
                 qPrintable(fixture->errorString()));
    }
    fixture->installPlainOnPath();
    // Leaving early is no failure: the local tests run without the server.
    if (!SshTestAccount::isActive())
        return;
    server = std::make_unique<SshServer>(fixture->plainBinDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
}

void TestMachineFilter::init()
{
    // One test puts the fixture's other wrapper on PATH, so the plain one is installed anew each
    // time.
    fixture->installPlainOnPath();
    fixture->clearInvocations();
    if (server)
        QVERIFY(server->makeOnlyKnownHost());
}

void TestMachineFilter::cleanup()
{
    // A window still visible here was left open by the test that just ended and could disturb the
    // next one.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
    // The file would appear in the working directory if a shell had run the command inside the odd
    // machine name.
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

void TestMachineFilter::cleanupTestCase()
{
    // The server was given a directory of the fixture, so it goes first.
    server.reset();
    fixture.reset();
}

std::unique_ptr<Connection> TestMachineFilter::connect(bool remote)
{
    if (!remote)
        return std::make_unique<Connection>(nullptr);
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->plainKey(), true);
    // Stands by while the connection is made, so that a dialog nobody expects is rejected instead
    // of blocking the run.
    ModalAnswer unexpected(ModalAnswer::reject());
    try {
        return std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        // The error is thrown as a pointer and belongs to whoever catches it. The null returned
        // then fails the caller's check.
        delete error;
        return nullptr;
    }
}

// Waits until the viewer shows what journalctl prints on the collector for
// `arguments`.
bool TestMachineFilter::waitForQuery(ShowBootLog *viewer, Connection *connection,
                                     const QStringList &arguments)
{
    QProcess real;
    // Program and arguments are passed separately, with no shell between, so the folder's blank
    // and the odd host name need no quoting here.
    real.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
               QStringList { QStringLiteral("-D"), collector } + arguments);
    if (!real.waitForFinished(30000))
        return false;
    const QString expected = shownAs(QString::fromUtf8(real.readAllStandardOutput()));
    Q_UNUSED(connection);
    // The viewer's query runs on its own and may be replaced by a later one, so the view is polled
    // until it equals the expected text.
    return QTest::qWaitFor([&] { return viewText(viewer) == expected; }, 20000);
}

void TestMachineFilter::offersAndFilters_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("local") << false;
    QTest::newRow("over SSH") << true;
}

// The steps build on each other: alpha is accepted, beta joins it, the priority changes,
// everything is cleared, and the odd machine is picked. Each step compares the view with real
// output for the arguments it should lead to.
void TestMachineFilter::offersAndFilters()
{
    QFETCH(bool, remote);
    if (remote && !server)
        QSKIP(qPrintable("SSH tests need a test account: " + SshTestAccount::unavailableReason()));
    const std::unique_ptr<Connection> connection = this->connect(remote);
    QVERIFY(connection);
    // The source has to be set before the viewer is built, as the viewer starts its first query on
    // construction.
    connection->setJournalSource(JournalSource::folder(collector));
    ShowBootLog viewer(nullptr, true, false, false, QString(), connection.get());
    viewer.show();
    auto *box = child<QLineEdit>(&viewer, "machinesLineEdit");
    auto *accepted = child<QLabel>(&viewer, "acceptedMachineLabel");
    QCOMPARE(child<QLabel>(&viewer, "machineLabel")->text(), QStringLiteral("Filter by machine"));
    // With plain text a machine name that looks like markup is shown character by character.
    QCOMPARE(accepted->textFormat(), Qt::PlainText);

    // Offered at once for a folder, from the folder's own host names.
    QStringList machines { QStringLiteral("alpha"), QStringLiteral("beta"), oddMachine };
    machines.sort();
    QTRY_COMPARE_WITH_TIMEOUT(listed(box->completer()), machines, 10000);
    // The -F option lists the distinct values of a field, so the offer comes from the entries and
    // not from file names.
    QVERIFY(fixture->machineListings().contains(
        { QStringLiteral("-D"), collector, QStringLiteral("-F"), QStringLiteral("_HOSTNAME") }));
    const QStringList all { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3") };
    QVERIFY(waitForQuery(&viewer, connection.get(), all));

    // One machine typed and accepted with Return.
    fixture->clearInvocations();
    // Setting the text, unlike typing it, does not open the completer's list, so Return goes to
    // the box itself.
    box->setText(QStringLiteral("alpha"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(accepted->text(), QStringLiteral("alpha  "));
    QVERIFY(box->text().isEmpty());
    QVERIFY(waitForQuery(&viewer, connection.get(), all + QStringList { "_HOSTNAME=alpha" }));
    QVERIFY(viewText(&viewer).contains(QStringLiteral("hello from alpha")));
    QVERIFY(!viewText(&viewer).contains(QStringLiteral("beta")));
    QTRY_VERIFY(!fixture->invocations().isEmpty());
    // The whole argument list is compared, which also fixes the order: folder, options, then the
    // match.
    QCOMPARE(fixture->invocations().last(),
             QStringList({ QStringLiteral("-D"), collector }) + all
                 + QStringList { QStringLiteral("_HOSTNAME=alpha") });

    // A second one with Filter: either machine's entries.
    box->setText(QStringLiteral("beta alpha"));
    child<QPushButton>(&viewer, "machineFilterButton")->click();
    QCOMPARE(accepted->text(), QStringLiteral("alpha  beta  "));
    // journalctl takes several matches on one field as alternatives.
    const QStringList both = all + QStringList { "_HOSTNAME=alpha", "_HOSTNAME=beta" };
    QVERIFY(waitForQuery(&viewer, connection.get(), both));
    QVERIFY(viewText(&viewer).contains(QStringLiteral("bye from beta")));

    // Kept when the priority changes.
    child<QSlider>(&viewer, "horizontalSlider")->setValue(7);
    QVERIFY(waitForQuery(&viewer, connection.get(),
                         QStringList { "-a", "-p", "7", "_HOSTNAME=alpha", "_HOSTNAME=beta" }));

    // Cleared: every machine again; then the odd one, picked from the list.
    child<QPushButton>(&viewer, "machineClearButton")->click();
    QVERIFY(accepted->text().isEmpty());
    QVERIFY(waitForQuery(&viewer, connection.get(), QStringList { "-a", "-p", "7" }));
    box->setFocus();
    // Typed key by key, since only typing makes the completer open its list.
    QTest::keyClicks(box, QStringLiteral("db"));
    QAbstractItemView *popup = box->completer()->popup();
    QTRY_VERIFY(popup->isVisible());
    popup->setCurrentIndex(box->completer()->completionModel()->index(0, 0));
    QTest::keyClick(popup, Qt::Key_Return);
    QCOMPARE(accepted->text(), oddMachine + QStringLiteral("  "));
    QVERIFY(
        waitForQuery(&viewer, connection.get(),
                     QStringList { "-a", "-p", "7", QStringLiteral("_HOSTNAME=") + oddMachine }));
    QVERIFY(viewText(&viewer).contains(QStringLiteral("hello from ") + oddMachine));
    QVERIFY(!viewText(&viewer).contains(QStringLiteral("alpha")));
    // Leaves pending events time to run before the label is read again.
    QTest::qWait(100);
    // Taken once, not once more by the completer.
    QCOMPARE(accepted->text(), oddMachine + QStringLiteral("  "));
    viewer.close();
    // Over SSH a shell on the host would have put the file into the account's home directory.
    QVERIFY(!QFile::exists(SshTestAccount::homeDirectory() + QStringLiteral("/pwned")));
}

void TestMachineFilter::escapeClosesOnlyTheList()
{
    Connection connection(nullptr);
    connection.setJournalSource(JournalSource::folder(collector));
    ShowBootLog viewer(nullptr, true, false, false, QString(), &connection);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    auto *box = child<QLineEdit>(&viewer, "machinesLineEdit");
    // Typing offers something only once the machines have been listed.
    QTRY_COMPARE(box->completer()->model()->rowCount(), 3);
    box->setText(QStringLiteral("beta"));
    QTest::keyClick(box, Qt::Key_Return);
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("a"));
    QAbstractItemView *popup = box->completer()->popup();
    QTRY_VERIFY(popup->isVisible());
    // The key goes to the list, which closes alone: the accepted beta and the viewer stay. The
    // same key sent to the box afterwards clears beta.
    QTest::keyClick(popup, Qt::Key_Escape);
    QVERIFY(!popup->isVisible());
    QVERIFY(viewer.isVisible());
    QCOMPARE(child<QLabel>(&viewer, "acceptedMachineLabel")->text(), QStringLiteral("beta  "));
    // Escape in the box itself forgets the machines, as for the other rows.
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(child<QLabel>(&viewer, "acceptedMachineLabel")->text().isEmpty());
    QVERIFY(viewer.isVisible());
    viewer.close();
}

void TestMachineFilter::systemJournalAsksWhenTheBoxIsUsed()
{
    // Without a folder set as source, the viewer reads through this wrapper, whose journal holds
    // only the fixture's own host.
    fixture->installOnPath();
    Connection connection(nullptr);
    ShowBootLog viewer(nullptr, true, false, false, QString(), &connection);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    QTRY_VERIFY(!fixture->invocations().isEmpty());
    // A listing made too early would need a moment to be recorded, so the zero below means
    // something only after a pause.
    QTest::qWait(200);
    // Counts only listings of the host name field, as the viewer may list other fields too.
    const auto hostListings = [this] {
        int count = 0;
        for (const QStringList &call : fixture->machineListings())
            count += call.contains(QStringLiteral("_HOSTNAME")) ? 1 : 0;
        return count;
    };
    QCOMPARE(hostListings(), 0);
    child<QLineEdit>(&viewer, "machinesLineEdit")->setFocus();
    QTRY_COMPARE(listed(child<QLineEdit>(&viewer, "machinesLineEdit")->completer()),
                 QStringList { QStringLiteral("testhost") });
    QCOMPARE(hostListings(), 1);
    viewer.close();
}

void TestMachineFilter::unlistableMachinesTold()
{
    // The folder is not created, so the query and the listing both fail on it.
    const QString missing = work.filePath(QStringLiteral("gone"));
    Connection connection(nullptr);
    connection.setJournalSource(JournalSource::folder(missing));
    ShowBootLog viewer(nullptr, true, false, false, QString(), &connection);
    viewer.show();
    auto *notice = child<QLabel>(&viewer, "noticeLabel");
    QTRY_VERIFY(notice->text().contains(QStringLiteral(
        "The machines of this journal could not be listed for the machine filter.")));
    const QString reason = QStringLiteral("Failed to open ") + missing
        + QStringLiteral(": No such file or directory");
    QVERIFY2(notice->text().contains(reason), qPrintable(notice->text()));
    // Said once, though the query and the lists fail for the same reason.
    QCOMPARE(notice->text().count(reason), 1);
    viewer.close();
}

void TestMachineFilter::matchIsOneArgument_data()
{
    QTest::addColumn<QString>("machine");
    QTest::newRow("plain") << QStringLiteral("alpha");
    QTest::newRow("shell") << oddMachine;
    // A run of double quotes is the hard case, because QProcess::splitCommand reads three in a row
    // as one literal quote.
    QTest::newRow("quotes") << QStringLiteral("a\"b'c\"\"\"");
    // On its own this would be an option; behind "_HOSTNAME=" it is part of a value.
    QTest::newRow("leading dash") << QStringLiteral("-b");
}

void TestMachineFilter::matchIsOneArgument()
{
    QFETCH(QString, machine);
    QLabel label;
    QLineEdit box;
    QPushButton filter;
    QPushButton clear;
    MachineFilter machines(&label, &box, &filter, &clear, nullptr);
    QSignalSpy changed(&machines, &MachineFilter::changed);
    // One text with a repeated word. In the row "plain" the three words are the same, so a single
    // machine remains; otherwise there are two.
    machines.accept(machine + QStringLiteral(" alpha ") + machine);
    // The signal comes once for the whole text, not once per word.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(machines.machines(),
             (QStringList { machine, QStringLiteral("alpha") })
                 .mid(0, machine == QLatin1String("alpha") ? 1 : 2));
    // The query the viewer makes of them.
    JournalQuery query;
    query.setMachines(machines.machines());
    QStringList expected { QStringLiteral("journalctl"), QStringLiteral("-a"), QStringLiteral("-p"),
                           QStringLiteral("3"), QStringLiteral("_HOSTNAME=") + machine };
    if (machine != QLatin1String("alpha"))
        expected << QStringLiteral("_HOSTNAME=alpha");
    // Splitting the command line has to give back each machine as one argument, whatever quoting
    // the query used.
    QCOMPARE(QProcess::splitCommand(query.command()), expected);
    clear.click();
    // Clearing signals a change of its own, and the query built from the empty list has no match
    // left.
    QCOMPARE(changed.count(), 2);
    QVERIFY(machines.machines().isEmpty());
    query.setMachines(machines.machines());
    QCOMPARE(query.command(), QStringLiteral("journalctl -a -p 3"));
}

TAVRIN_SSH_TEST_MAIN(TestMachineFilter)
#include "tst_machinefilter.moc"
