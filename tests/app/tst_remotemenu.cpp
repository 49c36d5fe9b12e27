/*
 * Works the main window's menu, buttons and table as a user would, and reads the host label, the
 * enabled controls and the listed boots to tell which host the window is using. Typically a test
 * writes a store of saved connections, builds a window, arms a ModalScript with answers and then
 * triggers an action; the order matters, because the trigger returns only after the modal windows
 * it opens are closed. The local journal fixture has one boot and the server's has three, so a row
 * count tells the two apart. Failing attempts aim mainly at a closed loopback port.
 */
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "desktop/rememberedstate.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "sshserver.h"
#include "viewer/showbootlog.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Answers a series of modal windows in turn: the first action the first
// window that opens, the next action the window after it, and so on. Each
// answered window's class and text are recorded.
class ModalScript
{
public:
    // Arms the first answer at once, so the script has to exist before the action that opens the
    // first window.
    explicit ModalScript(std::vector<ModalAnswer::Action> actions)
        : actions(std::move(actions))
    {
        armNext();
    }

    int answered() const { return int(seen.size()); }
    QStringList classes() const
    {
        QStringList list;
        for (const auto &s : seen)
            list << s.first;
        return list;
    }
    // Holds the text of a QMessageBox and is empty for other windows. An index beyond the answered
    // windows makes at() throw.
    QString textAt(int i) const { return seen.at(size_t(i)).second; }

private:
    void armNext()
    {
        // Once the actions are used up nothing is armed, and a further window is left to whoever
        // else waits for it, such as the nested answer in editSavedConnectionsWhileConnected().
        if (next >= actions.size())
            return;
        // Copied, and next moved on, before the callback exists: the callback can run long after
        // this call has returned.
        const ModalAnswer::Action action = actions.at(next++);
        answers.push_back(std::make_unique<ModalAnswer>([this, action](QWidget *w) {
            QString text;
            if (auto *box = qobject_cast<QMessageBox *>(w))
                text = box->text();
            // Recorded before the action runs, because the action may close the window, and
            // because a window opened from inside it must come later in the list.
            seen.emplace_back(QString::fromLatin1(w->metaObject()->className()), text);
            armNext(); // before acting: the action may open the next window
            action(w);
        }));
    }

    std::vector<ModalAnswer::Action> actions;
    size_t next = 0;
    // Earlier answers stay here instead of being replaced, since armNext() is called from within
    // the callback of the answer before, which must not be destroyed while it runs. Their
    // callbacks hold this, so a script must not be moved.
    std::vector<std::unique_ptr<ModalAnswer>> answers;
    std::vector<std::pair<QString, QString>> seen;
};

// Filled by position in the tests, with name, host, port, user and key file in that order, so the
// order of the members matters. An empty name goes into the dialog as it is.
struct Fields
{
    QString name;
    QString host;
    QString port;
    QString user;
    QString keyfile; // empty: password login
};

// Fills the connection dialog and presses one of its buttons.
ModalAnswer::Action fillConnectionDialog(const Fields &fields, const char *button)
{
    // The fields are copied, as the action runs after this function has returned. The button's
    // name is kept as a bare pointer, which is enough for the string literals the callers pass.
    return [fields, button](QWidget *w) {
        w->findChild<QLineEdit *>("connectionNameLineEdit")->setText(fields.name);
        w->findChild<QLineEdit *>("hostnameLineEdit")->setText(fields.host);
        w->findChild<QLineEdit *>("portLineEdit")->setText(fields.port);
        w->findChild<QLineEdit *>("usernameLineEdit")->setText(fields.user);
        if (!fields.keyfile.isEmpty()) {
            w->findChild<QRadioButton *>("authKeyfileRadio")->setChecked(true);
            w->findChild<QLineEdit *>("keyfileLineEdit")->setText(fields.keyfile);
        }
        w->findChild<QPushButton *>(button)->click();
    };
}

ModalAnswer::Action clickButtonNamed(const char *name)
{
    return [name](QWidget *w) { w->findChild<QPushButton *>(name)->click(); };
}

