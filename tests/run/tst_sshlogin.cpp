/*
 * Logs in to real sshd processes through Connection and checks which windows came up, what was
 * thrown and what the servers logged. A test prepares known hosts, an agent or a configuration
 * file, builds the settings, and passes them to attempt(), which answers the windows while the
 * constructor runs and returns everything seen as an Outcome. The tests share one server, the
 * SSH_AUTH_SOCK variable of the process and the files of the test account, so init() and cleanup()
 * put these back between rows. Preparations have to be finished before attempt() is called,
 * because the whole login happens inside it.
 */
#include "connections/sshconnectionsettings.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/sshagent.h"
#include "sshagentprocess.h"
#include "sshserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// What one call of attempt() left behind. Either connection is set, or threw is true and the texts
// and the cancelled flag are copies taken from the Error. The three lists are filled in both
// cases, so a test can also check the windows of a login that failed.
struct Outcome
{
    std::unique_ptr<Connection> connection;
    bool threw = false;
    QString message;
    QString reason;
    bool cancelled = false;
    QStringList modals; // the classes of the windows that came, in order
    QStringList prompts; // the texts of the host's questions, "hidden:" or "shown:" first
    QStringList boxes; // the texts of the message boxes
};

// Reads the key the way an agent reports it: a .pub file holds the type, the key in base64 and a
// comment, separated by blanks, so field 1 is decoded. A missing file or one with a single field
// gives an empty array.
QByteArray publicBlob(const QString &keyFile)
{
    QFile file(keyFile + QStringLiteral(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() > 1 ? QByteArray::fromBase64(fields.at(1)) : QByteArray();
}

// Sets SSH_AUTH_SOCK in this process only, for as long as it lives.
class AgentVariable
{
public:
    // A null socket removes the variable, which stands for no agent at all, while a path to an
    // agent that has ended keeps it set. The two lead to different messages in agentLogin().
    explicit AgentVariable(const QByteArray &socket)
    {
        if (socket.isNull())
            qunsetenv("SSH_AUTH_SOCK");
        else
            qputenv("SSH_AUTH_SOCK", socket);
    }
    // The variable is removed, not put back to an earlier value. That fits the tests because
    // init() has already unset it before each row.
    ~AgentVariable() { qunsetenv("SSH_AUTH_SOCK"); }
    AgentVariable(const AgentVariable &) = delete;
    AgentVariable &operator=(const AgentVariable &) = delete;
};

} // namespace

// Lets a Login value travel through a QTest data column, as hostQuestions_data() and QFETCH need
// it to.
Q_DECLARE_METATYPE(SshServer::Login)

// Logging in the ways ssh does, against a real sshd: with the keys of a
// real ssh-agent, and with a host alias of the user's SSH configuration.
class TestSshLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void agentListsItsKeys();
    void agentLogin_data();
    void agentLogin();
    void keyFileAskedOfAgentFirst_data();
    void keyFileAskedOfAgentFirst();
    void configAlias_data();
    void configAlias();
    void configThatCannotBeUsed_data();
    void configThatCannotBeUsed();
    void hostQuestions_data();
    void hostQuestions();
    void jumpHost_data();
    void jumpHost();

private:
    // Answers a pass phrase or password prompt with `typed`, and the host's
    // questions with `answer` (Cancel when null); refuses anything else.
    Outcome attempt(SSHConnectionSettings &settings, const QByteArray &typed = QByteArray(),
                    const QByteArray &answer = QByteArray());
    void writeConfig(const QByteArray &text) const;
    // Gives the agent the server's key named by `holds` (plain, protected,
    // unauthorized), or ends it (stopped); anything else leaves it empty.
    bool fillAgent(SshAgentProcess &agent, const QString &holds) const;
    QString configPath() const;

    // Started once in initTestCase() and kept for all tests, so its log grows from row to row. A
    // test that wants the logins of its own attempt has to compare counts, as jumpHost() does.
    std::unique_ptr<SshServer> server;
    bool acceptUnknownKeys = false; // attempt() answers host-key questions with Yes
};

