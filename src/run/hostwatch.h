#pragma once

#include <QtGlobal>

#include <chrono>

struct ssh_session_struct;

// Tells whether the host of an SSH session still answers. A host that stops
// (a suspended machine, a network gone) closes nothing, so only asking it
// shows it: the watch sends keepalives that want an answer, and reads from
// the kernel when the host last sent anything at all, which counts those
// answers as well as output. Used by the one thread that drives the
// session.
class HostWatch
{
public:
    using Clock = std::chrono::steady_clock;

    explicit HostWatch(int silenceLimitMs = 15000, int keepaliveMs = 3000);

    // Sends a keepalive when one is due; call it often.
    void keepAsking(ssh_session_struct *ssh);
    // The caller was held up until now, not reading what came (a full
    // buffer downstream), or starts a wait of its own: the silence counts
    // from here.
    void restartSilence();
    // How long the host has sent nothing, as far as this watch may judge.
    qint64 silenceMs(ssh_session_struct *ssh) const;
    bool isSilent(ssh_session_struct *ssh) const { return silenceMs(ssh) >= limitMs; }
    // What the kernel says alone; 0 when it cannot tell.
    static qint64 msSinceHostSpoke(ssh_session_struct *ssh);

    int silenceLimitMs() const { return limitMs; }

private:
    int limitMs;
    int keepaliveIntervalMs;
    Clock::time_point lastKeepalive;
    Clock::time_point silenceStart;
};
