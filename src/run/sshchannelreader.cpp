#include "run/sshchannelreader.h"

#include "run/outputhandoff.h"
#include "run/pendingwait.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <libssh/libssh.h>

using Clock = std::chrono::steady_clock;

namespace {

// Error output of a running command is reported at most this often.
constexpr int errorReportMs = 100;
// The bounds of every reader of a channel.
constexpr int pollMs = SshChannels::pollMs;
constexpr int readSize = SshChannels::readSize;
constexpr int cycleReadLimit = SshChannels::cycleReadLimit;

qint64 msSince(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

QString libsshError(ssh_session ssh)
{
    return QString::fromUtf8(ssh_get_error(ssh));
}

} // namespace

SshChannelReader::SshChannelReader(std::shared_ptr<SshSessionSetup::Session> shared,
                                   const QString &host, OutputHandoff *handoff)
    : session(std::move(shared))
    , ssh(session->ssh)
    , host(host)
    , handoff(handoff)
    , channels(ssh, &stopReader)
    , sideChannels(ssh, &channels, host, &sessionAlive, [this] {
        sessionAlive = false;
        pushLinkStatus();
    })
{
    hostWatch.restartSilence();
    thread = std::thread([this] { loop(); });
}

SshChannelReader::~SshChannelReader()
{
    // The thread must be gone before the session it uses ends. A reader
    // held up by a full hand-off buffer is let go by the new generation.
    stopReader = true;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        requestChanged.notify_all();
    }
    handoff->beginGeneration();
    if (thread.joinable())
        thread.join();
    // Not blocking: a host that no longer answers must not hold up the
    // window that disconnects from it.
    ssh_set_blocking(ssh, 0);
    ssh_disconnect(ssh);
}

void SshChannelReader::stream(const QByteArray &request, const QString &program)
{
    std::lock_guard<std::mutex> lock(requestMutex);
    const bool sameTurn = pendingHeld && !pendingCommand.isEmpty();
    // The command in use ends now.
    endRequested = true;
    pendingGeneration = handoff->beginGeneration();
    pendingProgram = program;
    pendingCommand.clear();
    pendingJoined.reset();
    pendingExtension.reset();
    if (!sessionAlive) {
        // Nothing can run any more; the caller hears why at once.
        CommandStatus status(CommandStatus::State::ConnectionLost, pendingProgram);
        status.setHost(host);
        handoff->pushStatus(status, pendingGeneration);
    } else if (!request.isEmpty()) {
        // A request that replaces one of the same turn starts when that one
        // would have.
        if (!sameTurn)
            pendingStart = debounce.request(Clock::now());
        pendingCommand = request;
        pendingHeld = true;
    }
    requestChanged.notify_all();
}

void SshChannelReader::streamJoined(const SshJoinedChannels::Request &request)
{
    stream(request.commands.value(0), request.program);
    std::lock_guard<std::mutex> lock(requestMutex);
    if (!pendingCommand.isEmpty())
        pendingJoined = std::make_shared<SshJoinedChannels::Request>(request);
}

void SshChannelReader::extendJoined(const SshJoinedChannels::Request &slices)
{
    std::lock_guard<std::mutex> lock(requestMutex);
    pendingExtension = std::make_shared<SshJoinedChannels::Request>(slices);
    requestChanged.notify_all();
}

void SshChannelReader::release()
{
    std::lock_guard<std::mutex> lock(requestMutex);
    pendingHeld = false;
    requestChanged.notify_all();
}

void SshChannelReader::endStream()
{
    std::lock_guard<std::mutex> lock(requestMutex);
    pendingCommand.clear();
    pendingJoined.reset();
    pendingExtension.reset();
    endRequested = true;
    // The reader ends the channel at its next turn; for the caller the
    // command is over now.
    commandActive = false;
    handoff->beginGeneration();
    requestChanged.notify_all();
}

void SshChannelReader::runWaited(const std::shared_ptr<WaitJob> &job)
{
    std::lock_guard<std::mutex> lock(requestMutex);
    pendingCommand.clear();
    pendingJoined.reset();
    pendingExtension.reset();
    endRequested = true;
    commandActive = false;
    handoff->beginGeneration();
    waitJob = job;
    requestChanged.notify_all();
}

void SshChannelReader::runBeside(const std::shared_ptr<SideCommand::Job> &job,
                                 const QByteArray &request)
{
    std::lock_guard<std::mutex> lock(requestMutex);
    sideRequests.push_back({ job, request });
    requestChanged.notify_all();
}

