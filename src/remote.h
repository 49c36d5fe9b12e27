#pragma once

#include "commandstatus.h"
#include "errorcapture.h"
#include "lineassembler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class OutputHandoff;
class SSHConnectionSettings;
struct ssh_session_struct;
struct ssh_channel_struct;

// Runs command lines on another host over one authenticated SSH session.
//
// The constructor connects, checks the host key against the user's
// known-hosts file and logs in; it throws a pointer to a new Error when it
// cannot, and then leaves nothing behind. The network exchanges of the
// set-up run on a thread of their own while the GUI thread turns its event
// loop; the questions for the user come in between, on the GUI thread.
//
// After the set-up only the reader thread touches the session. The GUI
// thread hands it requests (run, close, runAndWait) and never waits on the
// host: a streamed command (run) is executed once it has stayed unchanged
// for a settling time, so that quick successive calls reach the host as one
// execution, and its output arrives as whole-line pieces through
// remoteDataAvailable on the GUI thread. The reader also watches the link:
// a session that ends, or a host that stops answering, is reported through
// remoteStatusAvailable.
class Remote : public QObject
{
    Q_OBJECT

public:
    // `parent` is not used: the owning Connection deletes the runner. The
    // settings are read during construction only.
    Remote(QObject *parent, SSHConnectionSettings *settings);
    ~Remote() override;

    void run(const QString &command);
    // Runs `command` to its end on a channel of its own while the event loop
    // turns, under a progress box labelled `waitLabel`; ends a streamed
    // command first.
    QString runAndWait(const QString &command, const QString &waitLabel = QString());
    CommandStatus lastStatus() const { return finishedStatus; }
    void close();
    bool isRunning() const;
    // False once the session has ended (host gone, network lost).
    bool isConnected() const { return sessionAlive; }
    QString hostName() const { return host; }

    // The command line split as the local runner splits it, each argument
    // single-quoted for a POSIX shell, so the remote login shell runs the same
    // argument vector and interprets nothing in it. Empty when the line holds
    // no argument.
    static QString shellCommand(const QString &commandLine);

    // A streamed command must stay unchanged this long before it runs.
    static constexpr int settlingMs = 750;
    // The longest one read of the channel takes in.
    static constexpr int readSize = 65536;
    // The most output taken in by one cycle of the reader.
    static constexpr int cycleReadLimit = 1024 * 1024;
    // Connecting and logging in give up after this long without an answer.
    static constexpr int setupLimitSeconds = 15;
    // Opening a channel and starting a command on it.
    static constexpr int startLimitSeconds = 10;
    // A host that sends nothing for this long, though asked, is silent.
    static constexpr int silenceLimitSeconds = 15;

signals:
    void remoteDataAvailable(QString piece);
    void remoteStatusAvailable(CommandStatus status);

public:
    struct Session;
    struct WaitJob;

private:
    [[noreturn]] void fail(const QString &message, const QString &reason = QString());
    void connectToHost();
    void verifyHostKey();
    void authenticate(const SSHConnectionSettings &settings);
    // Runs a blocking libssh call of the set-up on a thread of its own,
    // under a progress box; throws when the user cancels or the bound runs
    // out.
    void awaitSetupStep(const QString &label, const std::function<int(ssh_session_struct *)> &step,
                        int *result);

    // The reader thread and what only it uses.
    void readerLoop();
    void startStreaming(const QByteArray &command, quint64 generation);
    void streamOnce();
    void finishStreaming(bool lost);
    void runJob(WaitJob &job);
    // Opens a channel and sends `command` on it, within startLimitSeconds;
    // on failure `status` says why and null is returned.
    ssh_channel_struct *startCommand(const QByteArray &command, CommandStatus *status,
                                     const std::function<bool()> &abandoned);
    void endChannel(ssh_channel_struct *&channel, bool running);
    int awaitExitStatus(ssh_channel_struct *channel);
    // Keeps the host asked and tells whether it answers; false when the
    // session has ended or the host has not answered for silenceLimitSeconds.
    void watchLink();
    qint64 msSinceHostSpoke() const;
    void pushLinkStatus();
    CommandStatus statusFor(CommandStatus::State state) const;

    std::shared_ptr<Session> session;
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

    // Published by the reader.
    std::atomic<bool> commandActive { false };
    std::atomic<bool> sessionAlive { true };

    // Reader thread only.
    ssh_channel_struct *streamChannel = nullptr;
    quint64 streamGeneration = 0;
    QString streamProgram;
    LineAssembler assembler;
    ErrorCapture streamErrors;
    bool errorsToReport = false;
    std::chrono::steady_clock::time_point lastErrorReport;
    std::chrono::steady_clock::time_point lastKeepalive;
    std::chrono::steady_clock::time_point readerResumed;
    bool hostSilent = false;
    bool lossReported = false;
};
