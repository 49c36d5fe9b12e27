/*
 * Runs the main window and the log viewer against an SSH server that is frozen, killed or stripped
 * of its sessions, and checks the messages, the labels and the longest pause of the event loop.
 * The two journals are built once and shared, while each test starts its own server on the remote
 * one. Order matters: the saved entry is written before the window is built, and the server is
 * broken only at the stage under test. Answers to modal boxes are queued before the step that
 * opens them, since that step returns only after they are closed.
 */
#include "app/mainwindow.h"
#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "sshserver.h"
#include "stallmeter.h"
#include "viewer/showbootlog.h"

#include "text/logview.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// Reads the whole text anew at each call, so the polling checks that use it see lines as they
// arrive.
QString viewText(const ShowBootLog &viewer)
{
    return viewer.findChild<LogView *>(QStringLiteral("plainTextEdit"))->toPlainText();
}

} // namespace

// The main window and the viewer while the SSH host fails: stopped before
// the connection, stopped or killed while connected. What the user sees,
// and that the window keeps turning.
class TestMainWindowFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void savedEntryOfStoppedServer_data();
    void savedEntryOfStoppedServer();
    void listingsOfStoppedServer_data();
    void listingsOfStoppedServer();
    void listingAfterServerKilled();
    void viewerPriorityChangeWhileStopped();
    void lostConnectionAndConnectAgain();
    void connectionReplacedDuringListing();

private:
    void saveEntry(const SshServer &target);
    QAction *savedEntry(MainWindow &window) const;
    // Connects the window through its saved entry; false if it failed.
    bool connectWindow(MainWindow &window);

    // init() removes and recreates the directory at this path before each test; the object still
    // deletes it at the end.
    QTemporaryDir config;
    // Holds one boot and is what the window lists when no host is connected.
    std::unique_ptr<JournalFixture> localJournal;
    // Holds three boots and is reached through the servers, which get its bin directory. The
    // different counts show which of the two journals a listing has read.
    std::unique_ptr<JournalFixture> remoteJournal;
};

void TestMainWindowFaults::initTestCase()
{
    // Skipping in initTestCase() skips every test of the class. The journals are then never made,
    // and both pointers stay null.
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    QVERIFY(config.isValid());
    localJournal = std::make_unique<JournalFixture>();
    QVERIFY2(localJournal->isValid(), qPrintable(localJournal->errorString()));
    QVERIFY(localJournal->append({ JournalFixture::entry(1, 0, "local", 1, "local boot") }));
    localJournal->installOnPath();
    remoteJournal = std::make_unique<JournalFixture>();
    QVERIFY2(remoteJournal->isValid(), qPrintable(remoteJournal->errorString()));
    // Three boots with one entry each, all of priority 3. The viewer test relies on this: limiting
    // the view to priority 2 must make them disappear.
    QVERIFY(remoteJournal->append({ JournalFixture::entry(1, 0, "remote", 3, "first", 3),
                                    JournalFixture::entry(2, 0, "remote", 3, "second", 3),
                                    JournalFixture::entry(3, 0, "remote", 3, "third", 3) }));
}