bool SshChannelReader::isRunning() const
{
    std::lock_guard<std::mutex> lock(requestMutex);
    return !pendingCommand.isEmpty() || commandActive;
}

CommandStatus SshChannelReader::statusFor(CommandStatus::State state) const
{
    CommandStatus status(state, streamProgram);
    status.setHost(host);
    status.setShortenedLines(assembler.shortened());
    return status;
}

void SshChannelReader::loop()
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
        std::shared_ptr<SshJoinedChannels::Request> extension;
        {
            std::unique_lock<std::mutex> lock(requestMutex);
            job = std::move(waitJob);
            waitJob.reset();
            for (const SideRequest &side : sideRequests)
                sideChannels.add(side.job, side.request);
            sideRequests.clear();
            end = endRequested;
            endRequested = false;
            if (!pendingCommand.isEmpty() && !pendingHeld && Clock::now() >= pendingStart) {
                command = pendingCommand;
                generation = pendingGeneration;
                program = pendingProgram;
                streamJoinedRequest = std::move(pendingJoined);
                pendingCommand.clear();
                pendingJoined.reset();
                commandActive = true;
            }
            // For the joined command once it has begun.
            if (pendingCommand.isEmpty())
                extension = std::move(pendingExtension);
        }
        if (end || job || !command.isEmpty())
            closeStream();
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
        if (extension && joined) {
            const int running = joined->extend(*extension);
            qDebug().noquote() << running << "of" << extension->commands.size()
                               << "slices carry the query on";
        }
        if (streamStart.channel != nullptr) {
            continueStreamStart();
        } else if (streamChannel != nullptr) {
            streamOnce();
        } else if (joined) {
            joinedOnce();
        } else if (!sideChannels.isEmpty()) {
            channels.waitForHost();
        } else {
            std::unique_lock<std::mutex> lock(requestMutex);
            requestChanged.wait_for(lock, std::chrono::milliseconds(pollMs));
        }
        // The stream's turn above has let libssh take in what came for the
        // side channels too; taking it from them never waits.
        sideChannels.advance();
        channels.sweepStrays();
        watchLink();
    }
    closeStream();
    endSides();
}

void SshChannelReader::beginStreaming(const QByteArray &command, quint64 generation)
{
    streamGeneration = generation;
    assembler.clear();
    reportedShortened = LineAssembler::Shortened();
    streamErrors.clear();
    errorsToReport = false;
    if (!sessionAlive) {
        streamEnded();
        handoff->pushStatus(statusFor(CommandStatus::State::ConnectionLost), generation);
        return;
    }
    if (streamJoinedRequest) {
        joined = std::make_unique<SshJoinedChannels>(ssh, &channels, host, *streamJoinedRequest,
                                                     joinedBufferLimit);
        streamJoinedRequest.reset();
        hostWatch.restartSilence();
        joinedOnce();
        return;
    }
    // The start goes on over the next cycles, so that a host that takes
    // its time holds up neither new requests nor the watch on the link.
    streamStart = channels.begin(command);
    continueStreamStart();
}

void SshChannelReader::continueStreamStart()
{
    const int result = channels.advance(streamStart);
    if (result == SSH_OK) {
        streamChannel = streamStart.channel;
        streamStart = SshChannels::Start();
        hostWatch.restartSilence();
        return;
    }
    // While the host answers nothing at all, the command waits for it:
    // the link's watch tells the user, and the command starts once the
    // host is back.
    if (result == SSH_AGAIN && !channels.ignored(streamStart)) {
        channels.waitForHost();
        return;
    }

    CommandStatus status;
    if (result == SSH_AGAIN) {
        qDebug() << "The SSH server did not answer the request to start a command";
        status = statusFor(CommandStatus::State::TimedOut);
        status.setLimitSeconds(SshChannels::startLimitSeconds);
        channels.abandon(streamStart);
    } else {
        status = channels.startFailure(streamProgram, host);
        ssh_channel_free(streamStart.channel);
        streamStart = SshChannels::Start();
    }
    streamEnded();
    if (status.state() == CommandStatus::State::ConnectionLost) {
        sessionAlive = false;
        pushLinkStatus();
        return;
    }
    handoff->pushStatus(status, streamGeneration);
}

void SshChannelReader::streamOnce()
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
    reportErrors();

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

