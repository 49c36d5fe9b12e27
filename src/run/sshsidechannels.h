#pragma once

#include "run/commandstatus.h"
#include "run/sidecommand.h"
#include "run/sshchannels.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct ssh_session_struct;
struct ssh_channel_struct;

// The side commands of an SSH session, each on a channel of its own beside
// the streamed command: started, read and ended a turn at a time by the
// thread that drives the session, never waiting for the host. At most
// limit of them run at once; more wait for their turn, oldest first. Each
// job is completed exactly once: with its output and exit status, or with
// why it ended otherwise.
class SshSideChannels
{
public:
    // `sessionAlive` is the driving thread's view of the session, and
    // `sessionLost` what it does when a side command finds it ended; both,
    // like `channels`, are the caller's.
    SshSideChannels(ssh_session_struct *ssh, SshChannels *channels, const QString &host,
                    const std::atomic<bool> *sessionAlive, std::function<void()> sessionLost);

    void add(const std::shared_ptr<SideCommand::Job> &job, const QByteArray &request);
    bool isEmpty() const { return sides.empty(); }
    // One turn on every side command that may run.
    void advance();
    // Ends every side command, running or waiting, as Cancelled.
    void cancelAll();

    // Side commands that run at once. sshd lets one session have ten
    // channels by default, and the streamed command, a waited one and
    // channels given up still use some.
    static constexpr int limit = 4;

private:
    // A side command, from its request to its end.
    struct Side
    {
        std::shared_ptr<SideCommand::Job> job;
        QByteArray command; // the exec request
        SshChannels::Start start; // while it starts
        ssh_channel_struct *channel = nullptr; // once it runs
        // Its output has ended; the exit status may still be on its way.
        bool ended = false;
        std::chrono::steady_clock::time_point endedAt;
    };

    // True when the side command is over and may be dropped.
    bool advance(Side &side);
    void finish(Side &side, const CommandStatus &status, bool running);

    ssh_session_struct *ssh; // the caller's
    SshChannels *channels; // the caller's
    const QString host;
    const std::atomic<bool> *alive; // the caller's
    std::function<void()> lost;
    // Oldest first; the first `limit` of them run.
    std::vector<Side> sides;
};
