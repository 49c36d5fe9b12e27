/*
 * Drives the ShowBootLog viewer through its own widgets and checks three things after each step:
 * the command line it displays, the arguments that reached journalctl, and the text in the view.
 * initTestCase() builds one journal fixture, whose wrapper records the calls, and up to two
 * connections that all tests share. A test opens a fresh viewer with openViewer(), changes a
 * filter, then synchronises with waitForQuery() or a QTRY macro, since queries run asynchronously.
 * The record of calls is emptied before each data row, so counts and "last call" are per row. A
 * test has to close its viewer before it ends, because cleanup() fails on windows left visible.
 */
#include "connections/sshconnectionsettings.h"
#include "journal/journalquery.h"
#include "journalfixture.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "shellscript.h"
#include "sshserver.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QElapsedTimer>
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

// Boot 3 is the current boot. ssh.service logs under two identifiers: the
// daemon and its key helper. Messages differ in the case of "timeout", one
// has it on its second line only, and one entry belongs to no unit.
QVector<JournalEntry> filterEntries()
{
    QVector<JournalEntry> entries;
    const auto add = [&entries](int boot, int second, const QString &identifier,
                                const QString &unit, const QByteArray &message) {
        JournalEntry e = JournalFixture::entry(boot, second, identifier, 100 + second, message, 3);
        // entry() is not given the unit, so it is set afterwards. The kernel entry passes a null
        // QString, which leaves it in no unit.
        e.unit = unit;
        entries << e;
    };
    // The only entry outside boot 3. Without "-b 0" its text would turn up in a query and
    // old.service in the unit list, and the comparisons with journalctl's own output would fail.
    add(1, 0, QStringLiteral("olddaemon"), QStringLiteral("old.service"), "earlier boot");
    add(3, 0, QStringLiteral("sshd"), QStringLiteral("ssh.service"), "Server listening on port 22");
    add(3, 1, QStringLiteral("sshd-keygen"), QStringLiteral("ssh.service"), "generating host keys");
    add(3, 2, QStringLiteral("cron"), QStringLiteral("cron.service"), "job started");
    add(3, 3, QStringLiteral("cron"), QStringLiteral("cron.service"), "job TIMEOUT reached");
    add(3, 4, QStringLiteral("NetworkManager"), QStringLiteral("NetworkManager.service"),
        "Connection timeout on wlan0");
    add(3, 5, QStringLiteral("NetworkManager"), QStringLiteral("NetworkManager.service"),
        "Timeout waiting for carrier");
    // A filter for "timeout" matches this entry through its second line, yet the tests recognise
    // the entry by "first line", the text that shownMessages() looks for.
    add(3, 6, QStringLiteral("app"), QStringLiteral("app.service"),
        "first line\nsecond line with a timeout");
    add(3, 7, QStringLiteral("kernel"), QString(), "usb 1-1: new device");
    return entries;
}

// The first line of every message of the current boot.
const QStringList currentMessages = {
    QStringLiteral("Server listening on port 22"),
    QStringLiteral("generating host keys"),
    QStringLiteral("job started"),
    QStringLiteral("job TIMEOUT reached"),
    QStringLiteral("Connection timeout on wlan0"),
    QStringLiteral("Timeout waiting for carrier"),
    QStringLiteral("first line"),
    QStringLiteral("usb 1-1: new device"),
};

// The messages whose first line the view shows.
QStringList shownMessages(const ShowBootLog *viewer)
{
    // The search is for ": " plus the message, because journalctl prints the identifier and a
    // colon before it; this ties the match to the start of a message. The result follows the order
    // of currentMessages, not the order in the view, so it can be compared with a fixed list.
    const QString text = viewText(viewer);
    QStringList shown;
    for (const QString &message : currentMessages) {
        if (text.contains(QStringLiteral(": ") + message))
            shown << message;
    }
    return shown;
}

// Reads the completer's source model and not its completion model, so the result is the whole list
// of offers, whatever is typed in the box at that moment. The order is that of the model, which
// lets a test check the sorting too.
QStringList offered(const ShowBootLog *viewer, const char *box)
{
    const QAbstractItemModel *model = child<QLineEdit>(viewer, box)->completer()->model();
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list << model->index(row, 0).data().toString();
    return list;
}

} // namespace

// The viewer's unit and message filters against the real journalctl, on
// this machine and over a real sshd: the units offered and accepted, the
// messages matched or hidden, what journalctl says of a pattern it rejects,
// what stays across other changes, and hostile texts that reach journalctl
// as they were typed.
class TestViewerFilters : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() and cleanupTestCase() once each, but init() and cleanup() around
    // every data row, not just around every test function.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void unitsOfferedAndAccepted_data();
    void unitsOfferedAndAccepted();
    void unitGlobAndClear();
    void escapeClosesOnlyTheUnitList();
    void messageFilter_data();
    void messageFilter();
    void rejectedPatternTold_data();
    void rejectedPatternTold();
    void journalctlWithoutPatternMatching();
    void filtersStayAcrossOtherChanges();
    void hostileTextsReachJournalctlUnchanged_data();
    void hostileTextsReachJournalctlUnchanged();
    void unusableFilterTold_data();
    void unusableFilterTold();

