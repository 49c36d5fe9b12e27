#include "remote.h"

#include "error.h"
#include "exceptions.h"
#include "local.h"
#include "passworddialog.h"
#include "sshconnectionsettings.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>

#include <libssh/libssh.h>

#include <chrono>

#include <poll.h>

namespace {

// How long opening a channel is retried before the command is given up.
constexpr int channelOpenLimitMs = 10000;
constexpr int channelOpenRetryMs = 500;
// How long an exec request or the exit status may take to be answered. The
// session sets no time-out of its own, and in blocking mode libssh would
// wait for these answers forever when the host stops answering (a network
// gone, a suspended host).
constexpr int answerLimitMs = 10000;
// How long the blocking run waits for the next sign of its command (output,
// end of file) before it takes the session for dead. Its commands are
// meant to be short, but a boot listing of a large journal may say nothing
// for a good while.
constexpr int silenceLimitMs = 60000;
// The reader's wait for output inside libssh, and its idle pause.
constexpr int pollMs = 25;
// The pause after a settling command was replaced.
constexpr int resettleMs = 250;

QString hexFingerprint(ssh_key key, ssh_publickey_hash_type type)
{
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, type, &hash, &length) != SSH_OK)
        return QString();
    char *hex = ssh_get_hexa(hash, length);
    const QString text = QString::fromLatin1(hex);
    ssh_string_free_char(hex);
    ssh_clean_pubkey_hash(&hash);
    return text;
}

QString singleQuoted(QString argument)
{
    argument.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + argument + QLatin1Char('\'');
}

} // namespace

Remote::Remote(QObject *parent, SSHConnectionSettings *settings)
    : QObject(nullptr)
{
    Q_UNUSED(parent)

    ssh = ssh_new();
    if (ssh == nullptr)
        qFatal("Assertion failed in src/remote: ssh != nullptr");

    ssh_options_set(ssh, SSH_OPTIONS_HOST, settings->getHostname());
    ssh_options_set(ssh, SSH_OPTIONS_USER, settings->getUsername());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, settings->getPort());

    if (ssh_connect(ssh) != SSH_OK) {
        qDebug() << "ssh_connect:" << ssh_get_error(ssh);
        fail(tr("Establishing a connection to the remote host failed. Please try again!"));
    }

    verifyHostKey();
    authenticate(*settings);

    initSSHChannel();
    if (sshChannel == nullptr)
        fail(tr("Establishing a connection to the remote host failed. Please try again!"));

    stopReader = false;
    pendingCommand.clear();
    readerThread = std::make_unique<std::thread>([this] { readerLoop(); });
}

Remote::~Remote()
{
    // The thread must be gone before the session it uses is freed.
    stopReader = true;
    if (readerThread && readerThread->joinable())
        readerThread->join();

    const std::unique_lock<std::recursive_mutex> lock = callerLock();
    close();
    if (sshChannel != nullptr) {
        ssh_channel_free(sshChannel);
        sshChannel = nullptr;
    }
    ssh_disconnect(ssh);
    ssh_free(ssh);
}

void Remote::fail(const QString &message)
{
    // Everything made so far (a channel, a half-read key) belongs to the
    // session and goes with it.
    ssh_free(ssh);
    ssh = nullptr;
    sshChannel = nullptr;
    throw new Error(message, false);
}

void Remote::verifyHostKey()
{
    switch (ssh_session_is_known_server(ssh)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        fail(tr("WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nSomeone could be eavesdropping "
                "on you right now (man-in-the-middle attack)! It is also possible that a host "
                "key has just been changed.\n\nPlease use ssh to connect to the host and confirm "
                "the keys manually."));
    default:
        qDebug() << "ssh_session_is_known_server:" << ssh_get_error(ssh);
        fail(tr("Key verification using your .ssh/known_hosts file failed. Please use ssh to "
                "connect to the host and confirm the keys manually."));
    }

    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(ssh, &serverKey) != SSH_OK) {
        qDebug() << "ssh_get_server_publickey:" << ssh_get_error(ssh);
        fail(tr("Key verification using your .ssh/known_hosts file failed. Please use ssh to "
                "connect to the host and confirm the keys manually."));
    }
    const QString fingerprints = QStringLiteral("MD5:    ")
        + hexFingerprint(serverKey, SSH_PUBLICKEY_HASH_MD5) + QStringLiteral("\nSHA1:   ")
        + hexFingerprint(serverKey, SSH_PUBLICKEY_HASH_SHA1) + QStringLiteral("\nSHA256: ")
        + hexFingerprint(serverKey, SSH_PUBLICKEY_HASH_SHA256) + QStringLiteral("\n");
    ssh_key_free(serverKey);

    const QString question = tr("The authenticity of this host can't be established. Please "
                                "verify the key fingerprints manually:\n\n")
        + fingerprints + tr("\nAre you sure you want to continue?");
    if (!Exceptions::userAcceptsWarning(question)) {
        ssh_free(ssh);
        ssh = nullptr;
        throw new Error();
    }
    // If the file cannot be written the session still goes on; the question
    // then comes again next time.
    if (ssh_session_update_known_hosts(ssh) != SSH_OK)
        qDebug() << "ssh_session_update_known_hosts:" << ssh_get_error(ssh);
}

