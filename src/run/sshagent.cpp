/*
 * Asks an ssh-agent over its Unix socket for the public keys it holds. The call connects, sends
 * one request, collects the answer until its length prefix is satisfied, then cuts it into key
 * blobs. The socket is non-blocking; the waiting happens in poll, against one deadline set at the
 * start.
 */
#include "run/sshagent.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

namespace {

// From the agent protocol (draft-miller-ssh-agent).
const char requestIdentities = 11;
const char identitiesAnswer = 12;

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Waits until `fd` is ready for `events`, but no later than `deadline`.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    // The time left is worked out anew each round, so a signal that interrupts poll does not
    // lengthen the wait. An error or hang-up on the socket also counts as ready; the send or recv
    // that follows meets it.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, int(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

class Socket
{
public:
    Socket()
        : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    { }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    const int fd;
};

quint32 readLength(const QByteArray &bytes, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

} // namespace

QByteArray SshAgent::socketPath()
{
    return qgetenv("SSH_AUTH_SOCK");
}

bool SshAgent::identities(const QByteArray &socket, QList<QByteArray> *blobs, QString *why,
                          int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    const auto failWith = [why](const QString &reason) {
        *why = reason;
        return false;
    };
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused to keep a byte for the terminating zero, which the
    // zeroed address supplies: 108 bytes hold a path of 107.
    if (socket.isEmpty() || size_t(socket.size()) >= sizeof(address.sun_path))
        return failWith(tr("the socket's path is empty or too long"));
    memcpy(address.sun_path, socket.constData(), size_t(socket.size()));

    Socket agent;
    if (agent.fd < 0)
        return failWith(systemError(errno));
    if (::connect(agent.fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        && errno != EINPROGRESS && errno != EAGAIN)
        return failWith(systemError(errno));

    // Four big-endian bytes give the body's length, 1; the body is the request type alone.
    const char request[] = { 0, 0, 0, 1, requestIdentities };
    int sent = 0;
    while (sent < int(sizeof(request))) {
        if (!waitFor(agent.fd, POLLOUT, deadline))
            return failWith(tr("the agent did not answer within %1 s").arg(limitMs / 1000));
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE could end the program.
        const ssize_t n
            = ::send(agent.fd, request + sent, sizeof(request) - size_t(sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return failWith(systemError(errno));
        if (n > 0)
            sent += int(n);
    }

    QByteArray answer;
    qint64 expected = -1;
    while (expected < 0 || answer.size() < expected) {
        if (!waitFor(agent.fd, POLLIN, deadline))
            return failWith(tr("the agent did not answer within %1 s").arg(limitMs / 1000));
        char buffer[4096];
        const ssize_t n = ::recv(agent.fd, buffer, sizeof(buffer), 0);
        if (n == 0)
            return failWith(tr("the agent closed the connection"));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failWith(systemError(errno));
        }
        answer.append(buffer, int(n));
        if (expected < 0 && answer.size() >= 4) {
            // Counts the four length bytes too, so a length of 5 gives 9. The sum is made in 64
            // bits because a length near the top of quint32 would wrap and pass the limit.
            expected = 4 + qint64(readLength(answer, 0));
            if (expected > answerLimit)
                return failWith(tr("the agent's answer is too large"));
        }
    }

    const QString malformed = tr("the agent's answer is malformed");
    // Nine bytes make an answer with no keys: 4 for the length, 1 for the type, 4 for the count.
    if (answer.size() < 9 || answer.at(4) != identitiesAnswer)
        return failWith(malformed);
    const quint32 count = readLength(answer, 5);
    int at = 9;
    QList<QByteArray> found;
    // A count too large for the answer soon fails the bounds checks, since each identity takes up
    // at least 8 bytes.
    for (quint32 i = 0; i < count; ++i) {
        // Each identity: the key blob, then its comment, both as strings.
        QByteArray fields[2];
        for (QByteArray &field : fields) {
            if (at + 4 > int(expected))
                return failWith(malformed);
            const quint32 length = readLength(answer, at);
            at += 4;
            // The check before it keeps at within expected, so the difference is not negative when
            // made unsigned.
            if (length > quint32(expected - at))
                return failWith(malformed);
            field = answer.mid(at, int(length));
            at += int(length);
        }
        found << fields[0];
    }
    *blobs = found;
    return true;
}