private:
    void addConnectionColumn();
    // The parameter is called overSsh in the definition, since there the name remote has to mean
    // the member.
    Connection *connectionFor(bool remote);
    // A viewer of the current boot, shown, its first query's output in.
    std::unique_ptr<ShowBootLog> openViewer(Connection *connection);
    bool waitForQuery(const ShowBootLog *viewer);
    QStringList lastQuery() const;

    // Also the place where the hostile texts would leave their marker files, so it has to outlive
    // all rows.
    QTemporaryDir home;
    std::unique_ptr<JournalFixture> fixture;
    std::unique_ptr<SshServer> server;
    // Passed by address to the local connection. Declared before it, so it is destroyed after it.
    QObject processParent;
    std::unique_ptr<Connection> local;
    // Stays null when there is no SSH test account. Rows over ssh must be skipped then, before the
    // pointer is used.
    std::unique_ptr<Connection> remote;
};

void TestViewerFilters::initTestCase()
{
    QVERIFY(home.isValid());
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->append(filterEntries()), qPrintable(fixture->errorString()));
    // Done before any viewer is opened, as the tests read the calls that the wrapper recorded.
    fixture->installOnPath();
    local = std::make_unique<Connection>(&processParent);
    // Returning here is a success, not a failure: the local rows still run, and
    // SKIP_WITHOUT_SERVER skips the others because remote is null.
    if (!SshTestAccount::isActive())
        return;
    server = std::make_unique<SshServer>(fixture->binDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    QVERIFY(server->makeOnlyKnownHost());
    // The owner of the fixture, so that the wrapper can record the calls.
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->plainKey(), true);
    try {
        // The constructor throws an Error by pointer, so the handler owns it. It is deleted before
        // QFAIL, which returns from the function.
        remote = std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        delete error;
        QFAIL("could not connect to the test server");
    }
}

void TestViewerFilters::init()
{
    // Without this, lastQuery() could return a call of the previous row, and checks such as
    // "exactly one invocation" would count earlier viewers.
    fixture->clearInvocations();
}

// Closes both connections after each row, though the objects stay and serve the next row, so the
// tests rely on a closed connection being usable again. A viewer from a row that ended early is
// already gone by now, destroyed by its unique_ptr, so a window still visible here is a leftover.
// Menus are exempt.
void TestViewerFilters::cleanup()
{
    local->close();
    if (remote)
        remote->close();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible() || w->inherits("QMenu"), w->metaObject()->className());
}

void TestViewerFilters::cleanupTestCase()
{
    // The connection goes before the server it talks to, and the fixture goes last, as the server
    // was set up with its directory of programs.
    remote.reset();
    server.reset();
    local.reset();
    fixture.reset();
}

// Adds the column that chooses the connection. The data functions that use it call it first, so
// each of their rows must begin with the overSsh value.
void TestViewerFilters::addConnectionColumn()
{
    QTest::addColumn<bool>("overSsh");
}

// The pointer stays owned by this object. It is null for a row over ssh without a test account,
// which is why callers use SKIP_WITHOUT_SERVER first.
Connection *TestViewerFilters::connectionFor(bool overSsh)
{
    return overSsh ? remote.get() : local.get();
}

// The arguments of the latest recorded call, without the program name, or an empty list if nothing
// ran since init(). Listings of units are recorded apart and do not show up here.
QStringList TestViewerFilters::lastQuery() const
{
    const QList<QStringList> calls = fixture->invocations();
    return calls.isEmpty() ? QStringList() : calls.last();
}

// Splits the displayed command line as a shell would and drops the program name: journalctl -u
// "ssh.service" becomes the arguments -u and ssh.service. The same arguments are then run directly
// to get the expected text. Both are worked out once, before the wait, so the viewer's command
// line must already be the new one when this is called.
bool TestViewerFilters::waitForQuery(const ShowBootLog *viewer)
{
    // The view shows exactly what journalctl prints for the command line.
    const QStringList arguments = QProcess::splitCommand(viewer->commandLine()).mid(1);
    const QString expected = shownAs(journalOutput(*fixture, arguments));
    // Both conditions are needed. The recorded call only shows that the query was started, and the
    // text alone could be left from an earlier query with the same output.
    const bool arrived = QTest::qWaitFor(
        [&] { return lastQuery() == arguments && viewText(viewer) == expected; }, 20000);
    if (!arrived)
        qWarning() << "last call" << lastQuery() << "expected" << arguments;
    return arrived;
}

