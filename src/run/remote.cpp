#include "run/remote.h"

#include "connections/sshconnectionsettings.h"
#include "run/local.h"
#include "run/outputhandoff.h"
#include "run/pendingwait.h"
#include "run/remotecommand.h"
#include "run/sshsessionsetup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <libssh/libssh.h>

#include <poll.h>

using Clock = std::chrono::steady_clock;

// One runAndWait: handed to the reader, which fills it in and tells the
// waiting GUI thread.
struct Remote::WaitJob
{
    QByteArray command;
    QString program;
    QByteArray output;
    ErrorCapture errors;
    CommandStatus status;
    std::atomic<bool> cancelled { false };
    QPointer<PendingWait> wait; // GUI thread only
};

namespace {

// The reader's wait for output inside libssh, and its idle pause.
constexpr int pollMs = 25;
// How long the exit status may lag behind the end of the output.
constexpr int exitStatusLimitMs = 2000;
// Error output of a running command is reported at most this often.
constexpr int errorReportMs = 100;

qint64 msSince(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

QString libsshError(ssh_session ssh)
{
    return QString::fromUtf8(ssh_get_error(ssh));
}

} // namespace

Remote::Remote(QObject *parent, SSHConnectionSettings *settings)
    : QObject(nullptr)
    , host(QString::fromUtf8(settings->getHostname()))
    , handoff(new OutputHandoff(this))
{
    Q_UNUSED(parent)
    connect(handoff, &OutputHandoff::pieceAvailable, this, &Remote::remoteDataAvailable);
    connect(handoff, &OutputHandoff::statusAvailable, this, &Remote::remoteStatusAvailable);

    session = SshSessionSetup(*settings).open();
    ssh = session->ssh;

    stopReader = false;
    hostWatch.restartSilence();
    readerThread = std::make_unique<std::thread>([this] { readerLoop(); });
}

Remote::~Remote()
{
    // The thread must be gone before the session it uses is freed. A reader
    // held up by a full hand-off buffer is let go by the new generation.
    stopReader = true;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        requestChanged.notify_all();
    }
    handoff->beginGeneration();
    if (readerThread && readerThread->joinable())
        readerThread->join();
    if (ssh != nullptr) {
        // Not blocking: a host that no longer answers must not hold up the
        // window that disconnects from it.
        ssh_set_blocking(ssh, 0);
        ssh_disconnect(ssh);
    }
}

void Remote::run(const QString &command, const QStringList &environment)
{
    const QString remoteCommand = RemoteCommand::shellCommand(command, environment);
    std::lock_guard<std::mutex> lock(requestMutex);
    // The command in use ends now; the new one settles first.
    endRequested = true;
    pendingGeneration = handoff->beginGeneration();
    pendingProgram = RemoteCommand::programOf(command);
    pendingCommand.clear();
    if (!sessionAlive) {
        // Nothing can run any more; the caller hears why at once.
        CommandStatus status(CommandStatus::State::ConnectionLost, pendingProgram);
        status.setHost(host);
        handoff->pushStatus(status, pendingGeneration);
    } else if (!remoteCommand.isEmpty()) {
        pendingCommand = RemoteCommand::execRequest(remoteCommand);
        pendingSince = Clock::now();
    }
    requestChanged.notify_all();
}

void Remote::runBeside(const std::shared_ptr<SideCommand::Job> &job)
{
    const QString remoteCommand = RemoteCommand::shellCommand(job->command);
    if (remoteCommand.isEmpty()) {
        CommandStatus status(CommandStatus::State::NotStarted, job->program);
        status.setReason(tr("the command line is empty"));
        job->complete(status);
        return;
    }
    if (!sessionAlive) {
        CommandStatus status(CommandStatus::State::ConnectionLost, job->program);
        status.setHost(host);
        job->complete(status);
        return;
    }
    Side side;
    side.job = job;
    side.command = RemoteCommand::execRequest(remoteCommand);
    std::lock_guard<std::mutex> lock(requestMutex);
    sideRequests.push_back(std::move(side));
    requestChanged.notify_all();
}

void Remote::close()
{
    std::lock_guard<std::mutex> lock(requestMutex);
    pendingCommand.clear();
    endRequested = true;
    // The reader ends the channel at its next turn; for the caller the
    // command is over now.
    commandActive = false;
    handoff->beginGeneration();
    requestChanged.notify_all();
}

