#pragma once

#include <chrono>

// Decides when a request of a burst may start. The first request after a
// quiet spell starts at once; one that follows the previous within the
// quiet time waits until the quiet time has passed since the last request,
// so that a burst of changes (a slider dragged across its range) costs at
// most two executions: its first and its last.
class BurstDebounce
{
public:
    using Clock = std::chrono::steady_clock;

    explicit BurstDebounce(std::chrono::milliseconds quiet);

    // A request made at `now`; returns the time from which it may start,
    // unless a later request replaces it.
    Clock::time_point request(Clock::time_point now);

private:
    const std::chrono::milliseconds quiet;
    Clock::time_point lastRequest;
    bool requested = false;
};