void Remote::authenticate(const SSHConnectionSettings &settings)
{
    const char *user = settings.getUsername();

    if (settings.useKeyfile()) {
        const char *keyfile = settings.getKeyfile();
        ssh_key key = nullptr;
        int result = ssh_pki_import_privkey_file(keyfile, nullptr, nullptr, nullptr, &key);
        if (result == SSH_EOF) {
            fail(tr("Keyfile '") + QString::fromUtf8(keyfile)
                 + tr("' does not seem to exist or cannot be accessed."));
        }
        if (result == SSH_ERROR) {
            // Typically a key protected by a pass phrase.
            PasswordDialog dialog(nullptr, tr("Please enter the password to decrypt the keyfile:"));
            dialog.exec();
            result = ssh_pki_import_privkey_file(keyfile, dialog.getPassword(), nullptr, nullptr,
                                                 &key);
        }
        if (result != SSH_OK) {
            ssh_key_free(key);
            fail(tr("Could not load given keyfile!"));
        }
        result = ssh_userauth_publickey(ssh, user, key);
        ssh_key_free(key);
        if (result != SSH_AUTH_SUCCESS) {
            qDebug().nospace() << "Did not receive SSH_AUTH_SUCCESS: " << ssh_get_error(ssh);
            fail(tr("Authentication using the given keyfile failed!"));
        }
        return;
    }

    const QString prompt = tr("Please enter the password to login as ") + QString::fromUtf8(user)
        + QLatin1Char('@') + QString::fromUtf8(settings.getHostname()) + QLatin1Char(':');
    int result;
    {
        PasswordDialog dialog(nullptr, prompt);
        dialog.exec();
        result = ssh_userauth_password(ssh, user, dialog.getPassword());
    }
    if (result != SSH_AUTH_SUCCESS) {
        qDebug().nospace() << "Did not receive SSH_AUTH_SUCCESS: " << ssh_get_error(ssh);
        fail(tr("SSH Authentication on the remote host failed. Please try again!"));
    }
}

QString Remote::shellCommand(const QString &commandLine)
{
    const QStringList arguments = QProcess::splitCommand(commandLine);
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted << singleQuoted(argument);
    return quoted.join(QLatin1Char(' '));
}

bool Remote::commandMayRun() const
{
    return commandStarted && !outputEnded && ssh_channel_is_open(sshChannel);
}

void Remote::endCommand()
{
    // Closing the channel alone leaves a command like journalctl -f running
    // on the host (and holding a session slot there) until it next writes.
    if (commandMayRun())
        ssh_channel_request_send_signal(sshChannel, "TERM");
    if (ssh_channel_is_open(sshChannel))
        ssh_channel_close(sshChannel);
}

void Remote::releaseChannel()
{
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    if (sshChannel == nullptr)
        return;
    endCommand();
    ssh_channel_free(sshChannel);
    sshChannel = nullptr;
    commandStarted = false;
    outputEnded = false;
}

void Remote::initSSHChannel()
{
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    releaseChannel();
    pendingTail.clear();

    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!ssh_is_connected(ssh)) {
            qDebug() << "No channel: the SSH session has ended:" << ssh_get_error(ssh);
            return;
        }
        sshChannel = ssh_channel_new(ssh);
        if (sshChannel == nullptr)
            qFatal("Assertion failed in src/remote: sshChannel != nullptr");
        const int opened = awaitAnswer([this] { return ssh_channel_open_session(sshChannel); },
                                       waited, channelOpenLimitMs);
        if (opened == SSH_OK)
            return;
        if (opened == SSH_AGAIN)
            qDebug() << "The SSH server did not answer the request for a channel";
        else
            qDebug() << "Opening an SSH channel failed:" << ssh_get_error(ssh);
        // A refused channel cannot be opened again; the next try takes a new one.
        ssh_channel_free(sshChannel);
        sshChannel = nullptr;
        if (waited.elapsed() >= channelOpenLimitMs || stopReader)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(channelOpenRetryMs));
    }
}

