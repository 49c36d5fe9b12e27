#include "run/sshjump.h"

#include "connections/sshconnectionsettings.h"
#include "run/error.h"
#include "run/pendingwait.h"

#include <QDebug>

#include <libssh/libssh.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes all of `size` bytes to the non-blocking `fd`, unless `stop` is set
// or the other end has gone.
bool writeAll(int fd, const char *data, int size, const std::atomic<bool> &stop)
{
    while (size > 0 && !stop) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= int(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry { fd, POLLOUT, 0 };
            ::poll(&entry, 1, 50);
        } else {
            return false;
        }
    }
    return size == 0;
}

} // namespace

std::unique_ptr<SshJump> SshJump::open(const Hop &hop, const SSHConnectionSettings &settings,
                                       const QString &targetHost, unsigned int targetPort)
{
    // The jump host logs the user in the way the target does; its own
    // entry of the SSH configuration fills in what the hop leaves out, and
    // it is not asked to jump again.
    const SSHConnectionSettings jumpSettings(
        QString(), hop.host, hop.port, hop.user,
        QString::fromUtf8(settings.useKeyfile() ? settings.getKeyfile() : ""),
        settings.useKeyfile(), QString(), settings.useAgent());
    SshSessionSetup setup(jumpSettings);
    setup.withoutJump();
    std::unique_ptr<SshJump> jump(new SshJump);
    jump->outer = setup.open();
    ssh_session ssh = jump->outer->ssh;

    jump->channel = ssh_channel_new(ssh);
    if (jump->channel == nullptr)
        qFatal("Assertion failed in src/remote: sshChannel != nullptr");
    struct Opening
    {
        std::shared_ptr<SshSessionSetup::Session> session;
        ssh_channel channel;
        QByteArray host;
        int port;
        std::atomic<int> result { SSH_ERROR };
    };
    auto opening = std::make_shared<Opening>();
    opening->session = jump->outer;
    opening->channel = jump->channel;
    opening->host = targetHost.toUtf8();
    opening->port = int(targetPort);
    const PendingWait::Outcome waited = PendingWait::run(
        tr("Opening the way to %1 through %2…").arg(targetHost, hop.host),
        (SshSessionSetup::setupLimitSeconds + 2) * 1000,
        [opening] {
            opening->result = ssh_channel_open_forward(opening->channel, opening->host.constData(),
                                                       opening->port, "127.0.0.1", 22);
        },
        [opening] {
            const socket_t fd = ssh_get_fd(opening->session->ssh);
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        });
    if (waited == PendingWait::Outcome::Cancelled) {
        // The opening may still use the channel; it goes with the session
        // once the opening has ended.
        jump->channel = nullptr;
        throw new Error(Error::Cancelled);
    }
    if (waited == PendingWait::Outcome::TimedOut || opening->result != SSH_OK) {
        const QString reason = waited == PendingWait::Outcome::TimedOut
            ? tr("%1 did not answer within %2 s.")
                  .arg(hop.host)
                  .arg(SshSessionSetup::setupLimitSeconds)
            : QString::fromUtf8(ssh_get_error(ssh));
        qDebug().noquote() << "ssh_channel_open_forward:" << reason;
        if (waited == PendingWait::Outcome::TimedOut)
            jump->channel = nullptr;
        throw new Error(tr("The jump host %1 did not open a way to %2, port %3.")
                            .arg(hop.host, targetHost)
                            .arg(targetPort),
                        false, reason);
    }

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        qFatal("socketpair: %s", strerror(errno));
    jump->innerFd = pair[0];
    jump->pumpFd = pair[1];
    ::fcntl(jump->pumpFd, F_SETFL, ::fcntl(jump->pumpFd, F_GETFL) | O_NONBLOCK);
    jump->thread = std::thread([raw = jump.get()] { raw->run(); });
    return jump;
}

SshJump::~SshJump()
{
    stop = true;
    // A write to a jump host that stopped answering must not hold the end.
    if (outer && outer->ssh) {
        const socket_t fd = ssh_get_fd(outer->ssh);
        if (thread.joinable() && fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    if (thread.joinable())
        thread.join();
    if (channel != nullptr) {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
    if (pumpFd >= 0)
        ::close(pumpFd);
    // libssh leaves a socket given with SSH_OPTIONS_FD open when it frees
    // the session.
    if (innerFd >= 0)
        ::close(innerFd);
}

void SshJump::run()
{
    char piece[pieceSize];
    bool socketOpen = true;
    while (!stop) {
        const int fromHost = ssh_channel_read_nonblocking(channel, piece, sizeof(piece), 0);
        if (fromHost == SSH_ERROR || (fromHost == 0 && ssh_channel_is_eof(channel))) {
            qDebug() << "The jump host's channel ended:" << ssh_get_error(outer->ssh);
            ::shutdown(pumpFd, SHUT_WR);
            break;
        }
        if (fromHost > 0 && !writeAll(pumpFd, piece, fromHost, stop))
            break;

        pollfd entry { pumpFd, POLLIN, 0 };
        // Short, so that the channel is read again soon.
        if (!socketOpen || ::poll(&entry, 1, fromHost > 0 ? 0 : 10) <= 0)
            continue;
        const ssize_t toHost = ::recv(pumpFd, piece, sizeof(piece), 0);
        if (toHost > 0) {
            if (ssh_channel_write(channel, piece, uint32_t(toHost)) == SSH_ERROR)
                break;
        } else if (toHost == 0) {
            socketOpen = false;
            ssh_channel_send_eof(channel);
        } else if (errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
}