bool Remote::isRunning() const
{
    std::lock_guard<std::mutex> lock(requestMutex);
    return !pendingCommand.isEmpty() || commandActive;
}

QString Remote::runAndWait(const QString &command, const QString &waitLabel)
{
    const QString program = RemoteCommand::programOf(command);
    if (!sessionAlive) {
        close();
        finishedStatus = CommandStatus(CommandStatus::State::ConnectionLost, program);
        finishedStatus.setHost(host);
        return QString();
    }
    const QString remoteCommand = RemoteCommand::shellCommand(command);
    if (remoteCommand.isEmpty()) {
        finishedStatus = CommandStatus(CommandStatus::State::Finished, program);
        return QString();
    }

    auto job = std::make_shared<WaitJob>();
    job->command = RemoteCommand::execRequest(remoteCommand);
    job->program = program;
    const int limitMs = Local::waitLimitMs();
    PendingWait wait(
        waitLabel.isEmpty() ? tr("Waiting for %1 on %2…").arg(program, host) : waitLabel, limitMs);
    job->wait = &wait;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        pendingCommand.clear();
        endRequested = true;
        commandActive = false;
        handoff->beginGeneration();
        waitJob = job;
        requestChanged.notify_all();
    }
    // Should something the turning event loop does delete this runner, the
    // wait ends and nothing of it is touched any more.
    QPointer<Remote> self(this);
    connect(this, &QObject::destroyed, &wait, &PendingWait::finish);
    // The reader bounds the start and the host's silence; the wait ends
    // with the command, with Cancel, or at the bound of a command that runs
    // and does not end.
    const PendingWait::Outcome outcome = wait.exec();
    if (!self) {
        job->cancelled = true;
        return QString();
    }
    if (outcome == PendingWait::Outcome::Cancelled) {
        job->cancelled = true;
        finishedStatus = CommandStatus(CommandStatus::State::Cancelled, program);
        finishedStatus.setHost(host);
        qDebug().noquote() << "The wait for" << program << "on" << host << "was cancelled";
        return QString();
    }
    if (outcome == PendingWait::Outcome::TimedOut) {
        // The reader ends the command as it ends a cancelled one. The host
        // answered: the command took too long, as a local one can.
        job->cancelled = true;
        finishedStatus = CommandStatus(CommandStatus::State::TimedOut, program);
        finishedStatus.setLimitSeconds((limitMs + 999) / 1000);
        qDebug().noquote() << program << "on" << host << "did not finish within" << limitMs << "ms";
        return QString();
    }
    finishedStatus = job->status;
    return LineAssembler::decode(job->output);
}

CommandStatus Remote::statusFor(CommandStatus::State state) const
{
    CommandStatus status(state, streamProgram);
    status.setHost(host);
    status.setLinesSplit(assembler.splitLines() > 0);
    return status;
}

void Remote::readerLoop()
{
    // From here on nothing waits inside libssh: every call returns at once
    // and the loop waits on the socket with a bound.
    ssh_set_blocking(ssh, 0);
    while (!stopReader) {
        std::shared_ptr<WaitJob> job;
        QByteArray command;
        quint64 generation = 0;
        QString program;
        bool end = false;
        {
            std::unique_lock<std::mutex> lock(requestMutex);
            job = std::move(waitJob);
            waitJob.reset();
            for (Side &side : sideRequests)
                sides.push_back(std::move(side));
            sideRequests.clear();
            end = endRequested;
            endRequested = false;
            if (!pendingCommand.isEmpty() && msSince(pendingSince) >= settlingMs) {
                command = pendingCommand;
                generation = pendingGeneration;
                program = pendingProgram;
                pendingCommand.clear();
                commandActive = true;
            }
        }
        if (end || job || !command.isEmpty())
            endStream();
        if (job) {
            runJob(*job);
            std::shared_ptr<WaitJob> done = job;
            QMetaObject::invokeMethod(
                qApp,
                [done] {
                    if (done->wait)
                        done->wait->finish();
                },
                Qt::QueuedConnection);
            continue;
        }
        if (!command.isEmpty()) {
            streamProgram = program;
            beginStreaming(command, generation);
        }
        if (streamStart.channel != nullptr) {
            continueStreamStart();
        } else if (streamChannel != nullptr) {
            streamOnce();
        } else if (!sides.empty()) {
            waitForHost();
        } else {
            std::unique_lock<std::mutex> lock(requestMutex);
            requestChanged.wait_for(lock, std::chrono::milliseconds(pollMs));
        }
        // The stream's turn above has let libssh take in what came for the
        // side channels too; taking it from them never waits.
        advanceSides();
        sweepStrays();
        watchLink();
    }
    endStream();
    endSides();
}

