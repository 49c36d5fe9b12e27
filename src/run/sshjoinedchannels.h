#pragma once

#include "run/channelallowance.h"
#include "run/commandstatus.h"
#include "run/joinedoutput.h"
#include "run/sshchannels.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <vector>

struct ssh_session_struct;
struct ssh_channel_struct;

// Several commands of one SSH session run side by side, each on a channel
// of its own, their output joined in order as one command's (JoinedOutput).
// Driven a turn at a time by the thread that drives the session, never
// waiting for the host. A channel whose output finds no room in the joined
// buffer is not read: libssh then stops widening its window and the host's
// command waits in its write.
//
// A command whose channel the host refuses (it allows a session so many)
// waits for another to close and asks again then (ChannelAllowance). The
// first command that fails ends the whole run with its status; the
// channels still running are ended then, and all of them when the run goes.
//
// A run may start with the whole query alone (Request::head) and be given
// the commands of its boots later (extend), which carry the head's output
// on from a boot line (JoinedOutput); the channels of the head and of the
// commands whose output it printed are ended then.
class SshJoinedChannels
{
public:
    struct Request
    {
        QList<QByteArray> commands; // exec requests (RemoteCommand::input)
        QList<QByteArray> seams;
        QByteArray emptyOutput;
        int parallel = 1;
        QString program; // names the commands in their statuses
        QList<QByteArray> boots; // the boot ID of each command's entries
        bool head = false; // commands[0] is the whole query, alone until extend()
    };

    // Channels that run at once at most. sshd lets one session have ten by
    // default; side commands and a waited one need some of them.
    static constexpr int limit = 4;

    // `channels` is the caller's, and outlives this.
    SshJoinedChannels(ssh_session_struct *ssh, SshChannels *channels, const QString &host,
                      const Request &request, qint64 bufferLimit);
    // Ends every channel still open or starting.
    ~SshJoinedChannels();
    SshJoinedChannels(const SshJoinedChannels &) = delete;
    SshJoinedChannels &operator=(const SshJoinedChannels &) = delete;

    // Adds the commands of the head's boots; at most `parallel` of all run
    // at once, the head with them. Returns how many are to run.
    int extend(const Request &slices);
    // One turn on every command that may run: starts, reads, ends.
    void advance();
    // Up to `maximum` bytes of the joined output that are there now.
    QByteArray take(qint64 maximum);
    // Error lines that came since the last call, each once.
    QByteArray takeErrors();
    // The joined output has been taken to its end.
    bool hasEnded() const { return output.hasEnded(); }
    // How it ended, once it has.
    CommandStatus status() const { return output.status(); }
    // The session was found gone.
    bool sessionLost() const { return lost; }
    // Bytes held for commands whose turn has not come.
    qint64 bufferedBytes() const { return output.bufferedBytes(); }
    int runningCount() const;

private:
    struct Slice
    {
        SshChannels::Start start; // while it starts
        ssh_channel_struct *channel = nullptr; // once it runs
        bool begun = false;
        bool done = false;
        bool outputEnded = false; // the exit status may still be on its way
        std::chrono::steady_clock::time_point endedAt;
    };

    void advance(int index);
    // Whether the host refused slice `index` a channel that it may be
    // given later; the slice then waits to be begun again.
    bool refusedForNow(int index);
    // Ends the channels whose output is no longer of use.
    void endUnwanted();
    void finish(int index, const CommandStatus &status, bool running);
    void endAll();
    CommandStatus sliceStatus(CommandStatus::State state) const;

    ssh_session_struct *ssh; // the caller's
    SshChannels *channels; // the caller's
    const QString host;
    const QString program;
    QList<QByteArray> commands;
    ChannelAllowance allowance;
    std::vector<Slice> slices;
    JoinedOutput output;
    QByteArray errors;
    bool lost = false;
};