void TestSshLogin::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so the tests can use server without checking
    // it for null.
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    server = std::make_unique<SshServer>(QStringLiteral("/usr/bin"));
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
}

void TestSshLogin::init()
{
    // jumpHost() turns this on and does not turn it off, and it also overwrites the known hosts
    // file. Without the reset here, a later test would accept a host key silently or meet a
    // question it does not expect.
    acceptUnknownKeys = false;
    if (server)
        QVERIFY(server->makeOnlyKnownHost());
    qunsetenv("SSH_AUTH_SOCK");
}

void TestSshLogin::cleanup()
{
    // A configuration left over would apply to the next login too. Removing works even after
    // configThatCannotBeUsed() has taken away the read permission, since deleting a file depends
    // on its directory.
    QFile::remove(configPath());
    qunsetenv("SSH_AUTH_SOCK");
    // Retries while the event loop runs, so windows that are deleted a little later still have
    // time to go. One that stays fails the row that opened it instead of disturbing the next.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

QString TestSshLogin::configPath() const
{
    return SshTestAccount::homeDirectory() + QStringLiteral("/.ssh/config");
}

// The checks in here return from this helper only. A failure is recorded for the test, but the
// caller goes on with its next line.
void TestSshLogin::writeConfig(const QByteArray &text) const
{
    QDir().mkpath(SshTestAccount::homeDirectory() + QStringLiteral("/.ssh"));
    QFile file(configPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
}

// The result tells whether the agent is in the wanted state, not whether it holds a key: "none"
// and "unset" add nothing and still give true, and so does "stopped" once the agent has ended.
bool TestSshLogin::fillAgent(SshAgentProcess &agent, const QString &holds) const
{
    if (holds == QLatin1String("plain"))
        return agent.add(server->plainKey());
    if (holds == QLatin1String("protected"))
        return agent.add(server->protectedKey(), SshServer::passphrase());
    if (holds == QLatin1String("unauthorized"))
        return agent.add(server->unauthorizedKey());
    if (holds == QLatin1String("stopped"))
        agent.stop();
    return true;
}

Outcome TestSshLogin::attempt(SSHConnectionSettings &settings, const QByteArray &typed,
                              const QByteArray &hostAnswer)
{
    Outcome outcome;
    Error *error = nullptr;
    {
        // A pass phrase prompt gets `typed`; anything else is refused.
        std::vector<std::unique_ptr<ModalAnswer>> answers;
        // The function refers to itself by name, so it needs a declared std::function type. Each
        // window first gets a successor ModalAnswer in place and is answered after that, because a
        // click can lead straight to the next window. The enclosing block destroys the list before
        // outcome is returned, as the function writes to outcome by reference.
        std::function<void(QWidget *)> answer = [&](QWidget *w) {
            outcome.modals << QString::fromLatin1(w->metaObject()->className());
            answers.push_back(std::make_unique<ModalAnswer>(answer));
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box)
                outcome.boxes << box->text();
            // The order of the branches matters. Message boxes get Yes only while
            // acceptUnknownKeys is on; otherwise they have no field to fill and fall through to
            // close() at the end. Their text is recorded either way.
            if (box && acceptUnknownKeys) {
                box->button(QMessageBox::Yes)->click();
            } else if (w->objectName() == QLatin1String("HostPromptDialog")) {
                // The fields are numbered from 0 and the loop stops at the first number without
                // both a field and a label. A dialog with one password question therefore adds one
                // entry, "hidden:" followed by its label, and ends at i = 1.
                for (int i = 0;; ++i) {
                    auto *field = w->findChild<QLineEdit *>(QStringLiteral("promptEdit%1").arg(i));
                    auto *label = w->findChild<QLabel *>(QStringLiteral("promptLabel%1").arg(i));
                    if (!field || !label)
                        break;
                    outcome.prompts
                        << (field->echoMode() == QLineEdit::Normal ? QStringLiteral("shown:")
                                                                   : QStringLiteral("hidden:"))
                            + label->text();
                    field->setText(QString::fromUtf8(hostAnswer));
                }
                // Null and empty differ here: a null answer presses Cancel, while an empty one
                // that is not null would be sent as the answer.
                w->findChild<QPushButton *>(hostAnswer.isNull() ? QStringLiteral("cancelButton")
                                                                : QStringLiteral("acceptButton"))
                    ->click();
            } else if (edit && !typed.isNull()) {
                edit->setText(QString::fromUtf8(typed));
                w->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
            } else {
                w->close();
            }
        };
        answers.push_back(std::make_unique<ModalAnswer>(answer));
        try {
            // The constructor does the whole login and opens its windows from within, so the
            // answers have to be in place before this line. If it throws, the assignment does not
            // happen and connection stays null.
            outcome.connection = std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *thrown) {
            error = thrown;
        }
    }
    // The Error is thrown as a pointer and belongs to whoever catches it, so its texts are copied
    // before it is deleted.
    if (error) {
        outcome.threw = true;
        outcome.message = error->text();
        outcome.reason = error->reason();
        outcome.cancelled = error->wasCancelled();
        delete error;
    }
    return outcome;
}

void TestSshLogin::agentListsItsKeys()
{
    SshAgentProcess agent;
    QVERIFY2(agent.isValid(), qPrintable(agent.errorString()));
    QList<QByteArray> keys;
    QString why;
    // An agent without keys is a success with an empty list. Only an agent that cannot be reached,
    // as after stop() below, makes the call return false and fill in the reason.
    QVERIFY2(SshAgent::identities(agent.socket(), &keys, &why), qPrintable(why));
    QVERIFY(keys.isEmpty());
    QVERIFY(agent.add(server->plainKey()));
    QVERIFY(agent.add(server->protectedKey(), SshServer::passphrase()));
    QVERIFY2(SshAgent::identities(agent.socket(), &keys, &why), qPrintable(why));
    QCOMPARE(keys.size(), 2);
    QVERIFY(keys.contains(publicBlob(server->plainKey())));
    QVERIFY(keys.contains(publicBlob(server->protectedKey())));

    agent.stop();
    QVERIFY(!SshAgent::identities(agent.socket(), &keys, &why));
    QVERIFY(!why.isEmpty());
}

void TestSshLogin::agentLogin_data()
{
    QTest::addColumn<QString>("agentHolds"); // none, plain, protected, unauthorized, stopped, unset
    QTest::addColumn<QString>("message"); // empty: the login succeeds
    QTest::addColumn<QString>("reason"); // the box's informative text; empty: not checked

    QTest::newRow("a plain key") << "plain" << QString() << QString();
    QTest::newRow("a key added with its pass phrase") << "protected" << QString() << QString();
    QTest::newRow("only a key the host refuses")
        << "unauthorized"
        << "The agent holds no key that 127.0.0.1 accepts" << QString();
    QTest::newRow("no key at all") << "none"
                                   << "The agent holds no key that 127.0.0.1 accepts"
                                   << "The agent holds no keys.";
    // The %1 becomes the agent's socket path in agentLogin(), since each row starts an agent of
    // its own and the path is not known here.
    QTest::newRow("an agent that has gone") << "stopped"
                                            << "The SSH agent at %1 does not answer."
                                            << "No such file or directory";
    QTest::newRow("no agent") << "unset"
                              << "No SSH agent is running (SSH_AUTH_SOCK is not set)" << QString();
}

void TestSshLogin::agentLogin()
{
    QFETCH(QString, agentHolds);
    QFETCH(QString, message);
    QFETCH(QString, reason);

    SshAgentProcess agent;
    QVERIFY2(agent.isValid(), qPrintable(agent.errorString()));
    QVERIFY(fillAgent(agent, agentHolds));
    message = message.arg(QString::fromLocal8Bit(agent.socket()));
    // Declared after the agent, so it is destroyed first and the variable is gone before the agent
    // is. It has to live until attempt() has returned.
    AgentVariable variable(agentHolds == QLatin1String("unset") ? QByteArray() : agent.socket());

    // The key-file text of the settings plays no part.
    SSHConnectionSettings settings(QStringLiteral("agent"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->unauthorizedKey(), false,
                                   QString(), true);
    // This debug line is expected only where a key is offered and turned down. ignoreMessage()
    // also fails the test if the line does not come, so the rows without a usable agent or without
    // keys must not ask for it.
    if (agentHolds == QLatin1String("unauthorized"))
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Did not receive SSH_AUTH_SUCCESS")));
    // The key file in the settings is the one the host refuses, so a row that logs in cannot owe
    // that to the file.
    Outcome outcome = attempt(settings);
    // The agent asks nothing.
    QCOMPARE(outcome.modals, QStringList());
    if (message.isEmpty()) {
        QVERIFY2(!outcome.threw, qPrintable(outcome.message + "\n" + outcome.reason));
        QVERIFY(outcome.connection->isRemote());
        QVERIFY(server->log().contains(QStringLiteral("Accepted publickey for ")
                                       + SshTestAccount::userName()));
    } else {
        QVERIFY(outcome.threw);
        QCOMPARE(outcome.message, message);
        if (!reason.isEmpty())
            QCOMPARE(outcome.reason, reason);
    }
}

void TestSshLogin::keyFileAskedOfAgentFirst_data()
{
    QTest::addColumn<QString>("agentHolds"); // none, plain, protected, unset
    QTest::addColumn<bool>("prompted");

    QTest::newRow("the agent holds the key") << "protected" << false;
    // The host would accept this other key, yet the prompt is still expected: the agent is to be
    // used for the key the settings name, not for whatever else it holds.
    QTest::newRow("the agent holds another key") << "plain" << true;
    QTest::newRow("an empty agent") << "none" << true;
    QTest::newRow("no agent") << "unset" << true;
}

void TestSshLogin::keyFileAskedOfAgentFirst()
{
    QFETCH(QString, agentHolds);
    QFETCH(bool, prompted);

    SshAgentProcess agent;
    QVERIFY2(agent.isValid(), qPrintable(agent.errorString()));
    QVERIFY(fillAgent(agent, agentHolds));
    AgentVariable variable(agentHolds == QLatin1String("unset") ? QByteArray() : agent.socket());

    SSHConnectionSettings settings(QStringLiteral("key"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->protectedKey(), true);
    // The pass phrase is handed over in every row, so all of them log in and only the prompt tells
    // them apart. It is needed exactly when the protected file itself has to be opened.
    Outcome outcome = attempt(settings, SshServer::passphrase());
    QCOMPARE(outcome.modals,
             prompted ? QStringList { QStringLiteral("PasswordDialog") } : QStringList());
    QVERIFY2(!outcome.threw, qPrintable(outcome.message + "\n" + outcome.reason));
    QVERIFY(outcome.connection->isRemote());
}

void TestSshLogin::configAlias_data()
{
    QTest::addColumn<QString>("user"); // typed in the settings; empty for none
    QTest::addColumn<QString>("keyfile"); // likewise
    QTest::addColumn<QString>("loggedInAs");

    QTest::newRow("everything from the configuration")
        << QString() << QString() << SshTestAccount::userName();
    QTest::newRow("a typed user wins") << SshTestAccount::unprivilegedUserName() << QString()
                                       << SshTestAccount::unprivilegedUserName();
    QTest::newRow("a typed key file wins")
        << QString() << QStringLiteral("protected") << SshTestAccount::userName();
}

// The entry "elsewhere" comes first and names port 1. If it were applied to "web" as well, its
// port would win, because the first value found counts in an SSH configuration, and the login
// would miss the server.
void TestSshLogin::configAlias()
{
    QFETCH(QString, user);
    QFETCH(QString, keyfile);
    QFETCH(QString, loggedInAs);

    // The alias names its own host, user, port and key; the port of the
    // settings is the default one, which gives way.
    writeConfig("Host elsewhere\n    Port 1\n\nHost web\n    HostName " + SshServer::host().toUtf8()
                + "\n    User " + SshTestAccount::userName().toUtf8() + "\n    Port "
                + QByteArray::number(server->port()) + "\n    IdentityFile "
                + QFile::encodeName(server->plainKey()) + "\n");
    // The data row carries only a word, which is replaced by the path of the server's protected
    // key. An empty text stays empty and leaves the choice to the IdentityFile line.
    if (keyfile == QLatin1String("protected"))
        keyfile = server->protectedKey();
    SSHConnectionSettings settings(QStringLiteral("web"), QStringLiteral("web"), 22, user, keyfile,
                                   true);
    Outcome outcome = attempt(settings, SshServer::passphrase());
    // The windows show which key was used: the configured one is plain and asks nothing, the typed
    // one is protected and brings one pass phrase prompt.
    QCOMPARE(outcome.modals,
             keyfile.isEmpty() ? QStringList() : QStringList { QStringLiteral("PasswordDialog") });
    QVERIFY2(!outcome.threw, qPrintable(outcome.message + "\n" + outcome.reason));
    QVERIFY(outcome.connection->isRemote());
    // The name in the log shows which user won, the typed one or the configured one. The check is
    // retried because sshd may write its line a moment after the client is logged in.
    QTRY_VERIFY(
        server->log().contains(QStringLiteral("Accepted publickey for %1").arg(loggedInAs)));
}

void TestSshLogin::configThatCannotBeUsed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("reason"); // after the file's name

    QTest::newRow("an unknown Match argument")
        << QByteArray("Host web\n    Match nonsense\n") << true
        << " could not be read: ERROR - Unknown argument 'nonsense' for Match keyword";
    QTest::newRow("not readable") << QByteArray("Host web\n") << false
                                  << " cannot be read: Permission denied";
}

void TestSshLogin::configThatCannotBeUsed()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, reason);
    if (!readable && geteuid() == 0)
        QSKIP("root reads every file");
    writeConfig(content);
    // Leaves the owner write permission alone, so that reading fails even for the account that
    // owns the file. It has to follow writeConfig(), which fills the file first.
    if (!readable)
        QVERIFY(QFile::setPermissions(configPath(), QFileDevice::WriteOwner));
    SSHConnectionSettings settings(QStringLiteral("web"), QStringLiteral("web"), server->port(),
                                   SshTestAccount::userName(), server->plainKey(), true);
    Outcome outcome = attempt(settings);
    QVERIFY(outcome.threw);
    QCOMPARE(outcome.message, QStringLiteral("Your SSH configuration could not be used."));
    // Compared as a beginning only, so text after the expected reason does not matter. The file's
    // path is put in front here because the rows hold just what follows it.
    QVERIFY2(outcome.reason.startsWith(configPath() + reason), qPrintable(outcome.reason));
}

