#include "run/sshsessionsetup.h"

#include "connections/sshconnectionsettings.h"
#include "connections/sshhostconfig.h"
#include "desktop/exceptions.h"
#include "desktop/hostpromptdialog.h"
#include "desktop/passworddialog.h"
#include "run/error.h"
#include "run/hostkeytext.h"
#include "run/keyfilecheck.h"
#include "run/pendingwait.h"
#include "run/sshagent.h"
#include "run/sshjump.h"

#include <QDebug>

#include <libssh/libssh.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>

namespace {

QString libsshError(ssh_session ssh)
{
    return QString::fromUtf8(ssh_get_error(ssh));
}

const unsigned int defaultPort = 22;

// A copy of a secret that wipes itself.
struct Secret
{
    QByteArray bytes;
    ~Secret() { bytes.fill('\0'); }
};

} // namespace

SshSessionSetup::Session::~Session()
{
    if (ssh != nullptr)
        ssh_free(ssh);
}

SshSessionSetup::SshSessionSetup(const SSHConnectionSettings &settings)
    : settings(settings)
    , host(QString::fromUtf8(settings.getHostname()))
{ }

SshSessionSetup::~SshSessionSetup() = default;

std::shared_ptr<SshSessionSetup::Session> SshSessionSetup::open()
{
    createSession();
    takeJumpHost();
    connectToHost();
    verifyHostKey();
    authenticate();
    ssh = nullptr;
    return std::move(session);
}

void SshSessionSetup::giveUp(Error *error)
{
    // Everything made so far belongs to the session and goes with it, unless
    // an abandoned step still holds it.
    session.reset();
    ssh = nullptr;
    throw error;
}

void SshSessionSetup::fail(const QString &message, const QString &reason)
{
    giveUp(new Error(message, false, reason));
}

void SshSessionSetup::createSession()
{
    session = std::make_shared<Session>();
    session->ssh = ssh_new();
    if (session->ssh == nullptr)
        qFatal("Assertion failed in src/remote: ssh != nullptr");
    ssh = session->ssh;

    ssh_options_set(ssh, SSH_OPTIONS_HOST, settings.getHostname());
    // The host resolves through the user's configuration as on ssh; what
    // the settings name wins over it, as on ssh's command line. The
    // default port is what the connection dialog fills in when none was
    // typed, so it gives way to a Port of the configuration; an empty user
    // name leaves the configuration's (or libssh's: the local one).
    const QString configError = SshHostConfig::apply(ssh);
    if (!configError.isEmpty())
        fail(tr("Your SSH configuration could not be used."), configError);
    if (*settings.getUsername() != '\0')
        ssh_options_set(ssh, SSH_OPTIONS_USER, settings.getUsername());
    if (*settings.getPort() != 0 && *settings.getPort() != defaultPort)
        ssh_options_set(ssh, SSH_OPTIONS_PORT, settings.getPort());
    // Without a time-out of its own, libssh waits for a host that stopped
    // answering for ever, in the connect as in the login.
    const long timeout = setupLimitSeconds;
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
}

void SshSessionSetup::takeJumpHost()
{
    char *command = nullptr;
    QString proxyCommand;
    if (ssh_options_get(ssh, SSH_OPTIONS_PROXYCOMMAND, &command) == SSH_OK) {
        proxyCommand = QString::fromUtf8(command);
        ssh_string_free_char(command);
    }
    SshJump::Hop hop;
    bool chained = false;
    const bool fromConfig = SshHop::fromProxyCommand(proxyCommand, &hop, &chained);
    if (!jumpAllowed) {
        // The jump host's own ProxyJump is not followed.
        if (fromConfig)
            ssh_options_set(ssh, SSH_OPTIONS_PROXYCOMMAND, "none");
        return;
    }
    if (!settings.jumpHost().isEmpty()) {
        if (!SshHop::parse(settings.jumpHost(), &hop))
            fail(tr("The jump host \"%1\" is not of the form [user@]host[:port].")
                     .arg(settings.jumpHost()));
    } else if (!fromConfig) {
        // No jump host; a ProxyCommand of the user's own runs as on ssh.
        return;
    } else if (chained) {
        fail(tr("The ProxyJump of %1 names several jump hosts; Tavrin goes through one only.")
                 .arg(host));
    }
    // Either way, libssh's own `ssh -W` is not run.
    ssh_options_set(ssh, SSH_OPTIONS_PROXYCOMMAND, "none");
    const QString target = resolvedHost();
    const unsigned int port = resolvedPort();
    std::unique_ptr<SshJump> jump;
    try {
        jump = SshJump::open(hop, settings, target, port);
    } catch (Error *error) {
        giveUp(error);
    }
    const socket_t fd = jump->socket();
    ssh_options_set(ssh, SSH_OPTIONS_FD, &fd);
    session->jump = std::move(jump);
}

