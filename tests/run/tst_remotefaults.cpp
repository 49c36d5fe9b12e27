/*
 * Runs Connection against sshd instances that the tests start, stop or kill, and checks what the
 * user would see and how long it took. Tests that need a server start it on the fixture's bin
 * directory, connect through attempt() or connectTo(), inject the fault, then read the result from
 * an Attempt, a StatusLog or lastStatus(). Windows open in nested event loops, so their answers
 * have to be queued in a ModalSequence before the blocking call, while a StallMeter measures the
 * longest freeze. The known-hosts file and the journal fixture are shared, which is why tests set
 * the known host before connecting and cleanup() sweeps up stray processes.
 */
#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/local.h"
#include "run/remote.h"
#include "sshserver.h"
#include "stallmeter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

using State = CommandStatus::State;

// The returned action holds copies of both arguments, as it runs later, inside the dialog's event
// loop, when this call has long returned. `before` runs with the password typed but not yet
// accepted, so a fault injected there hits exactly the login that the click starts.
ModalAnswer::Action typePassword(const QByteArray &password, const std::function<void()> &before)
{
    return [password, before](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        auto *button = w->findChild<QPushButton *>(QStringLiteral("acceptButton"));
        // An unexpected window is closed, not left open, since its nested event loop would
        // otherwise keep the set-up waiting. `before` is not run in that case.
        if (!edit || !button) {
            w->close();
            return;
        }
        edit->setText(QString::fromUtf8(password));
        before();
        button->click();
    };
}

// Like typePassword, this runs `before` ahead of the click: once the box is answered the set-up
// goes on, and a server stopped after that might already have taken part in the login.
ModalAnswer::Action answerYes(const std::function<void()> &before)
{
    return [before](QWidget *w) {
        before();
        ModalAnswer::clickButton(QMessageBox::Yes)(w);
    };
}

int threadCount()
{
    // Linux keeps one directory per thread of the process here, so the number of directories is
    // the number of threads.
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

int descriptorCount()
{
    // The System filter on its own admits sockets, pipes and devices, the kinds a connection would
    // leave behind. Descriptors of plain files and directories are not counted, nor is the one
    // that reads this listing.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// A remote command that sleeps, recognisable as this program's own.
QString sleepMarker()
{
    // The process id keeps parallel runs apart, and the full stop ends the number, so that the
    // text for id 123 is not found within that for id 1234. GNU sleep adds its operands: id 1234
    // sleeps 2742 + 1234 = 3976 seconds, far beyond any limit used here.
    return QStringLiteral("sleep 2742 %1.").arg(QCoreApplication::applicationPid());
}

// Records every status a connection reports for its streamed command.
struct StatusLog
{
    explicit StatusLog(Connection &connection)
    {
        // The slot captures `this`, so a log must stay where it was built; its QObject member
        // already rules out copying.
        QObject::connect(&connection, &Connection::connectionStatusAvailable, &context,
                         [this](const CommandStatus &status) {
                             statuses << status;
                             at << clock.elapsed();
                         });
        clock.start();
    }
    // The first status from `from` on in one of `states`; -1 if none.
    int find(const QList<State> &states, int from = 0) const
    {
        // Tests pass the size they took before an action to skip everything older: with three
        // statuses recorded, the search begins at index 3, the first to arrive afterwards. A start
        // at the end of the list finds nothing and gives -1.
        for (int i = from; i < statuses.size(); ++i) {
            if (states.contains(statuses.at(i).state()))
                return i;
        }
        return -1;
    }
    // The receiver of the slot: when the log is destroyed Qt drops the connection, so a later
    // status cannot reach a dead log.
    QObject context;
    QList<CommandStatus> statuses;
    // Grows in step with statuses, so at[i] is the time of statuses[i].
    QList<qint64> at; // ms since the log began
    QElapsedTimer clock;
};

// What one attempt to set up a connection came to.
struct Attempt
{
    // Null whenever the constructor threw, because the assignment then never happens.
    std::unique_ptr<Connection> connection;
    bool threw = false;
    // Like silent, text and reason, this is filled in only if an Error was thrown.
    bool cancelled = false;
    bool silent = false; // the Error's box showed nothing
    QString text; // the box's text and informative text
    QString reason;
    qint64 elapsedMs = 0; // until the constructor returned or threw
    qint64 stallMs = 0; // the longest stall meanwhile
    std::vector<SeenModal> modals; // the windows during the set-up
};

// The end of a set-up that waited on a stopped server: it failed, or was
// cancelled, without freezing the window. Cancel ends it at once with
// nothing more to say; otherwise the box says the host did not answer.
void checkStoppedSetup(const Attempt &outcome, bool cancel, const QElapsedTimer &pressed,
                       const QString &failure, qint64 minElapsedMs, qint64 maxElapsedMs)
{
    // A failing check returns from this helper only and not from the test, which is harmless as
    // long as the helper is the last thing a test calls.
    QVERIFY(outcome.threw);
    QVERIFY(!outcome.connection);
    QVERIFY2(outcome.stallMs <= StallMeter::allowedMs,
             qPrintable(QString::number(outcome.stallMs)));
    // The expected failure text and the time bounds are not looked at for a cancelled set-up; only
    // the time since the cancel counts.
    if (cancel) {
        QVERIFY(outcome.cancelled);
        QVERIFY(outcome.silent);
        // At once: the set-up does not wait for the host once cancelled.
        QVERIFY2(pressed.elapsed() < 1000, qPrintable(QString::number(pressed.elapsed())));
        return;
    }
    QVERIFY(!outcome.cancelled);
    QCOMPARE(outcome.text, failure);
    QCOMPARE(outcome.reason, QStringLiteral("127.0.0.1 did not answer within 15 s."));
    // Connecting passes 14000 and 20000 ms around the 15 s of the message, so giving up too early
    // fails as well. The login passes 0 and 25000, which leaves just the ceiling.
    QVERIFY2(outcome.elapsedMs >= minElapsedMs && outcome.elapsedMs <= maxElapsedMs,
             qPrintable(QString::number(outcome.elapsedMs)));
}

} // namespace

// The SSH runner under faults of a real sshd: a server stopped (SIGSTOP)
// before the connection, during the login, during a listing or while a
// command is followed, a server killed, a remote command that is missing,
// and set-up failures with the library's reason. Every case checks that the
// window kept turning and what the user is shown.
class TestRemoteFaults : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these four by name: the TestCase pair runs once for the class, init and
    // cleanup around each test row. A slot ending in _data is no test itself but supplies the rows
    // for the slot named before the suffix.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void setupFailureNamesReason_data();
    void setupFailureNamesReason();
    void connectToStoppedServer_data();
    void connectToStoppedServer();
    void cancelledConnectsLeaveNothingBehind();
    void loginToStoppedServer_data();
    void loginToStoppedServer();
    void bootListOfStoppedServer_data();
    void bootListOfStoppedServer();
    void followerOfStoppedServer();
    void followerOfKilledServer();
    void givenUpStartsAreClosedOnTheHost();
    void connectionsLeaveNothingBehind();
    void missingRemoteCommand_data();
    void missingRemoteCommand();
    void waitedCommandRunsIntoItsBound();
    void slowKeyDecryption_data();
    void slowKeyDecryption();

private:
    // An empty user stands for the test account's own name.
    std::unique_ptr<SSHConnectionSettings> keySettings(const SshServer &target,
                                                       const QString &user = QString()) const;
    // Builds a Connection while `actions` answer the windows that come,
    // then shows the Error's box, if any, and records it.
    Attempt attempt(SSHConnectionSettings &settings, std::vector<ModalAnswer::Action> actions);
    // Returns null on failure with no more than a warning, so callers check the result before
    // using it.
    std::unique_ptr<Connection> connectTo(const SshServer &target, const QString &user = QString());

    // Stays null if initTestCase skips the run before creating it, hence the checks in init and
    // cleanup.
    std::unique_ptr<JournalFixture> fixture;
};