// The processes whose parent is `parent`: an sshd's sessions.
int childrenOf(pid_t parent)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat("/proc/" + entry + "/stat");
        // Many entries of /proc are no process and have no stat file, and a process may end
        // between the listing and the opening; both are passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command name in parentheses: state, parent pid.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The command name may hold spaces and parentheses, so the split starts after the last
        // closing one. "1234 (sshd) S 1200 1234" leaves "S 1200 1234": field 0 is the state and
        // field 1 the parent, 1200, which counts if the parent asked for is 1200.
        if (fields.size() > 1 && fields.at(1).toInt() == parent)
            ++count;
    }
    return count;
}

// A port on loopback where nothing listens.
const char closedPort[] = "1";

} // namespace

// The main window's Remote menu: connecting to new and saved hosts,
// failures, cancelling, disconnecting and editing the saved list.
class TestRemoteMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void savedEntriesInStoreOrder();
    void cancelWhileLocal_data();
    void cancelWhileLocal();
    void failedSavedEntryLeavesStateAlone();
    void closingWithoutChoiceDoesNotReconnect_data();
    void closingWithoutChoiceDoesNotReconnect();
    void closingReopenedDialogWithoutChoiceEndsAttempt_data();
    void closingReopenedDialogWithoutChoiceEndsAttempt();
    void menuFollowsStoreAfterCancelledAttempt();

    void connectToSavedEntry();
    void commandLineConnectsThenOpensViewer();
    void lastSavedHostOfferedAtNextStart();
    void commandLineOpensNoViewerAfterFailedConnection();
    void newConnectionRetriedThroughReopenedDialog();
    void cancelWhileRemoteKeepsHost();
    void disconnectReturnsToLocal();
    void editSavedConnectionsWhileConnected();

private:
    void writeStore(const QByteArray &json);
    QByteArray storeEntry(const QString &name, const QString &host, const QString &port,
                          const QString &user, const QString &keyfile, bool useKeyfile) const;
    QStringList savedEntryTexts(MainWindow &window) const;
    QAction *savedEntry(MainWindow &window, const QString &text) const;
    void requireServer();

    // init() empties it and names it as XDG_CONFIG_HOME, so the user's own saved connections stay
    // out of the tests.
    QTemporaryDir config;
    std::unique_ptr<JournalFixture> localJournal;
    std::unique_ptr<JournalFixture> remoteJournal;
    // Null when there is no test account; init() and menuFollowsStoreAfterCancelledAttempt() test
    // for that and go on without a server.
    std::unique_ptr<SshServer> server;
};