void TestSshLogin::hostQuestions_data()
{
    QTest::addColumn<SshServer::Login>("login");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QByteArray>("answer"); // null: Cancel
    QTest::addColumn<QString>("message"); // empty: logged in

    const QByteArray right = SshTestAccount::password();
    const QString refused
        = QStringLiteral("127.0.0.1 did not accept the answers to its questions.");
    QTest::newRow("PAM instead of a password, right answer")
        << SshServer::Login::HostQuestions << false << right << QString();
    QTest::newRow("PAM instead of a password, wrong answer")
        << SshServer::Login::HostQuestions << false << QByteArray("wrong") << refused;
    QTest::newRow("PAM instead of a password, cancelled")
        << SshServer::Login::HostQuestions << false << QByteArray() << QString();
    QTest::newRow("key, then PAM")
        << SshServer::Login::KeyThenHostQuestions << true << right << QString();
    QTest::newRow("key, then PAM, wrong answer")
        << SshServer::Login::KeyThenHostQuestions << true << QByteArray("wrong") << refused;
}

void TestSshLogin::hostQuestions()
{
    QFETCH(SshServer::Login, login);
    QFETCH(bool, withKey);
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);

    // The way of logging in is fixed when a server is constructed, so each row starts its own
    // instead of using the shared one.
    SshServer asking(QStringLiteral("/usr/bin"), login);
    QVERIFY2(asking.isValid(), qPrintable(asking.errorString()));
    // init() has made the shared server the only known host. Without this line a host-key box
    // would join the one window the test expects.
    QVERIFY(asking.makeOnlyKnownHost());
    SSHConnectionSettings settings(QStringLiteral("pam"), SshServer::host(), asking.port(),
                                   SshTestAccount::userName(), asking.plainKey(), withKey);
    if (!message.isEmpty())
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Did not receive SSH_AUTH_SUCCESS")));
    Outcome outcome = attempt(settings, QByteArray(), answer);
    // No password box of Tavrin's: the host's own question, hidden as the
    // host says.
    QCOMPARE(outcome.modals, QStringList { QStringLiteral("HostPromptDialog") });
    QCOMPARE(outcome.prompts.size(), 1);
    // Leaving out the first letter lets both "Password" and "password" match, as the wording is
    // the host's.
    QVERIFY2(outcome.prompts.first().startsWith(QLatin1String("hidden:"))
                 && outcome.prompts.first().contains(QLatin1String("assword")),
             qPrintable(outcome.prompts.first()));
    // Cancelling has to be tested first: its row has an empty message too, which in the next
    // branch means that the login succeeded.
    if (answer.isNull()) {
        QVERIFY(outcome.threw);
        QVERIFY(outcome.cancelled);
    } else if (message.isEmpty()) {
        QVERIFY2(!outcome.threw,
                 qPrintable(outcome.message + "\n" + outcome.reason + "\n" + asking.log()));
        QVERIFY(outcome.connection->isRemote());
    } else {
        QVERIFY(outcome.threw);
        QCOMPARE(outcome.message, message);
    }
}

