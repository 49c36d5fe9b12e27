#include "run/hostwatch.h"

#include <libssh/libssh.h>
#include <libssh/server.h> // ssh_send_keepalive, which clients may send too

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

qint64 msSince(HostWatch::Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(HostWatch::Clock::now() - since)
        .count();
}

} // namespace

HostWatch::HostWatch(int silenceLimitMs, int keepaliveMs)
    : limitMs(silenceLimitMs)
    , keepaliveIntervalMs(keepaliveMs)
    , lastKeepalive(Clock::now())
    , silenceStart(Clock::now())
{ }

void HostWatch::keepAsking(ssh_session_struct *ssh)
{
    if (msSince(lastKeepalive) < keepaliveIntervalMs)
        return;
    // libssh takes in the answer to the last keepalive in the call after it
    // came and sends nothing in that call; the second call sends the next
    // one. While an answer is awaited both only look.
    ssh_send_keepalive(ssh);
    ssh_send_keepalive(ssh);
    lastKeepalive = Clock::now();
}

void HostWatch::restartSilence()
{
    silenceStart = Clock::now();
}

qint64 HostWatch::silenceMs(ssh_session_struct *ssh) const
{
    return qMin(msSinceHostSpoke(ssh), msSince(silenceStart));
}

qint64 HostWatch::msSinceHostSpoke(ssh_session_struct *ssh)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    const socket_t fd = ssh_get_fd(ssh);
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return info.tcpi_last_data_recv;
}