void TestRemoteFaults::initTestCase()
{
    // A skip in initTestCase skips every test of the class, so no test has to ask for the account
    // again.
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    QVector<JournalEntry> entries;
    // Thirty entries, ten for each of three boots. The last is "boot 3 entry 9", which a follower
    // test awaits as the sign that the whole backlog has arrived; the id of boot 3 likewise proves
    // that a boot listing is real.
    for (int boot = 1; boot <= 3; ++boot) {
        for (int i = 0; i < 10; ++i)
            entries << JournalFixture::entry(boot, i, QStringLiteral("systemd"), 100 + i,
                                             "boot " + QByteArray::number(boot) + " entry "
                                                 + QByteArray::number(i));
    }
    QVERIFY2(fixture->append(entries), qPrintable(fixture->errorString()));
}

void TestRemoteFaults::init()
{
    if (fixture)
        fixture->clearInvocations();
}

void TestRemoteFaults::cleanup()
{
    // Polls while events are processed, so windows that are still closing get the chance to go.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    // A test that failed halfway may have left its remote commands running. They are found by the
    // sleep marker and the fixture's journal directory, and SIGKILL cannot be caught or ignored.
    QList<pid_t> leftovers = SshServer::findProcesses({ sleepMarker() });
    if (fixture)
        leftovers << SshServer::findProcesses({ fixture->journalDirectory() });
    for (pid_t pid : qAsConst(leftovers))
        ::kill(pid, SIGKILL);
}

void TestRemoteFaults::cleanupTestCase()
{
    fixture.reset();
}

std::unique_ptr<SSHConnectionSettings> TestRemoteFaults::keySettings(const SshServer &target,
                                                                     const QString &user) const
{
    // The closing true goes with a key file; the password row of loginToStoppedServer passes an
    // empty path and false instead.
    return std::make_unique<SSHConnectionSettings>(
        QStringLiteral("test"), SshServer::host(), target.port(),
        user.isEmpty() ? SshTestAccount::userName() : user, target.plainKey(), true);
}