// Returns null if the window does not become active or the first query's output does not arrive,
// so callers check the pointer at once. An active window matters because several tests set the
// keyboard focus and type.
std::unique_ptr<ShowBootLog> TestViewerFilters::openViewer(Connection *connection)
{
    // The "0" ends up as "-b 0". A viewer made this way starts with "journalctl -a -p 3 -b 0", the
    // base that the tests compare against.
    auto viewer = std::make_unique<ShowBootLog>(nullptr, false, false, false, QStringLiteral("0"),
                                                connection);
    viewer->show();
    if (!QTest::qWaitForWindowActive(viewer.get()) || !waitForQuery(viewer.get()))
        return nullptr;
    return viewer;
}

// A macro because QSKIP returns from the function it stands in; inside a helper it would leave
// only the helper, and the test would go on with a null connection. It ends the current data row,
// not the whole test function.
#define SKIP_WITHOUT_SERVER(overSsh)                                                               \
    do {                                                                                           \
        if ((overSsh) && !remote)                                                                  \
            QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")                     \
                             + SshTestAccount::unavailableReason()));                              \
    } while (false)

void TestViewerFilters::unitsOfferedAndAccepted_data()
{
    addConnectionColumn();
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestViewerFilters::unitsOfferedAndAccepted()
{
    QFETCH(bool, overSsh);
    SKIP_WITHOUT_SERVER(overSsh);
    // Started before the viewer is opened, so that the time reported below covers the opening and
    // the first query too. The figure is only printed, and no limit is checked.
    QElapsedTimer opened;
    opened.start();
    auto viewer = openViewer(connectionFor(overSsh));
    QVERIFY(viewer);
    // Created after the first query is in, so the counts below are of restarts only. Zero further
    // down means that fetching the units restarted nothing.
    QSignalSpy starts(viewer.get(), &ShowBootLog::queryStarted);

    // The units journalctl lists for the viewer's boot, once, beside the
    // query, which it leaves alone.
    QCOMPARE(viewer->unitListCommand(), QStringLiteral("journalctl -F _SYSTEMD_UNIT -b \"0\""));
    QStringList units
        = shownAs(journalOutput(*fixture,
                                { QStringLiteral("-F"), QStringLiteral("_SYSTEMD_UNIT"),
                                  QStringLiteral("-b"), QStringLiteral("0") }))
              .split(QLatin1Char('\n'));
    // The viewer has to offer its list sorted the same way. This sort goes by character code, so
    // NetworkManager.service comes before app.service.
    units.sort();
    QVERIFY(units.contains(QStringLiteral("ssh.service")));
    // Polled, because the list is fetched by a process of its own and may arrive after the query's
    // output.
    QTRY_COMPARE(offered(viewer.get(), "unitsLineEdit"), units);
    qInfo("units offered %lld ms after the viewer was opened", opened.elapsed());
    // Still one call: neither the viewer's listing of units nor the run made by journalOutput()
    // above counts as a query.
    QCOMPARE(fixture->invocations().size(), 1);
    QCOMPARE(starts.count(), 0);

    // A pick from the list is accepted once, and shows the unit's entries
    // under all its identifiers.
    auto *box = child<QLineEdit>(viewer.get(), "unitsLineEdit");
    auto *label = child<QLabel>(viewer.get(), "acceptedUnitLabel");
    QAbstractItemView *popup = box->completer()->popup();
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // Capitals on purpose: ssh.service has to be offered whatever the case of the typed letters.
    QTest::keyClicks(box, QStringLiteral("SS"));
    QTRY_VERIFY(popup->isVisible());
    // The keys go to the popup, which has the keyboard while it is open. Down selects the first
    // match and Return accepts it.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    // Accepting a unit moves it out of the box and into the label, so an empty box is the sign
    // that the pick went through.
    QTRY_COMPARE(box->text(), QString());
    QVERIFY(!popup->isVisible());
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0 -u \"ssh.service\""));
    // Each accepted unit is followed by two blanks, the last one included.
    QCOMPARE(label->text(), QStringLiteral("ssh.service  "));
    QVERIFY(label->font().italic());
    QVERIFY(waitForQuery(viewer.get()));
    QCOMPARE(shownMessages(viewer.get()),
             (QStringList { QStringLiteral("Server listening on port 22"),
                            QStringLiteral("generating host keys") }));
    // A pick handled twice, once as a completion and once as a Return, would count 2 here.
    QCOMPARE(starts.count(), 1);

    // Several units, typed, with the Filter button; one already accepted
    // is not added twice.
    box->setText(QStringLiteral("cron.service ssh.service"));
    child<QPushButton>(viewer.get(), "unitFilterButton")->click();
    // ssh.service keeps its first place, since it was accepted earlier, and only cron.service is
    // appended, though it was typed first. journalctl joins several -u options with "or", so the
    // view then holds the two ssh.service and the two cron.service entries.
    QCOMPARE(viewer->commandLine(),
             QStringLiteral("journalctl -a -p 3 -b 0 -u \"ssh.service\" -u \"cron.service\""));
    QCOMPARE(label->text(), QStringLiteral("ssh.service  cron.service  "));
    QCOMPARE(box->text(), QString());
    QVERIFY(waitForQuery(viewer.get()));
    QCOMPARE(shownMessages(viewer.get()),
             (QStringList { QStringLiteral("Server listening on port 22"),
                            QStringLiteral("generating host keys"), QStringLiteral("job started"),
                            QStringLiteral("job TIMEOUT reached") }));

    // Fetched once for the viewer, whatever the restarts.
    QCOMPARE(fixture->unitListings(),
             (QList<QStringList> { { QStringLiteral("-F"), QStringLiteral("_SYSTEMD_UNIT"),
                                     QStringLiteral("-b"), QStringLiteral("0") } }));
    viewer->close();
}