int SshSessionSetup::awaitStep(const QString &label,
                               const std::function<int(ssh_session_struct *)> &step, bool *ranOut)
{
    using Clock = std::chrono::steady_clock;
    // The step keeps the session and its result alive on its own, so that
    // a step the user gave up on can finish whenever libssh lets it.
    auto shared = session;
    auto outcome = std::make_shared<std::atomic<int>>(SSH_ERROR);
    const Clock::time_point started = Clock::now();
    const PendingWait::Outcome waited = PendingWait::run(
        label, (setupLimitSeconds + 2) * 1000,
        [shared, outcome, step] { *outcome = step(shared->ssh); },
        [shared] {
            // Wakes a step that waits on the socket.
            const socket_t fd = ssh_get_fd(shared->ssh);
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        });
    switch (waited) {
    case PendingWait::Outcome::Finished:
        // libssh gives up on a silent host after the session's time-out,
        // with SSH_AGAIN or an error of its own.
        *ranOut
            = Clock::now() - started >= std::chrono::milliseconds(setupLimitSeconds * 1000 - 500);
        return *outcome;
    case PendingWait::Outcome::Cancelled:
        qDebug().noquote() << "Cancelled:" << label;
        giveUp(new Error(Error::Cancelled));
    case PendingWait::Outcome::TimedOut:
        break;
    }
    // libssh did not keep its own time-out; the step goes on alone and must
    // not be asked anything any more.
    qDebug().noquote() << "No end within the bound:" << label;
    *ranOut = true;
    return SSH_AGAIN;
}

QString SshSessionSetup::resolvedHost() const
{
    char *name = nullptr;
    if (ssh_options_get(ssh, SSH_OPTIONS_HOST, &name) != SSH_OK)
        return host;
    const QString resolved = QString::fromUtf8(name);
    ssh_string_free_char(name);
    return resolved;
}

QString SshSessionSetup::resolvedUser() const
{
    char *name = nullptr;
    if (ssh_options_get(ssh, SSH_OPTIONS_USER, &name) != SSH_OK)
        return QString();
    const QString resolved = QString::fromUtf8(name);
    ssh_string_free_char(name);
    return resolved;
}

unsigned int SshSessionSetup::resolvedPort() const
{
    unsigned int port = 22;
    ssh_options_get_port(ssh, &port);
    return port;
}

QString SshSessionSetup::noAnswer() const
{
    qDebug().noquote() << host << "did not answer within" << setupLimitSeconds << "s";
    return tr("%1 did not answer within %2 s.").arg(host).arg(setupLimitSeconds);
}

QString SshSessionSetup::stepError(const char *step) const
{
    const QString reason = libsshError(ssh);
    qDebug().nospace().noquote() << step << ": " << reason;
    return reason;
}

void SshSessionSetup::connectToHost()
{
    bool ranOut = false;
    const int result = awaitStep(
        tr("Connecting to %1…").arg(host), [](ssh_session s) { return ssh_connect(s); }, &ranOut);
    if (result != SSH_OK) {
        fail(tr("Establishing a connection to the remote host failed. Please try again!"),
             ranOut ? noAnswer() : stepError("ssh_connect"));
    }
}