void Remote::advanceSides()
{
    const int turns = qMin(int(sides.size()), sideChannelLimit);
    int index = 0;
    for (int turn = 0; turn < turns; ++turn) {
        if (advanceSide(sides[index]))
            sides.erase(sides.begin() + index);
        else
            ++index;
    }
}

bool Remote::advanceSide(Side &side)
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
            endChannel(side.channel, !side.ended);
        else
            abandonStart(side.start);
        return true;
    }
    if (!sessionAlive) {
        finishSide(side, sideStatus(State::ConnectionLost), false);
        return true;
    }

    if (side.channel == nullptr) {
        if (side.start.channel == nullptr)
            side.start = beginStart(side.command);
        const int result = advanceStart(side.start);
        if (result == SSH_AGAIN) {
            if (!startIgnored(side.start))
                return false;
            qDebug() << "The SSH server did not answer the request to start a side command";
            abandonStart(side.start);
            CommandStatus status = sideStatus(State::TimedOut);
            status.setLimitSeconds(startLimitSeconds);
            job.complete(status);
            return true;
        }
        if (result == SSH_ERROR) {
            const CommandStatus status = startFailure(job.program);
            ssh_channel_free(side.start.channel);
            side.start = Starting();
            if (status.state() == State::ConnectionLost) {
                sessionAlive = false;
                pushLinkStatus();
            }
            job.complete(status);
            return true;
        }
        side.channel = side.start.channel;
        side.start = Starting();
    }

    char buffer[16384];
    int n = 0;
    for (int taken = 0; taken < cycleReadLimit;) {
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
            finishSide(side, status, true);
            return true;
        }
    }
    bool failed = n == SSH_ERROR;
    for (int taken = 0; !failed && taken < cycleReadLimit;) {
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
        if (ssh_is_connected(ssh))
            status.setReason(libsshError(ssh));
        finishSide(side, status, false);
        if (!ssh_is_connected(ssh)) {
            sessionAlive = false;
            pushLinkStatus();
        }
        return true;
    }

    if (!side.ended) {
        // libssh counts a channel at end of file once the host said so,
        // though what came before may still wait in its buffers.
        if ((!ssh_channel_is_eof(side.channel) && ssh_channel_is_open(side.channel))
            || ssh_channel_poll(side.channel, 0) > 0 || ssh_channel_poll(side.channel, 1) > 0)
            return false;
        side.ended = true;
        side.endedAt = Clock::now();
    }
    // The exit status usually comes with the end of the output; it is
    // asked for on each turn rather than waited for.
    const int code = ssh_channel_get_exit_status(side.channel);
    if (code == -1 && !ssh_channel_is_closed(side.channel) && ssh_is_connected(ssh)
        && msSince(side.endedAt) < exitStatusLimitMs)
        return false;
    CommandStatus status = sideStatus(State::Finished);
    status.setExitCode(code);
    finishSide(side, status, false);
    return true;
}

void Remote::finishSide(Side &side, CommandStatus status, bool running)
{
    if (side.channel != nullptr)
        endChannel(side.channel, running);
    side.job->complete(status);
}

void Remote::endSides()
{
    std::vector<Side> waiting;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        waiting.swap(sideRequests);
    }
    for (Side &side : waiting)
        sides.push_back(std::move(side));
    for (Side &side : sides) {
        if (side.channel != nullptr)
            endChannel(side.channel, !side.ended);
        else
            abandonStart(side.start);
        side.job->complete(CommandStatus(CommandStatus::State::Cancelled, side.job->program));
    }
    sides.clear();
}

Remote::Starting Remote::beginStart(const QByteArray &command)
{
    Starting start;
    start.channel = ssh_channel_new(ssh);
    if (start.channel == nullptr)
        qFatal("Assertion failed in src/remote: sshChannel != nullptr");
    start.command = command;
    start.since = Clock::now();
    return start;
}

