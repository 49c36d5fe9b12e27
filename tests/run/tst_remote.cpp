/*
 * Runs the SSH side of Connection against sshd processes of the test's own, from login to a lost
 * host. Connections are made through attempt(), which constructs one under prepared answers and
 * turns the result, an object or a thrown Error with its texts, into an Outcome. Journal commands
 * go through the fixture's wrapper, which records its calls, so tests can count what really ran;
 * processes are counted on this machine, which is also the server. initTestCase() builds the
 * journals and the server once, init() restores the known host key and clears the recorded calls,
 * and cleanup() kills remaining commands.
 */
#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/lineassembler.h"
#include "run/local.h"
#include "run/remote.h"
#include "run/sshchannelreader.h"
#include "sshserver.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// What one attempt to connect came to.
struct Outcome
{
    // Null when constructing the Connection threw. The Outcome owns it, so resetting it, or
    // dropping the Outcome, destroys the runner.
    std::unique_ptr<Connection> connection;
    bool threw = false;
    bool silent = false; // the Error showed nothing
    bool cancelled = false; // the Error told of a cancelled wait
    QString message; // the text of the Error's box
    QString reason; // its informative text
    bool modalSeen = false; // a question or prompt came during set-up
    // Runs from 0 to 2, because attempt() holds one answer for a first window and one for a
    // second.
    int modalCount = 0; // how many came
    QString modalClass;
    QString modalText; // the question's text, or the prompt's label
};

// Types `text` into the password dialog and closes it with its button (or
// with Escape).
ModalAnswer::Action typeIntoPasswordDialog(const QString &text, bool escape = false)
{
    return [text, escape](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        auto *button = w->findChild<QPushButton *>(QStringLiteral("acceptButton"));
        // The widgets are found by object name. A window without them is not the password dialog;
        // it is closed so that the attempt can go on and the test can compare the class and the
        // count.
        if (!edit || !button) {
            w->close();
            return;
        }
        edit->setText(text);
        if (escape)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            button->click();
    };
}

// The SHA256 fingerprint of a public key line as ssh-keygen -lf prints it.
QString keygenFingerprint(const QByteArray &publicKeyLine)
{
    QTemporaryFile file;
    // ssh-keygen reads the key from a file, so the line has to be flushed for the other process to
    // see it while the file is still open here. Failures give an empty string, which the callers'
    // check for "SHA256:" then reports.
    if (!file.open() || file.write(publicKeyLine + " tavrin-test\n") <= 0 || !file.flush())
        return QString();
    QProcess keygen;
    keygen.start(QStringLiteral(TAVRIN_SSH_KEYGEN), { QStringLiteral("-lf"), file.fileName() });
    if (!keygen.waitForFinished(20000))
        return QString();
    // The output has the form "256 SHA256:... comment (ED25519)", so after splitting at blanks
    // field 1 is the fingerprint.
    const QList<QByteArray> fields = keygen.readAllStandardOutput().simplified().split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
}

// Writes two lower-case digits for a byte and joins them with colons: the bytes 0x0a and 0xff give
// "0a:ff". Without the cast a negative char would be widened and 0xff printed as ffffffff.
QString hexOf(const QByteArray &hash)
{
    QStringList pairs;
    for (char byte : hash)
        pairs << QString::asprintf("%02x", static_cast<unsigned char>(byte));
    return pairs.join(QLatin1Char(':'));
}

// A remote command that sleeps, recognisable as this test program's own
// among all processes (test programs may run side by side).
QString sleepMarker()
{
    // Callers append a number after the dot: with process id 500 and restart 3 the command is
    // "sleep 2741 500.3". The dot closes the id, so the marker of process 50 does not match that
    // of process 500.
    return QStringLiteral("sleep 2741 %1.").arg(QCoreApplication::applicationPid());
}

// Linux keeps one directory for each thread of the process in /proc/self/task. Tests compare the
// count before and after a failed login to see that no reader thread was left.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// The SSH runner against a real OpenSSH sshd on loopback.
class TestRemote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void keyLogin_data();
    void keyLogin();
    void passwordLogin_data();
    void passwordLogin();
    void connectionRefused();
    void unknownHost_data();
    void unknownHost();
    void changedHostKey_data();
    void changedHostKey();
    void passPhraseCancelled_data();
    void passPhraseCancelled();

    void bootListAndDiskUsage();
    void identifierReachesJournalctlLiterally();
    void streamAndFollow();
    void runReplacedWhileSettling();
    void runThenCloseWhileSettling();
    void priorityDragRunsFirstAndLast();
    void largeOutput();
    void outputIsDecodedByLines();
    void standardErrorIsDropped_data();
    void standardErrorIsDropped();
    void runAndWaitDuringStream();
    void restartsLeaveOneCommandOnServer_data();
    void restartsLeaveOneCommandOnServer();
    void destroyWhileStreaming();
    void serverKilledWhileStreaming();
    void unresponsiveServer();

private:
    // Port 0 stands for the port of the shared server; a test with a server of its own passes that
    // one's port.
    std::unique_ptr<SSHConnectionSettings> keySettings(const QString &keyfile,
                                                       quint16 port = 0) const;
    std::unique_ptr<SSHConnectionSettings> passwordSettings() const;
    Outcome attempt(SSHConnectionSettings &settings, const ModalAnswer::Action &during = {},
                    QString *prompt = nullptr);
    std::unique_ptr<Connection> connectWithKey();
    // Connects with the plain key to a server of the test's own, whose
    // host key it trusts first.
    Outcome connectToOwnServer(const SshServer &own);
    void trustServer(const SshServer &target) const;
    int serverJournalctls(const QString &option) const;
    static void collectInto(Connection &connection, QStringList *pieces);

    std::unique_ptr<JournalFixture> fixture;
    std::unique_ptr<JournalFixture> bulk; // many entries, for outputs of several MB
    std::unique_ptr<SshServer> server;
    int bulkEntries = 0;
};