void TestSshLogin::jumpHost_data()
{
    QTest::addColumn<QString>("through"); // settings, config, closed
    QTest::addColumn<bool>("keysKnown");

    QTest::newRow("jump host of the settings, both keys unknown") << "settings" << false;
    QTest::newRow("jump host of the settings, both keys known") << "settings" << true;
    QTest::newRow("ProxyJump of the configuration") << "config" << true;
    QTest::newRow("ProxyJump of the configuration, both keys unknown") << "config" << false;
    QTest::newRow("nothing listens behind the jump host") << "closed" << true;
}

void TestSshLogin::jumpHost()
{
    QFETCH(QString, through);
    QFETCH(bool, keysKnown);

    // The jump host is `server`; the target a second sshd of its own keys,
    // which the agent or the configuration offers for each hop.
    SshServer target(QStringLiteral("/usr/bin"));
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    // For "closed" the target still runs, but the settings point to a port nobody listens on. The
    // login to the jump host then works and only the way onward fails.
    const quint16 targetPort
        = through == QLatin1String("closed") ? SshServer::unusedPort() : target.port();
    {
        // Replaces what init() wrote, so with unknown keys the file ends up empty. The block
        // closes the file, which puts its contents on disk before the login reads them.
        QFile known(SshTestAccount::knownHostsFile());
        QVERIFY(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (keysKnown)
            known.write(server->knownHostsLine(server->hostPublicKey())
                        + target.knownHostsLine(target.hostPublicKey()));
    }
    SshAgentProcess agent;
    QVERIFY2(agent.isValid(), qPrintable(agent.errorString()));
    QVERIFY(agent.add(server->plainKey()));
    QVERIFY(agent.add(target.plainKey()));

    std::unique_ptr<SSHConnectionSettings> settings;
    // Stays null for "config". SSH_AUTH_SOCK is then unset, so the agent filled above is out of
    // reach and the keys must come from the IdentityFile lines.
    std::unique_ptr<AgentVariable> variable;
    const QByteArray jump = SshTestAccount::userName().toUtf8() + '@' + SshServer::host().toUtf8()
        + ':' + QByteArray::number(server->port());
    if (through == QLatin1String("config")) {
        // Each hop logs in with the key its own entry names.
        writeConfig("Host inner\n    HostName " + SshServer::host().toUtf8() + "\n    Port "
                    + QByteArray::number(targetPort) + "\n    IdentityFile "
                    + QFile::encodeName(target.plainKey()) + "\n    ProxyJump bastion\n\n"
                    + "Host bastion\n    HostName " + SshServer::host().toUtf8() + "\n    Port "
                    + QByteArray::number(server->port()) + "\n    User "
                    + SshTestAccount::userName().toUtf8() + "\n    IdentityFile "
                    + QFile::encodeName(server->plainKey()) + "\n");
        settings = std::make_unique<SSHConnectionSettings>(
            QStringLiteral("inner"), QStringLiteral("inner"), 22, SshTestAccount::userName(),
            QString(), true);
    } else {
        variable = std::make_unique<AgentVariable>(agent.socket());
        settings = std::make_unique<SSHConnectionSettings>(
            QStringLiteral("inner"), SshServer::host(), targetPort, SshTestAccount::userName(),
            QString(), false, QString(), true, QString::fromUtf8(jump));
    }
    // Switched on for the rows with known keys as well. A box that came there would be accepted,
    // but it would be in outcome.boxes and fail the size check below.
    acceptUnknownKeys = true;
    // Taken before the attempt because the shared log already holds the logins of earlier tests.
    // Exactly one more is expected afterwards.
    const int jumpLoginsBefore = server->log().count(QStringLiteral("Accepted publickey for "));
    // Sockets and pipes are listed through the System filter. The descriptor opened for listing is
    // part of both counts and cancels out. The target and the agent are started earlier, so that a
    // difference at the end comes from the connection.
    const int descriptorsBefore = QDir(QStringLiteral("/proc/self/fd"))
                                      .entryList(QDir::NoDotAndDotDot | QDir::System)
                                      .size();
    Outcome outcome = attempt(*settings);

    // Each hop's key is asked about in Tavrin's own box, the jump host's
    // first; no ssh -W runs.
    QStringList expected;
    if (!keysKnown) {
        // The line break after the number keeps one port from matching the start of another: ",
        // port 220\n" is not found in ", port 2201\n". The order of the list requires the jump
        // host's box to come first.
        for (quint16 port : { server->port(), targetPort })
            expected << QStringLiteral(", port %1\n").arg(port);
    }
    QCOMPARE(outcome.boxes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(outcome.boxes.at(i).contains(expected.at(i)), qPrintable(outcome.boxes.at(i)));
    QCOMPARE(SshServer::countProcesses({ QStringLiteral("-W"), QStringLiteral("%p") }), 0);
    if (through == QLatin1String("closed")) {
        QVERIFY(outcome.threw);
        QCOMPARE(outcome.message,
                 QStringLiteral("The jump host 127.0.0.1 did not open a way to "
                                "127.0.0.1, port %1.")
                     .arg(targetPort));
        return;
    }
    QVERIFY2(!outcome.threw,
             qPrintable(outcome.message + "\n" + outcome.reason + "\n" + server->log() + "\n"
                        + target.log()));
    QVERIFY(outcome.connection->isRemote());
    QVERIFY(target.log().contains(QStringLiteral("Accepted publickey for ")
                                  + SshTestAccount::userName()));
    // The jump host let the user in on the way.
    QCOMPARE(server->log().count(QStringLiteral("Accepted publickey for ")), jumpLoginsBefore + 1);
    // The journal of the target comes through the jump host.
    QVERIFY(!outcome.connection->runAndWait(QStringLiteral("journalctl --disk-usage")).isEmpty());
    // The file was emptied above, so two line ends mean that accepting the boxes stored one key
    // for each hop.
    if (!keysKnown) {
        QFile known(SshTestAccount::knownHostsFile());
        QVERIFY(known.open(QIODevice::ReadOnly));
        const QByteArray lines = known.readAll();
        QCOMPARE(lines.count('\n'), 2);
    }
    // Everything of the jump goes with the connection.
    outcome.connection.reset();
    QTRY_COMPARE(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size(),
        descriptorsBefore);
}

TAVRIN_SSH_TEST_MAIN(TestSshLogin)
#include "tst_sshlogin.moc"
