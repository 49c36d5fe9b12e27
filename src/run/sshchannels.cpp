#include "run/sshchannels.h"

#include "run/hostwatch.h"
#include "run/remotecommand.h"

#include <QDebug>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <poll.h>

#include <thread>

namespace {

qint64 msSince(SshChannels::Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SshChannels::Clock::now() - since)
        .count();
}

} // namespace

SshChannels::SshChannels(ssh_session ssh, const std::atomic<bool> *stop)
    : ssh(ssh)
    , stopRequested(stop)
    , callbacks(std::make_unique<ssh_channel_callbacks_struct>())
{
    *callbacks = {};
    callbacks->userdata = this;
    callbacks->channel_exit_signal_function
        = [](ssh_session, ssh_channel channel, const char *signal, int, const char *, const char *,
             void *userdata) {
              auto *self = static_cast<SshChannels *>(userdata);
              self->exitSignals[channel] = QByteArray(signal != nullptr ? signal : "");
          };
    ssh_callbacks_init(callbacks.get());
}

SshChannels::~SshChannels() = default;

SshChannels::Start SshChannels::begin(const QByteArray &command)
{
    Start start;
    start.channel = ssh_channel_new(ssh);
    if (start.channel == nullptr)
        qFatal("Assertion failed in src/remote: sshChannel != nullptr");
    ssh_set_channel_callbacks(start.channel, callbacks.get());
    start.command = command;
    start.since = Clock::now();
    return start;
}

int SshChannels::advance(Start &start)
{
    if (!start.open) {
        const int opened = ssh_channel_open_session(start.channel);
        if (opened != SSH_OK)
            return opened;
        start.open = true;
    }
    if (!start.executing) {
        const int executing
            = ssh_channel_request_exec(start.channel, RemoteCommand::execRequest().constData());
        if (executing != SSH_OK)
            return executing;
        start.executing = true;
    }
    // The channel's window (2 MiB from OpenSSH) takes a command at once; a
    // smaller one takes the rest on a later turn.
    while (start.written < start.command.size()) {
        const int n = ssh_channel_write(start.channel, start.command.constData() + start.written,
                                        uint32_t(start.command.size() - start.written));
        if (n == SSH_ERROR)
            return SSH_ERROR;
        if (n == 0)
            return SSH_AGAIN;
        start.written += n;
    }
    return SSH_OK;
}

bool SshChannels::ignored(const Start &start) const
{
    const qint64 waited = msSince(start.since);
    if (waited < startLimitSeconds * 1000)
        return false;
    // The host spoke after the request, and long enough ago for libssh to
    // have taken that in (an answer just arrived may be the one awaited).
    // The kernel counts in ticks of a few ms: a second's margin.
    const qint64 spoke = HostWatch::msSinceHostSpoke(ssh);
    return spoke >= 1000 && spoke + 1000 < waited;
}

void SshChannels::abandon(Start &start)
{
    if (start.channel == nullptr)
        return;
    if (start.open) {
        // The exec request may be on its way: the command is ended as one
        // that runs.
        end(start.channel, true);
    } else {
        // Freed now, a channel that the host opens later would stay open
        // there for as long as the session lives.
        strays.push_back(start.channel);
        start.channel = nullptr;
    }
    start = Start();
}

void SshChannels::sweepStrays()
{
    for (auto it = strays.begin(); it != strays.end();) {
        ssh_channel channel = *it;
        const int state = ssh_is_connected(ssh) ? ssh_channel_open_session(channel) : SSH_ERROR;
        if (state == SSH_AGAIN) {
            ++it;
            continue;
        }
        if (state == SSH_OK)
            ssh_channel_close(channel);
        exitSignals.erase(channel);
        ssh_channel_free(channel);
        it = strays.erase(it);
    }
}

void SshChannels::end(ssh_channel &channel, bool running)
{
    // Closing the channel alone leaves a command like journalctl -f running
    // on the host (and holding a session slot there) until it next writes.
    if (running && ssh_channel_is_open(channel) && !ssh_channel_is_eof(channel))
        ssh_channel_request_send_signal(channel, "TERM");
    if (ssh_channel_is_open(channel))
        ssh_channel_close(channel);
    exitSignals.erase(channel);
    ssh_channel_free(channel);
    channel = nullptr;
}

int SshChannels::awaitExitStatus(ssh_channel channel)
{
    // Not blocking, libssh answers -1 until the status has come; it usually
    // comes with the end of the output.
    const Clock::time_point since = Clock::now();
    int code = ssh_channel_get_exit_status(channel);
    while (code == -1 && exitSignal(channel).isEmpty() && !ssh_channel_is_closed(channel)
           && ssh_is_connected(ssh) && msSince(since) < exitStatusLimitMs && !*stopRequested) {
        ssh_channel_poll_timeout(channel, pollMs, 0);
        code = ssh_channel_get_exit_status(channel);
    }
    return code;
}

void SshChannels::tellExit(CommandStatus *status, ssh_channel channel)
{
    const int code = awaitExitStatus(channel);
    RemoteCommand::tellExit(status, code, exitSignal(channel));
}

QByteArray SshChannels::exitSignal(ssh_channel channel) const
{
    const auto found = exitSignals.find(channel);
    return found == exitSignals.end() ? QByteArray() : found->second;
}

void SshChannels::waitForHost() const
{
    pollfd socket { ssh_get_fd(ssh), POLLIN, 0 };
    if (socket.fd < 0 || ::poll(&socket, 1, pollMs) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
}

CommandStatus SshChannels::startFailure(const QString &program, const QString &host) const
{
    CommandStatus status;
    if (!ssh_is_connected(ssh)) {
        status = CommandStatus(CommandStatus::State::ConnectionLost, program);
    } else {
        qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
        status = CommandStatus(CommandStatus::State::NotStarted, program);
        status.setReason(QString::fromUtf8(ssh_get_error(ssh)));
    }
    status.setHost(host);
    return status;
}