void TestRemoteMenu::initTestCase()
{
    QVERIFY(config.isValid());
    // The local machine reads one fixture; the server's sessions another, so
    // that a listing shows which host answered.
    localJournal = std::make_unique<JournalFixture>();
    QVERIFY2(localJournal->isValid(), qPrintable(localJournal->errorString()));
    QVERIFY(localJournal->append({ JournalFixture::entry(1, 0, "local", 1, "local boot") }));
    localJournal->installOnPath();

    if (!SshTestAccount::isActive())
        return; // the tests that need the server skip with the reason
    remoteJournal = std::make_unique<JournalFixture>();
    QVERIFY2(remoteJournal->isValid(), qPrintable(remoteJournal->errorString()));
    QVERIFY(remoteJournal->append({ JournalFixture::entry(1, 0, "remote", 1, "first"),
                                    JournalFixture::entry(2, 0, "remote", 1, "second"),
                                    JournalFixture::entry(3, 0, "remote", 1, "third") }));
    server = std::make_unique<SshServer>(remoteJournal->binDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
}

void TestRemoteMenu::init()
{
    // A fresh store for every test, and a known server key.
    QDir(config.path()).removeRecursively();
    // removeRecursively() deletes the folder itself too, so it has to be made again before a test
    // writes the store into it.
    QDir().mkpath(config.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (server) {
        QDir().mkpath(SshTestAccount::homeDirectory() + "/.ssh");
        QFile known(SshTestAccount::knownHostsFile());
        QVERIFY(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
        known.write(server->knownHostsLine(server->hostPublicKey()));
    }
}

void TestRemoteMenu::cleanup()
{
    // Reset here and not in lastSavedHostOfferedAtNextStart(), which returns early when a check
    // fails and would leave its file in use for the tests after it.
    RememberedState::useFile(QString());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestRemoteMenu::cleanupTestCase()
{
    // The server goes first, as its sessions run the journalctl in the remote fixture's folder.
    server.reset();
    remoteJournal.reset();
    localJournal.reset();
}

void TestRemoteMenu::requireServer()
{
    if (!server)
        QSKIP(qPrintable("SSH tests need a test account: " + SshTestAccount::unavailableReason()));
}

QByteArray TestRemoteMenu::storeEntry(const QString &name, const QString &host, const QString &port,
                                      const QString &user, const QString &keyfile,
                                      bool useKeyfile) const
{
    // The values go in without JSON escaping, so they must hold no quotes or backslashes. The port
    // arrives as text but is written as a number, without quotes. One arg() call with six values
    // fills them in a single pass, so a percent sign followed by a digit within a value is not
    // replaced in turn.
    return QStringLiteral("\"%1\": {\"hostname\": \"%2\", \"port\": %3, \"username\": \"%4\", "
                          "\"keyfile\": \"%5\", \"useKeyfile\": %6}")
        .arg(name, host, port, user, keyfile, useKeyfile ? "true" : "false")
        .toUtf8();
}

// Takes one or more storeEntry() results joined by commas, without outer braces, and replaces the
// whole file. The tests call it before they build the window that is to list the entries.
void TestRemoteMenu::writeStore(const QByteArray &entries)
{
    QFile file(config.path() + "/tavrin");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"connections\": {" + entries + "}}");
}

QStringList TestRemoteMenu::savedEntryTexts(MainWindow &window) const
{
    const QList<QAction *> entries = window.findChild<QMenu *>("menuRemote")->actions();
    QStringList texts;
    bool below = false;
    for (QAction *a : entries) {
        // Tested before the flag is set below, so the heading itself stays out and the list begins
        // with the action after it.
        if (below)
            texts << a->text();
        if (a->objectName() == QLatin1String("actionYour_last_connections"))
            below = true;
    }
    return texts;
}

QAction *TestRemoteMenu::savedEntry(MainWindow &window, const QString &text) const
{
    // An empty object name marks a saved entry; without this test a fixed action with the same
    // text could be returned. Callers get null when no entry fits.
    for (QAction *a : window.findChild<QMenu *>("menuRemote")->actions())
        if (a->text() == text && a->objectName().isEmpty())
            return a;
    return nullptr;
}

void TestRemoteMenu::savedEntriesInStoreOrder()
{
    {
        MainWindow empty;
        QVERIFY(savedEntryTexts(empty).isEmpty());
        QCOMPARE(empty.findChild<QMenu *>("menuRemote")->actions().last()->objectName(),
                 QStringLiteral("actionYour_last_connections"));
    }
    writeStore(storeEntry("beta", "b", "22", "u", "", false) + ","
               + storeEntry("Alpha", "a", "22", "u", "", false) + ","
               + storeEntry("gamma", "g", "22", "u", "", false));
    MainWindow window;
    // The store was written with beta first; the menu shows the names sorted, not in the order of
    // the file.
    QCOMPARE(savedEntryTexts(window), (QStringList { "Alpha", "beta", "gamma" }));
}

void TestRemoteMenu::cancelWhileLocal_data()
{
    QTest::addColumn<bool>("useCancelButton");
    QTest::newRow("Cancel button") << true;
    QTest::newRow("Escape") << false;
}

void TestRemoteMenu::cancelWhileLocal()
{
    QFETCH(bool, useCancelButton);
    MainWindow window;
    // Armed before the trigger: the dialog is modal, so a script made after it would come too
    // late.
    ModalScript script(
        { useCancelButton ? clickButtonNamed("cancelButton") : ModalAnswer::pressEscape() });
    window.findChild<QAction *>("actionOpen_a_new_SSH_connection")->trigger();
    QCOMPARE(script.classes(), QStringList { "ConnectionDialog" });
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
    QVERIFY(!window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
}

void TestRemoteMenu::failedSavedEntryLeavesStateAlone()
{
    writeStore(storeEntry("nowhere", "127.0.0.1", closedPort, "nobody", "", false));
    MainWindow window;
    // List the local boots first, so that the table and its controls have a
    // state worth keeping.
    window.findChild<QPushButton *>("listBootsButton")->click();
    // Kept to show later that a failed attempt neither swaps the table's model nor empties it.
    QAbstractItemModel *listed = window.findChild<QTableView *>("tableView")->model();
    QCOMPARE(listed->rowCount(), 1);

    ModalScript script({ ModalAnswer::accept() });
    QAction *entry = savedEntry(window, "nowhere");
    QVERIFY(entry);
    entry->trigger();
    QCOMPARE(script.classes(), QStringList { "QMessageBox" });
    QCOMPARE(script.textAt(0),
             QStringLiteral("Establishing a connection to the remote host "
                            "failed. Please try again!"));
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
    QVERIFY(!window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
    // Listing the boots had turned this button off. Were it on again, the window would have been
    // reset as for a new host in spite of the failure.
    QVERIFY(!window.findChild<QPushButton *>("listBootsButton")->isEnabled());
    QCOMPARE(window.findChild<QTableView *>("tableView")->model(), listed);
    QCOMPARE(listed->rowCount(), 1);
}

void TestRemoteMenu::closingWithoutChoiceDoesNotReconnect_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

void TestRemoteMenu::closingWithoutChoiceDoesNotReconnect()
{
    QFETCH(bool, escape);
    // A failed saved entry leaves settings behind; closing the new-connection
    // dialog without a choice must not try them again.
    writeStore(storeEntry("nowhere", "127.0.0.1", closedPort, "nobody", "", false));
    MainWindow window;
    {
        // In a block of its own, so that this script is gone before the next one is armed.
        ModalScript failure({ ModalAnswer::accept() });
        savedEntry(window, "nowhere")->trigger();
        // Makes sure that the attempt did fail and so left its settings behind, without which the
        // rest would prove nothing.
        QCOMPARE(failure.answered(), 1);
    }
    ModalScript script(
        { escape ? ModalAnswer::pressEscape() : ModalAnswer::close(), ModalAnswer::accept() });
    window.findChild<QAction *>("actionOpen_a_new_SSH_connection")->trigger();
    // Only the dialog: no error box from another attempt.
    QCOMPARE(script.classes(), QStringList { "ConnectionDialog" });
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
}

void TestRemoteMenu::closingReopenedDialogWithoutChoiceEndsAttempt_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

void TestRemoteMenu::closingReopenedDialogWithoutChoiceEndsAttempt()
{
    QFETCH(bool, escape);
    MainWindow window;
    // The dialog reopened after a failure is closed without a choice: the
    // attempt ends there. Were the failed settings tried again, another
    // error box and another dialog would follow (answered below, so that
    // such a fault ends instead of going round for ever).
    ModalScript script(
        { fillConnectionDialog({ "", "127.0.0.1", closedPort, "nobody", {} }, "openButton"),
          ModalAnswer::accept(), escape ? ModalAnswer::pressEscape() : ModalAnswer::close(),
          ModalAnswer::accept(), clickButtonNamed("cancelButton") });
    window.findChild<QAction *>("actionOpen_a_new_SSH_connection")->trigger();
    QCOMPARE(script.classes(),
             (QStringList { "ConnectionDialog", "QMessageBox", "ConnectionDialog" }));
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
    QVERIFY(!window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
}

void TestRemoteMenu::menuFollowsStoreAfterCancelledAttempt()
{
    // With the server at hand, "old" fails in a way of its own (its key file
    // is missing), which tells the two records apart.
    const QString missingKey = config.path() + "/no such key";
    if (server)
        writeStore(storeEntry("old", SshServer::host(), QString::number(server->port()),
                              SshTestAccount::userName(), missingKey, true));
    else
        writeStore(storeEntry("old", "127.0.0.1", closedPort, "nobody", "", false));
    MainWindow window;
    QCOMPARE(savedEntryTexts(window), QStringList { "old" });

    // Save a new connection, fail to connect, then cancel the reopened dialog.
    ModalScript script({ fillConnectionDialog({ "fresh", "127.0.0.1", closedPort, "nobody", {} },
                                              "saveOpenButton"),
                         ModalAnswer::accept(), clickButtonNamed("cancelButton") });
    window.findChild<QAction *>("actionOpen_a_new_SSH_connection")->trigger();
    QCOMPARE(script.classes(),
             (QStringList { "ConnectionDialog", "QMessageBox", "ConnectionDialog" }));
    // The record was saved before the attempt, so it is in the menu although the connection failed
    // and was then given up.
    QCOMPARE(savedEntryTexts(window), (QStringList { "fresh", "old" }));

    // Each entry connects to the record it names: "old" fails with the
    // message of its own record, not with the new record's.
    ModalScript failure({ ModalAnswer::accept() });
    // The new record moved "old" from the first place to the second. An entry that still went by
    // its former position 0 would now reach "fresh".
    savedEntry(window, "old")->trigger();
    QCOMPARE(failure.answered(), 1);
    // Without a server both records fail on the closed port with nothing to tell them apart, so
    // the text is compared only when "old" has its missing key file.
    if (server)
        QCOMPARE(failure.textAt(0),
                 "Keyfile '" + missingKey + "' does not seem to exist or cannot be accessed.");
}

void TestRemoteMenu::connectToSavedEntry()
{
    requireServer();
    writeStore(storeEntry("box", SshServer::host(), QString::number(server->port()),
                          SshTestAccount::userName(), server->plainKey(), true));
    MainWindow window;
    // Listing the local boots first gives the connection something to clear: one row and a
    // disabled button now, no rows and an enabled button afterwards.
    window.findChild<QPushButton *>("listBootsButton")->click();
    QCOMPARE(window.findChild<QTableView *>("tableView")->model()->rowCount(), 1);
    QVERIFY(!window.findChild<QPushButton *>("listBootsButton")->isEnabled());

    // Would close an error box that should not appear, so that a failed connection ends in a
    // failed check and not in a hanging test.
    ModalScript unexpected({ ModalAnswer::reject() });
    savedEntry(window, "box")->trigger();
    QCOMPARE(unexpected.answered(), 0);
    QCOMPARE(window.findChild<QLabel *>("label")->text(),
             QStringLiteral("Tavrin @ ") + SshServer::host());
    QVERIFY(window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
    QVERIFY(window.findChild<QPushButton *>("listBootsButton")->isEnabled());
    QVERIFY(window.findChild<QAction *>("actionLoadBoots")->isEnabled());
    QCOMPARE(window.findChild<QTableView *>("tableView")->model()->rowCount(), 0);

    // The boots now come from the server's journal.
    window.findChild<QPushButton *>("listBootsButton")->click();
    QAbstractItemModel *model = window.findChild<QTableView *>("tableView")->model();
    QCOMPARE(model->rowCount(), 3);
    // Newest first: the third boot in the fixture is row 0 with index 0 and the first is row 2
    // with index -2. Column 1 holds the boot ID, so row 0 must show that of boot 3.
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("0"));
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("-2"));
    QCOMPARE(model->index(0, 1).data().toString(), QString(JournalFixture::bootId(3)));
}

void TestRemoteMenu::commandLineConnectsThenOpensViewer()
{
    requireServer();
    writeStore(storeEntry("box", SshServer::host(), QString::number(server->port()),
                          SshTestAccount::userName(), server->plainKey(), true));
    CommandLine commandLine;
    QCOMPARE(commandLine.parse({ "tavrin", "--connect", "box", "--boot", "-1", "--priority", "6" },
                               { "box" }),
             CommandLine::Outcome::Run);

    MainWindow window;
    QString viewerCommand;
    QString hostLabel;
    // startWith() returns after the viewer has closed, so the command line and the host label are
    // read in here, while it is open. The label then shows that the connection was made before the
    // viewer came up.
    ModalAnswer viewer([&](QWidget *w) {
        if (auto *log = qobject_cast<ShowBootLog *>(w))
            viewerCommand = log->commandLine();
        hostLabel = window.findChild<QLabel *>("label")->text();
        w->close();
    });
    window.startWith(commandLine);
    QVERIFY(viewer.fired());
    QCOMPARE(viewer.className(), QStringLiteral("ShowBootLog"));
    QCOMPARE(hostLabel, QStringLiteral("Tavrin @ ") + SshServer::host());
    QCOMPARE(viewerCommand, QStringLiteral("journalctl -a -p 6 -b -1"));
    QVERIFY(window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
}

void TestRemoteMenu::lastSavedHostOfferedAtNextStart()
{
    requireServer();
    writeStore(storeEntry("box", SshServer::host(), QString::number(server->port()),
                          SshTestAccount::userName(), server->plainKey(), true));
    // Set before the first window and kept for the three below, whose blocks each stand for one
    // run of the program.
    RememberedState::useFile(config.path() + "/tavrin.conf");
    {
        MainWindow window;
        QVERIFY(!window.findChild<QPushButton *>("reconnectButton"));
        // The window is destroyed while still connected, which is what makes the host worth
        // offering at the next start; the second block disconnects before it ends, so the third
        // gets no offer.
        savedEntry(window, "box")->trigger();
        QCOMPARE(window.findChild<QLabel *>("label")->text(),
                 QStringLiteral("Tavrin @ ") + SshServer::host());
    }
    {
        MainWindow window;
        // Offered, not connected by itself.
        QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
        auto *offer = window.findChild<QPushButton *>("reconnectButton");
        QVERIFY(offer);
        QCOMPARE(offer->text(), QStringLiteral("Connect to box again"));
        ModalScript unexpected({ ModalAnswer::reject() });
        offer->click();
        QCOMPARE(unexpected.answered(), 0);
        QCOMPARE(window.findChild<QLabel *>("label")->text(),
                 QStringLiteral("Tavrin @ ") + SshServer::host());
        // Polled, since the button may go only after the click has been dealt with, not within it.
        QTRY_VERIFY(!window.findChild<QPushButton *>("reconnectButton"));
        window.findChild<QAction *>("actionDisconnect_from_current_host")->trigger();
    }
    {
        // Local at the end: nothing to offer.
        MainWindow window;
        QVERIFY(!window.findChild<QPushButton *>("reconnectButton"));
    }
}

void TestRemoteMenu::commandLineOpensNoViewerAfterFailedConnection()
{
    writeStore(storeEntry("nowhere", "127.0.0.1", closedPort, "nobody", "", false));
    CommandLine commandLine;
    QCOMPARE(commandLine.parse({ "tavrin", "--connect", "nowhere", "--all" }, { "nowhere" }),
             CommandLine::Outcome::Run);

    MainWindow window;
    // The error box, then whatever would open next.
    ModalScript script({ ModalAnswer::accept(), ModalAnswer::reject() });
    window.startWith(commandLine);
    // One window in the list means the second answer found nothing to close, so no viewer followed
    // the error.
    QCOMPARE(script.classes(), QStringList { "QMessageBox" });
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
}

void TestRemoteMenu::newConnectionRetriedThroughReopenedDialog()
{
    requireServer();
    MainWindow window;
    // A wrong port first; the reopened dialog shows those settings and the
    // user corrects the port.
    QString reopenedPort;
    // Right except for the port, so that correcting this one field in the reopened dialog must be
    // enough.
    const Fields wrong { "", SshServer::host(), closedPort, SshTestAccount::userName(),
                         server->plainKey() };
    ModalScript script(
        { fillConnectionDialog(wrong, "openButton"), ModalAnswer::accept(), [&](QWidget *w) {
             // Read before it is overwritten. The other fields are left alone, so the second
             // attempt succeeds only if the dialog brought back the host, user and key file of the
             // first.
             reopenedPort = w->findChild<QLineEdit *>("portLineEdit")->text();
             w->findChild<QLineEdit *>("portLineEdit")->setText(QString::number(server->port()));
             w->findChild<QPushButton *>("openButton")->click();
         } });
    window.findChild<QAction *>("actionOpen_a_new_SSH_connection")->trigger();
    QCOMPARE(script.classes(),
             (QStringList { "ConnectionDialog", "QMessageBox", "ConnectionDialog" }));
    QCOMPARE(reopenedPort, QString(closedPort));
    QCOMPARE(window.findChild<QLabel *>("label")->text(),
             QStringLiteral("Tavrin @ ") + SshServer::host());
    QVERIFY(window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
    // "Open only" saves nothing.
    QVERIFY(savedEntryTexts(window).isEmpty());
}

void TestRemoteMenu::cancelWhileRemoteKeepsHost()
{
    requireServer();
    writeStore(storeEntry("box", SshServer::host(), QString::number(server->port()),
                          SshTestAccount::userName(), server->plainKey(), true));
    MainWindow window;
    savedEntry(window, "box")->trigger();
    QCOMPARE(window.findChild<QLabel *>("label")->text(),
             QStringLiteral("Tavrin @ ") + SshServer::host());

    ModalScript script({ clickButtonNamed("cancelButton") });
    window.findChild<QAction *>("actionOpen_a_new_SSH_connection")->trigger();
    QCOMPARE(script.answered(), 1);
    QCOMPARE(window.findChild<QLabel *>("label")->text(),
             QStringLiteral("Tavrin @ ") + SshServer::host());
    QVERIFY(window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
    // Still served by the remote host.
    window.findChild<QPushButton *>("listBootsButton")->click();
    QCOMPARE(window.findChild<QTableView *>("tableView")->model()->rowCount(), 3);
}

void TestRemoteMenu::disconnectReturnsToLocal()
{
    requireServer();
    writeStore(storeEntry("box", SshServer::host(), QString::number(server->port()),
                          SshTestAccount::userName(), server->plainKey(), true));
    MainWindow window;
    savedEntry(window, "box")->trigger();
    window.findChild<QPushButton *>("listBootsButton")->click();
    // Looked at again after disconnecting, so this test relies on the model being emptied in place
    // and not deleted.
    QAbstractItemModel *remoteBoots = window.findChild<QTableView *>("tableView")->model();
    QCOMPARE(remoteBoots->rowCount(), 3);
    // The connection holds one session process directly under the server, the one that has to be
    // gone later.
    QCOMPARE(childrenOf(server->pid()), 1);
    // The current boot chosen: it can be opened and followed.
    auto *table = window.findChild<QTableView *>("tableView");
    // visualRect() gives viewport coordinates, which is why the click goes to the viewport and not
    // to the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(remoteBoots->index(0, 0)).center());
    auto *showBootLog = window.findChild<QPushButton *>("showBootLogButton");
    auto *follow = window.findChild<QCheckBox *>("realtimeCheckBox");
    QVERIFY(showBootLog->isEnabled());
    QVERIFY(follow->isEnabled());

    window.findChild<QAction *>("actionDisconnect_from_current_host")->trigger();
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
    QVERIFY(!window.findChild<QAction *>("actionDisconnect_from_current_host")->isEnabled());
    QVERIFY(window.findChild<QPushButton *>("listBootsButton")->isEnabled());
    QCOMPARE(remoteBoots->rowCount(), 0);
    QCOMPARE(remoteBoots->columnCount(), 0);
    // Nothing is left to open in the empty table.
    QCOMPARE(table->model()->rowCount(), 0);
    QVERIFY(!showBootLog->isEnabled());
    QVERIFY(!follow->isEnabled());
    QVERIFY(!follow->isChecked());
    // The session is gone on the server side.
    QTRY_COMPARE(childrenOf(server->pid()), 0);

    window.findChild<QPushButton *>("listBootsButton")->click();
    QAbstractItemModel *local = window.findChild<QTableView *>("tableView")->model();
    // One row again, with the ID of the local fixture's boot: the list now comes from this
    // machine.
    QCOMPARE(local->rowCount(), 1);
    QCOMPARE(local->index(0, 1).data().toString(), QString(JournalFixture::bootId(1)));
}

void TestRemoteMenu::editSavedConnectionsWhileConnected()
{
    requireServer();
    writeStore(storeEntry("box", SshServer::host(), QString::number(server->port()),
                          SshTestAccount::userName(), server->plainKey(), true));
    MainWindow window;
    savedEntry(window, "box")->trigger();

    // Remove the entry in use from the manager, then close it.
    ModalScript script({ [](QWidget *w) {
        auto *view = w->findChild<QAbstractItemView *>("listView");
        view->setCurrentIndex(view->model()->index(0, 0));
        // Made before the click, which stays in the confirmation box until it is answered. The
        // outer script had just one action and has armed nothing more, so the two do not compete.
        ModalAnswer yes(ModalAnswer::clickButton(QMessageBox::Yes));
        w->findChild<QPushButton *>("removeConnectionButton")->click();
        QVERIFY(yes.fired());
        w->findChild<QPushButton *>("closeButton")->click();
    } });
    window.findChild<QAction *>("actionEdit_saved_connections")->trigger();
    QCOMPARE(script.classes(), QStringList { "ConnectionManager" });
    QVERIFY(savedEntryTexts(window).isEmpty());
    // Deleting the saved record must not touch the connection made from it: the label stays and
    // the listing below still has three rows.
    QCOMPARE(window.findChild<QLabel *>("label")->text(),
             QStringLiteral("Tavrin @ ") + SshServer::host());
    window.findChild<QPushButton *>("listBootsButton")->click();
    QCOMPARE(window.findChild<QTableView *>("tableView")->model()->rowCount(), 3);
}

TAVRIN_SSH_TEST_MAIN(TestRemoteMenu)
#include "tst_remotemenu.moc"
