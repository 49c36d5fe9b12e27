/*
 * Keeps a limit on open channels that refusals lower, and tells from the caller's clock readings
 * when to ask again or give up.
 */
#include "run/channelallowance.h"

#include <QDebug>
#include <QtGlobal>

ChannelAllowance::ChannelAllowance(int wanted)
    : allowed(qMax(1, wanted))
{ }

void ChannelAllowance::want(int wanted)
{
    // After a refusal the number only falls: lowered to 4, want(8) leaves 4 and want(2) makes it 2
    // for good.
    allowed = lowered ? qMin(allowed, qMax(1, wanted)) : qMax(1, wanted);
}

bool ChannelAllowance::mayAsk(Clock::time_point now) const
{
    return !refusing || now - lastRefusal >= std::chrono::milliseconds(retryMs);
}

void ChannelAllowance::opened()
{
    lone = false;
}

void ChannelAllowance::closed(Clock::time_point now)
{
    closedAny = true;
    lastClose = now;
}

bool ChannelAllowance::refused(int open, Clock::time_point now)
{
    refusing = true;
    lastRefusal = now;
    const int held = qMax(1, open);
    const bool settling = closedAny && now - lastClose < std::chrono::milliseconds(settleMs);
    if (held < allowed && !settling) {
        allowed = held;
        lowered = true;
        qDebug().nospace() << "The SSH server refused a channel; the run opens " << allowed
                           << " at once from now on";
    }
    if (open > 0) {
        lone = false;
        return true;
    }
    // Later refusals keep the first one's time, so retries cannot push the limit back; opened() or
    // another open channel ends the count.
    if (!lone) {
        lone = true;
        refusedSince = now;
    }
    return now - refusedSince < std::chrono::milliseconds(refusedLimitMs);
}