Attempt TestRemoteFaults::attempt(SSHConnectionSettings &settings,
                                  std::vector<ModalAnswer::Action> actions)
{
    Attempt outcome;
    Error *error = nullptr;
    {
        // This scope ends before the Error is shown. The set-up's windows and stalls are thereby
        // measured alone, and the error box below meets a fresh sequence rather than actions left
        // over from this one.
        ModalSequence sequence(std::move(actions));
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        try {
            // The constructor performs the whole set-up before it returns, windows included, so
            // the clock around it gives the full time the user waited.
            outcome.connection = std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *thrown) {
            // The Error is thrown as a pointer, which makes this function its owner: it is used
            // once more for the box and deleted after that.
            error = thrown;
        }
        outcome.elapsedMs = clock.elapsed();
        outcome.stallMs = meter.longestMs();
        outcome.modals = sequence.seen();
    }
    if (error) {
        outcome.threw = true;
        outcome.cancelled = error->wasCancelled();
        // Queued before the call, because a box that appears blocks showErrorBox until it is
        // answered. No box at all is a valid outcome, recorded as silent, and is what a cancelled
        // set-up must give.
        ModalSequence box({ ModalAnswer::accept() });
        error->showErrorBox();
        outcome.silent = box.count() == 0;
        outcome.text = box.at(0).text;
        outcome.reason = box.at(0).informativeText;
        delete error;
    }
    return outcome;
}

std::unique_ptr<Connection> TestRemoteFaults::connectTo(const SshServer &target,
                                                        const QString &user)
{
    // Has to come before the attempt: a host that is not known raises the host-key question, and
    // no answer is queued for it here.
    if (!target.makeOnlyKnownHost()) {
        qWarning("cannot write %s", qPrintable(SshTestAccount::knownHostsFile()));
        return nullptr;
    }
    auto settings = keySettings(target, user);
    Attempt outcome = attempt(*settings, {});
    // A window nobody expected is worth a warning but does not discard the connection, whereas a
    // throw has left it null already.
    if (outcome.threw || !outcome.modals.empty())
        qWarning("connecting failed: %s %s", qPrintable(outcome.text), qPrintable(outcome.reason));
    // The move has to be written out, since a member of a local object is not moved implicitly on
    // return. The settings end with this function, while the connection lives on.
    return std::move(outcome.connection);
}

void TestRemoteFaults::setupFailureNamesReason_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("reason"); // a part of the informative text

    // Nothing listens on the closed port, so the system refuses at once. The top-level domain
    // .invalid is reserved never to resolve, so the second row fails on the name and its port 22
    // is not reached.
    QTest::newRow("connection refused") << "127.0.0.1" << true << "Connection refused";
    QTest::newRow("host name not resolved") << "host.invalid" << false << "resolve";
}

void TestRemoteFaults::setupFailureNamesReason()
{
    QFETCH(QString, host);
    QFETCH(bool, closedPort);
    QFETCH(QString, reason);

    const quint16 port = closedPort ? SshServer::unusedPort() : quint16(22);
    QVERIFY(port != 0);
    // The key path need not exist, as both rows fail while connecting and no key is asked for
    // before that.
    SSHConnectionSettings settings(QStringLiteral("test"), host, port, SshTestAccount::userName(),
                                   QStringLiteral("/nonexistent"), true);
    Attempt outcome = attempt(settings, {});
    qInfo("%s: %s / %s, longest stall %lld ms", qPrintable(host), qPrintable(outcome.text),
          qPrintable(outcome.reason), outcome.stallMs);
    QVERIFY(outcome.threw);
    QVERIFY(!outcome.silent);
    QCOMPARE(outcome.text,
             QStringLiteral("Establishing a connection to the remote host failed. Please try "
                            "again!"));
    // Only part of the reason is compared, in any case, because the full wording belongs to the
    // SSH library or the system.
    QVERIFY2(outcome.reason.contains(reason, Qt::CaseInsensitive), qPrintable(outcome.reason));
    QVERIFY2(outcome.stallMs <= StallMeter::allowedMs,
             qPrintable(QString::number(outcome.stallMs)));
}

void TestRemoteFaults::connectToStoppedServer_data()
{
    QTest::addColumn<bool>("cancel");

    QTest::newRow("waited out") << false;
    QTest::newRow("cancelled") << true;
}

