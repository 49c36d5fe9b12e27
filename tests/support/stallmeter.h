#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest time the GUI thread went without turning its event loop,
// measured by a 10 ms timer: a frozen window shows as a long gap between two
// of its ticks. Measuring starts when the meter is made:
//
//     StallMeter meter;
//     window.doSomethingThatMightBlock();
//     QVERIFY(meter.longestMs() <= 250);
//
// The gap still open since the last tick counts too, so a call that blocks
// until the figure is read is not missed.
class StallMeter : public QObject
{
    Q_OBJECT

public:
    explicit StallMeter(QObject *parent = nullptr);

    // Forgets the gaps so far and measures afresh from now.
    void restart();

    qint64 longestMs() const { return longestNs() / 1000000; }
    qint64 longestNs() const;

private:
    void tick();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastTickNs = 0;
    qint64 longestGapNs = 0;
};