void TestRemote::initTestCase()
{
    // A skip here leaves out the tests of the whole class. cleanupTestCase() still runs and finds
    // null pointers, on which reset() does nothing.
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));

    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    QVector<JournalEntry> entries;
    for (int boot = 1; boot <= 3; ++boot) {
        for (int i = 0; i < 20; ++i) {
            // Even entries come from systemd and odd ones from kernel, and the priorities run
            // through 0 to 6, so a filter by either has something to leave out. Entry 7 has
            // priority 0 and entry 19 priority 5.
            entries << JournalFixture::entry(
                boot, i, i % 2 ? QStringLiteral("kernel") : QStringLiteral("systemd"), 100 + i,
                "boot " + QByteArray::number(boot) + " entry " + QByteArray::number(i), i % 7);
        }
    }
    QVERIFY2(fixture->append(entries), qPrintable(fixture->errorString()));
    fixture->installOnPath();

    bulk = std::make_unique<JournalFixture>();
    QVERIFY2(bulk->isValid(), qPrintable(bulk->errorString()));
    QVector<JournalEntry> many;
    bulkEntries = 50000;
    const QByteArray padding(100, 'x');
    for (int i = 0; i < bulkEntries; ++i) {
        // A text has 11 + 6 + 1 + 100 = 118 characters, 119 with its line end. 50000 of them make
        // 5950000, which is above the 5 million that largeOutput() asks for. The padded number
        // keeps the lines equally long.
        many << JournalFixture::entry(1, i, QStringLiteral("bulk"), 7,
                                      "bulk entry " + QByteArray::number(i).rightJustified(6, '0')
                                          + ' ' + padding);
    }
    QVERIFY2(bulk->append(many), qPrintable(bulk->errorString()));

    // Given the fixture's directory, the server runs the wrapper for a plain "journalctl", so
    // remote calls are recorded like local ones.
    server = std::make_unique<SshServer>(fixture->binDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
}

// Undoes what unknownHost(), changedHostKey() and connectToOwnServer() did to the known-hosts
// file, so the order of the tests does not matter.
void TestRemote::init()
{
    // Every test starts with the server's key known and no calls recorded.
    if (server)
        trustServer(*server);
    if (fixture)
        fixture->clearInvocations();
}

void TestRemote::cleanup()
{
    // Keeps the event loop turning for a while, so that windows waiting for their deferred
    // deletion can go before this counts as a failure.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    // A failed test may leave remote commands behind; they are this test's
    // own, recognised by their fixture directories and marker.
    QList<pid_t> leftovers = SshServer::findProcesses({ sleepMarker() });
    for (const JournalFixture *journal : { fixture.get(), bulk.get() }) {
        if (journal)
            leftovers << SshServer::findProcesses({ journal->journalDirectory() });
    }
    // Needed for a command that does not notice that its session is gone, such as the sleep, which
    // would otherwise be counted by a later row.
    for (pid_t pid : qAsConst(leftovers))
        ::kill(pid, SIGKILL);
}

// The server goes first, while the fixture directory it runs commands from still exists.
void TestRemote::cleanupTestCase()
{
    server.reset();
    bulk.reset();
    fixture.reset();
}

void TestRemote::trustServer(const SshServer &target) const
{
    QVERIFY(target.makeOnlyKnownHost());
}

std::unique_ptr<SSHConnectionSettings> TestRemote::keySettings(const QString &keyfile,
                                                               quint16 port) const
{
    // The last argument chooses the login: true for the key file, false for the password, as in
    // passwordSettings().
    return std::make_unique<SSHConnectionSettings>(QStringLiteral("test"), SshServer::host(),
                                                   port ? port : server->port(),
                                                   SshTestAccount::userName(), keyfile, true);
}

std::unique_ptr<SSHConnectionSettings> TestRemote::passwordSettings() const
{
    // A key-file text that the password login must ignore.
    return std::make_unique<SSHConnectionSettings>(QStringLiteral("test"), SshServer::host(),
                                                   server->port(), SshTestAccount::userName(),
                                                   server->plainKey(), false);
}

// The Connection's constructor logs in before it returns, so the answers to its questions must be
// in place beforehand. `during` handles the first window, and without it that window is rejected;
// `prompt` receives the text of the password dialog's label. The answers live in a block that ends
// before the Error shows its own box, so that box gets a separate answer and is not counted as a
// question.
Outcome TestRemote::attempt(SSHConnectionSettings &settings, const ModalAnswer::Action &during,
                            QString *prompt)
{
    Outcome outcome;
    Error *error = nullptr;
    {
        // Without an expected question, anything that comes is dismissed
        // and recorded; so is a second question after the expected one.
        std::unique_ptr<ModalAnswer> another;
        ModalAnswer answer([&](QWidget *w) {
            if (prompt) {
                if (auto *label = w->findChild<QLabel *>(QStringLiteral("textLabel")))
                    *prompt = label->text();
            }
            // Created before the first window is answered, because a second one may come as soon
            // as the first has closed.
            another = std::make_unique<ModalAnswer>(ModalAnswer::reject());
            (during ? during : ModalAnswer::reject())(w);
        });
        try {
            outcome.connection = std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *thrown) {
            error = thrown;
        }
        // Read inside the block, as the answers are destroyed at its end.
        outcome.modalCount = (answer.fired() ? 1 : 0) + (another && another->fired() ? 1 : 0);
        outcome.modalSeen = answer.fired();
        outcome.modalClass = answer.className();
        outcome.modalText = answer.text();
    }
    if (error) {
        outcome.threw = true;
        // Closes the box if one comes. An Error that shows none leaves this answer unused, and
        // that is how `silent` is found out; the message is empty then.
        ModalAnswer box(ModalAnswer::accept());
        error->showErrorBox();
        outcome.silent = !box.fired();
        outcome.message = box.text();
        outcome.reason = error->reason();
        outcome.cancelled = error->wasCancelled();
        // Thrown as a pointer, so it is the catcher's to delete, once its texts have been copied
        // out.
        delete error;
    }
    return outcome;
}

// Gives null if the login failed, with the reason in the log, so callers check the result first. A
// question is logged as well, because a known host and a plain key should need none.
std::unique_ptr<Connection> TestRemote::connectWithKey()
{
    auto settings = keySettings(server->plainKey());
    Outcome outcome = attempt(*settings);
    if (outcome.threw || outcome.modalSeen)
        qWarning("connecting failed: %s", qPrintable(outcome.message + outcome.modalText));
    // A return statement does not move a member of a local by itself, and a unique_ptr cannot be
    // copied.
    return std::move(outcome.connection);
}

// After this the shared server may be unknown; init() makes it known again before the next test.
Outcome TestRemote::connectToOwnServer(const SshServer &own)
{
    trustServer(own);
    auto settings = keySettings(own.plainKey(), own.port());
    return attempt(*settings);
}

// Adds an independent receiver with each call, as streamAndFollow() does twice on one connection.
// The pieces come without a final line end, so tests join them with newlines and compare with the
// waited output less its last character.
void TestRemote::collectInto(Connection &connection, QStringList *pieces)
{
    QObject::connect(&connection, &Connection::connectionDataAvailable, &connection,
                     [pieces](const QString &piece) { *pieces << piece; });
}

int TestRemote::serverJournalctls(const QString &option) const
{
    // The wrapper runs the real journalctl with -D and the fixture's
    // journal directory, which names it uniquely among all processes.
    return SshServer::countProcesses(
        { QStringLiteral(TAVRIN_REAL_JOURNALCTL), fixture->journalDirectory(), option });
}