void Remote::run(const QString &command)
{
    const std::unique_lock<std::recursive_mutex> lock = callerLock();
    initSSHChannel();
    ++generation;
    const QString remoteCommand = shellCommand(command);
    pendingCommand = remoteCommand.isEmpty() ? QString() : remoteCommand + QLatin1Char('\n');
}

QString Remote::runAndWait(const QString &command, const QString &waitLabel)
{
    Q_UNUSED(waitLabel)
    const std::unique_lock<std::recursive_mutex> lock = callerLock();
    initSSHChannel();
    ++generation;
    pendingCommand.clear();

    const QString remoteCommand = shellCommand(command);
    if (sshChannel == nullptr || remoteCommand.isEmpty())
        return QString();
    if (!requestExec((remoteCommand + QLatin1Char('\n')).toUtf8()))
        return QString();

    // Output first, up to its end: libssh stops widening the channel's window
    // while much output lies unread, so a command with long output would
    // never send its exit status if that were awaited first.
    QByteArray output;
    QByteArray buffer(readSize, Qt::Uninitialized);
    // The reads time out so that standard error is taken in between: while
    // it lies unread, the host may not send more output.
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        const int n = ssh_channel_read_timeout(sshChannel, buffer.data(), readSize, 0, pollMs);
        if (n < 0) {
            if (n == SSH_ERROR)
                qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
            break;
        }
        if (n > 0) {
            output.append(buffer.constData(), n);
            silence.restart();
        }
        if (discardStandardError() > 0)
            silence.restart();
        if (n == 0
            && (ssh_channel_is_eof(sshChannel) || !ssh_channel_is_open(sshChannel)
                || !ssh_is_connected(ssh)))
            break;
        if (silence.elapsed() >= silenceLimitMs) {
            qDebug() << "The SSH server sent nothing for" << silenceLimitMs / 1000
                     << "seconds; the command is given up";
            break;
        }
    }
    outputEnded = true;
    if (ssh_channel_is_open(sshChannel) && ssh_is_connected(ssh)) {
        // Not blocking, libssh answers -1 until the status has come.
        QElapsedTimer waited;
        waited.start();
        awaitAnswer(
            [this] {
                return ssh_channel_get_exit_status(sshChannel) == -1
                        && !ssh_channel_is_closed(sshChannel)
                    ? SSH_AGAIN
                    : SSH_OK;
            },
            waited, answerLimitMs);
    }
    return Local::decodeOutput(output);
}

void Remote::close()
{
    const std::unique_lock<std::recursive_mutex> lock = callerLock();
    pendingCommand.clear();
    ++generation;
    pendingTail.clear();
    if (sshChannel != nullptr)
        endCommand();
}

bool Remote::isRunning() const
{
    // An open channel alone is not a running command: every runner keeps
    // one open and idle between commands.
    const std::unique_lock<std::recursive_mutex> lock = callerLock();
    return sshChannel != nullptr && (commandMayRun() || !pendingCommand.isEmpty());
}

std::unique_lock<std::recursive_mutex> Remote::callerLock() const
{
    ++callersWaiting;
    std::unique_lock<std::recursive_mutex> lock(commandMutex);
    --callersWaiting;
    return lock;
}

void Remote::readerLock(std::unique_lock<std::recursive_mutex> &lock) const
{
    // A mutex is not fair: the reader, which takes it again right after its
    // own turn, would keep a waiting GUI call out for many cycles (up to a
    // second while a followed journal is quiet).
    while (callersWaiting > 0 && !stopReader)
        std::this_thread::yield();
    lock.lock();
}