void TestMainWindowFaults::init()
{
    // A fresh store for every test.
    QDir(config.path()).removeRecursively();
    // The removal takes the directory itself along with its content, so it has to be made again
    // before saveEntry() can write into it.
    QDir().mkpath(config.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void TestMainWindowFaults::cleanup()
{
    // A box left open by one test would otherwise take the answers meant for the next.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    // Null if the set-up was skipped or stopped early.
    if (remoteJournal) {
        // Commands started through a server can outlive it when it is killed or frozen. They are
        // recognised by the remote journal's directory, and SIGKILL ends even a process that is
        // stopped.
        for (pid_t pid : SshServer::findProcesses({ remoteJournal->journalDirectory() }))
            ::kill(pid, SIGKILL);
    }
}

void TestMainWindowFaults::cleanupTestCase()
{
    // Resetting a null pointer does nothing, so this also works after a skipped set-up.
    remoteJournal.reset();
    localJournal.reset();
}

// Writes a store with the single connection "box" that points at the given server. Callers do this
// before they build the window, whose menu then offers the entry.
void TestMainWindowFaults::saveEntry(const SshServer &target)
{
    // With the server's key already known, connecting raises no question about the host, so any
    // box that appears is a finding.
    QVERIFY(target.makeOnlyKnownHost());
    QFile file(config.path() + QStringLiteral("/tavrin"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The port stands without quotes and becomes a JSON number: port 2222 gives "port": 2222. One
    // arg() call with all the values replaces them in a single pass, so a percent sign in a path
    // is not taken for a placeholder. The file is flushed when it goes out of scope.
    file.write(QStringLiteral("{\"connections\": {\"box\": {\"hostname\": \"%1\", \"port\": %2, "
                              "\"username\": \"%3\", \"keyfile\": \"%4\", \"useKeyfile\": true}}}")
                   .arg(SshServer::host(), QString::number(target.port()),
                        SshTestAccount::userName(), target.plainKey())
                   .toUtf8());
}

// The window's own menu actions have object names and saved connections have none, so the empty
// name keeps a built-in action from being taken for the entry. Returns null if the store gave no
// such entry.
QAction *TestMainWindowFaults::savedEntry(MainWindow &window) const
{
    for (QAction *a : window.findChild<QMenu *>(QStringLiteral("menuRemote"))->actions()) {
        if (a->text() == QLatin1String("box") && a->objectName().isEmpty())
            return a;
    }
    return nullptr;
}

bool TestMainWindowFaults::connectWindow(MainWindow &window)
{
    QAction *entry = savedEntry(window);
    if (!entry)
        return false;
    // No box is expected. The queued answer closes one that does appear, so the test fails on the
    // count instead of hanging in a modal loop.
    ModalSequence unexpected({ ModalAnswer::accept() });
    entry->trigger();
    // The attempt is over once trigger() returns, so the label can be read without polling.
    // Success needs both a silent set-up and the host in the label.
    return unexpected.count() == 0
        && window.findChild<QLabel *>(QStringLiteral("label"))->text()
        == QStringLiteral("Tavrin @ 127.0.0.1");
}

void TestMainWindowFaults::savedEntryOfStoppedServer_data()
{
    QTest::addColumn<bool>("cancel");

    QTest::newRow("waited out") << false;
    QTest::newRow("cancelled") << true;
}

void TestMainWindowFaults::savedEntryOfStoppedServer()
{
    QFETCH(bool, cancel);

    SshServer stopped(remoteJournal->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    saveEntry(stopped);
    MainWindow window;
    window.show();
    // Frozen before any connection exists, so it is the set-up that meets the silence, not a later
    // command.
    stopped.freeze();

    // The first answer is for the progress box, which is cancelled or left to run out. The second
    // closes the failure message and stays unused after a cancel.
    ModalSequence boxes({ cancel ? ModalAnswer::cancelProgress() : ModalAnswer::leaveOpen(),
                          ModalAnswer::accept() });
    // Started before the attempt so that it covers the whole wait.
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    QAction *entry = savedEntry(window);
    QVERIFY(entry);
    entry->trigger();
    qInfo("connecting from the menu to a stopped server %s after %lld ms, longest stall %lld ms",
          cancel ? "was cancelled" : "failed", clock.elapsed(), meter.longestMs());

    // The wait itself may last 15 s; what is limited is the longest time without a turn of the
    // event loop. A blocking connect would show up here as one stall of the full length.
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
    QCOMPARE(boxes.at(0).className, QStringLiteral("QProgressDialog"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Connecting to 127.0.0.1…"));
    if (cancel) {
        // Cancel keeps the connection in use, with nothing more to say.
        QCOMPARE(boxes.count(), 1);
    } else {
        // The progress box first, then the reason, once the time limit has passed.
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(boxes.at(1).className, QStringLiteral("QMessageBox"));
        QCOMPARE(boxes.at(1).text,
                 QStringLiteral("Establishing a connection to the remote host failed. Please try "
                                "again!"));
        QCOMPARE(boxes.at(1).informativeText,
                 QStringLiteral("127.0.0.1 did not answer within 15 s."));
    }
    // Neither outcome may leave the window half connected: the label names no host and there is
    // nothing to disconnect from.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Tavrin"));
    QVERIFY(!window.findChild<QAction *>(QStringLiteral("actionDisconnect_from_current_host"))
                 ->isEnabled());
}

void TestMainWindowFaults::listingsOfStoppedServer_data()
{
    QTest::addColumn<QString>("what"); // "boots", "disk usage"
    QTest::addColumn<QString>("label"); // of the progress box
    QTest::addColumn<QString>("message"); // of the box that ends it

    QTest::newRow("list boots") << "boots"
                                << "Listing the boots of 127.0.0.1…"
                                << "127.0.0.1 has not answered for 15 s.";
    // The text of the disk usage box begins with a line feed, for errors as for sizes; the message
    // about the boots has none.
    QTest::newRow("disk usage") << "disk usage"
                                << "Reading the disk usage…"
                                << "\n127.0.0.1 has not answered for 15 s.";
}

void TestMainWindowFaults::listingsOfStoppedServer()
{
    QFETCH(QString, what);
    QFETCH(QString, label);
    QFETCH(QString, message);

    SshServer stopped(remoteJournal->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    saveEntry(stopped);
    MainWindow window;
    window.show();
    QVERIFY(connectWindow(window));
    // Frozen only after the connection stands, so the listing is what waits. The message therefore
    // says that the host has stopped answering, not that it never did.
    stopped.freeze();

    // The progress box is left open until the listing gives up, and the second answer closes the
    // message that follows.
    ModalSequence boxes({ ModalAnswer::leaveOpen(), ModalAnswer::accept() });
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    if (what == QLatin1String("boots"))
        window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    else
        window.findChild<QAction *>(QStringLiteral("actionSizeOfTheJournalOnTheDisk"))->trigger();
    qInfo("%s over SSH while the server is stopped: told after %lld ms, longest stall %lld ms",
          qPrintable(what), clock.elapsed(), meter.longestMs());

    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.at(0).className, QStringLiteral("QProgressDialog"));
    QCOMPARE(boxes.at(0).text, label);
    QCOMPARE(boxes.at(1).className, QStringLiteral("QMessageBox"));
    QCOMPARE(boxes.at(1).text, message);
    // A listing that failed must not leave rows in the table.
    QCOMPARE(window.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);

    // Disconnecting from the stopped host does not wait for it.
    clock.restart();
    window.findChild<QAction *>(QStringLiteral("actionDisconnect_from_current_host"))->trigger();
    qInfo("disconnecting from the stopped server took %lld ms", clock.elapsed());
    // The trigger runs synchronously, so its whole duration is time in which the window cannot
    // react; the limit for stalls applies to it as well.
    QVERIFY2(clock.elapsed() <= StallMeter::allowedMs,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Tavrin"));
}

void TestMainWindowFaults::listingAfterServerKilled()
{
    SshServer doomed(remoteJournal->binDirectory());
    QVERIFY2(doomed.isValid(), qPrintable(doomed.errorString()));
    saveEntry(doomed);
    MainWindow window;
    window.show();
    QVERIFY(connectWindow(window));
    doomed.kill();

    // One box is expected, but two answers are queued: a second box would be closed and counted
    // instead of blocking the test.
    ModalSequence boxes({ ModalAnswer::accept(), ModalAnswer::accept() });
    StallMeter meter;
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    qInfo("listing the boots of a killed server: \"%s\", longest stall %lld ms",
          qPrintable(boxes.at(0).text), meter.longestMs());
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
    // The lost connection alone, not an empty journal.
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.at(0).className, QStringLiteral("QMessageBox"));
    // Only the beginning is fixed, since what follows it may differ with the way the loss was
    // noticed.
    QVERIFY2(boxes.at(0).text.startsWith(QLatin1String("The connection to 127.0.0.1 was lost.")),
             qPrintable(boxes.at(0).text));

    // Disconnecting returns to this machine, whose boots list again.
    QElapsedTimer clock;
    clock.start();
    window.findChild<QAction *>(QStringLiteral("actionDisconnect_from_current_host"))->trigger();
    qInfo("disconnecting from the killed server took %lld ms", clock.elapsed());
    QVERIFY2(clock.elapsed() <= StallMeter::allowedMs,
             qPrintable(QString::number(clock.elapsed())));
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    // The same sequence is still listening, so an unchanged count proves that the local listing
    // opened no box.
    QCOMPARE(boxes.count(), 1);
    // One row is the local journal; three would mean that the remote one was still being read.
    QCOMPARE(window.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 1);
}

void TestMainWindowFaults::viewerPriorityChangeWhileStopped()
{
    SshServer stopped(remoteJournal->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    // No saved entry is needed here, because the settings are handed to the connection directly.
    QVERIFY(stopped.makeOnlyKnownHost());
    // An ordinary login, so that the replaced query can be told to end.
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), stopped.port(),
                                   SshTestAccount::unprivilegedUserName(), stopped.plainKey(),
                                   true);
    // Declared before the viewer, which gets the bare pointer: locals are destroyed in reverse
    // order, so the viewer goes first.
    std::unique_ptr<Connection> connection;
    {
        ModalSequence unexpected({ ModalAnswer::accept() });
        try {
            connection = std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *error) {
            // The error is thrown as a pointer, so the handler has to delete it. The connection
            // stays null and the check below reports the failure.
            delete error;
        }
        QCOMPARE(unexpected.count(), 0);
    }
    QVERIFY(connection);
    QList<CommandStatus> statuses;
    connect(connection.get(), &Connection::connectionStatusAvailable, connection.get(),
            [&statuses](const CommandStatus &status) { statuses << status; });

    // The current boot, followed.
    ShowBootLog viewer(nullptr, false, true, false, QString(), connection.get());
    viewer.show();
    QTRY_VERIFY(viewText(viewer).contains(QLatin1String("third")));
    // The old query must really be following before the freeze, or the change of priority would
    // have no running command to replace.
    QTRY_COMPARE(remoteJournal->readyFollowers(), 1);

    stopped.freeze();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    // Limits the view to priority 2 and more urgent, which replaces the running query while the
    // host cannot react. The time is taken right after, to show that the slider does not wait for
    // the host.
    viewer.findChild<QSlider *>(QStringLiteral("horizontalSlider"))->setValue(2);
    const qint64 changeMs = clock.elapsed();
    // The default limit of five seconds is too short here, since a silent host is reported only
    // after a longer wait.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(statuses.cbegin(), statuses.cend(),
                                         [](const CommandStatus &s) { return s.linkDown(); }),
                             30000);
    qInfo("a change of priority in a followed viewer while the server is stopped took %lld ms; "
          "the host's silence was reported after %lld ms; longest stall %lld ms",
          changeMs, clock.elapsed(), meter.longestMs());
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
    // Silence is reported but does not end the connection, so it can carry on once the host
    // answers again.
    QVERIFY(connection->isRunning());

    // Back: the changed query runs and follows.
    stopped.thaw();
    // Exactly one following process: the new query has started and the replaced one has ended,
    // although it could not be told to while the server was frozen.
    QTRY_COMPARE_WITH_TIMEOUT(
        SshServer::countProcesses({ remoteJournal->journalDirectory(), QStringLiteral("-f") }), 1,
        15000);
    QTRY_COMPARE_WITH_TIMEOUT(remoteJournal->readyFollowers(), 1, 15000);
    // Goes into the third boot with priority 2, so it passes the new limit. It is added only once
    // the follower is ready, and so arrives as a live line.
    QVERIFY(remoteJournal->appendForFollowers({ JournalFixture::entry(
        3, 600, QStringLiteral("late"), 9, "critical after the pause", 2) }));
    QTRY_VERIFY(viewText(viewer).contains(QLatin1String("critical after the pause")));
    // "third" has priority 3 and was visible before the change. If it were still there, the view
    // would have kept the text of the old query.
    QVERIFY(!viewText(viewer).contains(QLatin1String("third")));
}

void TestMainWindowFaults::lostConnectionAndConnectAgain()
{
    SshServer server(remoteJournal->binDirectory());
    QVERIFY2(server.isValid(), qPrintable(server.errorString()));
    saveEntry(server);
    MainWindow window;
    window.show();
    QVERIFY(connectWindow(window));
    auto *label = window.findChild<QLabel *>(QStringLiteral("label"));
    auto *connectAgain = window.findChild<QAction *>(QStringLiteral("actionConnect_again"));
    auto *disconnect
        = window.findChild<QAction *>(QStringLiteral("actionDisconnect_from_current_host"));
    QVERIFY(connectAgain);
    // There is nothing to connect again while the connection holds.
    QVERIFY(!connectAgain->isEnabled());
    // Beside Disconnect in the Remote menu.
    const QList<QAction *> entries
        = window.findChild<QMenu *>(QStringLiteral("menuRemote"))->actions();
    QCOMPARE(entries.indexOf(connectAgain), entries.indexOf(disconnect) + 1);

    // The host's side of the session goes; nothing runs, nobody asks.
    server.killSessions();
    // No command runs at this point, so the window has to notice the loss by itself. The label
    // keeps the host's name to show which connection is meant.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Tavrin @ 127.0.0.1 (connection lost)"),
                              10000);
    const QString message = window.statusBar()->currentMessage();
    qInfo("the main window after the loss: \"%s\" / \"%s\"", qPrintable(label->text()),
          qPrintable(message));
    QVERIFY2(message.startsWith(QLatin1String("The connection to 127.0.0.1 was lost.")),
             qPrintable(message));
    QVERIFY2(message.endsWith(
                 QLatin1String("Connect again or disconnect from 127.0.0.1 in the Remote menu.")),
             qPrintable(message));
    // A lost connection leaves both ways open: restoring it, or going back to this machine.
    QVERIFY(connectAgain->isEnabled());
    QVERIFY(disconnect->isEnabled());

    // Connect again: the same settings through the set-up, which asks
    // nothing for a known host.
    {
        ModalSequence unexpected({ ModalAnswer::accept() });
        connectAgain->trigger();
        QCOMPARE(unexpected.count(), 0);
    }
    QCOMPARE(label->text(), QStringLiteral("Tavrin @ 127.0.0.1"));
    // The message about the loss must go once the connection is back.
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QVERIFY(!connectAgain->isEnabled());
    // The remote journal's three boots.
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    QCOMPARE(window.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 3);

    // Once the host has gone for good, Connect again says why it failed and
    // offers itself again.
    server.killSessions();
    // Waits until the window has noticed this second loss. Triggering a disabled action does
    // nothing, so going on too early would test nothing.
    QTRY_VERIFY_WITH_TIMEOUT(connectAgain->isEnabled(), 10000);
    server.kill();
    ModalSequence boxes({ ModalAnswer::accept() });
    connectAgain->trigger();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.at(0).text,
             QStringLiteral("Establishing a connection to the remote host failed. Please try "
                            "again!"));
    // A failed attempt leaves the lost state as it was, so the user can try again as often as
    // needed.
    QVERIFY(connectAgain->isEnabled());
    QCOMPARE(label->text(), QStringLiteral("Tavrin @ 127.0.0.1 (connection lost)"));

    // Disconnect leaves the lost host behind.
    disconnect->trigger();
    QCOMPARE(label->text(), QStringLiteral("Tavrin"));
    // After disconnecting, the host is forgotten as a target, and its message leaves the status
    // bar too.
    QVERIFY(!connectAgain->isEnabled());
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

void TestMainWindowFaults::connectionReplacedDuringListing()
{
    SshServer stopped(remoteJournal->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    saveEntry(stopped);
    MainWindow window;
    window.show();
    QVERIFY(connectWindow(window));
    stopped.freeze();

    // Something the event loop runs during the listing's wait puts another
    // connection in place.
    QTimer::singleShot(300, &window, [&window] {
        // Fires inside click() below, because the listing keeps the event loop turning while it
        // waits. 300 ms is far shorter than the 15 s after which silence ends a listing, so the
        // disconnect always comes first.
        window.findChild<QAction *>(QStringLiteral("actionDisconnect_from_current_host"))
            ->trigger();
    });
    ModalSequence boxes({ ModalAnswer::accept() });
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    // The only box is the final message: the listing is broken off before a progress box has
    // appeared.
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.at(0).text,
             QStringLiteral("The boots were not listed: the connection was replaced while they "
                            "were being listed."));
    // The disconnect made during the wait stands; the listing that returns late must not bring the
    // old host back.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Tavrin"));
}

TAVRIN_SSH_TEST_MAIN(TestMainWindowFaults)

#include "tst_mainwindowfaults.moc"