int Remote::advanceStart(Starting &start)
{
    if (!start.open) {
        const int opened = ssh_channel_open_session(start.channel);
        if (opened != SSH_OK)
            return opened;
        start.open = true;
    }
    return ssh_channel_request_exec(start.channel, start.command.constData());
}

bool Remote::startIgnored(const Starting &start) const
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

void Remote::abandonStart(Starting &start)
{
    if (start.channel == nullptr)
        return;
    if (start.open) {
        // The exec request may be on its way: the command is ended as one
        // that runs.
        endChannel(start.channel, true);
    } else {
        // Freed now, a channel that the host opens later would stay open
        // there for as long as the session lives.
        strays.push_back(start.channel);
        start.channel = nullptr;
    }
    start = Starting();
}

void Remote::sweepStrays()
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
        ssh_channel_free(channel);
        it = strays.erase(it);
    }
}

CommandStatus Remote::startFailure(const QString &program) const
{
    CommandStatus status;
    if (!ssh_is_connected(ssh)) {
        status = CommandStatus(CommandStatus::State::ConnectionLost, program);
    } else {
        qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
        status = CommandStatus(CommandStatus::State::NotStarted, program);
        status.setReason(libsshError(ssh));
    }
    status.setHost(host);
    return status;
}

void Remote::waitForHost() const
{
    pollfd socket { ssh_get_fd(ssh), POLLIN, 0 };
    if (socket.fd < 0 || ::poll(&socket, 1, pollMs) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
}

void Remote::endChannel(ssh_channel &channel, bool running)
{
    // Closing the channel alone leaves a command like journalctl -f running
    // on the host (and holding a session slot there) until it next writes.
    if (running && ssh_channel_is_open(channel) && !ssh_channel_is_eof(channel))
        ssh_channel_request_send_signal(channel, "TERM");
    if (ssh_channel_is_open(channel))
        ssh_channel_close(channel);
    ssh_channel_free(channel);
    channel = nullptr;
}

void Remote::endStream()
{
    abandonStart(streamStart);
    if (streamChannel != nullptr)
        endChannel(streamChannel, true);
    assembler.clear();
}

void Remote::streamEnded()
{
    std::lock_guard<std::mutex> lock(requestMutex);
    if (pendingCommand.isEmpty())
        commandActive = false;
}

void Remote::beginStreaming(const QByteArray &command, quint64 generation)
{
    streamGeneration = generation;
    assembler.clear();
    splitReported = false;
    streamErrors.clear();
    errorsToReport = false;
    if (!sessionAlive) {
        streamEnded();
        handoff->pushStatus(statusFor(CommandStatus::State::ConnectionLost), generation);
        return;
    }
    // The start goes on over the next cycles, so that a host that takes
    // its time holds up neither new requests nor the watch on the link.
    streamStart = beginStart(command);
    continueStreamStart();
}

void Remote::continueStreamStart()
{
    const int result = advanceStart(streamStart);
    if (result == SSH_OK) {
        streamChannel = streamStart.channel;
        streamStart = Starting();
        hostWatch.restartSilence();
        return;
    }
    // While the host answers nothing at all, the command waits for it:
    // the link's watch tells the user, and the command starts once the
    // host is back.
    if (result == SSH_AGAIN && !startIgnored(streamStart)) {
        waitForHost();
        return;
    }

    CommandStatus status;
    if (result == SSH_AGAIN) {
        qDebug() << "The SSH server did not answer the request to start a command";
        status = statusFor(CommandStatus::State::TimedOut);
        status.setLimitSeconds(startLimitSeconds);
        abandonStart(streamStart);
    } else {
        status = startFailure(streamProgram);
        ssh_channel_free(streamStart.channel);
        streamStart = Starting();
    }
    streamEnded();
    if (status.state() == CommandStatus::State::ConnectionLost) {
        sessionAlive = false;
        pushLinkStatus();
        return;
    }
    handoff->pushStatus(status, streamGeneration);
}

void Remote::streamOnce()
{
    // Waiting inside libssh lets output in as soon as it comes; stdout and
    // stderr share the session's buffers, so both are polled.
    int n = ssh_channel_poll_timeout(streamChannel, pollMs, 0);
    bool failed = n == SSH_ERROR;
    QByteArray collected;
    if (n > 0) {
        QByteArray buffer(readSize, Qt::Uninitialized);
        while (collected.size() < cycleReadLimit) {
            n = ssh_channel_read_nonblocking(streamChannel, buffer.data(), readSize, 0);
            if (n <= 0) {
                failed = n == SSH_ERROR;
                break;
            }
            collected.append(buffer.constData(), n);
        }
    }
    // Standard error must be taken in as well: libssh counts a channel at
    // end of file only once both its buffers are empty.
    char errorBuffer[4096];
    for (int taken = 0; !failed && taken < cycleReadLimit;) {
        const int e
            = ssh_channel_read_nonblocking(streamChannel, errorBuffer, sizeof errorBuffer, 1);
        if (e <= 0)
            break;
        taken += e;
        streamErrors.add(errorBuffer, e);
        errorsToReport = true;
    }

    QString piece;
    if (assembler.add(collected, &piece)) {
        handoff->push(piece, streamGeneration, &stopReader);
        hostWatch.restartSilence();
    }
    if (assembler.splitLines() > 0 && !splitReported) {
        splitReported = true;
        errorsToReport = true;
    }
    if (errorsToReport && msSince(lastErrorReport) >= errorReportMs) {
        CommandStatus status = statusFor(hostSilent ? CommandStatus::State::HostSilent
                                                    : CommandStatus::State::Running);
        status.setErrorOutput(streamErrors);
        status.setLimitSeconds(silenceLimitSeconds);
        handoff->pushStatus(status, streamGeneration);
        errorsToReport = false;
        lastErrorReport = Clock::now();
    }

    if (failed) {
        qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
        finishStreaming(true);
        return;
    }
    if (ssh_channel_is_eof(streamChannel) || !ssh_channel_is_open(streamChannel)) {
        if (ssh_channel_poll(streamChannel, 0) > 0 || ssh_channel_poll(streamChannel, 1) > 0)
            return; // more is buffered; the next cycle takes it
        finishStreaming(false);
    }
}

void Remote::finishStreaming(bool lost)
{
    QString tail;
    if (assembler.finish(&tail))
        handoff->push(tail, streamGeneration, &stopReader);
    CommandStatus status;
    if (lost) {
        endChannel(streamChannel, false);
        streamEnded();
        if (!ssh_is_connected(ssh)) {
            // The session is gone: told once, as the link's state.
            sessionAlive = false;
            pushLinkStatus();
            return;
        }
        // Only this channel failed; the session lives on.
        status = statusFor(CommandStatus::State::ConnectionLost);
        status.setReason(libsshError(ssh));
    } else {
        status = statusFor(CommandStatus::State::Finished);
        status.setExitCode(awaitExitStatus(streamChannel));
        endChannel(streamChannel, false);
        streamEnded();
    }
    status.setErrorOutput(streamErrors);
    errorsToReport = false;
    handoff->pushStatus(status, streamGeneration);
}

int Remote::awaitExitStatus(ssh_channel channel)
{
    // Not blocking, libssh answers -1 until the status has come; it usually
    // comes with the end of the output.
    const Clock::time_point since = Clock::now();
    int code = ssh_channel_get_exit_status(channel);
    while (code == -1 && !ssh_channel_is_closed(channel) && ssh_is_connected(ssh)
           && msSince(since) < exitStatusLimitMs && !stopReader) {
        ssh_channel_poll_timeout(channel, pollMs, 0);
        code = ssh_channel_get_exit_status(channel);
    }
    return code;
}

void Remote::runJob(WaitJob &job)
{
    using State = CommandStatus::State;
    const auto end = [this, &job](State state) {
        job.status = CommandStatus(state, job.program);
        job.status.setHost(host);
        // A command that did not run to its end has no result.
        if (state != State::Finished)
            job.output.clear();
    };
    if (!sessionAlive) {
        end(State::ConnectionLost);
        return;
    }
    // Channels given up earlier may hold the host's session slots.
    sweepStrays();
    const auto abandoned = [this, &job] { return stopReader || job.cancelled; };

    // Silence is counted from the job's start: a host that was quiet
    // before gets its full time to answer this request.
    hostWatch.restartSilence();
    Starting start = beginStart(job.command);
    int result = advanceStart(start);
    while (result == SSH_AGAIN) {
        watchLink();
        if (abandoned() || hostSilent || !sessionAlive || startIgnored(start))
            break;
        waitForHost();
        result = advanceStart(start);
    }
    if (result == SSH_ERROR) {
        job.status = startFailure(job.program);
        ssh_channel_free(start.channel);
        if (job.status.state() == State::ConnectionLost) {
            sessionAlive = false;
            pushLinkStatus();
        }
        return;
    }
    if (result == SSH_AGAIN) {
        abandonStart(start);
        if (!sessionAlive) {
            end(State::ConnectionLost);
        } else if (abandoned()) {
            end(State::Cancelled);
        } else if (hostSilent) {
            end(State::HostSilent);
            job.status.setLimitSeconds(silenceLimitSeconds);
        } else {
            qDebug() << "The SSH server did not answer the request to start a command";
            end(State::TimedOut);
            job.status.setLimitSeconds(startLimitSeconds);
        }
        return;
    }
    ssh_channel channel = start.channel;

    // Output first, up to its end: libssh stops widening the channel's window
    // while much output lies unread, so a command with long output would
    // never send its exit status if that were awaited first.
    QByteArray buffer(readSize, Qt::Uninitialized);
    bool lost = false;
    hostWatch.restartSilence();
    for (;;) {
        if (abandoned())
            break;
        const int polled = ssh_channel_poll_timeout(channel, pollMs, 0);
        if (polled == SSH_ERROR) {
            lost = true;
            qDebug().nospace() << "Received SSH_ERROR: " << ssh_get_error(ssh);
            break;
        }
        int n;
        while ((n = ssh_channel_read_nonblocking(channel, buffer.data(), readSize, 0)) > 0
               && job.output.size() <= CommandStatus::waitedOutputLimit)
            job.output.append(buffer.constData(), n);
        if (job.output.size() > CommandStatus::waitedOutputLimit)
            break;
        while ((n = ssh_channel_read_nonblocking(channel, buffer.data(), readSize, 1)) > 0)
            job.errors.add(buffer.constData(), n);
        if (!ssh_is_connected(ssh)) {
            lost = true;
            break;
        }
        if ((ssh_channel_is_eof(channel) || !ssh_channel_is_open(channel))
            && ssh_channel_poll(channel, 0) <= 0 && ssh_channel_poll(channel, 1) <= 0)
            break;
        watchLink();
        if (hostSilent)
            break;
    }

    if (lost) {
        endChannel(channel, false);
        end(State::ConnectionLost);
        if (!ssh_is_connected(ssh)) {
            sessionAlive = false;
            pushLinkStatus();
        } else {
            job.status.setReason(libsshError(ssh));
        }
    } else if (hostSilent) {
        end(State::HostSilent);
        job.status.setLimitSeconds(silenceLimitSeconds);
        endChannel(channel, true);
    } else if (abandoned()) {
        end(State::Cancelled);
        endChannel(channel, true);
    } else if (job.output.size() > CommandStatus::waitedOutputLimit) {
        qDebug().noquote() << job.program << "on" << host << "wrote too much output";
        end(State::TooMuchOutput);
        endChannel(channel, true);
    } else {
        end(State::Finished);
        job.status.setExitCode(awaitExitStatus(channel));
        endChannel(channel, false);
    }
    job.status.setErrorOutput(job.errors);
}

void Remote::watchLink()
{
    if (!sessionAlive)
        return;
    if (!ssh_is_connected(ssh)) {
        sessionAlive = false;
        commandActive = false;
        pushLinkStatus();
        return;
    }
    hostWatch.keepAsking(ssh);
    const bool silent = hostWatch.isSilent(ssh);
    if (silent != hostSilent) {
        hostSilent = silent;
        qDebug().noquote() << host << (silent ? "has stopped answering" : "answers again");
        pushLinkStatus();
    }
}

void Remote::pushLinkStatus()
{
    CommandStatus status;
    if (!sessionAlive) {
        if (lossReported)
            return;
        lossReported = true;
        commandActive = false;
        status = statusFor(CommandStatus::State::ConnectionLost);
    } else {
        status = statusFor(hostSilent ? CommandStatus::State::HostSilent
                                      : CommandStatus::State::Running);
        status.setLimitSeconds(silenceLimitSeconds);
    }
    status.setErrorOutput(streamErrors);
    // The link concerns whatever query is current, running or not.
    handoff->pushStatus(status, handoff->generation());
}
