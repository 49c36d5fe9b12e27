#pragma once

#include "run/commandstatus.h"
#include "run/errorcapture.h"
#include "run/hostwatch.h"
#include "run/lineassembler.h"
#include "run/sidecommand.h"
#include "run/sshsessionsetup.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OutputHandoff;
class SSHConnectionSettings;
struct ssh_session_struct;
struct ssh_channel_struct;

// Runs command lines on another host over one authenticated SSH session.
//
// The constructor connects, checks the host key against the user's
// known-hosts file and logs in (SshSessionSetup); it throws a pointer to a
// new Error when it cannot, and then leaves nothing behind.
//
// After the set-up only the reader thread touches the session. The GUI
// thread hands it requests (run, close, runAndWait) and never waits on the
// host: a streamed command (run) is executed once it has stayed unchanged
// for a settling time, so that quick successive calls reach the host as one
// execution, and its output arrives as whole-line pieces through
// remoteDataAvailable on the GUI thread. The reader also watches the link:
// a session that ends, or a host that stops answering, is reported through
// remoteStatusAvailable, and so is a host that answers again.
//
// A host that answers nothing for silenceLimitSeconds is silent: a waited
// command then ends (HostSilent) and returns nothing, while a streamed one
// stays in use and starts, or goes on, once the host is back. A start that
// a host leaves unanswered for startLimitSeconds while it answers other
// requests is given up (TimedOut).
class Remote : public QObject
{
    Q_OBJECT

public:
    // `parent` is not used: the owning Connection deletes the runner. The
    // settings are read during construction only.
    Remote(QObject *parent, SSHConnectionSettings *settings);
    ~Remote() override;

    // `environment` holds NAME=value assignments for the command, put
    // before it as arguments of env.
    void run(const QString &command, const QStringList &environment = QStringList());
    // Runs `command` to its end on a channel of its own while the event loop
    // turns, under a progress box labelled `waitLabel`; ends a streamed
    // command first. Returns the standard output of a command that ended by
    // itself, and nothing otherwise (lost, silent host, Cancel): lastStatus()
    // tells how it ended.
    QString runAndWait(const QString &command, const QString &waitLabel = QString());
    CommandStatus lastStatus() const { return finishedStatus; }
    // Runs the side command of `job` on a channel of its own, which the
    // reader drives between its turns on the streamed command.
    void runBeside(const std::shared_ptr<SideCommand::Job> &job);
    void close();
    bool isRunning() const;
    // False once the session has ended (host gone, network lost).
    bool isConnected() const { return sessionAlive; }
    QString hostName() const { return host; }

    // A streamed command must stay unchanged this long before it runs.
    static constexpr int settlingMs = 750;
    // The longest one read of the channel takes in.
    static constexpr int readSize = 65536;
    // The most output taken in by one cycle of the reader.
    static constexpr int cycleReadLimit = 1024 * 1024;
    // Opening a channel and starting a command on it, while the host
    // answers other requests; a host that answers nothing at all is silent.
    static constexpr int startLimitSeconds = 10;
    // A host that sends nothing for this long, though asked, is silent.
    static constexpr int silenceLimitSeconds = 15;
    // Side commands that run at once; more wait for their turn. sshd lets
    // one session have ten channels by default, and the streamed command,
    // a waited one and channels given up still use some.
    static constexpr int sideChannelLimit = 4;

signals:
    void remoteDataAvailable(QString piece);
    void remoteStatusAvailable(CommandStatus status);

public:
    struct WaitJob;

private:
    // A command on its way to the host: its channel opens, then the exec
    // request goes out; neither waits for the answer.
    struct Starting
    {
        ssh_channel_struct *channel = nullptr;
        QByteArray command;
        bool open = false;
        std::chrono::steady_clock::time_point since;
    };

    // A side command, from its request to its end.
    struct Side
    {
        std::shared_ptr<SideCommand::Job> job;
        QByteArray command; // as the remote shell takes it
        Starting start; // while it starts
        ssh_channel_struct *channel = nullptr; // once it runs
        // Its output has ended; the exit status may still be on its way.
        bool ended = false;
        std::chrono::steady_clock::time_point endedAt;
    };

    // The reader thread and what only it uses.
    void readerLoop();
    Starting beginStart(const QByteArray &command);
    // One step of the start; SSH_OK once the command runs, SSH_AGAIN while
    // the host has not answered, SSH_ERROR when it refused or is gone.
    int advanceStart(Starting &start);
    // The host answers other requests but has left this one unanswered for
    // startLimitSeconds.
    bool startIgnored(const Starting &start) const;
    // Gives up a start; a channel that the host has not yet opened is
    // closed once it opens.
    void abandonStart(Starting &start);
    void sweepStrays();
    CommandStatus startFailure(const QString &program) const;
    void beginStreaming(const QByteArray &command, quint64 generation);
    void continueStreamStart();
    void streamOnce();
    void finishStreaming(bool lost);
    void endStream();
    void streamEnded();
    void runJob(WaitJob &job);
    // One turn on every side command; never waits for the host.
    void advanceSides();
    // True when the side command is over and may be dropped.
    bool advanceSide(Side &side);
    void finishSide(Side &side, CommandStatus status, bool running);
    void endSides();
    void endChannel(ssh_channel_struct *&channel, bool running);
    int awaitExitStatus(ssh_channel_struct *channel);
    void waitForHost() const;
    // Keeps the host asked and notes whether it answers: a session that
    // ended, or a host that has not answered for silenceLimitSeconds, is
    // reported.
    void watchLink();
    void pushLinkStatus();
    CommandStatus statusFor(CommandStatus::State state) const;

    std::shared_ptr<SshSessionSetup::Session> session;
    ssh_session_struct *ssh = nullptr; // owned through session
    QString host;
    OutputHandoff *handoff; // Qt child
    CommandStatus finishedStatus;

    std::unique_ptr<std::thread> readerThread;
    std::atomic<bool> stopReader { false };

    // Requests from the GUI thread to the reader, guarded by requestMutex,
    // which is never held across a libssh call.
    mutable std::mutex requestMutex;
    std::condition_variable requestChanged;
    QByteArray pendingCommand;
    QString pendingProgram;
    quint64 pendingGeneration = 0;
    std::chrono::steady_clock::time_point pendingSince;
    bool endRequested = false;
    std::shared_ptr<WaitJob> waitJob;
    std::vector<Side> sideRequests;

    // Published by the reader.
    std::atomic<bool> commandActive { false };
    std::atomic<bool> sessionAlive { true };

    // Reader thread only.
    Starting streamStart; // the streamed command before it runs
    ssh_channel_struct *streamChannel = nullptr; // the streamed command, running
    // Channels given up before the host opened them.
    std::vector<ssh_channel_struct *> strays;
    // Side commands, oldest first; the first sideChannelLimit of them run.
    std::vector<Side> sides;
    quint64 streamGeneration = 0;
    QString streamProgram;
    LineAssembler assembler;
    ErrorCapture streamErrors;
    bool errorsToReport = false;
    bool splitReported = false;
    std::chrono::steady_clock::time_point lastErrorReport;
    HostWatch hostWatch { silenceLimitSeconds * 1000 };
    bool hostSilent = false;
    bool lossReported = false;
};