void SshChannelReader::reportErrors()
{
    // What is left out of a line without an end grows with every read: told
    // as often as the error output.
    if (assembler.shortened() != reportedShortened) {
        reportedShortened = assembler.shortened();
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
}

void SshChannelReader::joinedOnce()
{
    joined->advance();
    const QByteArray errors = joined->takeErrors();
    if (!errors.isEmpty()) {
        streamErrors.add(errors.constData(), errors.size());
        errorsToReport = true;
    }
    const QByteArray bytes = joined->take(cycleReadLimit);
    QString piece;
    if (assembler.add(bytes, &piece)) {
        // Waits while the window has not taken in what came before: the
        // channels meanwhile are not read, and their commands wait.
        handoff->push(piece, streamGeneration, &stopReader);
        hostWatch.restartSilence();
    }
    reportErrors();
    if (joined->sessionLost() || joined->hasEnded()) {
        finishJoined();
        return;
    }
    if (bytes.isEmpty())
        channels.waitForHost();
}

void SshChannelReader::finishJoined()
{
    QString tail;
    if (assembler.finish(&tail))
        handoff->push(tail, streamGeneration, &stopReader);
    const bool lost = joined->sessionLost() && !ssh_is_connected(ssh);
    const CommandStatus ended = joined->status();
    joined.reset();
    streamEnded();
    if (lost) {
        sessionAlive = false;
        pushLinkStatus();
        return;
    }
    CommandStatus status = statusFor(ended.state());
    status.setExitCode(ended.exitCode());
    status.setSignal(ended.signal());
    status.setReason(ended.reason());
    status.setLimitSeconds(ended.limitSeconds());
    status.setErrorOutput(streamErrors);
    errorsToReport = false;
    handoff->pushStatus(status, streamGeneration);
}

void SshChannelReader::finishStreaming(bool lost)
{
    QString tail;
    if (assembler.finish(&tail))
        handoff->push(tail, streamGeneration, &stopReader);
    CommandStatus status;
    if (lost) {
        channels.end(streamChannel, false);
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
        channels.tellExit(&status, streamChannel);
        channels.end(streamChannel, false);
        streamEnded();
    }
    status.setErrorOutput(streamErrors);
    errorsToReport = false;
    handoff->pushStatus(status, streamGeneration);
}

void SshChannelReader::closeStream()
{
    // Every channel of a joined command ends with it.
    joined.reset();
    channels.abandon(streamStart);
    if (streamChannel != nullptr)
        channels.end(streamChannel, true);
    assembler.clear();
}

void SshChannelReader::streamEnded()
{
    std::lock_guard<std::mutex> lock(requestMutex);
    if (pendingCommand.isEmpty())
        commandActive = false;
}

void SshChannelReader::runJob(WaitJob &job)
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
    channels.sweepStrays();
    const auto abandoned = [this, &job] { return stopReader || job.cancelled; };

    // Silence is counted from the job's start: a host that was quiet
    // before gets its full time to answer this request.
    hostWatch.restartSilence();
    SshChannels::Start start = channels.begin(job.command);
    int result = channels.advance(start);
    while (result == SSH_AGAIN) {
        watchLink();
        if (abandoned() || hostSilent || !sessionAlive || channels.ignored(start))
            break;
        channels.waitForHost();
        result = channels.advance(start);
    }
    if (result == SSH_ERROR) {
        job.status = channels.startFailure(job.program, host);
        ssh_channel_free(start.channel);
        if (job.status.state() == State::ConnectionLost) {
            sessionAlive = false;
            pushLinkStatus();
        }
        return;
    }
    if (result == SSH_AGAIN) {
        channels.abandon(start);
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
            job.status.setLimitSeconds(SshChannels::startLimitSeconds);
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
        channels.end(channel, false);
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
        channels.end(channel, true);
    } else if (abandoned()) {
        end(State::Cancelled);
        channels.end(channel, true);
    } else if (job.output.size() > CommandStatus::waitedOutputLimit) {
        qDebug().noquote() << job.program << "on" << host << "wrote too much output";
        end(State::TooMuchOutput);
        channels.end(channel, true);
    } else {
        end(State::Finished);
        channels.tellExit(&job.status, channel);
        channels.end(channel, false);
    }
    job.status.setErrorOutput(job.errors);
}

void SshChannelReader::endSides()
{
    std::vector<SideRequest> waiting;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        waiting.swap(sideRequests);
    }
    for (const SideRequest &side : waiting)
        sideChannels.add(side.job, side.request);
    sideChannels.cancelAll();
}

void SshChannelReader::watchLink()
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

void SshChannelReader::pushLinkStatus()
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
