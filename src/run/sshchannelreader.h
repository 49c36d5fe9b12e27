#pragma once

#include "run/burstdebounce.h"
#include "run/commandstatus.h"
#include "run/errorcapture.h"
#include "run/hostwatch.h"
#include "run/lineassembler.h"
#include "run/sidecommand.h"
#include "run/sshchannels.h"
#include "run/sshjoinedchannels.h"
#include "run/sshsessionsetup.h"
#include "run/sshsidechannels.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OutputHandoff;
class PendingWait;
struct ssh_session_struct;
struct ssh_channel_struct;

// The thread that drives an SSH session once it is set up: the only one
// that touches the session from then on. It runs the streamed command, a
// waited command and side commands, each on a channel of its own, in
// non-blocking mode, and watches the link.
//
// The GUI thread hands it requests and never waits on the host. A streamed
// command that starts a burst of requests runs at once; the requests that
// follow it within settlingMs collapse into one execution of the last, once
// it has stayed unchanged for settlingMs (BurstDebounce). Its output goes to
// the hand-off as whole-line pieces of the request's generation, with its
// status. A waited command replaces the stream and is filled in and
// finished through its job. Side commands run beside the stream
// (SshSideChannels).
//
// A session that ends, or a host that answers nothing for
// silenceLimitSeconds, is reported to the hand-off as the link's status,
// and so is a host that answers again.
class SshChannelReader
{
public:
    // One waited command: handed to the reader, which fills it in and then
    // finishes its wait on the GUI thread.
    struct WaitJob
    {
        QByteArray command; // the exec request
        QString program;
        QByteArray output;
        ErrorCapture errors;
        CommandStatus status;
        std::atomic<bool> cancelled { false };
        QPointer<PendingWait> wait; // GUI thread only
    };

    // Starts the thread on `session`, which it shares. `handoff` takes the
    // output and statuses; it must outlive the reader.
    SshChannelReader(std::shared_ptr<SshSessionSetup::Session> session, const QString &host,
                     OutputHandoff *handoff);
    // Stops and joins the thread, ending what runs, then disconnects.
    ~SshChannelReader();

    SshChannelReader(const SshChannelReader &) = delete;
    SshChannelReader &operator=(const SshChannelReader &) = delete;

    // Requests from the GUI thread; none waits for the host.
    //
    // Ends the streamed command in use and starts a new generation of the
    // hand-off; `request` (an exec request, empty for none) runs once
    // released and, within a burst, settled. `program` names it in its
    // statuses. Requests made before the next release() are one change: the
    // last of them runs, when the first would have.
    void stream(const QByteArray &request, const QString &program);
    // As stream(), for commands that run side by side on channels of their
    // own, their output joined in order as one command's.
    void streamJoined(const SshJoinedChannels::Request &request);
    // Gives the joined command last asked for, started with a head, the
    // commands of its boots (SshJoinedChannels::extend); nothing once it
    // has ended or been replaced.
    void extendJoined(const SshJoinedChannels::Request &slices);
    // Lets the requests made so far start: the caller's turn of work that
    // made them is over.
    void release();
    void endStream();
    // Ends the streamed command and runs `job` instead.
    void runWaited(const std::shared_ptr<WaitJob> &job);
    void runBeside(const std::shared_ptr<SideCommand::Job> &job, const QByteArray &request);
    // A streamed command is settling, starting or running.
    bool isRunning() const;
    // False once the session has ended (host gone, network lost).
    bool isConnected() const { return sessionAlive; }

    // Within a burst of requests, the last must stay unchanged this long
    // before it runs.
    static constexpr int settlingMs = 750;
    // A host that sends nothing for this long, though asked, is silent.
    static constexpr int silenceLimitSeconds = 15;
    // What the slices of a joined command waiting for their turn may hold.
    static constexpr qint64 joinedBufferLimit = 64 * 1024 * 1024;

private:
    struct SideRequest
    {
        std::shared_ptr<SideCommand::Job> job;
        QByteArray request;
    };

    void loop();

    // The streamed command.
    void beginStreaming(const QByteArray &command, quint64 generation);
    void continueStreamStart();
    void streamOnce();
    void joinedOnce();
    void finishJoined();
    void reportErrors();
    void finishStreaming(bool lost);
    void closeStream();
    void streamEnded();

    void runJob(WaitJob &job);
    // Side commands still asked for are ended with those that run.
    void endSides();

    // Keeps the host asked and notes whether it answers: a session that
    // ended, or a host that has not answered for silenceLimitSeconds, is
    // reported.
    void watchLink();
    void pushLinkStatus();
    CommandStatus statusFor(CommandStatus::State state) const;

    std::shared_ptr<SshSessionSetup::Session> session;
    ssh_session_struct *ssh; // owned through session
    const QString host;
    OutputHandoff *handoff; // the caller's

    std::atomic<bool> stopReader { false };

    // Requests from the GUI thread, guarded by requestMutex, which is never
    // held across a libssh call.
    mutable std::mutex requestMutex;
    std::condition_variable requestChanged;
    QByteArray pendingCommand;
    // Set when the pending command is a joined one; pendingCommand then
    // holds its first command.
    std::shared_ptr<SshJoinedChannels::Request> pendingJoined;
    // The commands of the boots of the joined command asked for last.
    std::shared_ptr<SshJoinedChannels::Request> pendingExtension;
    QString pendingProgram;
    quint64 pendingGeneration = 0;
    // When the pending command may start, and whether it waits for release().
    std::chrono::steady_clock::time_point pendingStart;
    bool pendingHeld = false;
    BurstDebounce debounce { std::chrono::milliseconds(settlingMs) };
    bool endRequested = false;
    std::shared_ptr<WaitJob> waitJob;
    std::vector<SideRequest> sideRequests;

    // Published by the reader.
    std::atomic<bool> commandActive { false };
    std::atomic<bool> sessionAlive { true };

    // The reader thread's own.
    SshChannels channels;
    SshChannels::Start streamStart; // the streamed command before it runs
    ssh_channel_struct *streamChannel = nullptr; // the streamed command, running
    std::shared_ptr<SshJoinedChannels::Request> streamJoinedRequest; // what begins next
    std::unique_ptr<SshJoinedChannels> joined; // the joined streamed command, running
    SshSideChannels sideChannels;
    quint64 streamGeneration = 0;
    QString streamProgram;
    LineAssembler assembler;
    ErrorCapture streamErrors;
    bool errorsToReport = false;
    LineAssembler::Shortened reportedShortened;
    std::chrono::steady_clock::time_point lastErrorReport;
    HostWatch hostWatch { silenceLimitSeconds * 1000 };
    bool hostSilent = false;
    bool lossReported = false;

    // Started by the constructor once every member it uses exists; joined
    // by the destructor before any of them goes.
    std::thread thread;
};
