#include "stallmeter.h"

StallMeter::StallMeter(QObject *parent)
    : QObject(parent)
{
    // A coarse timer may fire up to 5% late by design; that is no stall.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &StallMeter::tick);
    restart();
}

void StallMeter::restart()
{
    longestGapNs = 0;
    lastTickNs = 0;
    clock.start();
    timer.start();
}

qint64 StallMeter::longestNs() const
{
    return qMax(longestGapNs, clock.nsecsElapsed() - lastTickNs);
}

void StallMeter::tick()
{
    const qint64 now = clock.nsecsElapsed();
    longestGapNs = qMax(longestGapNs, now - lastTickNs);
    lastTickNs = now;
}
