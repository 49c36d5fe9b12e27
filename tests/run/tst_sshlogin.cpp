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
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

struct Outcome
{
    std::unique_ptr<Connection> connection;
    bool threw = false;
    QString message;
    QString reason;
    QStringList modals; // the classes of the windows that came, in order
};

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
    explicit AgentVariable(const QByteArray &socket)
    {
        if (socket.isNull())
            qunsetenv("SSH_AUTH_SOCK");
        else
            qputenv("SSH_AUTH_SOCK", socket);
    }
    ~AgentVariable() { qunsetenv("SSH_AUTH_SOCK"); }
    AgentVariable(const AgentVariable &) = delete;
    AgentVariable &operator=(const AgentVariable &) = delete;
};

} // namespace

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

private:
    Outcome attempt(SSHConnectionSettings &settings, const QByteArray &typed = QByteArray());
    void writeConfig(const QByteArray &text) const;
    QString configPath() const;

    std::unique_ptr<SshServer> server;
};

void TestSshLogin::initTestCase()
{
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    server = std::make_unique<SshServer>(QStringLiteral("/usr/bin"));
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
}

void TestSshLogin::init()
{
    if (server)
        QVERIFY(server->makeOnlyKnownHost());
    qunsetenv("SSH_AUTH_SOCK");
}

void TestSshLogin::cleanup()
{
    QFile::remove(configPath());
    qunsetenv("SSH_AUTH_SOCK");
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

QString TestSshLogin::configPath() const
{
    return SshTestAccount::homeDirectory() + QStringLiteral("/.ssh/config");
}

void TestSshLogin::writeConfig(const QByteArray &text) const
{
    QDir().mkpath(SshTestAccount::homeDirectory() + QStringLiteral("/.ssh"));
    QFile file(configPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
}

Outcome TestSshLogin::attempt(SSHConnectionSettings &settings, const QByteArray &typed)
{
    Outcome outcome;
    Error *error = nullptr;
    {
        // A pass phrase prompt gets `typed`; anything else is refused.
        std::vector<std::unique_ptr<ModalAnswer>> answers;
        std::function<void(QWidget *)> answer = [&](QWidget *w) {
            outcome.modals << QString::fromLatin1(w->metaObject()->className());
            answers.push_back(std::make_unique<ModalAnswer>(answer));
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
            if (edit && !typed.isNull()) {
                edit->setText(QString::fromUtf8(typed));
                w->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
            } else {
                w->close();
            }
        };
        answers.push_back(std::make_unique<ModalAnswer>(answer));
        try {
            outcome.connection = std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *thrown) {
            error = thrown;
        }
    }
    if (error) {
        outcome.threw = true;
        outcome.message = error->text();
        outcome.reason = error->reason();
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
    if (agentHolds == QLatin1String("plain"))
        QVERIFY(agent.add(server->plainKey()));
    else if (agentHolds == QLatin1String("protected"))
        QVERIFY(agent.add(server->protectedKey(), SshServer::passphrase()));
    else if (agentHolds == QLatin1String("unauthorized"))
        QVERIFY(agent.add(server->unauthorizedKey()));
    else if (agentHolds == QLatin1String("stopped"))
        agent.stop();
    message = message.arg(QString::fromLocal8Bit(agent.socket()));
    AgentVariable variable(agentHolds == QLatin1String("unset") ? QByteArray() : agent.socket());

    // The key-file text of the settings plays no part.
    SSHConnectionSettings settings(QStringLiteral("agent"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->unauthorizedKey(), false,
                                   QString(), true);
    if (agentHolds == QLatin1String("unauthorized"))
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Did not receive SSH_AUTH_SUCCESS")));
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
    if (agentHolds == QLatin1String("plain"))
        QVERIFY(agent.add(server->plainKey()));
    else if (agentHolds == QLatin1String("protected"))
        QVERIFY(agent.add(server->protectedKey(), SshServer::passphrase()));
    AgentVariable variable(agentHolds == QLatin1String("unset") ? QByteArray() : agent.socket());

    SSHConnectionSettings settings(QStringLiteral("key"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->protectedKey(), true);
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
    if (keyfile == QLatin1String("protected"))
        keyfile = server->protectedKey();
    SSHConnectionSettings settings(QStringLiteral("web"), QStringLiteral("web"), 22, user, keyfile,
                                   true);
    Outcome outcome = attempt(settings, SshServer::passphrase());
    QCOMPARE(outcome.modals,
             keyfile.isEmpty() ? QStringList() : QStringList { QStringLiteral("PasswordDialog") });
    QVERIFY2(!outcome.threw, qPrintable(outcome.message + "\n" + outcome.reason));
    QVERIFY(outcome.connection->isRemote());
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
    if (!readable)
        QVERIFY(QFile::setPermissions(configPath(), QFileDevice::WriteOwner));
    SSHConnectionSettings settings(QStringLiteral("web"), QStringLiteral("web"), server->port(),
                                   SshTestAccount::userName(), server->plainKey(), true);
    Outcome outcome = attempt(settings);
    QVERIFY(outcome.threw);
    QCOMPARE(outcome.message, QStringLiteral("Your SSH configuration could not be used."));
    QVERIFY2(outcome.reason.startsWith(configPath() + reason), qPrintable(outcome.reason));
}

TAVRIN_SSH_TEST_MAIN(TestSshLogin)
#include "tst_sshlogin.moc"