void TestRemote::keyLogin_data()
{
    QTest::addColumn<QString>("key"); // plain, protected, missing, unauthorized, text
    QTest::addColumn<QString>("phrase"); // typed into the prompt, if one comes
    QTest::addColumn<bool>("prompted");
    QTest::addColumn<QString>("error"); // empty: the login succeeds
    QTest::addColumn<QString>("reason"); // the box's informative text; empty: not checked

    QTest::newRow("plain key") << "plain" << QString() << false << QString() << QString();
    QTest::newRow("key with pass phrase")
        << "protected" << QString::fromUtf8(SshServer::passphrase()) << true << QString()
        << QString();
    QTest::newRow("wrong pass phrase")
        << "protected"
        << "not the phrase" << true << "Could not load given keyfile!"
        << "The pass phrase is wrong.";
    QTest::newRow("empty pass phrase")
        << "protected" << QString() << true << "Could not load given keyfile!"
        << "No pass phrase was given.";
    // The prompt comes even for a file that is no key; what is wrong with the file is told after
    // the phrase was typed.
    QTest::newRow("not a key") << "text" << QStringLiteral("anything") << true
                               << "Could not load given keyfile!"
                               << "The file is not a private key.";
    // keyLogin() fills in the %1, since the path is chosen there.
    QTest::newRow("missing key file")
        << "missing" << QString() << false
        << "Keyfile '%1' does not seem to exist or cannot be accessed."
        << "No such file or directory";
    // The key file can be read here and it is the server that refuses the key, so the message
    // speaks of authentication and no reason is compared.
    QTest::newRow("key not authorized")
        << "unauthorized" << QString() << false << "Authentication using the given keyfile failed!"
        << QString();
}

void TestRemote::keyLogin()
{
    QFETCH(QString, key);
    QFETCH(QString, phrase);
    QFETCH(bool, prompted);
    QFETCH(QString, error);
    QFETCH(QString, reason);

    const QString textFile = SshTestAccount::homeDirectory() + QStringLiteral("/notes.txt");
    if (key == QLatin1String("text")) {
        QFile notes(textFile);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Not a key, only some notes.\n");
    }
    // The last branch serves the "missing" row with a path in a folder that does not exist.
    QString path = key == QLatin1String("text") ? textFile
        : key == QLatin1String("plain")         ? server->plainKey()
        : key == QLatin1String("protected")     ? server->protectedKey()
        : key == QLatin1String("unauthorized")
        ? server->unauthorizedKey()
        : SshTestAccount::homeDirectory() + QStringLiteral("/no such dir/id_ed25519");
    if (error.contains(QLatin1String("%1")))
        error = error.arg(path);

    auto settings = keySettings(path);
    const int threadsBefore = threadCount();
    QString prompt;
    // Where no prompt is expected the action is empty. attempt() then rejects whatever comes, and
    // the count below shows that it came.
    Outcome outcome = attempt(
        *settings, prompted ? typeIntoPasswordDialog(phrase) : ModalAnswer::Action(), &prompt);

    QCOMPARE(outcome.modalCount, prompted ? 1 : 0);
    if (prompted) {
        QCOMPARE(outcome.modalClass, QStringLiteral("PasswordDialog"));
        QCOMPARE(prompt,
                 QStringLiteral("Please enter the password to decrypt the keyfile %1:").arg(path));
    }
    if (error.isEmpty()) {
        QVERIFY2(!outcome.threw, qPrintable(outcome.message + "\n" + server->log()));
        QVERIFY(outcome.connection->isRemote());
        // The boot id is found in the fixture's journal alone, so this shows a working session
        // that reaches the wrapper, and not just a constructor that returned.
        QVERIFY(outcome.connection->runAndWait(QStringLiteral("journalctl -q --list-boots"))
                    .contains(QString::fromLatin1(JournalFixture::bootId(2))));
    } else {
        QVERIFY(outcome.threw);
        QVERIFY(!outcome.silent);
        QCOMPARE(outcome.message, error);
        if (!reason.isEmpty())
            QCOMPARE(outcome.reason, reason);
        QVERIFY(!outcome.connection);
        // A failed set-up starts no thread.
        QCOMPARE(threadCount(), threadsBefore);
    }
}

void TestRemote::passwordLogin_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("succeeds");

    const QString right = QString::fromLatin1(SshTestAccount::password());
    QTest::newRow("right password") << right << false << true;
    // A typed login password counts even if the dialog is left with Escape. At the prompt for a
    // pass phrase Escape cancels the connect instead, which passPhraseCancelled() checks.
    QTest::newRow("right password, dialog left with Escape") << right << true << true;
    QTest::newRow("wrong password") << "wrong" << false << false;
    QTest::newRow("empty password") << QString() << false << false;
}

// A refused login has to log its reason: ignoreMessage() fails the test if the announced message
// does not come, so it is set up just for the rows that are refused.
void TestRemote::passwordLogin()
{
    QFETCH(QString, typed);
    QFETCH(bool, escape);
    QFETCH(bool, succeeds);

    auto settings = passwordSettings();
    const int threadsBefore = threadCount();
    // The refusal leaves libssh's reason in the debug log.
    if (!succeeds)
        QTest::ignoreMessage(
            QtDebugMsg,
            QRegularExpression(QStringLiteral("^Did not receive SSH_AUTH_SUCCESS: \\S")));
    QString prompt;
    Outcome outcome = attempt(*settings, typeIntoPasswordDialog(typed, escape), &prompt);

    QCOMPARE(outcome.modalCount, 1);
    QCOMPARE(outcome.modalClass, QStringLiteral("PasswordDialog"));
    QCOMPARE(prompt, QStringLiteral("Please enter the password to login as tavrintest@127.0.0.1:"));
    if (succeeds) {
        QVERIFY2(!outcome.threw, qPrintable(outcome.message + "\n" + server->log()));
        QVERIFY(outcome.connection->isRemote());
        QVERIFY(
            !outcome.connection->runAndWait(QStringLiteral("journalctl --disk-usage")).isEmpty());
    } else {
        QVERIFY(outcome.threw);
        QCOMPARE(outcome.message,
                 QStringLiteral("SSH Authentication on the remote host failed. Please try again!"));
        QCOMPARE(threadCount(), threadsBefore);
    }
}

// Nothing listens on the chosen port, so the attempt ends before a host key or a login could bring
// up a question.
void TestRemote::connectionRefused()
{
    const quint16 closedPort = SshServer::unusedPort();
    QVERIFY(closedPort != 0);
    auto settings = keySettings(server->plainKey(), closedPort);
    Outcome outcome = attempt(*settings);
    QVERIFY(outcome.threw);
    QVERIFY(!outcome.modalSeen);
    QCOMPARE(outcome.message,
             QStringLiteral("Establishing a connection to the remote host "
                            "failed. Please try again!"));
}