// A glob is handed to journalctl as typed and not expanded into unit names by the viewer. Clear
// then takes all units away and brings the base command line back.
void TestViewerFilters::unitGlobAndClear()
{
    auto viewer = openViewer(local.get());
    QVERIFY(viewer);
    auto *box = child<QLineEdit>(viewer.get(), "unitsLineEdit");
    box->setText(QStringLiteral("ssh*"));
    QTest::keyClick(box, Qt::Key_Return);
    // Looks only at the last two arguments. Until the restart is recorded they are "-b" and "0"
    // from the first query, so the check keeps polling.
    QTRY_COMPARE(lastQuery().mid(lastQuery().size() - 2),
                 (QStringList { QStringLiteral("-u"), QStringLiteral("ssh*") }));
    QVERIFY(waitForQuery(viewer.get()));
    // The pattern "ssh*" fits ssh.service alone, which has two entries, one from sshd and one from
    // sshd-keygen.
    QCOMPARE(shownMessages(viewer.get()).size(), 2);

    child<QPushButton>(viewer.get(), "unitClearButton")->click();
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
    QCOMPARE(child<QLabel>(viewer.get(), "acceptedUnitLabel")->text(), QString());
    QVERIFY(waitForQuery(viewer.get()));
    QCOMPARE(shownMessages(viewer.get()), currentMessages);
    viewer->close();
}

void TestViewerFilters::escapeClosesOnlyTheUnitList()
{
    auto viewer = openViewer(local.get());
    QVERIFY(viewer);
    auto *box = child<QLineEdit>(viewer.get(), "unitsLineEdit");
    // Wait for the fetched list first: with nothing to offer, no popup would open below.
    QTRY_VERIFY(!offered(viewer.get(), "unitsLineEdit").isEmpty());
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, QStringLiteral("cron.service"));
    QTest::keyClick(box, Qt::Key_Return);
    // Kept as the state that the first Escape has to leave untouched: one accepted unit.
    const QString command = viewer->commandLine();
    QVERIFY(command.endsWith(QLatin1String("-u \"cron.service\"")));

    QAbstractItemView *popup = box->completer()->popup();
    QTest::keyClicks(box, QStringLiteral("Net"));
    QTRY_VERIFY(popup->isVisible());
    QSignalSpy starts(viewer.get(), &ShowBootLog::queryStarted);
    // This Escape may close the list and nothing more. The window stays open, the typed "Net"
    // stays in the box, the accepted unit stays in the command, and no query starts.
    QTest::keyClick(popup, Qt::Key_Escape);
    QVERIFY(!popup->isVisible());
    QVERIFY(viewer->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Net"));
    QCOMPARE(viewer->commandLine(), command);
    QCOMPARE(starts.count(), 0);

    // With the list closed, Escape in the box clears the units, as it
    // clears the identifiers in theirs.
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
    QCOMPARE(starts.count(), 1);
    viewer->close();
}

