/*
 * Drives the commands of a joined run in turns: the caller alternates advance(), which starts
 * commands and reads their channels, with take(), which hands out the joined bytes. A slice goes
 * from waiting to starting (begun, with start.channel set), to running (channel set) and to done;
 * a refused one drops back to waiting. All slices feed one output and one error text, and share
 * the allowance for channels and the flag lost, which fails whatever is not done yet.
 */
#include "run/sshjoinedchannels.h"

#include "run/remotecommand.h"

#include <QDebug>

#include <libssh/libssh.h>

namespace {

using State = CommandStatus::State;

// The command whose output is handed on is read a turn's worth ahead of
// the taker.
constexpr qint64 currentAhead = SshChannels::cycleReadLimit;

} // namespace

SshJoinedChannels::SshJoinedChannels(ssh_session ssh, SshChannels *channels, const QString &host,
                                     const Request &request, qint64 bufferLimit)
    : ssh(ssh)
    , channels(channels)
    , host(host)
    , program(request.program)
    , commands(request.commands)
    , allowance(qBound(1, request.parallel, limit))
    , slices(size_t(request.commands.size()))
    , output(int(request.commands.size()), request.seams, request.emptyOutput, bufferLimit,
             currentAhead)
{
    if (request.head)
        output.watchHead();
}

SshJoinedChannels::~SshJoinedChannels()
{
    endAll();
}

// Counts commands that are still starting as well, since each of them already asks for a channel.
int SshJoinedChannels::runningCount() const
{
    int running = 0;
    for (const Slice &slice : slices)
        running += slice.begun && !slice.done ? 1 : 0;
    return running;
}

CommandStatus SshJoinedChannels::sliceStatus(State state) const
{
    CommandStatus status(state, program);
    status.setHost(host);
    return status;
}

int SshJoinedChannels::extend(const Request &more)
{
    if (output.hasEnded())
        return 0;
    // Slice 0 is the head, so slice i takes more.commands[i - 1]. If count() is then 4 and first
    // is 2, slice 1 is marked done without ever running, slices 2 and 3 wait to be begun, and 2 is
    // returned.
    const int first = output.extend(more.seams, more.boots);
    for (int i = int(slices.size()); i < output.count(); ++i) {
        commands << more.commands.value(i - 1);
        slices.emplace_back();
        // Its boot's output is the head's.
        if (i < first)
            slices.back().begun = slices.back().done = true;
    }
    allowance.want(qBound(1, more.parallel, limit));
    return output.count() - first;
}

void SshJoinedChannels::endUnwanted()
{
    for (int i = 0; i < int(slices.size()); ++i) {
        Slice &slice = slices[size_t(i)];
        if (slice.begun && !slice.done && !output.isWanted(i)) {
            // A slice owns its channel in one of two places: in channel once the command runs, in
            // start before that. Only the first kind can be ended at once.
            if (slice.channel != nullptr)
                channels->end(slice.channel, !slice.outputEnded);
            else
                channels->abandon(slice.start);
            slice.channel = nullptr;
            slice.done = true;
        }
    }
}

void SshJoinedChannels::advance()
{
    if (output.hasEnded())
        return;
    // Done before the count below, so that slices no longer wanted since the last turn give up
    // their places to waiting ones.
    endUnwanted();
    // The earliest waiting commands start as channels come free. The one
    // whose output is taken may always ask: the host may have refused it
    // for channels that later ones hold.
    if (allowance.mayAsk(SshChannels::Clock::now())) {
        int running = runningCount();
        // With two allowed, slices 1 and 2 running and the current slice 0 refused earlier,
        // running is 2 but slice 0 is still begun; the loop then breaks at slice 1.
        for (int i = output.current(); i < int(slices.size()); ++i) {
            if (running >= allowance.parallel() && i != output.current())
                break;
            if (!slices[size_t(i)].begun && output.isWanted(i)) {
                slices[size_t(i)].begun = true;
                ++running;
            }
        }
    }
    for (int i = output.current(); i < int(slices.size()) && !lost; ++i) {
        const Slice &slice = slices[size_t(i)];
        if (slice.begun && !slice.done)
            advance(i);
    }
    // Its head may have been cut.
    endUnwanted();
    // Slices that were never begun get the status too, so the joined output finds one whichever
    // slice it comes to.
    if (lost) {
        for (int i = output.current(); i < int(slices.size()); ++i) {
            if (!slices[size_t(i)].done)
                finish(i, sliceStatus(State::ConnectionLost), false);
        }
    }
}

