#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

// A wait the caller must see through before it goes on (a child process, a
// host's answer) that keeps the event loop turning. Until showAfterMs have
// passed only non-input events are handled, so nothing in the window can be
// started twice; after that a modal progress box names the wait and offers
// Cancel. Every wait has a bound.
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
    // bound ran out.
    Outcome exec();
    // Whether exec() is running (for a finish that must not come too late).
    bool isWaiting() const { return waiting; }

    // Runs `work` on a thread of its own and waits for it. When the wait is
    // cancelled or runs out, `interrupt` is called on this thread and the
    // work's thread is left to end by itself: `work` must hold whatever it
    // uses (shared pointers, copies), never the caller's locals.
    static Outcome run(const QString &label, int limitMs, std::function<void()> work,
                       const std::function<void()> &interrupt = {});

signals:
    void finished();

private:
    void showBox();

    QString label;
    int limitMs;
    bool waiting = false;
    bool done = false;
    Outcome outcome = Outcome::Finished;
    // Owned, deleted at the end of exec(); guarded, because the window it is
    // centred on (its Qt parent) may be destroyed during the wait.
    QPointer<QProgressDialog> box;
};
