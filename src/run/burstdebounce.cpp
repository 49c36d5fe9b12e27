/*
 * Each request, delayed or not, restarts the quiet time, so a steady stream keeps postponing its
 * start.
 */
#include "run/burstdebounce.h"

BurstDebounce::BurstDebounce(std::chrono::milliseconds quiet)
    : quiet(quiet)
{ }

BurstDebounce::Clock::time_point BurstDebounce::request(Clock::time_point now)
{
    const bool inBurst = requested && now - lastRequest < quiet;
    requested = true;
    lastRequest = now;
    return inBurst ? now + quiet : now;
}