void TestRemote::unknownHost_data()
{
    QTest::addColumn<QString>("knownHosts"); // "other host", "no file", "no .ssh folder"
    QTest::addColumn<QString>("answer"); // "Yes", "No", "Enter", "Escape"

    QTest::newRow("unknown host, Yes") << "other host"
                                       << "Yes";
    QTest::newRow("unknown host, No") << "other host"
                                      << "No";
    QTest::newRow("no known-hosts file, Yes") << "no file"
                                              << "Yes";
    QTest::newRow("no .ssh folder, Yes") << "no .ssh folder"
                                         << "Yes";
    QTest::newRow("no known-hosts file, No") << "no file"
                                             << "No";
    // No is the default: a hurried Enter must not trust a key.
    QTest::newRow("unknown host, Enter") << "other host"
                                         << "Enter";
    QTest::newRow("unknown host, Escape") << "other host"
                                          << "Escape";
}

// Puts the known-hosts file into one of three states without the server's key, answers the
// question and then looks at the file. Yes must add the key, keep what stood there and silence the
// question next time. The other answers must leave the key out and end without an error box.
void TestRemote::unknownHost()
{
    QFETCH(QString, knownHosts);
    QFETCH(QString, answer);
    const bool accept = answer == QLatin1String("Yes");

    const QString file = SshTestAccount::knownHostsFile();
    QByteArray before;
    if (knownHosts == QLatin1String("other host")) {
        // Same address but port 1: the file then knows some other host, and the server must count
        // as unknown, not as one whose key has changed.
        before = "[127.0.0.1]:1 "
            + server->makePublicKey(QStringLiteral("ed25519"), QStringLiteral("other_host")) + '\n';
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(before);
    } else if (knownHosts == QLatin1String("no file")) {
        QVERIFY(QFile::remove(file));
    } else {
        QVERIFY(
            QDir(SshTestAccount::homeDirectory() + QStringLiteral("/.ssh")).removeRecursively());
    }

    // The form users compare with what ssh and ssh-keygen print: ask
    // ssh-keygen itself ("256 SHA256:... comment (ED25519)").
    QTemporaryFile keyFile;
    QVERIFY(keyFile.open());
    keyFile.write(server->hostPublicKey() + '\n');
    // Closing writes the line out, while the temporary file stays on disk until keyFile is
    // destroyed, so ssh-keygen can read it.
    keyFile.close();
    QProcess keygen;
    keygen.start(QStringLiteral(TAVRIN_SSH_KEYGEN), { QStringLiteral("-lf"), keyFile.fileName() });
    QVERIFY(keygen.waitForFinished(30000));
    QCOMPARE(keygen.exitCode(), 0);
    const QStringList listed
        = QString::fromLatin1(keygen.readAllStandardOutput()).simplified().split(' ');
    QVERIFY2(listed.size() >= 3 && listed.at(1).startsWith(QLatin1String("SHA256:"))
                 && listed.last().startsWith(QLatin1Char('(')),
             qPrintable(listed.join(' ')));
    // Takes off the brackets: "(ED25519)" has 9 characters, and mid(1, 7) leaves "ED25519".
    QString keyType = listed.last();
    keyType = keyType.mid(1, keyType.size() - 2);

    // The fingerprints are hashes of the decoded key bytes, not of the base64 text in the public
    // key line.
    const QByteArray blob = server->hostKeyBlob();
    QVERIFY(!blob.isEmpty());
    // Passing the strings to arg() together fills the places in one go, so a percent sign within
    // one value is not taken for the place of the next.
    const QString expected
        = QStringLiteral("The authenticity of this host can't be established. Please verify the "
                         "key fingerprints manually:\n\nHost: 127.0.0.1, port %1\nKey type: "
                         "%2\n%3\n\nMD5:    %4\nSHA1:   %5\nSHA256: %6\n\nAre you sure you want "
                         "to continue?")
              .arg(QString::number(server->port()), keyType, listed.at(1),
                   hexOf(QCryptographicHash::hash(blob, QCryptographicHash::Md5)),
                   hexOf(QCryptographicHash::hash(blob, QCryptographicHash::Sha1)),
                   hexOf(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)));

    ModalAnswer::Action action = ModalAnswer::clickButton(QMessageBox::Yes);
    if (answer == QLatin1String("No"))
        action = ModalAnswer::clickButton(QMessageBox::No);
    else if (answer == QLatin1String("Enter"))
        action = [](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); };
    else if (answer == QLatin1String("Escape"))
        action = ModalAnswer::pressEscape();
    auto settings = keySettings(server->plainKey());
    Outcome outcome = attempt(*settings, action);
    QCOMPARE(outcome.modalCount, 1);
    QCOMPARE(outcome.modalClass, QStringLiteral("QMessageBox"));
    QCOMPARE(outcome.modalText, expected);

    QFile known(file);
    // The second field of "type key comment" is the key's base64 text. Searching for it works
    // however the host is written in the file.
    const QByteArray keyText = server->hostPublicKey().split(' ').value(1);
    if (!accept) {
        QVERIFY(outcome.threw);
        QVERIFY(outcome.silent);
        QVERIFY(!outcome.connection);
        // In the row without a file there may be none afterwards either, which is as good as a
        // file without the key.
        if (known.open(QIODevice::ReadOnly))
            QVERIFY(!known.readAll().contains(keyText));
        return;
    }

    QVERIFY2(!outcome.threw, qPrintable(outcome.message));
    QVERIFY(outcome.connection);
    QVERIFY(known.open(QIODevice::ReadOnly));
    const QByteArray after = known.readAll();
    // Earlier entries must stay unchanged and at the top. In the rows that start without a file
    // `before` is empty, and this check holds by itself.
    QVERIFY(after.startsWith(before));
    QVERIFY(after.contains(keyText));
    outcome.connection.reset();

    // Now known: the next connection asks nothing.
    Outcome again = attempt(*settings);
    QVERIFY(!again.modalSeen);
    QVERIFY2(!again.threw, qPrintable(again.message));
    QVERIFY(again.connection);
}

void TestRemote::changedHostKey_data()
{
    // The server shows an ED25519 key. A host known by an ECDSA key alone must count as changed
    // too; a mere question about an unknown host would hide that another key was on record.
    QTest::addColumn<QString>("recordedType");

    QTest::newRow("another key of the same type") << "ed25519";
    QTest::newRow("only a key of another type") << "ecdsa";
}

