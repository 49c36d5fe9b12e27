#pragma once

#include <chrono>

// How many channels of one SSH session a run of several commands may have
// open at once, learnt from the host's refusals. A host lets a session have
// so many channels (OpenSSH's MaxSessions, ten unless set) and refuses the
// next one; side commands hold some of them for a while. A command whose
// channel is refused waits for a channel of the run to close and tries
// again then, and the run keeps to the number it had open when it was
// refused. Only a run that has none open and is refused for refusedLimitMs
// gives up.
class ChannelAllowance
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ChannelAllowance(int wanted);

    // How many of the run's channels may be open or opening at once.
    int parallel() const { return allowed; }
    // The run now wants `wanted` at once (more commands were added): as
    // many, unless the host has already refused fewer.
    void want(int wanted);
    // Whether a channel may be asked for at `now`: not within retryMs of
    // the last refusal.
    bool mayAsk(Clock::time_point now) const;
    // A channel opened: the host lets the run have it.
    void opened();
    // A channel of the run was closed at `now`.
    void closed(Clock::time_point now);
    // The host refused a channel at `now` while `open` others of the run
    // were open. A refusal within settleMs of a close may be the host's
    // late taking in of that close, and leaves the number as it was. False when the run is to give
    // up: none open, and the host has refused every channel asked for since refusedLimitMs ago.
    bool refused(int open, Clock::time_point now);

    // Between a refusal and the next request: the host frees a closed
    // channel's slot a moment after the close is sent.
    static constexpr int retryMs = 100;
    // How long after a close a refusal may still be owed to it: the close
    // goes before the next request, but OpenSSH frees the closed channel's
    // slot only after the requests that came with it.
    static constexpr int settleMs = 1000;
    // The longest a run with no channel open keeps asking: side commands
    // that hold every slot end within this, or the host allows none.
    static constexpr int refusedLimitMs = 10000;

private:
    int allowed;
    Clock::time_point lastRefusal;
    Clock::time_point lastClose;
    Clock::time_point refusedSince; // with none of the run's channels open
    bool refusing = false;
    bool closedAny = false;
    bool lone = false;
    bool lowered = false; // by a refusal
};