void SshSessionSetup::verifyHostKey()
{
    switch (ssh_session_is_known_server(ssh)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        acceptUnknownKey();
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        // Never accepted here: the user compares the keys and removes the
        // old one, and is asked about the new one at the next connect.
        fail(tr("WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nSomeone could be eavesdropping "
                "on you right now (man-in-the-middle attack)! It is also possible that a host "
                "key has just been changed.\n\nPlease use ssh to connect to the host and confirm "
                "the keys manually."),
             HostKeyText::changedKeyDetails(ssh, resolvedHost(), resolvedPort()));
    }
    default:
        qDebug() << "ssh_session_is_known_server:" << ssh_get_error(ssh);
        fail(tr("Key verification using your .ssh/known_hosts file failed. Please use ssh to "
                "connect to the host and confirm the keys manually."),
             libsshError(ssh));
    }
}

void SshSessionSetup::acceptUnknownKey()
{
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(ssh, &serverKey) != SSH_OK) {
        qDebug() << "ssh_get_server_publickey:" << ssh_get_error(ssh);
        fail(tr("Key verification using your .ssh/known_hosts file failed. Please use ssh to "
                "connect to the host and confirm the keys manually."),
             libsshError(ssh));
    }
    // The form users compare first (what ssh and ssh-keygen -l print), then
    // the three hexadecimal forms.
    const QString identity
        = tr("Host: %1, port %2\nKey type: %3\n%4\n\n")
              .arg(host)
              .arg(resolvedPort())
              .arg(HostKeyText::typeName(serverKey), HostKeyText::fingerprint(serverKey));
    const QString fingerprints = QStringLiteral("MD5:    ")
        + HostKeyText::hexFingerprint(serverKey, SSH_PUBLICKEY_HASH_MD5)
        + QStringLiteral("\nSHA1:   ")
        + HostKeyText::hexFingerprint(serverKey, SSH_PUBLICKEY_HASH_SHA1)
        + QStringLiteral("\nSHA256: ")
        + HostKeyText::hexFingerprint(serverKey, SSH_PUBLICKEY_HASH_SHA256) + QStringLiteral("\n");
    ssh_key_free(serverKey);

    const QString question = tr("The authenticity of this host can't be established. Please "
                                "verify the key fingerprints manually:\n\n")
        + identity + fingerprints + tr("\nAre you sure you want to continue?");
    if (!Exceptions::userAcceptsWarning(question))
        giveUp(new Error());
    // If the file cannot be written the session still goes on; the question
    // then comes again next time.
    if (ssh_session_update_known_hosts(ssh) != SSH_OK)
        qDebug() << "ssh_session_update_known_hosts:" << ssh_get_error(ssh);
}

void SshSessionSetup::authenticate()
{
    if (settings.useAgent())
        authenticateWithAgent();
    else if (settings.useKeyfile())
        authenticateWithKeyFile();
    else
        authenticateWithPassword();
}

int SshSessionSetup::loginWithAgent(bool *ranOut)
{
    const QByteArray user = settings.getUsername();
    return awaitStep(
        tr("Logging in to %1…").arg(host),
        [user](ssh_session s) {
            return ssh_userauth_agent(s, user.isEmpty() ? nullptr : user.constData());
        },
        ranOut);
}

QString SshSessionSetup::agentUnreachable(const QByteArray &socket, QList<QByteArray> *keys)
{
    // The agent is asked on a thread of its own: one that hangs must not
    // stop the window.
    struct Asking
    {
        QByteArray socket;
        QList<QByteArray> keys;
        QString why;
        bool answered = false;
    };
    auto asking = std::make_shared<Asking>();
    asking->socket = socket;
    const PendingWait::Outcome waited
        = PendingWait::run(tr("Asking the SSH agent…"), setupLimitSeconds * 1000, [asking] {
              asking->answered = SshAgent::identities(asking->socket, &asking->keys, &asking->why,
                                                      (setupLimitSeconds - 1) * 1000);
          });
    if (waited == PendingWait::Outcome::Cancelled) {
        qDebug() << "Cancelled: asking the SSH agent";
        giveUp(new Error(Error::Cancelled));
    }
    if (waited == PendingWait::Outcome::TimedOut)
        return tr("it did not answer within %1 s").arg(setupLimitSeconds);
    if (!asking->answered)
        return asking->why;
    if (keys)
        *keys = asking->keys;
    return QString();
}