// Records a different key for the server and expects the connect to fail without asking. The
// reason must let the user act, so the test runs the ssh-keygen command it names and checks that
// the host then counts as unknown.
void TestRemote::changedHostKey()
{
    QFETCH(QString, recordedType);

    const QByteArray recorded
        = server->makePublicKey(recordedType, QStringLiteral("impostor_") + recordedType);
    QVERIFY(!recorded.isEmpty());
    {
        QFile out(SshTestAccount::knownHostsFile());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The old key stands on the third line.
        out.write("# kept by hand\nother.example " + server->makePublicKey("ed25519", "other")
                  + "\n" + server->knownHostsLine(recorded));
    }

    auto settings = keySettings(server->plainKey());
    // Whatever the user would answer, no question is asked.
    Outcome outcome = attempt(*settings, ModalAnswer::clickButton(QMessageBox::Yes));
    QVERIFY(!outcome.modalSeen);
    QVERIFY(outcome.threw);
    QCOMPARE(outcome.message,
             QStringLiteral("WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nSomeone could be "
                            "eavesdropping on you right now (man-in-the-middle attack)! It is "
                            "also possible that a host key has just been changed.\n\nPlease use "
                            "ssh to connect to the host and confirm the keys manually."));
    // What the user needs to act on it: both fingerprints in the form
    // ssh-keygen -lf prints, where the old key is, and how to remove it.
    const QString now = keygenFingerprint(server->hostPublicKey());
    const QString before = keygenFingerprint(recorded);
    QVERIFY(now.startsWith(QLatin1String("SHA256:")));
    QVERIFY(before.startsWith(QLatin1String("SHA256:")));
    QVERIFY(now != before);
    QVERIFY2(outcome.reason.contains(QStringLiteral("The host's key now: %1 (ED25519)").arg(now)),
             qPrintable(outcome.reason));
    QVERIFY2(
        outcome.reason.contains(
            QStringLiteral("The key known for it: %1 (%2)").arg(before, recordedType.toUpper())),
        qPrintable(outcome.reason));
    QVERIFY2(
        outcome.reason.contains(
            QStringLiteral("It is recorded in %1, line 3.").arg(SshTestAccount::knownHostsFile())),
        qPrintable(outcome.reason));
    // ssh writes a host with a port other than 22 as [host]:port, and the quotes keep a shell from
    // reading the brackets as a pattern.
    QVERIFY2(outcome.reason.contains(
                 QStringLiteral("ssh-keygen -R '[127.0.0.1]:%1'\n").arg(server->port())),
             qPrintable(outcome.reason));

    // The command does what it says: afterwards the host is unknown again,
    // and the question about the new key comes.
    QProcess keygen;
    // No quotes around the host here, since QProcess starts the program without a shell.
    keygen.start(QStringLiteral(TAVRIN_SSH_KEYGEN),
                 { QStringLiteral("-R"), QStringLiteral("[127.0.0.1]:%1").arg(server->port()) });
    QVERIFY(keygen.waitForFinished(20000));
    QCOMPARE(keygen.exitCode(), 0);
    // attempt() rejects the question for want of an action, so this connect fails as well; what
    // counts is that the question came in place of the warning.
    Outcome again = attempt(*settings);
    QVERIFY(again.threw);
    QCOMPARE(again.modalClass, QStringLiteral("QMessageBox"));
    QVERIFY(again.modalText.startsWith(
        QLatin1String("The authenticity of this host can't be established.")));
}

void TestRemote::passPhraseCancelled_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
}

void TestRemote::passPhraseCancelled()
{
    QFETCH(bool, escape);
    auto settings = keySettings(server->protectedKey());
    const int threadsBefore = threadCount();
    Outcome outcome = attempt(*settings, [escape](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        QVERIFY(edit);
        // The right phrase is typed before the dialog is cancelled. If it were used all the same,
        // the login would succeed and the checks below would fail.
        edit->setText(QString::fromUtf8(SshServer::passphrase()));
        if (escape)
            QTest::keyClick(edit, Qt::Key_Escape);
        else
            w->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    });
    QCOMPARE(outcome.modalCount, 1);
    QCOMPARE(outcome.modalClass, QStringLiteral("PasswordDialog"));
    // The connect ends as cancelled: nothing more is shown.
    QVERIFY(outcome.threw);
    QVERIFY(outcome.silent);
    QVERIFY(outcome.cancelled);
    QVERIFY(!outcome.connection);
    QCOMPARE(threadCount(), threadsBefore);
}

// The remote and the local run go through the same wrapper and journal, so their outputs can be
// compared as they are. The recorded calls then show that nothing ran twice.
void TestRemote::bootListAndDiskUsage()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    Connection local(nullptr);

    for (const QString &command : { QStringLiteral("journalctl -q --list-boots"),
                                    QStringLiteral("journalctl --disk-usage") }) {
        const QString remoteOutput = connection->runAndWait(command);
        QVERIFY(!remoteOutput.isEmpty());
        QCOMPARE(remoteOutput, local.runAndWait(command));
    }
    // The fifth recorded call, after two commands that ran both remotely and locally. The query
    // without a match at the end makes the sixth.
    const QString boots = connection->runAndWait(QStringLiteral("journalctl -q --list-boots"));
    for (int boot = 1; boot <= 3; ++boot)
        QVERIFY(boots.contains(QString::fromLatin1(JournalFixture::bootId(boot))));

    // The reader thread must not run a finished blocking command again.
    // (The local runs call the same wrapper.)
    QCOMPARE(fixture->invocations().size(), 5);
    QVERIFY(!connection->isRunning());
    QCOMPARE(connection->runAndWait(QStringLiteral("journalctl -q -t no-such-identifier")),
             QString());
    QCOMPARE(fixture->invocations().size(), 6);
}

// The identifier passes through Qt's word splitting and then a remote shell, and must still arrive
// as one unchanged argument. The wrapper's record shows what arrived, and the absence of the
// marker files shows that no part of it was executed.
void TestRemote::identifierReachesJournalctlLiterally()
{
    auto connection = connectWithKey();
    QVERIFY(connection);

    const QString markers = SshTestAccount::homeDirectory() + QStringLiteral("/marker");
    const QString identifier = QStringLiteral("x; touch %1-semicolon; $(touch %1-dollar) `touch "
                                              "%1-backquote` 'single' \"double\" $HOME")
                                   .arg(markers);
    // The viewer's quoting for Qt's splitting: enclosed in double quotes, a
    // double quote inside written as three.
    QString quoted = identifier;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
    connection->runAndWait(QStringLiteral("journalctl -q -t \"") + quoted + QLatin1Char('"'));

    const QList<QStringList> calls = fixture->invocations();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first(),
             (QStringList { QStringLiteral("-q"), QStringLiteral("-t"), identifier }));
    for (const char *suffix : { "-semicolon", "-dollar", "-backquote" })
        QVERIFY(!QFile::exists(markers + QLatin1String(suffix)));
}

