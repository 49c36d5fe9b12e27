#pragma once

#include "connections/sshhop.h"
#include "run/sshsessionsetup.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class SSHConnectionSettings;
struct ssh_channel_struct;

// The way to a host behind a jump host: an SSH session with the jump host
// (set up, with its host-key questions, like any other), a direct-tcpip
// channel in it to the target, and one end of a socket pair that carries
// the target's session over that channel. A thread of its own pumps the
// bytes between the socket pair and the channel until the jump is
// destroyed; the target's session must be freed first.
//
// libssh 0.10 would make a ProxyJump into a ProxyCommand running `ssh -W`,
// whose host-key questions no window can answer; this keeps every question
// Tavrin's.
class SshJump
{
    Q_DECLARE_TR_FUNCTIONS(SshJump)

public:
    using Hop = SshHop;

    // Logs in to the jump host the way `settings` log in (key file, agent
    // or password, asking its own questions) and opens the way to
    // `targetHost`:`targetPort`. Throws Error* as SshSessionSetup::open()
    // does, naming the jump host.
    static std::unique_ptr<SshJump> open(const Hop &hop, const SSHConnectionSettings &settings,
                                         const QString &targetHost, unsigned int targetPort);
    ~SshJump();

    SshJump(const SshJump &) = delete;
    SshJump &operator=(const SshJump &) = delete;

    // The socket for the target's session (SSH_OPTIONS_FD); the jump keeps
    // it and closes it when it is destroyed.
    int socket() const { return innerFd; }

    // Bytes move in pieces of this size.
    static constexpr int pieceSize = 32 * 1024;

private:
    SshJump() = default;
    // The pump: from the channel to the socket and back, until `stop`.
    void run();

    std::shared_ptr<SshSessionSetup::Session> outer; // the jump host's session
    ssh_channel_struct *channel = nullptr; // owned, freed after the thread ends
    int innerFd = -1; // owned
    int pumpFd = -1; // owned
    std::atomic<bool> stop { false };
    std::thread thread;
};