void SshSessionSetup::authenticateWithAgent()
{
    const QByteArray socket = SshAgent::socketPath();
    if (socket.isEmpty())
        fail(tr("No SSH agent is running (SSH_AUTH_SOCK is not set)"));
    // libssh tells an agent that does not answer from one without a key the
    // host accepts by nothing but its debug log.
    QList<QByteArray> keys;
    const QString unreachable = agentUnreachable(socket, &keys);
    if (!unreachable.isEmpty()) {
        qDebug().noquote() << "SSH agent at" << socket << ":" << unreachable;
        fail(tr("The SSH agent at %1 does not answer.").arg(QString::fromLocal8Bit(socket)),
             unreachable);
    }
    bool ranOut = false;
    const int result = keys.isEmpty() ? SSH_AUTH_DENIED : loginWithAgent(&ranOut);
    if (result == SSH_AUTH_SUCCESS || (result == SSH_AUTH_PARTIAL && answerHostQuestions()))
        return;
    QString reason;
    if (ranOut || result == SSH_AUTH_AGAIN)
        reason = noAnswer();
    else if (keys.isEmpty())
        reason = tr("The agent holds no keys.");
    else
        reason = stepError("Did not receive SSH_AUTH_SUCCESS");
    fail(tr("The agent holds no key that %1 accepts").arg(host), reason);
}

bool SshSessionSetup::agentLoggedInWithKeyFile()
{
    const QByteArray socket = SshAgent::socketPath();
    const QByteArray publicFile = keyFilePath() + ".pub";
    if (socket.isEmpty())
        return false;
    ssh_key publicKey = nullptr;
    if (ssh_pki_import_pubkey_file(publicFile.constData(), &publicKey) != SSH_OK) {
        qDebug() << "No public key beside the key file to look for in the agent:" << publicFile;
        return false;
    }
    char *base64 = nullptr;
    QByteArray blob;
    if (ssh_pki_export_pubkey_base64(publicKey, &base64) == SSH_OK) {
        blob = QByteArray::fromBase64(base64);
        ssh_string_free_char(base64);
    }
    ssh_key_free(publicKey);
    QList<QByteArray> keys;
    const QString unreachable = agentUnreachable(socket, &keys);
    if (!unreachable.isEmpty() || blob.isEmpty() || !keys.contains(blob)) {
        qDebug().noquote() << "The SSH agent does not hold the key of" << publicFile << unreachable;
        return false;
    }
    bool ranOut = false;
    const int result = loginWithAgent(&ranOut);
    if (result == SSH_AUTH_SUCCESS || (result == SSH_AUTH_PARTIAL && answerHostQuestions()))
        return true;
    // The key file itself is tried next, as if there were no agent.
    qDebug().noquote() << "The SSH agent's keys were refused:" << libsshError(ssh);
    return false;
}

void SshSessionSetup::authenticateWithKeyFile()
{
    // The agent may hold the key already decrypted: then no pass phrase is
    // asked for.
    if (agentLoggedInWithKeyFile())
        return;

    // The step owns the key from here: an abandoned login frees it when it
    // ends.
    const auto key = std::shared_ptr<ssh_key_struct>(loadKeyFile(), ssh_key_free);
    const QByteArray user = settings.getUsername();
    bool ranOut = false;
    const int result = awaitStep(
        tr("Logging in to %1…").arg(host),
        [user, key](ssh_session s) {
            return ssh_userauth_publickey(s, user.isEmpty() ? nullptr : user.constData(),
                                          key.get());
        },
        &ranOut);
    if (result == SSH_AUTH_PARTIAL && answerHostQuestions())
        return;
    if (result != SSH_AUTH_SUCCESS) {
        fail(tr("Authentication using the given keyfile failed!"),
             ranOut || result == SSH_AUTH_AGAIN ? noAnswer()
                                                : stepError("Did not receive SSH_AUTH_SUCCESS"));
    }
}

QByteArray SshSessionSetup::keyFilePath() const
{
    if (*settings.getKeyfile() != '\0')
        return QByteArray(settings.getKeyfile());
    // No key file named: the first IdentityFile of the configuration.
    char *identity = nullptr;
    if (ssh_options_get(ssh, SSH_OPTIONS_IDENTITY, &identity) != SSH_OK)
        return QByteArray();
    const QString path = SshHostConfig::expandedPath(QString::fromUtf8(identity));
    ssh_string_free_char(identity);
    return path.toUtf8();
}

