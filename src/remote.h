#pragma once

#include <QByteArray>
#include "commandstatus.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QElapsedTimer;
class SSHConnectionSettings;
struct ssh_session_struct;
struct ssh_channel_struct;

// Runs command lines on another host over one authenticated SSH session.
//
// The constructor connects, checks the host key against the user's
// known-hosts file and logs in; it throws a pointer to a new Error when it
// cannot, and then leaves nothing behind. Every command gets a fresh session
// channel. A streamed command (run) is executed by the reader thread once it
// has stayed unchanged for a settling time, so that quick successive calls
// reach the host as one execution; its output arrives as whole-line pieces
// through remoteDataAvailable on the GUI thread.
class Remote : public QObject
{
    Q_OBJECT

public:
    // `parent` is not used: the owning Connection deletes the runner. The
    // settings are read during construction only.
    Remote(QObject *parent, SSHConnectionSettings *settings);
    ~Remote() override;

    // Replaces the current channel by a newly opened one with no command.
    void initSSHChannel();
    void run(const QString &command);
    QString runAndWait(const QString &command, const QString &waitLabel = QString());
    CommandStatus lastStatus() const { return finishedStatus; }
    void close();
    bool isRunning() const;

    // The command line split as the local runner splits it, each argument
    // single-quoted for a POSIX shell, so the remote login shell runs the same
    // argument vector and interprets nothing in it. Empty when the line holds
    // no argument.
    static QString shellCommand(const QString &commandLine);

    // A streamed command must stay unchanged this long before it runs.
    static constexpr int settlingMs = 750;
    // The longest one read of the channel takes in.
    static constexpr int readSize = 65536;
    // The most output taken in while the reader holds the lock once.
    static constexpr int cycleReadLimit = 8 * 1024 * 1024;

signals:
    void remoteDataAvailable(QString piece);
    void remoteStatusAvailable(CommandStatus status);

private:
    CommandStatus finishedStatus;
    [[noreturn]] void fail(const QString &message);
    void verifyHostKey();
    void authenticate(const SSHConnectionSettings &settings);

    // commandMutex as the GUI thread takes it, and as the reader does.
    std::unique_lock<std::recursive_mutex> callerLock() const;
    void readerLock(std::unique_lock<std::recursive_mutex> &lock) const;
    // Repeats `request`, a libssh call that waits for the server's answer,
    // with the session non-blocking until it no longer answers SSH_AGAIN or
    // `limitMs` have passed since `since` started; its last result.
    int awaitAnswer(const std::function<int()> &request, const QElapsedTimer &since,
                    int limitMs) const;

    void readerLoop();
    bool sleepUnlessStopped(int milliseconds) const;
    void executePending();
    bool requestExec(const QByteArray &command);
    void readChannel();
    void releaseChannel();
    // Signals the current channel's command to end and closes the channel;
    // the caller holds commandMutex and the channel is not null.
    void endCommand();
    bool commandMayRun() const;
    int discardStandardError();
    void deliver(const QByteArray &bytes, bool ended);
    void post(const QByteArray &piece);

    std::unique_ptr<std::thread> readerThread;
    std::atomic<bool> stopReader { false };
    QString pendingCommand;
    mutable std::recursive_mutex commandMutex;
    ssh_session_struct *ssh = nullptr; // owned
    ssh_channel_struct *sshChannel = nullptr; // owned; null when no channel could be opened

    // The rest is guarded by commandMutex as well.
    // A command was sent on sshChannel and may still run on the host.
    bool commandStarted = false;
    // Its standard output has reached end of file.
    bool outputEnded = false;
    // Output after the last line feed read so far; it waits for the rest of
    // its line or for the end of the command's output.
    QByteArray pendingTail;
    // Counts the commands handed in and the closes. A settling command runs
    // only if no newer call came, and a piece read for an earlier command is
    // dropped on the GUI thread instead of being delivered.
    std::atomic<quint64> generation { 0 };
    // GUI-thread calls waiting for commandMutex. The reader, which takes
    // the lock again the moment it has let go of it, lets them in first.
    mutable std::atomic<int> callersWaiting { 0 };
};