// Takes one slice a step further. A start that succeeds goes straight on to reading in the same
// turn; one still unanswered returns and is resumed on the next.
void SshJoinedChannels::advance(int index)
{
    Slice &slice = slices[size_t(index)];
    if (slice.channel == nullptr) {
        if (slice.start.channel == nullptr)
            slice.start = channels->begin(commands.at(index));
        const int result = channels->advance(slice.start);
        if (result == SSH_AGAIN) {
            if (!channels->ignored(slice.start))
                return;
            qDebug() << "The SSH server did not answer the request to start slice" << index + 1;
            channels->abandon(slice.start);
            CommandStatus status = sliceStatus(State::TimedOut);
            status.setLimitSeconds(SshChannels::startLimitSeconds);
            finish(index, status, false);
            return;
        }
        // Asked before the error is treated as final: when this returns true, the slice has been
        // reset and must not be finished.
        if (result == SSH_ERROR && refusedForNow(index))
            return;
        if (result == SSH_ERROR) {
            const CommandStatus status = channels->startFailure(program, host);
            ssh_channel_free(slice.start.channel);
            // finish() passes start to abandon(), so the freed channel must be out of it by then.
            slice.start = SshChannels::Start();
            if (status.state() == State::ConnectionLost)
                lost = true;
            finish(index, status, false);
            return;
        }
        slice.channel = slice.start.channel;
        slice.start = SshChannels::Start();
        allowance.opened();
    }

    QByteArray buffer(SshChannels::readSize, Qt::Uninitialized);
    // With room for 100000 bytes, the first read asks for at most 65536 and, if that is filled,
    // the next for 34464. Without room the loop is skipped and n stays 0, which does not count as
    // a failure.
    qint64 room = qMin<qint64>(output.roomFor(index), SshChannels::cycleReadLimit);
    int n = 0;
    while (room > 0) {
        n = ssh_channel_read_nonblocking(slice.channel, buffer.data(),
                                         quint32(qMin<qint64>(room, SshChannels::readSize)), 0);
        if (n <= 0)
            break;
        output.add(index, QByteArray(buffer.constData(), n));
        room -= n;
    }
    bool failed = n == SSH_ERROR;
    // Standard error is read even when the output has no room, with a bound of its own per turn.
    for (int taken = 0; !failed && taken < SshChannels::cycleReadLimit;) {
        n = ssh_channel_read_nonblocking(slice.channel, buffer.data(), SshChannels::readSize, 1);
        if (n <= 0) {
            failed = n == SSH_ERROR;
            break;
        }
        taken += n;
        errors += output.errorLines(index, QByteArray(buffer.constData(), n), false);
    }
    if (failed) {
        qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
        CommandStatus status = sliceStatus(State::ConnectionLost);
        // While the session is still connected, only this channel has failed and the other slices
        // go on.
        if (ssh_is_connected(ssh))
            status.setReason(QString::fromUtf8(ssh_get_error(ssh)));
        else
            lost = true;
        finish(index, status, false);
        return;
    }

    if (!slice.outputEnded) {
        // libssh counts a channel at end of file once the host said so,
        // though what came before may still wait in its buffers.
        if ((!ssh_channel_is_eof(slice.channel) && ssh_channel_is_open(slice.channel))
            || ssh_channel_poll(slice.channel, 0) > 0 || ssh_channel_poll(slice.channel, 1) > 0)
            return;
        // Set once, so that the time allowed for the exit status counts from the first turn that
        // found the output ended.
        slice.outputEnded = true;
        slice.endedAt = SshChannels::Clock::now();
    }
    // The exit status usually comes with the end of the output; it is
    // asked for on each turn rather than waited for.
    const int code = ssh_channel_get_exit_status(slice.channel);
    const QByteArray signal = channels->exitSignal(slice.channel);
    // Waits only while there is neither status nor signal, channel and session are still up, and
    // less than 2000 ms have passed. After that the slice finishes even with code -1, which
    // tellExit() is given as it is.
    if (code == -1 && signal.isEmpty() && !ssh_channel_is_closed(slice.channel)
        && ssh_is_connected(ssh)
        && SshChannels::Clock::now() - slice.endedAt
            < std::chrono::milliseconds(SshChannels::exitStatusLimitMs))
        return;
    CommandStatus status = sliceStatus(State::Finished);
    RemoteCommand::tellExit(&status, code, signal);
    finish(index, status, false);
}

bool SshJoinedChannels::refusedForNow(int index)
{
    Slice &slice = slices[size_t(index)];
    // A session that is gone fails as such; so does an exec request that
    // the host turned down on a channel it opened.
    if (slice.start.open || !ssh_is_connected(ssh) || ssh_get_error_code(ssh) != SSH_REQUEST_DENIED)
        return false;
    // The refused slice does not count itself, as its channel never opened. Others count from the
    // moment their channel opens, even before their command runs.
    int open = 0;
    for (const Slice &other : slices)
        open += !other.done && (other.channel != nullptr || other.start.open) ? 1 : 0;
    if (!allowance.refused(open, SshChannels::Clock::now()))
        return false;
    ssh_channel_free(slice.start.channel);
    slice.start = SshChannels::Start();
    // Back to waiting: a later advance() begins it again with a new channel and a new time limit.
    slice.begun = false;
    return true;
}

void SshJoinedChannels::finish(int index, const CommandStatus &status, bool running)
{
    Slice &slice = slices[size_t(index)];
    if (slice.channel != nullptr) {
        channels->end(slice.channel, running);
        allowance.closed(SshChannels::Clock::now());
    } else {
        channels->abandon(slice.start);
    }
    slice.done = true;
    // Flushes what is left of the slice's error text before its status is handed over.
    errors += output.errorLines(index, QByteArray(), true);
    output.complete(index, status);
}

// The call that reaches the end still returns the last bytes, so the caller must use them even
// though hasEnded() is now true.
QByteArray SshJoinedChannels::take(qint64 maximum)
{
    const QByteArray bytes = output.take(maximum);
    if (output.hasEnded()) {
        if (output.status().failed())
            qDebug().noquote() << "Slice" << output.current() + 1 << "of" << slices.size()
                               << "failed; the joined run ends with it";
        // The commands still running are of no use any more.
        endAll();
    }
    return bytes;
}

QByteArray SshJoinedChannels::takeErrors()
{
    // The swap leaves errors empty. Lines are gathered as they are read, so a later slice's may
    // come out before an earlier slice's output has been taken.
    QByteArray taken;
    taken.swap(errors);
    return taken;
}

void SshJoinedChannels::endAll()
{
    for (Slice &slice : slices) {
        if (slice.channel != nullptr)
            channels->end(slice.channel, !slice.outputEnded);
        else if (slice.start.channel != nullptr)
            channels->abandon(slice.start);
        // Slices never begun stay as they are; runningCount() is 0 afterwards either way.
        slice.done = slice.done || slice.begun;
    }
}