int Remote::awaitAnswer(const std::function<int()> &request, const QElapsedTimer &since,
                        int limitMs) const
{
    ssh_set_blocking(ssh, 0);
    int result;
    for (;;) {
        result = request();
        if (result != SSH_AGAIN || since.elapsed() >= limitMs || !ssh_is_connected(ssh)
            || stopReader)
            break;
        // Until the server sends something, or a little while.
        pollfd socket { ssh_get_fd(ssh), POLLIN, 0 };
        if (socket.fd < 0 || ::poll(&socket, 1, pollMs) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    ssh_set_blocking(ssh, 1);
    return result;
}

int Remote::discardStandardError()
{
    // Never shown, but taken in: libssh counts a channel at end of file, or
    // closed by the host, only once both its buffers are empty, and would
    // keep standard error forever otherwise.
    char buffer[4096];
    int taken = 0;
    while (taken < cycleReadLimit) {
        const int n = ssh_channel_read_nonblocking(sshChannel, buffer, sizeof buffer, 1);
        if (n <= 0)
            break;
        taken += n;
    }
    return taken;
}

bool Remote::sleepUnlessStopped(int milliseconds) const
{
    // Short steps, so that the destructor's join never waits long.
    QElapsedTimer slept;
    slept.start();
    while (!stopReader) {
        const qint64 left = milliseconds - slept.elapsed();
        if (left <= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(left, pollMs)));
    }
    return false;
}

void Remote::readerLoop()
{
    while (!stopReader) {
        std::unique_lock<std::recursive_mutex> lock(commandMutex, std::defer_lock);
        readerLock(lock);
        if (!pendingCommand.isEmpty()) {
            const quint64 settling = generation;
            lock.unlock();
            if (!sleepUnlessStopped(settlingMs))
                return;
            readerLock(lock);
            if (generation != settling || pendingCommand.isEmpty()) {
                // A newer run or a close came meanwhile; the new command
                // settles for its full time of its own.
                lock.unlock();
                sleepUnlessStopped(resettleMs);
                continue;
            }
            executePending();
        }
        if (sshChannel != nullptr && commandMayRun())
            readChannel();
        const bool idle = sshChannel == nullptr || !commandMayRun();
        lock.unlock();
        if (idle)
            sleepUnlessStopped(pollMs);
    }
}

void Remote::executePending()
{
    const QByteArray bytes = pendingCommand.toUtf8();
    pendingCommand.clear();
    if (sshChannel != nullptr)
        requestExec(bytes);
}

bool Remote::requestExec(const QByteArray &command)
{
    QElapsedTimer waited;
    waited.start();
    const int result = awaitAnswer(
        [this, &command] { return ssh_channel_request_exec(sshChannel, command.constData()); },
        waited, answerLimitMs);
    if (result == SSH_OK) {
        commandStarted = true;
        return true;
    }
    if (result == SSH_AGAIN)
        qDebug() << "The SSH server did not answer the exec request";
    else
        qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
    ssh_channel_close(sshChannel);
    return false;
}

void Remote::readChannel()
{
    // Waiting inside libssh rather than in a sleep lets output in as soon as
    // it comes; the wait is short because the GUI thread may want the lock.
    int n = ssh_channel_poll_timeout(sshChannel, pollMs, 0);
    QByteArray collected;
    bool ended = n == SSH_EOF;
    bool failed = n == SSH_ERROR;
    if (n > 0) {
        QByteArray buffer(readSize, Qt::Uninitialized);
        while (collected.size() < cycleReadLimit) {
            n = ssh_channel_read_nonblocking(sshChannel, buffer.data(), readSize, 0);
            if (n > 0) {
                collected.append(buffer.constData(), n);
                continue;
            }
            ended = n == SSH_EOF;
            failed = n == SSH_ERROR;
            break;
        }
    }
    if (!failed)
        discardStandardError();
    if (failed) {
        qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
        deliver(collected, true);
        initSSHChannel();
        return;
    }
    if (ended || !ssh_channel_is_open(sshChannel))
        outputEnded = true;
    deliver(collected, outputEnded);
}

void Remote::deliver(const QByteArray &bytes, bool ended)
{
    QByteArray data = pendingTail;
    data.append(bytes);
    const int lastLineFeed = data.lastIndexOf('\n');
    if (lastLineFeed >= 0) {
        post(data.left(lastLineFeed));
        data.remove(0, lastLineFeed + 1);
    }
    pendingTail = data;
    if (ended && !pendingTail.isEmpty()) {
        post(pendingTail);
        pendingTail.clear();
    }
}

void Remote::post(const QByteArray &piece)
{
    // Emitted on the GUI thread, where this object lives, and only if no
    // newer command or close came in the meantime: a piece of a replaced
    // command never reaches the receiver. A runner destroyed meanwhile
    // takes its queued calls with it.
    const quint64 readFor = generation;
    const QString text = Local::decodeOutput(piece);
    QMetaObject::invokeMethod(
        this,
        [this, readFor, text] {
            if (readFor == generation)
                emit remoteDataAvailable(text);
        },
        Qt::QueuedConnection);
}