void TestRemote::streamAndFollow()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    QStringList pieces;
    QStringList second;
    collectInto(*connection, &pieces);
    collectInto(*connection, &second);

    // Following shows the current boot only; say so for both runs.
    const QString base = QStringLiteral("journalctl -a -o cat --no-tail -b");
    // The waited output keeps its last line end and the joined pieces do not, hence the chopped(1)
    // below. Once a followed line comes after it, the full text with its newline is the right
    // beginning again.
    const QString expected = connection->runAndWait(base);
    QVERIFY(expected.endsWith(QLatin1Char('\n')));

    connection->run(base + QStringLiteral(" -f"));
    QVERIFY(connection->isRunning());
    QTRY_COMPARE(pieces.join(QLatin1Char('\n')), expected.chopped(1));
    // Entries added before the follower is ready could be part of its first output, and the test
    // would then not show that following works.
    QTRY_COMPARE(fixture->readyFollowers(), 1);

    // They belong to boot 3, the last one in the fixture and so the current one, which is why -b
    // lets them through.
    QVERIFY(fixture->appendForFollowers(
        { JournalFixture::entry(3, 100, QStringLiteral("late"), 9, "followed entry one"),
          JournalFixture::entry(3, 101, QStringLiteral("late"), 9, "followed entry two") }));
    // The unfiltered stream may show the nudge after them.
    QTRY_VERIFY(
        pieces.join(QLatin1Char('\n'))
            .startsWith(expected + QStringLiteral("followed entry one\nfollowed entry two")));
    QVERIFY(connection->isRunning());
    // Both receivers got every piece, in order.
    QCOMPARE(second, pieces);

    // isRunning() has to turn false at once, while the process on the server may take a moment to
    // end and is waited for.
    connection->close();
    QVERIFY(!connection->isRunning());
    QTRY_COMPARE(serverJournalctls(QStringLiteral("-f")), 0);
}

// Two run() calls directly after one another: the second replaces the first before that one
// reaches the server. A single recorded call with the second command's arguments proves it.
void TestRemote::runReplacedWhileSettling()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    QStringList pieces;
    collectInto(*connection, &pieces);

    connection->run(QStringLiteral("journalctl -a -o cat -t kernel"));
    connection->run(QStringLiteral("journalctl -a -o cat -t systemd"));
    QTRY_VERIFY(!pieces.isEmpty());
    QTRY_VERIFY(!connection->isRunning());

    const QList<QStringList> calls = fixture->invocations();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first(), (QStringList { "-a", "-o", "cat", "-t", "systemd" }));
    // Even entries are from systemd and odd ones from kernel, so entry 4 belongs to the second
    // command and entry 5 would come from the replaced one.
    QVERIFY(pieces.join(QLatin1Char('\n')).contains(QLatin1String("boot 2 entry 4")));
    QVERIFY(!pieces.join(QLatin1Char('\n')).contains(QLatin1String("boot 2 entry 5")));
}

void TestRemote::runThenCloseWhileSettling()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    QStringList pieces;
    collectInto(*connection, &pieces);

    QVERIFY(!connection->isRunning());
    connection->close(); // nothing runs yet: no harm
    QVERIFY(!connection->isRunning());
    connection->run(QStringLiteral("journalctl -a -o cat -t kernel"));
    // The connection counts as running from run() on, before the server has started anything, and
    // stops counting as soon as close() returns.
    QVERIFY(connection->isRunning());
    connection->close();
    QVERIFY(!connection->isRunning());

    // A later command runs; the closed one never does, before or after it.
    connection->run(QStringLiteral("journalctl -a -o cat -t systemd"));
    QTRY_VERIFY(!pieces.isEmpty());
    QTRY_VERIFY(!connection->isRunning());
    const QList<QStringList> calls = fixture->invocations();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().last(), QStringLiteral("systemd"));
}

// Plays a drag of the viewer's slider from 1 to 7 over one connection. The first value must be
// queried at once, so that the user sees a reaction, and the last one at the end; the values
// between are left out, which keeps this drag at two remote commands.
void TestRemote::priorityDragRunsFirstAndLast()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    // Gives the word after -p in a recorded call: "3" for -a -p 3, and an empty string if -p is
    // missing or comes last.
    const auto priorityOf = [](const QStringList &arguments) {
        const int option = int(arguments.indexOf(QStringLiteral("-p")));
        return option >= 0 && option + 1 < arguments.size() ? arguments.at(option + 1) : QString();
    };

    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    viewer->show();
    auto *slider = viewertest::child<QSlider>(viewer.get(), "horizontalSlider");
    slider->setValue(0);
    // The viewer may query on its own when it opens. Waiting for a call with priority 0 and for
    // its end makes sure that the calls counted later belong to the drag.
    QTRY_VERIFY(!fixture->invocations().isEmpty()
                && priorityOf(fixture->invocations().last()) == QLatin1String("0"));
    QTRY_VERIFY(!connection->isRunning());
    // The user holds still for a while before the drag.
    QTest::qWait(SshChannelReader::settlingMs);
    fixture->clearInvocations();

    // Each step moves the slider as a drag does, which tells of the move
    // twice in one turn of the event loop.
    slider->setValue(1);
    // The first query of the burst starts at once, well before a settling
    // time would have let it.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture->invocations().isEmpty(), SshChannelReader::settlingMs - 150);
    // The steps follow one another faster than the settling time, so 2 to 6 are each overtaken by
    // the next value before they are queried.
    for (int priority = 2; priority <= 7; ++priority) {
        QTest::qWait(40);
        slider->setValue(priority);
    }
    QTRY_VERIFY(fixture->invocations().size() == 2 && !connection->isRunning());
    const QList<QStringList> calls = fixture->invocations();
    QCOMPARE(priorityOf(calls.first()), QStringLiteral("1"));
    QCOMPARE(priorityOf(calls.last()), QStringLiteral("7"));
    // Every entry is up to -p 7; the last query's output is what shows.
    QTRY_VERIFY(viewertest::viewText(viewer.get()).contains(QLatin1String("boot 3 entry 19")));
    // One more settling time passes without a further call, so the drag left nothing waiting.
    QTest::qWait(SshChannelReader::settlingMs);
    QCOMPARE(fixture->invocations().size(), 2);
    viewer.reset();
}