// Each row gives a pattern, whether its matches are hidden, and the messages that should remain,
// in the order of currentMessages.
void TestViewerFilters::messageFilter_data()
{
    addConnectionColumn();
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QStringList>("shown");

    // Four of the eight messages hold the word in some case. "first line" is among them for the
    // sake of its second line.
    const QStringList anyCaseTimeout
        = { QStringLiteral("job TIMEOUT reached"), QStringLiteral("Connection timeout on wlan0"),
            QStringLiteral("Timeout waiting for carrier"), QStringLiteral("first line") };
    // What remains when the given messages are hidden, in the order of currentMessages. For
    // anyCaseTimeout that is 8 - 4 = 4: the listening server, the host keys, "job started" and the
    // usb device.
    const auto others = [](const QStringList &hidden) {
        QStringList rest;
        for (const QString &message : currentMessages) {
            if (!hidden.contains(message))
                rest << message;
        }
        return rest;
    };
    for (const bool overSsh : { false, true }) {
        // Part of each row's name, so that the local and the ssh variant of a case can be told
        // apart in the results.
        const char *where = overSsh ? "over ssh" : "local";
        QTest::addRow("lower case matches any case, %s", where)
            << overSsh << QStringLiteral("timeout") << false << anyCaseTimeout;
        QTest::addRow("lower case hidden in any case, on any line, %s", where)
            << overSsh << QStringLiteral("timeout") << true << others(anyCaseTimeout);
        // journalctl ignores case only for a pattern without capitals. "Timeout" therefore finds
        // one message, where "timeout" finds four.
        QTest::addRow("a capital makes the case count, %s", where)
            << overSsh << QStringLiteral("Timeout") << false
            << QStringList { QStringLiteral("Timeout waiting for carrier") };
        QTest::addRow("a capital makes the case count when hidden, %s", where)
            << overSsh << QStringLiteral("Timeout") << true
            << others({ QStringLiteral("Timeout waiting for carrier") });
        QTest::addRow("blanks inside the pattern, %s", where)
            << overSsh << QStringLiteral("job started") << false
            << QStringList { QStringLiteral("job started") };
    }
    // The anchor must still mean the start of the message once the pattern is wrapped for hiding,
    // so exactly the two "job" messages go.
    QTest::newRow("anchored at the message's start, hidden")
        << false << QStringLiteral("^job") << true
        << others({ QStringLiteral("job started"), QStringLiteral("job TIMEOUT reached") });
    QTest::newRow("alternatives, hidden")
        << false << QStringLiteral("port|carrier") << true
        << others({ QStringLiteral("Server listening on port 22"),
                    QStringLiteral("Timeout waiting for carrier") });
    // Matches a doubled r, which only "carrier" has. If the wrapper put a capturing group in
    // front, \1 would refer to that group and the result would change.
    QTest::newRow("back reference keeps its number, hidden")
        << false << QStringLiteral("(r)\\1") << true
        << others({ QStringLiteral("Timeout waiting for carrier") });
    // The wrapper's dot takes line feeds; the pattern's own does not.
    QTest::newRow("dot in the pattern stays within a line, hidden")
        << false << QStringLiteral("first.*timeout") << true << currentMessages;
}

void TestViewerFilters::messageFilter()
{
    QFETCH(bool, overSsh);
    QFETCH(QString, pattern);
    QFETCH(bool, hide);
    QFETCH(QStringList, shown);
    SKIP_WITHOUT_SERVER(overSsh);

    auto viewer = openViewer(connectionFor(overSsh));
    QVERIFY(viewer);
    auto *box = child<QLineEdit>(viewer.get(), "messageLineEdit");
    auto *hideBox = child<QCheckBox>(viewer.get(), "hideMatchingCheckBox");
    QCOMPARE(hideBox->text(), QStringLiteral("Hide matching lines"));
    box->setText(pattern);
    // Ticking the box applies the text by itself, so Return is pressed only in the rows that leave
    // it unticked. This covers both ways of applying a filter.
    if (hide)
        hideBox->click();
    else
        QTest::keyClick(box, Qt::Key_Return);

    // journalctl does the matching: the view shows what it printed.
    const QString expectedPattern = JournalQuery::messageFilterPattern(pattern, hide);
    // The pattern is rewritten exactly when matches are to be hidden; otherwise it goes to
    // journalctl as typed.
    QCOMPARE(expectedPattern == pattern, !hide);
    QTRY_COMPARE(lastQuery(),
                 (QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                                QStringLiteral("-b"), QStringLiteral("0"), QStringLiteral("-g"),
                                expectedPattern }));
    QVERIFY(waitForQuery(viewer.get()));
    QCOMPARE(shownMessages(viewer.get()), shown);
    QVERIFY(!child<QLabel>(viewer.get(), "noticeLabel")->isVisible());

    // An empty text removes the filter.
    box->clear();
    // In the rows that hide, the box is still ticked at this point. An empty text must drop -g
    // altogether even then, and not wrap an empty pattern.
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
    QVERIFY(waitForQuery(viewer.get()));
    QCOMPARE(shownMessages(viewer.get()), currentMessages);
    viewer->close();
}

// Patterns that must be refused as they were typed, plain or hidden. Put into a group, "a)|(b"
// would read "(a)|(b)", which is balanced and would run as a different pattern.
void TestViewerFilters::rejectedPatternTold_data()
{
    addConnectionColumn();
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QString>("pattern");
    for (const bool overSsh : { false, true }) {
        const char *where = overSsh ? "over ssh" : "local";
        QTest::addRow("unbalanced, %s", where) << overSsh << false << QStringLiteral("(");
        QTest::addRow("unbalanced, hidden, %s", where) << overSsh << true << QStringLiteral("(");
        // Wrapped, its parenthesis would pair with one of the wrapper's.
        QTest::addRow("closing too early, hidden, %s", where)
            << overSsh << true << QStringLiteral("a)|(b");
    }
}