ssh_key SshSessionSetup::loadKeyFile()
{
    const QByteArray keyfilePath = keyFilePath();
    const char *keyfile = keyfilePath.constData();
    ssh_key key = nullptr;
    int result = ssh_pki_import_privkey_file(keyfile, nullptr, nullptr, nullptr, &key);
    if (result == SSH_EOF) {
        fail(tr("Keyfile '") + QString::fromUtf8(keyfile)
                 + tr("' does not seem to exist or cannot be accessed."),
             KeyFileCheck::unreadableReason(QString::fromUtf8(keyfile)));
    }
    bool phraseGiven = false;
    if (result == SSH_ERROR) {
        // Typically a key protected by a pass phrase.
        ssh_key_free(key);
        key = nullptr;
        PasswordDialog dialog(nullptr,
                              tr("Please enter the password to decrypt the keyfile %1:")
                                  .arg(QString::fromUtf8(keyfile)));
        dialog.offerCancel();
        dialog.exec();
        if (dialog.wasCancelled()) {
            qDebug() << "Cancelled: the pass phrase of the key file";
            giveUp(new Error(Error::Cancelled));
        }
        const Secret phrase { QByteArray(dialog.getPassword()) };
        phraseGiven = !phrase.bytes.isEmpty();
        result = decryptKey(keyfile, phrase.bytes, &key);
    }
    if (result != SSH_OK) {
        ssh_key_free(key);
        fail(tr("Could not load given keyfile!"),
             result == SSH_AGAIN
                 ? tr("Decrypting it took longer than %1 s.").arg(decryptLimitSeconds)
                 : KeyFileCheck::loadFailureReason(QString::fromUtf8(keyfile), phraseGiven));
    }
    return key;
}

int SshSessionSetup::decryptKey(const char *keyfile, const QByteArray &phrase, ssh_key *key)
{
    // What the import uses, held by the import itself: a decryption the user
    // gave up on ends whenever it ends, and then frees its key and wipes
    // its copy of the pass phrase.
    struct Import
    {
        QByteArray path;
        Secret phrase;
        ssh_key key = nullptr;
        std::atomic<int> result { SSH_ERROR };
        ~Import() { ssh_key_free(key); }
    };
    auto import = std::make_shared<Import>();
    import->path = QByteArray(keyfile);
    import->phrase.bytes = phrase;
    // The key derivation costs as many rounds as the key was made with:
    // seconds at a few hundred, all of it for a wrong pass phrase too.
    const PendingWait::Outcome waited
        = PendingWait::run(tr("Decrypting the key file…"), decryptLimitSeconds * 1000, [import] {
              import->result = ssh_pki_import_privkey_file(import->path.constData(),
                                                           import->phrase.bytes.constData(),
                                                           nullptr, nullptr, &import->key);
          });
    switch (waited) {
    case PendingWait::Outcome::Finished:
        *key = import->key;
        import->key = nullptr;
        return import->result;
    case PendingWait::Outcome::Cancelled:
        qDebug() << "Cancelled: decrypting the key file";
        giveUp(new Error(Error::Cancelled));
    case PendingWait::Outcome::TimedOut:
        break;
    }
    qDebug() << "Decrypting the key file took longer than" << decryptLimitSeconds << "s";
    return SSH_AGAIN;
}

