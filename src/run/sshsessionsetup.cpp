#include "run/sshsessionsetup.h"

#include "connections/sshconnectionsettings.h"
#include "desktop/exceptions.h"
#include "desktop/passworddialog.h"
#include "run/error.h"
#include "run/hostkeytext.h"
#include "run/keyfilecheck.h"
#include "run/pendingwait.h"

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
    ssh_options_set(ssh, SSH_OPTIONS_USER, settings.getUsername());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, settings.getPort());
    // Without a time-out of its own, libssh waits for a host that stopped
    // answering for ever, in the connect as in the login.
    const long timeout = setupLimitSeconds;
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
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
    if (settings.useKeyfile())
        authenticateWithKeyFile();
    else
        authenticateWithPassword();
}

void SshSessionSetup::authenticateWithKeyFile()
{
    // The step owns the key from here: an abandoned login frees it when it
    // ends.
    const auto key = std::shared_ptr<ssh_key_struct>(loadKeyFile(), ssh_key_free);
    const QByteArray user = settings.getUsername();
    bool ranOut = false;
    const int result = awaitStep(
        tr("Logging in to %1…").arg(host),
        [user, key](ssh_session s) {
            return ssh_userauth_publickey(s, user.constData(), key.get());
        },
        &ranOut);
    if (result != SSH_AUTH_SUCCESS) {
        fail(tr("Authentication using the given keyfile failed!"),
             ranOut || result == SSH_AUTH_AGAIN ? noAnswer()
                                                : stepError("Did not receive SSH_AUTH_SUCCESS"));
    }
}

ssh_key SshSessionSetup::loadKeyFile()
{
    const char *keyfile = settings.getKeyfile();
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
    const QString prompt = tr("Please enter the password to login as ") + QString::fromUtf8(user)
        + QLatin1Char('@') + QString::fromUtf8(settings.getHostname()) + QLatin1Char(':');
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
                return ssh_userauth_password(s, user.constData(), password->bytes.constData());
            },
            &ranOut);
    }
    if (result != SSH_AUTH_SUCCESS) {
        fail(tr("SSH Authentication on the remote host failed. Please try again!"),
             ranOut || result == SSH_AUTH_AGAIN ? noAnswer()
                                                : stepError("Did not receive SSH_AUTH_SUCCESS"));
    }
}