void TestRemote::largeOutput()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    QStringList pieces;
    collectInto(*connection, &pieces);

    // Called by its path, because a plain "journalctl" would run the wrapper of the small fixture.
    const QString command = bulk->wrapperPath() + QStringLiteral(" -a -o cat");
    Connection local(nullptr);
    const QString expected = local.runAndWait(command);
    QVERIFY(expected.size() > 5 * 1000 * 1000);
    QCOMPARE(expected.count(QLatin1Char('\n')), bulkEntries);

    // Several MB through the blocking call.
    QCOMPARE(connection->runAndWait(command), expected);

    // And streamed: more than one read's worth, in whole lines.
    connection->run(command);
    QTRY_VERIFY_WITH_TIMEOUT(!connection->isRunning(), 60000);
    // Still polled after the end, as the last pieces may be waiting in the event queue when
    // isRunning() turns false. The expected size is one less for the final line end.
    QTRY_COMPARE(pieces.join(QLatin1Char('\n')).size(), expected.size() - 1);
    QCOMPARE(pieces.join(QLatin1Char('\n')), expected.chopped(1));
    QVERIFY(pieces.size() > 1);
    // A piece that began in the middle of a line would not start with this text.
    for (const QString &piece : qAsConst(pieces))
        QVERIFY(piece.startsWith(QLatin1String("bulk entry ")));
}

// Sends awkward bytes through both ways of running and expects what LineAssembler::decode() makes
// of the whole content at once. A character or a line cut in two between reads would give a
// different text.
void TestRemote::outputIsDecodedByLines()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    QStringList pieces;
    collectInto(*connection, &pieces);

    // The explicit length keeps the nul byte, at which a plain literal would end: 6 bytes for
    // "plain" and its line end, 3 for "nul", 1 for the nul and 5 for "byte" and its line end make
    // 15. The fourth line has characters of two, three and four bytes.
    const QByteArray content = QByteArray("plain\nnul\0byte\n", 15) + "bad \xff\xfe bytes\n"
        + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n" + "\nlast line without end";
    const QString path = SshTestAccount::homeDirectory() + QStringLiteral("/odd output");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The file name contains a blank, so it needs the quotes to stay one word.
    const QString command = QStringLiteral("cat \"") + path + QLatin1Char('"');
    const QString expected = LineAssembler::decode(content);
    // Makes sure that the sample really holds invalid bytes, which are decoded as the replacement
    // character.
    QVERIFY(expected.contains(QChar(0xFFFD)));

    QCOMPARE(connection->runAndWait(command), expected);
    connection->run(command);
    QTRY_COMPARE(pieces.join(QLatin1Char('\n')), expected);
    QTRY_VERIFY(!connection->isRunning());
    // Pieces are whole lines, gathered: the line without an end came whole.
    QCOMPARE(pieces.join(QLatin1Char('\n')).section(QLatin1Char('\n'), -1),
             QStringLiteral("last line without end"));
}

void TestRemote::standardErrorIsDropped_data()
{
    QTest::addColumn<QString>("script");

    QTest::newRow("a line on standard error") << "echo out; echo err >&2; echo out2";
    // Standard error that is left unread can fill the window of an SSH channel and block the
    // command, and "out2" would not come. It has to be taken in to be dropped.
    QTest::newRow("3 MB on standard error") << "echo out; yes e | head -c 3000000 >&2; echo out2";
    QTest::newRow("standard error after the output") << "echo out; echo out2; echo err >&2";
}

void TestRemote::standardErrorIsDropped()
{
    QFETCH(QString, script);

    auto connection = connectWithKey();
    QVERIFY(connection);
    QStringList pieces;
    collectInto(*connection, &pieces);
    // Double quotes make the script one argument of sh, so a script in the rows must not contain a
    // double quote itself.
    const QString command = QStringLiteral("sh -c \"") + script + QLatin1Char('"');

    QCOMPARE(connection->runAndWait(command), QStringLiteral("out\nout2\n"));
    QVERIFY(!connection->isRunning());
    connection->run(command);
    QTRY_COMPARE(pieces.join(QLatin1Char('\n')), QStringLiteral("out\nout2"));
    QTRY_VERIFY(!connection->isRunning());
}

void TestRemote::runAndWaitDuringStream()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    QStringList pieces;
    collectInto(*connection, &pieces);

    connection->run(QStringLiteral("journalctl -a -o cat --no-tail -f"));
    // Output must have arrived and the follower must be seen on the server first; otherwise its
    // absence later on would prove nothing.
    QTRY_VERIFY(!pieces.isEmpty());
    QTRY_COMPARE(serverJournalctls(QStringLiteral("-f")), 1);

    Connection local(nullptr);
    const QString boots = QStringLiteral("journalctl -q --list-boots");
    QCOMPARE(connection->runAndWait(boots), local.runAndWait(boots));

    // The blocking call replaced the stream's channel: the stream ends on
    // the server and nothing more of it arrives.
    const int received = pieces.size();
    QTRY_COMPARE(serverJournalctls(QStringLiteral("-f")), 0);
    QVERIFY(fixture->append(
        { JournalFixture::entry(3, 200, QStringLiteral("late"), 9, "after the blocking call") }));
    // Delivers what might still be queued, so that a late piece of the old stream would change the
    // count.
    QCoreApplication::processEvents();
    QCOMPARE(pieces.size(), received);
    QVERIFY(!connection->isRunning());
}

void TestRemote::restartsLeaveOneCommandOnServer_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("command"); // %1: the restart's number
    QTest::addColumn<QString>("needle"); // in the command line of what it runs on the server

    const QString root = SshTestAccount::userName();
    const QString unprivileged = SshTestAccount::unprivilegedUserName();
    // journalctl notices that its output was closed; sleep does not, and
    // keeps its session on the server unless it is told to end (OpenSSH
    // delivers no signal to a root session).
    const QString journal = QStringLiteral("journalctl -a -o cat --no-tail -f -p %1");
    QTest::newRow("followed journal") << root << journal << QStringLiteral(TAVRIN_REAL_JOURNALCTL);
    QTest::newRow("followed journal, unprivileged login")
        << unprivileged << journal << QStringLiteral(TAVRIN_REAL_JOURNALCTL);
    // The needle is the marker without the restart's number, so it finds the command of whichever
    // restart is still there.
    QTest::newRow("silent command")
        << root << sleepMarker() + QStringLiteral("%1") << sleepMarker();
    QTest::newRow("silent command, unprivileged login")
        << unprivileged << sleepMarker() + QStringLiteral("%1") << sleepMarker();
}