void TestViewerFilters::rejectedPatternTold()
{
    QFETCH(bool, overSsh);
    QFETCH(bool, hide);
    QFETCH(QString, pattern);
    SKIP_WITHOUT_SERVER(overSsh);

    auto viewer = openViewer(connectionFor(overSsh));
    QVERIFY(viewer);
    auto *box = child<QLineEdit>(viewer.get(), "messageLineEdit");
    box->setText(pattern);
    child<QCheckBox>(viewer.get(), "hideMatchingCheckBox")->setChecked(hide);
    // Pressed after the tick is set, so the text and the tick are applied together.
    QTest::keyClick(box, Qt::Key_Return);

    // journalctl's own words, naming the pattern as it was typed.
    auto *notice = child<QLabel>(viewer.get(), "noticeLabel");
    // Waits for the part about the exit status, which can only be known once the process has
    // ended, before the rest of the text is checked.
    QTRY_VERIFY(notice->text().contains(QLatin1String("exit status")));
    QVERIFY(notice->isVisible());
    // For "(" the notice has to begin with: Bad pattern "(". A hidden pattern must appear in the
    // same way, without its wrapping.
    QVERIFY2(notice->text().startsWith(QStringLiteral("Bad pattern \"%1\"").arg(pattern)),
             qPrintable(notice->text()));
    // The lines of the query before must not stay beside a notice about a pattern that was
    // refused.
    QCOMPARE(viewText(viewer.get()), QString());
    viewer->close();
}

// "applied" says whether a new query must run, and an empty "notice" means that none may be shown.
// The two are independent: the paste that is too long is applied and also told.
void TestViewerFilters::unusableFilterTold_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("notice");

    const QString nul = QStringLiteral("The filter holds a NUL character, which cannot be given "
                                       "to journalctl. It was not applied.");
    const QString cut
        = QStringLiteral("The box holds at most 32,767 characters; what went beyond was cut off.");
    const QString nulText = QStringLiteral("time") + QChar(0) + QStringLiteral("out");
    QTest::newRow("message: NUL") << "messageLineEdit" << nulText << false << nul;
    QTest::newRow("identifier: NUL") << "identifiersLineEdit" << nulText << false << nul;
    QTest::newRow("unit: NUL") << "unitsLineEdit" << nulText << false << nul;
    QTest::newRow("message: two pasted lines")
        << "messageLineEdit"
        << "timeout\nlink up" << false
        << "The filter holds a line break (U+000A), as a paste of several lines gives. It was "
           "not applied.";
    QTest::newRow("message: an escape")
        << "messageLineEdit"
        << "\x1b[31mtimeout" << false
        << "The filter holds the control character U+001B. It was not applied.";
    QTest::newRow("identifier: an escape")
        << "identifiersLineEdit"
        << "cron\x1b" << false
        << "The filter holds the control character U+001B. It was not applied.";
    // The same line break that is refused in a message counts as a separator here, as the
    // identifiers box takes a list of words.
    QTest::newRow("identifier: two pasted lines are two words")
        << "identifiersLineEdit"
        << "cron\nsshd" << true << QString();
    // 40000 characters are inserted and 32767 fit, so 7233 are lost. The rest is still used as the
    // filter, with a notice.
    QTest::newRow("message: a paste beyond the box")
        << "messageLineEdit" << QString(40000, QLatin1Char('x')) << true << cut;
}

void TestViewerFilters::unusableFilterTold()
{
    QFETCH(QString, box);
    QFETCH(QString, pasted);
    QFETCH(bool, applied);
    QFETCH(QString, notice);

    auto viewer = openViewer(local.get());
    QVERIFY(viewer);
    // The arguments of the viewer's first query. A refused filter must leave this as the last
    // recorded call.
    const QStringList before = lastQuery();
    auto *edit = child<QLineEdit>(viewer.get(), qPrintable(box));
    // As a paste arrives: cut at the box's length by the box itself.
    edit->insert(pasted);
    QTest::keyClick(edit, Qt::Key_Return);
    auto *label = child<QLabel>(viewer.get(), "noticeLabel");
    if (applied) {
        QVERIFY(waitForQuery(viewer.get()));
        QVERIFY(lastQuery() != before);
    } else {
        // Nothing ran: the query stays as it was.
        QCoreApplication::processEvents();
        // The base command line does not contain "out", so finding it would mean that a refused
        // text got in. For pasted texts without those letters, the comparison of the last call
        // below is what counts.
        QVERIFY(!QProcess::splitCommand(viewer->commandLine())
                     .join(' ')
                     .contains(QLatin1String("out")));
        QCOMPARE(lastQuery(), before);
    }
    if (notice.isEmpty()) {
        QVERIFY(!label->isVisible());
    } else {
        QCOMPARE(label->text(), notice);
        QVERIFY(label->isVisible());
        QVERIFY(showsWarning(label));
    }
    viewer->close();
}