void SshSessionSetup::authenticateWithPassword()
{
    const QByteArray user = settings.getUsername();
    // A host that takes no password but asks its own questions (PAM) gets
    // its questions answered; the others are asked exactly as before.
    bool loggedIn = false;
    if (offersOnlyHostQuestions(&loggedIn) && answerHostQuestions())
        return;
    if (loggedIn)
        return;
    // Without a user name of its own, the one the configuration gave.
    const QString prompt = tr("Please enter the password to login as ")
        + (user.isEmpty() ? resolvedUser() : QString::fromUtf8(user)) + QLatin1Char('@')
        + QString::fromUtf8(settings.getHostname()) + QLatin1Char(':');
    int result = SSH_AUTH_ERROR;
    bool ranOut = false;
    {
        PasswordDialog dialog(nullptr, prompt);
        dialog.exec();
        // The step gets a copy that it wipes itself, so that the password
        // does not outlive the login even when the wait is abandoned.
        auto password = std::make_shared<Secret>();
        password->bytes = QByteArray(dialog.getPassword());
        result = awaitStep(
            tr("Logging in to %1…").arg(host),
            [user, password](ssh_session s) {
                return ssh_userauth_password(s, user.isEmpty() ? nullptr : user.constData(),
                                             password->bytes.constData());
            },
            &ranOut);
    }
    if (result == SSH_AUTH_PARTIAL && answerHostQuestions())
        return;
    if (result != SSH_AUTH_SUCCESS) {
        fail(tr("SSH Authentication on the remote host failed. Please try again!"),
             ranOut || result == SSH_AUTH_AGAIN ? noAnswer()
                                                : stepError("Did not receive SSH_AUTH_SUCCESS"));
    }
}

bool SshSessionSetup::offersOnlyHostQuestions(bool *loggedIn)
{
    const QByteArray user = settings.getUsername();
    bool ranOut = false;
    const int result = awaitStep(
        tr("Logging in to %1…").arg(host),
        [user](ssh_session s) {
            return ssh_userauth_none(s, user.isEmpty() ? nullptr : user.constData());
        },
        &ranOut);
    // A host that lets anyone in needs no password either.
    *loggedIn = result == SSH_AUTH_SUCCESS;
    if (result != SSH_AUTH_DENIED)
        return false;
    const int methods = ssh_userauth_list(ssh, nullptr);
    return (methods & SSH_AUTH_METHOD_INTERACTIVE) && !(methods & SSH_AUTH_METHOD_PASSWORD);
}

bool SshSessionSetup::answerHostQuestions()
{
    if (!(ssh_userauth_list(ssh, nullptr) & SSH_AUTH_METHOD_INTERACTIVE))
        return false;
    const QByteArray user = settings.getUsername();
    const auto nextRound = [this, &user](bool *ranOut) {
        return awaitStep(
            tr("Logging in to %1…").arg(host),
            [user](ssh_session s) {
                return ssh_userauth_kbdint(s, user.isEmpty() ? nullptr : user.constData(), nullptr);
            },
            ranOut);
    };
    bool ranOut = false;
    int result = nextRound(&ranOut);
    // A host may ask round after round; a login needs a few at most.
    for (int round = 0; result == SSH_AUTH_INFO && round < hostQuestionRounds; ++round) {
        const int count = ssh_userauth_kbdint_getnprompts(ssh);
        if (count > hostQuestionLimit)
            fail(tr("%1 asked more questions at once than Tavrin answers (%2).")
                     .arg(host)
                     .arg(count));
        QList<HostPromptDialog::Prompt> prompts;
        for (int i = 0; i < count; ++i) {
            char echo = 0;
            const char *text = ssh_userauth_kbdint_getprompt(ssh, unsigned(i), &echo);
            prompts.append({ QString::fromUtf8(text), echo != 0 });
        }
        // OpenSSH ends with a round of no questions, which is answered
        // without asking the user.
        if (count > 0) {
            HostPromptDialog dialog(host, QString::fromUtf8(ssh_userauth_kbdint_getname(ssh)),
                                    QString::fromUtf8(ssh_userauth_kbdint_getinstruction(ssh)),
                                    prompts);
            dialog.exec();
            if (dialog.wasCancelled()) {
                qDebug() << "Cancelled: the questions of the host";
                giveUp(new Error(Error::Cancelled));
            }
            for (int i = 0; i < count; ++i)
                ssh_userauth_kbdint_setanswer(ssh, unsigned(i), dialog.answer(i));
        }
        result = nextRound(&ranOut);
    }
    if (result == SSH_AUTH_SUCCESS)
        return true;
    fail(tr("%1 did not accept the answers to its questions.").arg(host),
         ranOut || result == SSH_AUTH_AGAIN ? noAnswer()
                                            : stepError("Did not receive SSH_AUTH_SUCCESS"));
}
