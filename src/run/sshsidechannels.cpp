/*
 * Drives extra commands over one SSH session by polling. add() queues a command, and repeated
 * calls of advance() carry it from opening its channel through reading its output to collecting
 * its exit status. A command keeps its progress in its Side between calls, so a turn that finds
 * nothing new returns and the next one resumes there. The queue has no lock, so add(), advance()
 * and cancelAll() must not run at the same time.
 */
#include "run/sshsidechannels.h"

#include "run/remotecommand.h"

#include <QDebug>

#include <libssh/libssh.h>

SshSideChannels::SshSideChannels(ssh_session ssh, SshChannels *channels, const QString &host,
                                 const std::atomic<bool> *sessionAlive,
                                 std::function<void()> sessionLost)
    : ssh(ssh)
    , channels(channels)
    , host(host)
    , alive(sessionAlive)
    , lost(std::move(sessionLost))
{ }

void SshSideChannels::add(const std::shared_ptr<SideCommand::Job> &job, const QByteArray &request)
{
    Side side;
    side.job = job;
    side.command = request;
    sides.push_back(std::move(side));
}

void SshSideChannels::advance()
{
    // The number of turns is fixed before anything is erased, so a command that moves up into a
    // freed place waits for the next call. With six queued and a limit of four, the first four get
    // a turn even if one of them ends. After an erase the index stays, as the next command has
    // slid into it.
    const int turns = qMin(int(sides.size()), limit);
    int index = 0;
    for (int turn = 0; turn < turns; ++turn) {
        if (advance(sides[index]))
            sides.erase(sides.begin() + index);
        else
            ++index;
    }
}

bool SshSideChannels::advance(Side &side)
{
    using State = CommandStatus::State;
    SideCommand::Job &job = *side.job;
    const auto sideStatus = [this, &job](State state) {
        CommandStatus status(state, job.program);
        status.setHost(host);
        return status;
    };
    if (job.cancelled) {
        // The handle has settled already and hears nothing more.
        if (side.channel != nullptr)
            channels->end(side.channel, !side.ended);
        else
            channels->abandon(side.start);
        return true;
    }
    if (!*alive) {
        finish(side, sideStatus(State::ConnectionLost), false);
        return true;
    }

    // No channel here means the command has not finished starting. The first turn begins the
    // start, and later turns push the same one on.
    if (side.channel == nullptr) {
        if (side.start.channel == nullptr) {
            side.start = channels->begin(side.command);
            job.starting();
        }
        const int result = channels->advance(side.start);
        if (result == SSH_AGAIN) {
            if (!channels->ignored(side.start))
                return false;
            qDebug() << "The SSH server did not answer the request to start a side command";
            channels->abandon(side.start);
            CommandStatus status = sideStatus(State::TimedOut);
            status.setLimitSeconds(SshChannels::startLimitSeconds);
            job.complete(status);
            return true;
        }
        if (result == SSH_ERROR) {
            // The failure is read before the channel is freed and the start reset, so nothing
            // keeps a pointer to the freed channel.
            const CommandStatus status = channels->startFailure(job.program, host);
            ssh_channel_free(side.start.channel);
            side.start = SshChannels::Start();
            if (status.state() == State::ConnectionLost)
                lost();
            job.complete(status);
            return true;
        }
        // The channel changes hands here: from now on side.channel is set and side.start is blank,
        // which is how the cancelling code tells a running command from one still starting.
        side.channel = side.start.channel;
        side.start = SshChannels::Start();
    }

    char buffer[16384];
    int n = 0;
    // The limit keeps a command with much output from holding up the others. It is tested before a
    // read, so a turn may pass it by up to one buffer less a byte.
    for (int taken = 0; taken < SshChannels::cycleReadLimit;) {
        n = ssh_channel_read_nonblocking(side.channel, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        taken += n;
        if (!job.addOutput(buffer, n)) {
            qDebug().noquote() << job.program << "beside the stream wrote more than"
                               << job.outputLimit << "bytes and was stopped";
            // There is no exit status of a command stopped here.
            CommandStatus status = sideStatus(State::Finished);
            status.setExitCode(-1);
            finish(side, status, true);
            return true;
        }
    }
    // Zero or another negative result just means nothing to read now; SSH_ERROR alone counts as a
    // failure. Standard error then gets a read allowance of its own.
    bool failed = n == SSH_ERROR;
    for (int taken = 0; !failed && taken < SshChannels::cycleReadLimit;) {
        n = ssh_channel_read_nonblocking(side.channel, buffer, sizeof buffer, 1);
        if (n <= 0) {
            failed = n == SSH_ERROR;
            break;
        }
        taken += n;
        job.errors.add(buffer, n);
    }
    if (failed) {
        qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
        CommandStatus status = sideStatus(State::ConnectionLost);
        // An error on a session that is still connected concerns this channel, so libssh's words
        // are given as the reason and the session is not reported lost.
        if (ssh_is_connected(ssh))
            status.setReason(QString::fromUtf8(ssh_get_error(ssh)));
        finish(side, status, false);
        if (!ssh_is_connected(ssh))
            lost();
        return true;
    }

    if (!side.ended) {
        // libssh counts a channel at end of file once the host said so,
        // though what came before may still wait in its buffers.
        if ((!ssh_channel_is_eof(side.channel) && ssh_channel_is_open(side.channel))
            || ssh_channel_poll(side.channel, 0) > 0 || ssh_channel_poll(side.channel, 1) > 0)
            return false;
        // Set once, so the wait for the exit status is measured from the first turn that found the
        // output drained, and later turns skip the test above.
        side.ended = true;
        side.endedAt = SshChannels::Clock::now();
    }
    // The exit status usually comes with the end of the output; it is
    // asked for on each turn rather than waited for.
    const int code = ssh_channel_get_exit_status(side.channel);
    const QByteArray signal = channels->exitSignal(side.channel);
    // Waiting goes on while there is neither code nor signal, the channel is open, the session is
    // connected and time remains. Once one of these fails, the command finishes with what is
    // known, possibly a code of -1.
    if (code == -1 && signal.isEmpty() && !ssh_channel_is_closed(side.channel)
        && ssh_is_connected(ssh)
        && SshChannels::Clock::now() - side.endedAt
            < std::chrono::milliseconds(SshChannels::exitStatusLimitMs))
        return false;
    CommandStatus status = sideStatus(State::Finished);
    RemoteCommand::tellExit(&status, code, signal);
    finish(side, status, false);
    return true;
}

// `running` is true just for a command stopped over its output limit; the other callers pass
// false. A command that ends before its channel is running has none to close here.
void SshSideChannels::finish(Side &side, const CommandStatus &status, bool running)
{
    if (side.channel != nullptr)
        channels->end(side.channel, running);
    side.job->complete(status);
}

void SshSideChannels::cancelAll()
{
    for (Side &side : sides) {
        if (side.channel != nullptr)
            channels->end(side.channel, !side.ended);
        else
            channels->abandon(side.start);
        side.job->complete(CommandStatus(CommandStatus::State::Cancelled, side.job->program));
    }
    sides.clear();
}