// Puts a script named journalctl ahead of the fixture's wrapper in PATH. It fails on -g and hands
// every other call to the wrapper by its full path, so the viewer's first query runs and is
// recorded as usual, and only the message filter meets the error.
void TestViewerFilters::journalctlWithoutPatternMatching()
{
    // A journalctl built without PCRE2 refuses -g with these words.
    QTemporaryDir bin;
    QVERIFY(writeShellScript(bin.filePath(QStringLiteral("journalctl")),
                             "for a in \"$@\"; do\n"
                             "  if [ \"$a\" = -g ]; then\n"
                             "    echo 'Compiled without pattern matching support' >&2\n"
                             "    exit 1\n"
                             "  fi\n"
                             "done\n"
                             "exec "
                                 + fixture->wrapperPath().toUtf8() + " \"$@\"\n"));
    const QByteArray path = qgetenv("PATH");
    // Must happen before the viewer is opened, and only affects the local connection used here.
    // The old value stays behind the new directory, so other programs are still found.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    auto viewer = openViewer(local.get());
    QVERIFY(viewer);
    auto *box = child<QLineEdit>(viewer.get(), "messageLineEdit");
    box->setText(QStringLiteral("timeout"));
    QTest::keyClick(box, Qt::Key_Return);
    auto *notice = child<QLabel>(viewer.get(), "noticeLabel");
    // The notice may become visible before it is complete, so its appearance and the exit status
    // are waited for separately.
    QTRY_VERIFY(notice->isVisible());
    QTRY_VERIFY(notice->text().contains(QLatin1String("exit status 1")));
    QVERIFY2(notice->text().startsWith(QLatin1String("Compiled without pattern matching support")),
             qPrintable(notice->text()));
    QVERIFY(showsWarning(notice));
    // Later tests must find the fixture's wrapper again, not this script, whose directory is
    // removed when the function returns.
    qputenv("PATH", path);
    viewer->close();
}

void TestViewerFilters::filtersStayAcrossOtherChanges()
{
    auto viewer = openViewer(local.get());
    QVERIFY(viewer);
    auto *units = child<QLineEdit>(viewer.get(), "unitsLineEdit");
    auto *message = child<QLineEdit>(viewer.get(), "messageLineEdit");
    units->setText(QStringLiteral("cron.service NetworkManager.service"));
    QTest::keyClick(units, Qt::Key_Return);
    message->setText(QStringLiteral("timeout"));
    // No Return for the message text: the click applies the text and the tick in one step.
    child<QCheckBox>(viewer.get(), "hideMatchingCheckBox")->click();
    // The tail shared by the command lines below. The units and the pattern come last, so options
    // that change before them leave it intact. The pattern is quoted the way the viewer displays
    // it.
    const QString filters = QStringLiteral(" -u \"cron.service\" -u \"NetworkManager.service\" -g ")
        + JournalSource::quoteArgument(JournalQuery::messageFilterPattern(QStringLiteral("timeout"),
                                                                          true));
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0") + filters);
    QVERIFY(waitForQuery(viewer.get()));
    // The two units have four entries. Three contain "timeout" in some case and are hidden, which
    // leaves one.
    QCOMPARE(shownMessages(viewer.get()), QStringList { QStringLiteral("job started") });

    // Priority, time and identifiers change around them.
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(5);
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 5 -b 0") + filters);
    child<QCheckBox>(viewer.get(), "sinceCheckBox")->click();
    // Only the tail is compared while the time limit is on, without relying on how the time before
    // it is written.
    QVERIFY(viewer->commandLine().endsWith(filters));
    child<QCheckBox>(viewer.get(), "sinceCheckBox")->click();
    auto *identifiers = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    identifiers->setText(QStringLiteral("cron"));
    QTest::keyClick(identifiers, Qt::Key_Return);
    // The identifiers go between the boot and the units, so the tail is still the same.
    QCOMPARE(viewer->commandLine(),
             QStringLiteral("journalctl -a -p 5 -b 0 -t \"cron\"") + filters);
    // The Clear of the identifiers row: -t disappears while the units and the message filter
    // remain.
    child<QPushButton>(viewer.get(), "clearButton")->click();
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 5 -b 0") + filters);
    QVERIFY(waitForQuery(viewer.get()));
    QCOMPARE(shownMessages(viewer.get()), QStringList { QStringLiteral("job started") });

    // Each row's Clear forgets only its own filter.
    child<QPushButton>(viewer.get(), "unitClearButton")->click();
    QCOMPARE(viewer->commandLine(),
             QStringLiteral("journalctl -a -p 5 -b 0 -g ")
                 + JournalSource::quoteArgument(
                     JournalQuery::messageFilterPattern(QStringLiteral("timeout"), true)));
    // Unticking applies the text in the box.
    child<QCheckBox>(viewer.get(), "hideMatchingCheckBox")->click();
    // Without the tick the pattern is no longer wrapped and appears just as typed, in quotes.
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 5 -b 0 -g \"timeout\""));
    viewer->close();

    // A new viewer starts with both rows empty.
    auto next = openViewer(local.get());
    QVERIFY(next);
    QCOMPARE(next->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
    QCOMPARE(child<QLabel>(next.get(), "acceptedUnitLabel")->text(), QString());
    next->close();
}

