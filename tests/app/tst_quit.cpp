/*
 * Drives a real MainWindow through runProgram(), which starts the event loop, begins some work
 * from inside it, waits by polling until that work has reached a chosen state and then asks the
 * program to quit. The tests measure the time from that request to the loop's end and to the
 * window's destruction, and then count leftover windows and processes. Local runs read a journal
 * fixture, remote ones go through a test SSH server, and where a wait has to last, a fake
 * journalctl that hangs comes first on the path.
 */
#include "app/mainwindow.h"
#include "journalfixture.h"
#include "run/pendingwait.h"
#include "shellscript.h"
#include "sshserver.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace viewertest;

namespace {

// How long Quit may take, from the request to the end of the program (the
// event loop returned and the main window destroyed).
constexpr qint64 quitLimitMs = 1000;

QList<QWidget *> visibleWindows()
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            shown << window;
    }
    return shown;
}

// Finds the viewer among the top-level windows, or returns null while none is shown, which the
// polling test takes as not ready yet.
ShowBootLog *openViewer()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *viewer = qobject_cast<ShowBootLog *>(window)) {
            if (viewer->isVisible())
                return viewer;
        }
    }
    return nullptr;
}

// Runs the program's event loop as main() does, with `start` called from
// inside it, and a poll that calls `ready` until it returns true, then
// `quit`. Returns the loop's result; 1 when it had to be ended by force.
int runProgram(const std::function<void()> &start, const std::function<bool()> &ready,
               const std::function<void()> &quit, QElapsedTimer *quitAsked)
{
    // Owns the connections below: when this function returns, the pending 30-second shot goes with
    // it and cannot end the event loop of a later test.
    QObject context;
    // The start function may block in a nested modal loop. Timers are served there too, so the
    // poll goes on while it has not returned.
    QTimer::singleShot(0, &context, start);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        if (!ready())
            return;
        // Stopped first, because the quit function can run an event loop of its own, and another
        // tick would then restart the clock and quit twice.
        poll.stop();
        quitAsked->start();
        quit();
    });
    poll.start();
    // Should the program not end, the test must.
    QTimer::singleShot(30000, &context, [] { QCoreApplication::exit(1); });
    return QApplication::exec();
}

} // namespace

// Quit and the window's close end the program: with followed viewers open
// (each runs its own modal loop) and during any phase of a wait. Viewers
// close, their commands stop, no box stays.
class TestQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void quitWithFollowedViewers_data();
    void quitWithFollowedViewers();
    void closeDuringAWait_data();
    void closeDuringAWait();

private:
    void saveEntry(const SshServer &target);
    bool connectWindow(MainWindow &window);

    QTemporaryDir config;
    QTemporaryDir fakeBin;
    std::unique_ptr<JournalFixture> journal;
};

void TestQuit::initTestCase()
{
    QVERIFY(config.isValid());
    QVERIFY(fakeBin.isValid());
    journal = std::make_unique<JournalFixture>();
    QVERIFY2(journal->isValid(), qPrintable(journal->errorString()));
    QVERIFY(journal->append({ JournalFixture::entry(3, 0, QStringLiteral("app"), 1,
                                                    "the current boot's first entry", 3) }));
    // With exec the shell becomes the sleep process itself, so killing the command leaves no
    // sleeping child, and closeDuringAWait() can look for its command line.
    QVERIFY(writeShellScript(fakeBin.filePath(QStringLiteral("journalctl")), "exec sleep 3141\n"));
}

