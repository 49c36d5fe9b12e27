#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QEventLoop;
class QProgressDialog;
class QWidget;

// A wait the caller must see through before it goes on (a child process, a
// host's answer) that keeps the event loop turning. After showAfterMs a
// modal progress box names the wait and offers Cancel. Every wait has a
// bound.
//
// While any wait runs, input meant for anything but the boxes of the waits
// is dropped, also before the box shows: a click or key meant for the
// window must not start a second operation inside this one, and input held
// back for later would act on a window that changed meanwhile. Objects let
// through with letThrough() are the exception (the Quit shortcut). Other
// events (timers, output of a command, a window's close request) go on.
//
// A wait ends once, in end(): finished, cancelled (the box, cancelAll(), an
// application that quits), or timed out. A wait started inside another
// (from a timer or a queued call) is independent of it: each ends by itself,
// the outer one's box goes at its end, and its exec() returns once the
// inner one's has.
class PendingWait : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Finished, Cancelled, TimedOut };

    static constexpr int showAfterMs = 500;

    // `label` names what is waited for ("Reading the disk usage…"); `limitMs`
    // is the bound, 0 for none.
    PendingWait(const QString &label, int limitMs, QObject *parent = nullptr);
    ~PendingWait() override;

    // Ends the wait as finished; from any thread, before or during exec().
    void finish();
    // Returns once finish() was called, the user pressed Cancel, or the
    // bound ran out; at once when the wait has already ended.
    Outcome exec();
    // Whether exec() is running (for a finish that must not come too late).
    bool isWaiting() const { return waiting; }
    bool hasEnded() const { return ended; }

    // Cancels every wait that runs, innermost first (the program quits).
    static void cancelAll();
    // The number of waits whose exec() runs.
    static int runningCount();
    // Input for `object` passes while waits run; it stays registered for as
    // long as it lives.
    static void letThrough(QObject *object);

    // Runs `work` on a thread of its own and waits for it. When the wait is
    // cancelled or runs out, `interrupt` is called on this thread and the
    // work's thread is left to end by itself: `work` must hold whatever it
    // uses (shared pointers, copies), never the caller's locals.
    static Outcome run(const QString &label, int limitMs, std::function<void()> work,
                       const std::function<void()> &interrupt = {});

signals:
    // Emitted once, when the wait ends in whichever way.
    void finished();

private:
    // The one place that decides how the wait ended; false when it had
    // already ended.
    bool end(Outcome how);
    void showBox();
    bool ownsBox(const QObject *object) const;

    friend class WaitInputGate;

    QString label;
    int limitMs;
    bool waiting = false;
    bool ended = false;
    Outcome outcome = Outcome::Finished;
    QEventLoop *loop = nullptr; // exec()'s own, while it runs
    // Owned, deleted at the end of exec(); guarded, because the window it is
    // centred on (its Qt parent) may be destroyed during the wait.
    QPointer<QProgressDialog> box;
};