// Each text would do something visible if a shell interpreted it, mostly creating a marker file.
// The same text serves as unit and as pattern, except in the row with blanks.
void TestViewerFilters::hostileTextsReachJournalctlUnchanged_data()
{
    addConnectionColumn();
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("pattern");

    // Only the start of the marker paths; each text adds its own suffix, so a file that appears
    // tells which text was run.
    const QString markers = home.path() + QStringLiteral("/marker");
    const QList<QPair<QString, QString>> texts = {
        // A unit has no blanks; a shell would make them of ${IFS}.
        { QStringLiteral("semicolon"), QStringLiteral("x;touch${IFS}%1-semicolon").arg(markers) },
        { QStringLiteral("command substitution"),
          QStringLiteral("$(touch${IFS}%1-dollar)").arg(markers) },
        { QStringLiteral("backquotes"), QStringLiteral("`touch${IFS}%1-backquote`").arg(markers) },
        { QStringLiteral("quotes"), QStringLiteral("'single'\"double\"\"\"") },
        { QStringLiteral("leading dash"), QStringLiteral("--output=json") },
        { QStringLiteral("variable and glob"), QStringLiteral("$HOME*?[a]") },
        { QStringLiteral("pipe and ampersand"), QStringLiteral("a|b&c>%1-redirect").arg(markers) },
        { QStringLiteral("backslashes"), QStringLiteral("\\\\\\\"\\") },
    };
    // sshd runs a command through the account's shell, so the rows over ssh test quoting on the
    // far side as well.
    for (const bool overSsh : { false, true }) {
        for (const auto &text : texts) {
            QTest::addRow("%s, %s", qPrintable(text.first), overSsh ? "over ssh" : "local")
                << overSsh << text.second << text.second;
        }
        // A pattern is one argument with its blanks.
        QTest::addRow("blanks in a pattern, %s", overSsh ? "over ssh" : "local")
            << overSsh << QStringLiteral("-plain")
            << QStringLiteral("  two  words ; touch %1-blank ").arg(markers);
    }
}

// Compares recorded arguments only and does not wait for output, as these texts need not be valid
// patterns: one of them ends in a lone backslash. After both filters are applied, matches are
// hidden as well, so the wrapped form takes the same route.
void TestViewerFilters::hostileTextsReachJournalctlUnchanged()
{
    QFETCH(bool, overSsh);
    QFETCH(QString, unit);
    QFETCH(QString, pattern);
    SKIP_WITHOUT_SERVER(overSsh);

    auto viewer = openViewer(connectionFor(overSsh));
    QVERIFY(viewer);
    auto *units = child<QLineEdit>(viewer.get(), "unitsLineEdit");
    auto *message = child<QLineEdit>(viewer.get(), "messageLineEdit");
    units->setText(unit);
    QTest::keyClick(units, Qt::Key_Return);
    message->setText(pattern);
    QTest::keyClick(message, Qt::Key_Return);
    // Unit and pattern are each a single element here. A text split at a blank, or "--output=json"
    // taken as an option of its own, would change the list.
    const QStringList expected = { QStringLiteral("-a"),
                                   QStringLiteral("-p"),
                                   QStringLiteral("3"),
                                   QStringLiteral("-b"),
                                   QStringLiteral("0"),
                                   QStringLiteral("-u"),
                                   unit,
                                   QStringLiteral("-g"),
                                   pattern };
    QTRY_COMPARE(lastQuery(), expected);

    child<QCheckBox>(viewer.get(), "hideMatchingCheckBox")->click();
    QStringList hidden = expected;
    // Only the last argument, the pattern, changes when matches are hidden; the unit must arrive
    // as before.
    hidden.last() = JournalQuery::messageFilterPattern(pattern, true);
    QTRY_COMPARE(lastQuery(), hidden);
    viewer->close();
    // Checks for all markers in every row, whatever text the row used. Matching arguments alone
    // would not show that a part of the text was also executed on the way.
    for (const char *suffix : { "-semicolon", "-dollar", "-backquote", "-redirect", "-blank" })
        QVERIFY(!QFile::exists(home.path() + QStringLiteral("/marker") + QLatin1String(suffix)));
}

// Supplies main() for this test. The moc output is included after it because the Q_OBJECT class is
// defined in a source file and not in a header.
TAVRIN_SSH_TEST_MAIN(TestViewerFilters)
#include "tst_viewerfilters.moc"