void TestRemoteFaults::connectToStoppedServer()
{
    QFETCH(bool, cancel);

    SshServer stopped(fixture->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    QVERIFY(stopped.makeOnlyKnownHost());
    // The kernel still completes TCP handshakes for a stopped listener, so the connect itself
    // succeeds and it is the SSH greeting that never comes. This gives a long wait where a closed
    // port would give a refusal.
    stopped.freeze();
    auto settings = keySettings(stopped);

    QElapsedTimer pressed;
    // cancelProgress gets the timer that checkStoppedSetup later reads as the time since the
    // cancel; the other row leaves the window open until the set-up gives up by itself.
    Attempt outcome = attempt(
        *settings, { cancel ? ModalAnswer::cancelProgress(&pressed) : ModalAnswer::leaveOpen() });
    qInfo("connecting to a stopped server %s after %lld ms, longest stall %lld ms",
          cancel ? "was cancelled" : "failed", outcome.elapsedMs, outcome.stallMs);

    // The one window is the progress dialog; the host is known, so no question precedes it.
    QCOMPARE(int(outcome.modals.size()), 1);
    QCOMPARE(outcome.modals.front().className, QStringLiteral("QProgressDialog"));
    QCOMPARE(outcome.modals.front().text, QStringLiteral("Connecting to 127.0.0.1…"));
    checkStoppedSetup(outcome, cancel, pressed,
                      QStringLiteral("Establishing a connection to the remote host failed. Please "
                                     "try again!"),
                      14000, 20000);
}

void TestRemoteFaults::cancelledConnectsLeaveNothingBehind()
{
    SshServer stopped(fixture->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    QVERIFY(stopped.makeOnlyKnownHost());
    stopped.freeze();
    auto settings = keySettings(stopped);

    // Taken once the server and the settings exist, so that whatever they hold is part of the
    // baseline.
    const int threadsBefore = threadCount();
    const int descriptorsBefore = descriptorCount();
    // Five rounds make a small leak plain: one descriptor left per attempt would end as five too
    // many.
    for (int i = 0; i < 5; ++i) {
        Attempt outcome = attempt(*settings, { ModalAnswer::cancelProgress() });
        QVERIFY(outcome.cancelled);
    }
    // The abandoned set-up steps end by themselves and release the session.
    QTRY_COMPARE(threadCount(), threadsBefore);
    QTRY_COMPARE(descriptorCount(), descriptorsBefore);
}

void TestRemoteFaults::loginToStoppedServer_data()
{
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("cancel");

    QTest::newRow("password, waited out") << true << false;
    QTest::newRow("password, cancelled") << true << true;
    QTest::newRow("key after the host-key question, waited out") << false << false;
    QTest::newRow("key after the host-key question, cancelled") << false << true;
}

void TestRemoteFaults::loginToStoppedServer()
{
    QFETCH(bool, password);
    QFETCH(bool, cancel);

    SshServer stopped(fixture->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    SshServer *server = &stopped;
    // Holds a plain pointer to the server, which outlives the attempt that calls this.
    const auto freeze = [server] { server->freeze(); };
    std::unique_ptr<SSHConnectionSettings> settings;
    ModalAnswer::Action first;
    if (password) {
        // With the host known, the password dialog is the first window, the one that `first` is
        // meant to answer.
        QVERIFY(stopped.makeOnlyKnownHost());
        settings = std::make_unique<SSHConnectionSettings>(
            QStringLiteral("test"), SshServer::host(), stopped.port(), SshTestAccount::userName(),
            QString(), false);
        first = typePassword(SshTestAccount::password(), freeze);
    } else {
        // Unknown: the question comes between the connection and the login.
        QFile::remove(SshTestAccount::knownHostsFile());
        settings = keySettings(stopped);
        first = answerYes(freeze);
    }

    QElapsedTimer pressed;
    // The server stops inside the answer to the first window, so the connection has come about
    // normally and only the login meets silence. The second action then deals with the progress
    // window of that login.
    Attempt outcome = attempt(
        *settings,
        { first, cancel ? ModalAnswer::cancelProgress(&pressed) : ModalAnswer::leaveOpen() });
    qInfo("logging in with %s to a server stopped during the login %s after %lld ms, longest "
          "stall %lld ms",
          password ? "a password" : "a key", cancel ? "was cancelled" : "failed", outcome.elapsedMs,
          outcome.stallMs);

    QCOMPARE(int(outcome.modals.size()), 2);
    // The order matters as much as the number: the question or password dialog comes first, and
    // the progress window opens only after its answer.
    QCOMPARE(outcome.modals.front().className,
             password ? QStringLiteral("PasswordDialog") : QStringLiteral("QMessageBox"));
    QCOMPARE(outcome.modals.back().className, QStringLiteral("QProgressDialog"));
    QCOMPARE(outcome.modals.back().text, QStringLiteral("Logging in to 127.0.0.1…"));
    checkStoppedSetup(outcome, cancel, pressed,
                      password ? QStringLiteral("SSH Authentication on the remote host failed. "
                                                "Please try again!")
                               : QStringLiteral("Authentication using the given keyfile failed!"),
                      0, 25000);
}

void TestRemoteFaults::bootListOfStoppedServer_data()
{
    QTest::addColumn<QString>("when"); // "before", "while it runs"
    QTest::addColumn<bool>("cancel");

    QTest::newRow("stopped before the listing") << "before" << false;
    QTest::newRow("stopped while the listing runs") << "while it runs" << false;
    QTest::newRow("stopped before the listing, cancelled") << "before" << true;
}

void TestRemoteFaults::bootListOfStoppedServer()
{
    QFETCH(QString, when);
    QFETCH(bool, cancel);

    SshServer stopped(fixture->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    // The login needs a server that runs, so both kinds of row stop it only after this.
    auto connection = connectTo(stopped);
    QVERIFY(connection);

    QString command = QStringLiteral("journalctl -q --list-boots");
    QTimer freezer;
    if (when == QLatin1String("before")) {
        stopped.freeze();
    } else {
        // A listing that takes its time; the server stops once it runs.
        command = QStringLiteral("sh -c \"journalctl -q --list-boots; exec ") + sleepMarker()
            + QLatin1Char('"');
        const QString marker = sleepMarker();
        SshServer *server = &stopped;
        // Polls every 20 ms from within runAndWait, whose event loop has to keep turning for the
        // timer to fire. It stops itself after the freeze; in the rows that stop the server
        // beforehand it is never started.
        connect(&freezer, &QTimer::timeout, &freezer, [&freezer, server, marker] {
            if (SshServer::countProcesses({ marker }) > 0) {
                server->freeze();
                freezer.stop();
            }
        });
        freezer.start(20);
    }

    QElapsedTimer pressed;
    // Must exist before runAndWait, which returns only after its progress window has been dealt
    // with.
    ModalSequence boxes(
        { cancel ? ModalAnswer::cancelProgress(&pressed) : ModalAnswer::leaveOpen() });
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    const QString output
        = connection->runAndWait(command, QStringLiteral("Listing the boots of 127.0.0.1…"));
    const qint64 elapsed = clock.elapsed();
    const qint64 stall = meter.longestMs();
    const CommandStatus status = connection->lastStatus();
    qInfo("listing the boots of a server stopped %s %s after %lld ms: \"%s\", longest stall %lld "
          "ms",
          qPrintable(when), cancel ? "was cancelled" : "returned", elapsed,
          qPrintable(status.notice()), stall);

    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.at(0).className, QStringLiteral("QProgressDialog"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Listing the boots of 127.0.0.1…"));
    QVERIFY2(stall <= StallMeter::allowedMs, qPrintable(QString::number(stall)));
    // A listing that did not end is no listing: nothing of it is returned.
    QCOMPARE(output, QString());
    if (cancel) {
        QCOMPARE(status.state(), State::Cancelled);
        QVERIFY2(pressed.elapsed() < 1000, qPrintable(QString::number(pressed.elapsed())));
    } else {
        QCOMPARE(status.state(), State::HostSilent);
        QVERIFY(status.failed());
        QCOMPARE(status.notice(), QStringLiteral("127.0.0.1 has not answered for 15 s."));
        // The clock started with the command, so in the row that stops the server midway it also
        // counts the time up to the freeze; the ceiling of 25 s leaves room for that.
        QVERIFY2(elapsed >= 14000 && elapsed <= 25000, qPrintable(QString::number(elapsed)));
    }

    // The connection goes quickly, the host still stopped.
    clock.restart();
    // Measured separately because closing a session normally involves the other side, and a
    // stopped host answers nothing.
    connection.reset();
    qInfo("the connection was destroyed in %lld ms", clock.elapsed());
    QVERIFY2(clock.elapsed() <= StallMeter::allowedMs,
             qPrintable(QString::number(clock.elapsed())));
}

void TestRemoteFaults::followerOfStoppedServer()
{
    SshServer stopped(fixture->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    // An ordinary login, so that the replaced command can be told to end.
    auto connection = connectTo(stopped, SshTestAccount::unprivilegedUserName());
    QVERIFY(connection);
    QStringList pieces;
    connect(connection.get(), &Connection::connectionDataAvailable, connection.get(),
            [&pieces](const QString &piece) { pieces << piece; });
    StatusLog log(*connection);

    // Both texts occur in the old and in the new follower's command, so this pattern counts either
    // of them.
    const QStringList followers { fixture->journalDirectory(), QStringLiteral("-f") };
    connection->run(QStringLiteral("journalctl -a -o cat --no-tail -f"));
    // The last entry of the backlog has to be seen first, so that the server is stopped while the
    // follower waits for new entries and not in the middle of its output.
    QTRY_VERIFY(pieces.join(QLatin1Char('\n')).contains(QLatin1String("boot 3 entry 9")));
    QTRY_COMPARE(fixture->readyFollowers(), 1);

    stopped.freeze();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    // A change of priority in the viewer.
    connection->run(QStringLiteral("journalctl -a -o cat --no-tail -f -p 2"));
    // run() has to hand the work over and return without waiting for the host, although the old
    // command cannot be ended nor the new one started yet.
    const qint64 runMs = clock.elapsed();
    QVERIFY(connection->isRunning());
    // Taken after run() has returned, so the search below covers only statuses that arrive while
    // the host is silent.
    const int before = log.statuses.size();
    // Either state will do, as both tell the user that the wait failed. The 30 s are twice the 15
    // s after which other tests see a silent host reported.
    QTRY_VERIFY_WITH_TIMEOUT(log.find({ State::HostSilent, State::TimedOut }, before) >= 0, 30000);
    const int silent = log.find({ State::HostSilent, State::TimedOut }, before);
    const CommandStatus told = log.statuses.at(silent);
    qInfo("run() on a stopped server took %lld ms; after %lld ms the user was told \"%s\"; "
          "longest stall %lld ms",
          runMs, clock.elapsed(), qPrintable(told.notice()), meter.longestMs());
    QVERIFY2(runMs <= StallMeter::allowedMs, qPrintable(QString::number(runMs)));
    QVERIFY(told.failed());
    QVERIFY(told.notice().startsWith(QLatin1String("127.0.0.1 ")));
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));

    // The host answers again: the user is told, and the new query runs.
    stopped.thaw();
    // The search starts behind the reported silence, so a Running status from the first query
    // cannot satisfy it.
    QTRY_VERIFY_WITH_TIMEOUT(log.find({ State::Running }, silent + 1) >= 0, 15000);
    QVERIFY(connection->isRunning());
    // The first follower ran without -p, so adding it singles out the new query.
    const QStringList newFollower = followers + QStringList { QStringLiteral("-p") };
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses(newFollower), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->readyFollowers(), 1, 15000);
    // The closing 2 is the entry's priority. The new query runs with -p 2, which shows priorities
    // 0 to 2, so a less urgent entry would be filtered out and the wait below would fail.
    QVERIFY(fixture->appendForFollowers({ JournalFixture::entry(3, 500, QStringLiteral("late"), 9,
                                                                "critical after the pause", 2) }));
    QTRY_VERIFY(pieces.join(QLatin1Char('\n')).contains(QLatin1String("critical after the pause")));

    connection->close();
    QVERIFY(!connection->isRunning());
    // Counts the replaced follower along with the new one: neither may survive on the host.
    QTRY_COMPARE(SshServer::countProcesses(followers), 0);
}

void TestRemoteFaults::followerOfKilledServer()
{
    SshServer doomed(fixture->binDirectory());
    QVERIFY2(doomed.isValid(), qPrintable(doomed.errorString()));
    auto connection = connectTo(doomed);
    QVERIFY(connection);
    QStringList pieces;
    connect(connection.get(), &Connection::connectionDataAvailable, connection.get(),
            [&pieces](const QString &piece) { pieces << piece; });
    StatusLog log(*connection);

    connection->run(QStringLiteral("journalctl -a -o cat --no-tail -f"));
    // Any output shows that the command is streaming, so the kill hits a running follower.
    QTRY_VERIFY(!pieces.isEmpty());
    QVERIFY(connection->isRunning());

    doomed.kill();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    // Ten seconds is less than the 15 s of silence the other tests wait for, so the loss must be
    // noticed from the broken connection and not through that timeout.
    QTRY_VERIFY_WITH_TIMEOUT(log.find({ State::ConnectionLost }) >= 0, 10000);
    const CommandStatus lost = log.statuses.at(log.find({ State::ConnectionLost }));
    qInfo("%lld ms after the server was killed the user was told \"%s\"", clock.elapsed(),
          qPrintable(lost.notice()));
    QVERIFY(lost.failed());
    QVERIFY(lost.linkDown());
    QVERIFY2(lost.notice().startsWith(QLatin1String("The connection to 127.0.0.1 was lost.")),
             qPrintable(lost.notice()));
    // Nothing but the loss: no status claims the command still runs.
    QCOMPARE(log.find({ State::Running, State::HostSilent }), -1);
    QVERIFY(!connection->isRunning());

    // Everything returns at once on the lost session.
    clock.restart();
    QCOMPARE(connection->runAndWait(QStringLiteral("journalctl -q --list-boots"),
                                    QStringLiteral("Listing the boots of 127.0.0.1…")),
             QString());
    const qint64 waitMs = clock.elapsed();
    QCOMPARE(connection->lastStatus().state(), State::ConnectionLost);
    QVERIFY(connection->lastStatus().notice().startsWith(
        QLatin1String("The connection to 127.0.0.1 was lost.")));
    QVERIFY2(waitMs <= StallMeter::allowedMs, qPrintable(QString::number(waitMs)));

    // A new streamed command is told the same, and does not count as running.
    const int before = log.statuses.size();
    connection->run(QStringLiteral("journalctl -a -o cat"));
    QVERIFY(!connection->isRunning());
    QTRY_VERIFY(log.find({ State::ConnectionLost }, before) >= 0);
    connection->close();
    QVERIFY(!connection->isRunning());

    clock.restart();
    // The log still exists here, so a status sent during the destruction would find a live
    // receiver.
    connection.reset();
    const qint64 destroyMs = clock.elapsed();
    qInfo("runAndWait on the lost session took %lld ms, destroying the connection %lld ms, "
          "longest stall %lld ms",
          waitMs, destroyMs, meter.longestMs());
    QVERIFY2(destroyMs <= StallMeter::allowedMs, qPrintable(QString::number(destroyMs)));
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
}

void TestRemoteFaults::givenUpStartsAreClosedOnTheHost()
{
    SshServer stopped(fixture->binDirectory());
    QVERIFY2(stopped.isValid(), qPrintable(stopped.errorString()));
    auto connection = connectTo(stopped);
    QVERIFY(connection);
    // Stopped after the login, so every request for a new channel below is sent but gets no reply.
    stopped.freeze();

    // More listings given up than OpenSSH lets one connection have sessions
    // (10): each leaves a channel that the host opens once it runs again.
    for (int i = 0; i < 11; ++i) {
        // Each listing opens a progress window of its own and so needs a new cancel.
        ModalSequence box({ ModalAnswer::cancelProgress() });
        QCOMPARE(connection->runAndWait(QStringLiteral("journalctl -q --list-boots"),
                                        QStringLiteral("Listing the boots of 127.0.0.1…")),
                 QString());
        QCOMPARE(connection->lastStatus().state(), State::Cancelled);
    }
    stopped.thaw();

    // Were they left open there, no command could start any more.
    const auto listsBoots = [&connection] {
        return connection->runAndWait(QStringLiteral("journalctl -q --list-boots"))
            .contains(QString::fromLatin1(JournalFixture::bootId(3)));
    };
    // Each poll runs a fresh listing, since the resumed host first has to work through the eleven
    // requests that were given up.
    QTRY_VERIFY_WITH_TIMEOUT(listsBoots(), 15000);
    // Twelve in a row pass the limit of 10 as well, so a finished listing has to give its session
    // back too, not just one that was given up.
    for (int i = 0; i < 12; ++i)
        QVERIFY2(listsBoots(), qPrintable(connection->lastStatus().notice()));
}

void TestRemoteFaults::connectionsLeaveNothingBehind()
{
    SshServer target(fixture->binDirectory());
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    QVERIFY(target.makeOnlyKnownHost());
    // One round first: libraries set up what they keep for the process.
    QVERIFY(connectTo(target));
    const int threadsBefore = threadCount();
    const int descriptorsBefore = descriptorCount();

    for (int i = 0; i < 8; ++i) {
        auto connection = connectTo(target);
        QVERIFY(connection);
        int pieces = 0;
        connect(connection.get(), &Connection::connectionDataAvailable, connection.get(),
                [&pieces](const QString &) { ++pieces; });
        connection->run(QStringLiteral("journalctl -a -o cat --no-tail -f"));
        // Waits for output, so the connection is destroyed while a command is streaming and not
        // before it has started.
        QTRY_VERIFY(pieces > 0);
        // Every other one goes while its host is stopped.
        if (i % 2)
            target.freeze();
        connection.reset();
        // Runs in every round: the next login needs a running server, and resuming one that was
        // not stopped changes nothing.
        target.thaw();
    }
    QTRY_COMPARE(threadCount(), threadsBefore);
    QTRY_COMPARE(descriptorCount(), descriptorsBefore);
}

void TestRemoteFaults::missingRemoteCommand_data()
{
    QTest::addColumn<bool>("streamed");

    QTest::newRow("streamed") << true;
    QTest::newRow("waited for") << false;
}

void TestRemoteFaults::missingRemoteCommand()
{
    QFETCH(bool, streamed);

    SshServer target(fixture->binDirectory());
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    auto connection = connectTo(target);
    QVERIFY(connection);
    StatusLog log(*connection);

    const QString command = QStringLiteral("journalctl-missing -q --list-boots");
    CommandStatus status;
    if (streamed) {
        connection->run(command);
        // Finished says no more than that the command came to its end. Whether it succeeded is
        // left to the exit code, which is why failed() is checked as well further down.
        QTRY_VERIFY(log.find({ State::Finished }) >= 0);
        status = log.statuses.at(log.find({ State::Finished }));
        // Polled, because the final status may be delivered before the connection stops counting
        // as running.
        QTRY_VERIFY(!connection->isRunning());
    } else {
        QCOMPARE(connection->runAndWait(command), QString());
        status = connection->lastStatus();
    }
    qInfo("a missing remote command: \"%s\"", qPrintable(status.notice()));
    QCOMPARE(status.state(), State::Finished);
    // 127 is the status a shell returns for a command it cannot find, so this comes from the
    // remote shell and not from the SSH library.
    QCOMPARE(status.exitCode(), 127);
    QVERIFY(status.failed());
    // The wording is that of the account's login shell; bash, for one, writes "command not found",
    // which this text would not match.
    QVERIFY2(status.errorOutput().contains(QLatin1String("journalctl-missing: not found")),
             qPrintable(status.errorOutput()));
    QVERIFY(status.notice().contains(status.errorOutput()));
    QVERIFY(status.notice().contains(QLatin1String("ended with exit status 127")));
}

void TestRemoteFaults::waitedCommandRunsIntoItsBound()
{
    SshServer target(fixture->binDirectory());
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    // An ordinary login, so that the command can be told to end.
    auto connection = connectTo(target, SshTestAccount::unprivilegedUserName());
    QVERIFY(connection);

    // A command that runs on a host that answers, and never ends.
    Local::setWaitLimitForTesting(2000);
    ModalSequence boxes({ ModalAnswer::leaveOpen() });
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    const QString output
        = connection->runAndWait(sleepMarker(), QStringLiteral("Listing the boots of 127.0.0.1…"));
    const qint64 elapsed = clock.elapsed();
    // Put back before the first check, because a failing QVERIFY leaves the function at once and
    // would hand the short limit on to later tests.
    Local::setWaitLimitForTesting(0);
    const CommandStatus status = connection->lastStatus();
    qInfo("a remote command that does not end was given up after %lld ms: \"%s\"", elapsed,
          qPrintable(status.notice()));

    QCOMPARE(output, QString());
    QCOMPARE(status.state(), State::TimedOut);
    // The 2 s are the 2000 ms set above, and the command appears by its first word alone, without
    // the marker's numbers.
    QCOMPARE(status.notice(), QStringLiteral("sleep did not finish within 2 s and was stopped."));
    QCOMPARE(boxes.count(), 1);
    // The lower bound lies 5 % under the 2000 ms limit, as much as a coarse Qt timer may fire
    // early. The upper one stays below the 15 s of a silent host, so that timeout cannot be taken
    // for this one.
    QVERIFY2(elapsed >= 1900 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
    // Stopped on the host, and the session serves the next command.
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses({ sleepMarker() }), 0, 10000);
    QVERIFY(connection->runAndWait(QStringLiteral("journalctl -q --list-boots"))
                .contains(QString::fromLatin1(JournalFixture::bootId(3))));
}

void TestRemoteFaults::slowKeyDecryption_data()
{
    QTest::addColumn<bool>("rightPhrase");

    QTest::newRow("right pass phrase") << true;
    QTest::newRow("wrong pass phrase") << false;
}

void TestRemoteFaults::slowKeyDecryption()
{
    QFETCH(bool, rightPhrase);

    SshServer target(fixture->binDirectory());
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    QVERIFY(target.makeOnlyKnownHost());
    // The authorized protected key, its pass phrase now derived in many
    // rounds: seconds of work for every attempt to decrypt it.
    const QString key = SshTestAccount::homeDirectory() + QStringLiteral("/slow_key");
    // QFile::copy refuses to overwrite, so a copy left by the previous row has to go first.
    QFile::remove(key);
    QVERIFY(QFile::copy(target.protectedKey(), key));
    // ssh-keygen rejects a private key that others can read, and it needs write access to replace
    // the file.
    QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString phrase = QString::fromLatin1(SshServer::passphrase());
    QProcess keygen;
    // Re-encrypts the copy under its old pass phrase, given as both -P and -N; only the rounds of
    // key derivation change, to 300. The key pair stays the same, so the server still accepts it,
    // and the original file is untouched.
    keygen.start(QStringLiteral("ssh-keygen"),
                 { QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-a"),
                   QStringLiteral("300"), QStringLiteral("-f"), key, QStringLiteral("-P"), phrase,
                   QStringLiteral("-N"), phrase });
    // The default wait is 30 s; the derivation runs for the old and the new encryption and can be
    // slow on a busy machine.
    QVERIFY(keygen.waitForFinished(120000));
    QCOMPARE(keygen.exitCode(), 0);

    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), target.port(),
                                   SshTestAccount::userName(), key, true);
    // Nothing has to happen before the click here, hence the empty function; the second action
    // leaves the progress window open until the decryption ends.
    Attempt outcome = attempt(
        settings,
        { typePassword(rightPhrase ? SshServer::passphrase() : QByteArray("not the phrase"), [] {}),
          ModalAnswer::leaveOpen() });
    qInfo("decrypting a key of 300 rounds with the %s pass phrase took %lld ms in all, longest "
          "stall %lld ms",
          rightPhrase ? "right" : "wrong", outcome.elapsedMs, outcome.stallMs);

    // Deriving the key is pure computation, so it would freeze the window for its whole length if
    // it ran on the GUI thread.
    QVERIFY2(outcome.stallMs <= StallMeter::allowedMs,
             qPrintable(QString::number(outcome.stallMs)));
    QCOMPARE(int(outcome.modals.size()), 2);
    QCOMPARE(outcome.modals.front().className, QStringLiteral("PasswordDialog"));
    QCOMPARE(outcome.modals.back().className, QStringLiteral("QProgressDialog"));
    QCOMPARE(outcome.modals.back().text, QStringLiteral("Decrypting the key file…"));
    if (rightPhrase) {
        // Text and reason are put in the message because an Error here could come from the
        // decryption or from the login after it.
        QVERIFY2(!outcome.threw, qPrintable(outcome.text + "\n" + outcome.reason));
        QVERIFY(outcome.connection);
    } else {
        QVERIFY(outcome.threw);
        QCOMPARE(outcome.text, QStringLiteral("Could not load given keyfile!"));
        QCOMPARE(outcome.reason, QStringLiteral("The pass phrase is wrong."));
    }
}

// The test class is declared in a source file and not in a header, so the moc output for its
// Q_OBJECT has to be included below.
TAVRIN_SSH_TEST_MAIN(TestRemoteFaults)

#include "tst_remotefaults.moc"
