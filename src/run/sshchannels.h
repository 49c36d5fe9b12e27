#pragma once

#include "run/commandstatus.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_channel_callbacks_struct;

// Opens and ends the channels of one SSH session in non-blocking mode,
// never waiting for the host: a command starts over several calls (the
// channel opens, then the exec request goes out), and a channel that is
// given up before the host opened it is kept until the host answers, then
// closed. Also the bounds that every reader of a channel keeps. Used by the
// one thread that drives the session.
class SshChannels
{
public:
    using Clock = std::chrono::steady_clock;

    // A command on its way to the host: its channel opens, the exec request
    // (the same for every command) goes out, then the command's text as the
    // first input of the channel (see RemoteCommand).
    struct Start
    {
        ssh_channel_struct *channel = nullptr;
        QByteArray command; // RemoteCommand::input()
        bool open = false;
        bool executing = false; // the host runs the exec request
        int written = 0; // of `command`
        Clock::time_point since;
    };

    // `stop` ends awaitExitStatus() early; both belong to the caller.
    SshChannels(ssh_session_struct *ssh, const std::atomic<bool> *stop);
    ~SshChannels();
    SshChannels(const SshChannels &) = delete;
    SshChannels &operator=(const SshChannels &) = delete;

    // A new channel for `command`; advance() takes it on.
    Start begin(const QByteArray &command);
    // One step of the start; SSH_OK once the command runs, SSH_AGAIN while
    // the host has not answered, SSH_ERROR when it refused or is gone.
    int advance(Start &start);
    // The host answers other requests but has left this one unanswered for
    // startLimitSeconds.
    bool ignored(const Start &start) const;
    // Gives up a start; a channel that the host has not yet opened is
    // closed once it opens.
    void abandon(Start &start);
    // Closes the channels given up earlier that the host has opened since.
    void sweepStrays();
    // Closes `channel` and frees it; a command that may still run is
    // stopped first.
    void end(ssh_channel_struct *&channel, bool running);
    // The exit status of a command whose output has ended; -1 when the
    // host sent none in time.
    int awaitExitStatus(ssh_channel_struct *channel);
    // The exit of a command whose output has ended, from its exit status
    // or the signal that the host told (awaited as awaitExitStatus waits).
    void tellExit(CommandStatus *status, ssh_channel_struct *channel);
    // The signal name the host told for `channel` ("KILL"); empty if none.
    QByteArray exitSignal(ssh_channel_struct *channel) const;
    // Waits up to pollMs for the host to send anything.
    void waitForHost() const;
    // Why a start that advance() answered with SSH_ERROR failed: the
    // session is gone, or the host refused (in libssh's words).
    CommandStatus startFailure(const QString &program, const QString &host) const;

    // Opening a channel and starting a command on it, while the host
    // answers other requests; a host that answers nothing at all is silent.
    static constexpr int startLimitSeconds = 10;
    // The longest a wait on the host takes before its caller's next turn.
    static constexpr int pollMs = 25;
    // How long the exit status may lag behind the end of the output.
    static constexpr int exitStatusLimitMs = 2000;
    // The longest one read of a channel takes in.
    static constexpr int readSize = 65536;
    // The most output taken in from one channel in one turn.
    static constexpr int cycleReadLimit = 1024 * 1024;

private:
    ssh_session_struct *ssh; // the caller's
    const std::atomic<bool> *stopRequested; // the caller's
    // Channels given up before the host opened them.
    std::vector<ssh_channel_struct *> strays;
    // Takes in the exit signals of every channel begun here; libssh keeps
    // none itself.
    std::unique_ptr<ssh_channel_callbacks_struct> callbacks;
    std::map<ssh_channel_struct *, QByteArray> exitSignals;
};