void TestQuit::init()
{
    // Removing the folder takes config itself away, so it is created anew; no saved connection
    // carries over from one data row to the next.
    QDir(config.path()).removeRecursively();
    QDir().mkpath(config.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    journal->installOnPath();
}

void TestQuit::cleanup()
{
    QVERIFY(visibleWindows().isEmpty());
    QCOMPARE(PendingWait::runningCount(), 0);
}

void TestQuit::saveEntry(const SshServer &target)
{
    QVERIFY(target.makeOnlyKnownHost());
    QFile file(config.path() + QStringLiteral("/tavrin"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An ordinary login: OpenSSH passes on signals only for those.
    file.write(QStringLiteral("{\"connections\": {\"box\": {\"hostname\": \"%1\", \"port\": %2, "
                              "\"username\": \"%3\", \"keyfile\": \"%4\", \"useKeyfile\": true}}}")
                   .arg(SshServer::host(), QString::number(target.port()),
                        SshTestAccount::unprivilegedUserName(), target.plainKey())
                   .toUtf8());
}

bool TestQuit::connectWindow(MainWindow &window)
{
    for (QAction *entry : window.findChild<QMenu *>(QStringLiteral("menuRemote"))->actions()) {
        // Saved entries have no object name, so a fixed action of the menu with the same text is
        // not taken for one. Triggering it connects before it returns, which is why the label can
        // be read straight away.
        if (entry->text() == QLatin1String("box") && entry->objectName().isEmpty()) {
            entry->trigger();
            return window.findChild<QLabel *>(QStringLiteral("label"))->text()
                == QStringLiteral("Tavrin @ 127.0.0.1");
        }
    }
    return false;
}

void TestQuit::quitWithFollowedViewers_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("how"); // "menu", "ctrl+q"

    QTest::newRow("local, Quit from the menu") << false << "menu";
    QTest::newRow("local, Ctrl+Q") << false << "ctrl+q";
    QTest::newRow("remote, Quit from the menu") << true << "menu";
    QTest::newRow("remote, Ctrl+Q") << true << "ctrl+q";
}

void TestQuit::quitWithFollowedViewers()
{
    QFETCH(bool, remote);
    QFETCH(QString, how);

    // Declared before the window, so that an early return by a failed check destroys the window
    // before the server.
    std::unique_ptr<SshServer> server;
    if (remote) {
        if (!SshTestAccount::isActive())
            QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                             + SshTestAccount::unavailableReason()));
        server = std::make_unique<SshServer>(journal->binDirectory());
        QVERIFY2(server->isValid(), qPrintable(server->errorString()));
        saveEntry(*server);
    }
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (remote)
        QVERIFY(connectWindow(*window));
    const QStringList followers { journal->journalDirectory(), QStringLiteral("-f") };

    QElapsedTimer quitAsked;
    const int result = runProgram(
        [&window] {
            window->findChild<QAction *>(QStringLiteral("actionShowCurrentBootLog"))->trigger();
        },
        [&] {
            // Quit has to hit a viewer in full work: it is visible, has loaded its text, and the
            // fixture reports one ready follower.
            ShowBootLog *viewer = openViewer();
            return viewer && viewText(viewer).contains(QLatin1String("first entry"))
                && journal->readyFollowers() == 1;
        },
        [&] {
            if (how == QLatin1String("menu")) {
                window->findChild<QAction *>(QStringLiteral("actionQuit"))->trigger();
            } else {
                // Qt matches a window's shortcut only while that window is active, and the open
                // viewer may have taken that place.
                QApplication::setActiveWindow(window.get());
                QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
            }
        },
        &quitAsked);
    const qint64 loopEndedMs = quitAsked.elapsed();
    // Destroying the window belongs to the measured time: endedMs, not loopEndedMs, is held
    // against the limit.
    window.reset();
    const qint64 endedMs = quitAsked.elapsed();
    qInfo("Quit with a followed %s viewer: the event loop ended after %lld ms, the program after "
          "%lld ms",
          remote ? "remote" : "local", loopEndedMs, endedMs);

    QCOMPARE(result, 0);
    QVERIFY2(endedMs <= quitLimitMs, qPrintable(QString::number(endedMs)));
    QVERIFY(visibleWindows().isEmpty());
    if (remote) {
        // The session and its command end on the host as well.
        QTRY_VERIFY_WITH_TIMEOUT(server->sessionProcesses().isEmpty(), int(quitLimitMs));
        QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses(followers), 0, int(quitLimitMs));
    } else {
        // A killed child is gone once the kernel has delivered the signal,
        // which may take a moment on a busy machine; still within the bound.
        QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses(followers), 0,
                                  int(std::max<qint64>(quitLimitMs - quitAsked.elapsed(), 0)));
    }
}

void TestQuit::closeDuringAWait_data()
{
    QTest::addColumn<int>("at"); // ms after the wait began
    QTest::addColumn<QString>("how"); // "close", "ctrl+q"

    QTest::newRow("window closed before the box") << 200 << "close";
    QTest::newRow("window closed with the box up") << 800 << "close";
    QTest::newRow("Ctrl+Q before the box") << 200 << "ctrl+q";
}

void TestQuit::closeDuringAWait()
{
    QFETCH(int, at);
    QFETCH(QString, how);

    // A journalctl that hangs.
    const QByteArray savedPath = qgetenv("PATH");
    // Placed in front of what init() has put on the path, so that the hanging journalctl is found
    // before the fixture's.
    qputenv("PATH", QFile::encodeName(fakeBin.path()) + ':' + savedPath);
    auto window = std::make_unique<MainWindow>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QElapsedTimer begun;
    QElapsedTimer quitAsked;
    bool boxWasUp = false;
    const int result = runProgram(
        [&] {
            begun.start();
            // The click stays in the wait's loop until the wait ends, so the clock is started
            // before it.
            window->findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
        },
        [&] { return begun.isValid() && begun.elapsed() >= at; },
        [&] {
            boxWasUp = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (how == QLatin1String("close"))
                window->close();
            else
                QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
        },
        &quitAsked);
    const qint64 loopEndedMs = quitAsked.elapsed();
    window.reset();
    const qint64 endedMs = quitAsked.elapsed();
    // Restored before the checks, since a failing one returns at once and would leave the hanging
    // journalctl on the path for later tests.
    qputenv("PATH", savedPath);
    qInfo("%s %d ms into a wait: the event loop ended after %lld ms, the program after %lld ms",
          qPrintable(how), at, loopEndedMs, endedMs);

    QCOMPARE(result, 0);
    // The expected value follows the wait's own constant: the rows at 200 ms expect no box and the
    // row at 800 ms expects one as long as showAfterMs lies from 200 to 799.
    QCOMPARE(boxWasUp, at > PendingWait::showAfterMs);
    QVERIFY2(endedMs <= quitLimitMs, qPrintable(QString::number(endedMs)));
    QVERIFY(visibleWindows().isEmpty());
    // What is left of the second is the time allowed: with 700 ms gone since the request, 300
    // remain. The floor of 0 keeps the timeout from going negative when the limit is already used
    // up.
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ QStringLiteral("sleep 3141") }), 0,
                              int(std::max<qint64>(quitLimitMs - quitAsked.elapsed(), 0)));
}

TAVRIN_SSH_TEST_MAIN(TestQuit)

#include "tst_quit.moc"
