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
#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_SANITIZED_BUILD 1
#endif
#endif
#ifdef TAVRIN_SANITIZED_BUILD
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif

class StallMeter : public QObject
{
    Q_OBJECT

public:
    // How long a test lets the event loop stand still: generous for machine
    // noise, and more so where the sanitizers make every allocation slow.
    static constexpr qint64 allowedMs = sanitizedBuild ? 1000 : 250;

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