// Starts five commands one after another on a single connection and checks after each that the
// server runs the newest one and nothing older. Then close() and, with a new command, the
// destruction of the connection must each bring the number down to none.
void TestRemote::restartsLeaveOneCommandOnServer()
{
    QFETCH(QString, user);
    QFETCH(QString, command);
    QFETCH(QString, needle);

    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), server->port(), user,
                                   server->plainKey(), true);
    Outcome outcome = attempt(settings);
    QVERIFY2(!outcome.threw, qPrintable(outcome.message + "\n" + server->log()));
    Connection *connection = outcome.connection.get();
    // The program's path alone would also match journalctl processes of test programs running
    // alongside; the fixture's directory and -f narrow it down to this test's followers.
    QStringList needles { needle };
    if (needle == QLatin1String(TAVRIN_REAL_JOURNALCTL))
        needles << fixture->journalDirectory() << QStringLiteral("-f");

    for (int restart = 0; restart < 5; ++restart) {
        // The last two words tell the restarts apart: section(' ', -2) gives "-p 3" for the
        // journal, and "2741 500.3" for the sleep of a test with process id 500.
        const QString line = command.arg(restart);
        connection->run(line);
        // Started (the settling is over), and alone.
        QTRY_COMPARE(SshServer::countProcesses(needles + QStringList { line.section(' ', -2) }), 1);
        // Counts without the restart's number, so a command left over from an earlier restart
        // shows here as a second process.
        QTRY_COMPARE(SshServer::countProcesses(needles), 1);
    }
    connection->close();
    QTRY_COMPARE(SshServer::countProcesses(needles), 0);

    // Destroying the connection ends its command too.
    connection->run(command.arg(6));
    QTRY_COMPARE(SshServer::countProcesses(needles), 1);
    outcome.connection.reset();
    QTRY_COMPARE(SshServer::countProcesses(needles), 0);
}

void TestRemote::destroyWhileStreaming()
{
    auto connection = connectWithKey();
    QVERIFY(connection);
    int received = 0;
    QObject receiver;
    connect(connection.get(), &Connection::connectionDataAvailable, &receiver,
            [&received](const QString &) { ++received; });

    connection->run(bulk->wrapperPath() + QStringLiteral(" -a -o cat --no-tail -f"));
    QTRY_VERIFY(received > 0);

    QElapsedTimer timer;
    timer.start();
    connection.reset();
    // The time is logged and not compared with a limit, as it depends on how much output is under
    // way.
    qInfo("the runner was destroyed %lld ms after the call, while streaming", timer.elapsed());

    const int atDestruction = received;
    // Delivers what is still queued after the runner is gone; the count must not change, so no
    // output reaches a receiver late.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(received, atDestruction);
    QTRY_COMPARE(SshServer::countProcesses({ bulk->journalDirectory(), QStringLiteral("-f") }), 0);
}

void TestRemote::serverKilledWhileStreaming()
{
    // A server of the test's own, as killing the shared one would take it away from the tests that
    // follow.
    SshServer doomed(fixture->binDirectory());
    QVERIFY2(doomed.isValid(), qPrintable(doomed.errorString()));
    Outcome outcome = connectToOwnServer(doomed);
    QVERIFY2(!outcome.threw, qPrintable(outcome.message));
    Connection *connection = outcome.connection.get();
    QStringList pieces;
    collectInto(*connection, &pieces);

    connection->run(QStringLiteral("journalctl -a -o cat --no-tail -f"));
    QTRY_VERIFY(!pieces.isEmpty());
    doomed.kill();

    // Every operation returns on the dead session, and the thread ends.
    QTRY_VERIFY(!connection->isRunning());
    // On a dead session run() must still return, and runAndWait() must give an empty string
    // instead of waiting for an answer.
    connection->run(QStringLiteral("journalctl -a -o cat"));
    QCOMPARE(connection->runAndWait(QStringLiteral("journalctl -q --list-boots")), QString());
    connection->close();
    QVERIFY(!connection->isRunning());
    outcome.connection.reset();
}

void TestRemote::unresponsiveServer()
{
    // A host that stops answering without closing the connection (a network
    // gone, a suspended machine): libssh itself would wait for its answers
    // forever, with the GUI thread, or the lock it needs, held.
    SshServer frozen(fixture->binDirectory());
    QVERIFY2(frozen.isValid(), qPrintable(frozen.errorString()));
    Outcome outcome = connectToOwnServer(frozen);
    QVERIFY2(!outcome.threw, qPrintable(outcome.message));
    Connection *connection = outcome.connection.get();
    QStringList pieces;
    collectInto(*connection, &pieces);

    QList<CommandStatus> statuses;
    connect(connection, &Connection::connectionStatusAvailable, connection,
            [&statuses](const CommandStatus &status) { statuses << status; });
    // Gives the first HostSilent status received so far, or a default one while none has come, so
    // it can be asked repeatedly. The list keeps the statuses because others may follow before the
    // test looks.
    const auto silentStatus = [&statuses] {
        for (const CommandStatus &status : qAsConst(statuses)) {
            if (status.state() == CommandStatus::State::HostSilent)
                return status;
        }
        return CommandStatus();
    };

    connection->run(QStringLiteral("journalctl -a -o cat --no-tail -f"));
    QTRY_VERIFY(!pieces.isEmpty());
    // The next command settles; then the host stops, so the reader's
    // requests to start it get no answer.
    connection->run(QStringLiteral("journalctl -a -o cat -t kernel"));
    QVERIFY(connection->isRunning());
    frozen.freeze();

    // The user is told that the host went quiet; the command stays in use,
    // waiting for the host.
    QTRY_VERIFY_WITH_TIMEOUT(silentStatus().state() == CommandStatus::State::HostSilent, 30000);
    QVERIFY(silentStatus().linkDown());
    // The 15 s named here explain the long time allowed above: the 5 s that a plain QTRY_VERIFY
    // grants would be over before the notice comes.
    QCOMPARE(silentStatus().notice(), QStringLiteral("127.0.0.1 has not answered for 15 s."));
    QVERIFY(connection->isRunning());

    // Neither a blocking run nor a new streamed one waits for ever.
    QCOMPARE(connection->runAndWait(QStringLiteral("journalctl -q --list-boots")), QString());
    // An empty result could also mean a command without output; the status tells that the host's
    // silence was the cause.
    QCOMPARE(connection->lastStatus().state(), CommandStatus::State::HostSilent);
    // The new command is taken on and counts as running although the host is silent, and close()
    // has to end that at once, without an answer.
    connection->run(QStringLiteral("journalctl -a -o cat"));
    QVERIFY(connection->isRunning());
    connection->close();
    QVERIFY(!connection->isRunning());
    QElapsedTimer timer;
    timer.start();
    // The destructor must come back although the host will not answer when the session is closed.
    // If it waited for that answer, the test would hang here.
    outcome.connection.reset();
    qInfo("the runner of a stopped host was destroyed in %lld ms", timer.elapsed());
}

TAVRIN_SSH_TEST_MAIN(TestRemote)

#include "tst_remote.moc"
