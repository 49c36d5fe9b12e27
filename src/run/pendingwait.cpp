#include "run/pendingwait.h"

#include "desktop/plaintextguard.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// The waits whose exec() runs, outermost first; GUI thread only.
std::vector<PendingWait *> &runningWaits()
{
    static std::vector<PendingWait *> waits;
    return waits;
}

std::vector<QPointer<QObject>> &passingObjects()
{
    static std::vector<QPointer<QObject>> objects;
    return objects;
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

// Drops the input that a running wait refuses; see the class comment. It
// filters the whole application while at least one wait runs.
class WaitInputGate : public QObject
{
public:
    static void update()
    {
        static WaitInputGate *gate = nullptr;
        const bool wanted = !runningWaits().empty();
        if (wanted && !gate) {
            gate = new WaitInputGate;
            QCoreApplication::instance()->installEventFilter(gate);
        } else if (!wanted && gate) {
            delete gate;
            gate = nullptr;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isInput(event->type()))
            return false;
        for (const QPointer<QObject> &object : passingObjects()) {
            if (object == watched)
                return false;
        }
        for (const PendingWait *wait : runningWaits()) {
            if (wait->ownsBox(watched))
                return false;
        }
        return true;
    }
};

PendingWait::PendingWait(const QString &label, int limitMs, QObject *parent)
    : QObject(parent)
    , label(label)
    , limitMs(limitMs)
{ }

PendingWait::~PendingWait()
{
    delete box;
}

void PendingWait::finish()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &PendingWait::finish, Qt::QueuedConnection);
        return;
    }
    end(Outcome::Finished);
}

bool PendingWait::end(Outcome how)
{
    if (ended)
        return false;
    ended = true;
    outcome = how;
    // The box goes now, also when a wait started inside this one still runs
    // and exec() can return only after it.
    if (box)
        box->hide();
    if (loop)
        loop->exit();
    emit finished();
    return true;
}

void PendingWait::cancelAll()
{
    // A copy: ending a wait lets nothing run, but stays on the safe side of
    // a list that exec() changes.
    const std::vector<PendingWait *> waits = runningWaits();
    for (auto it = waits.rbegin(); it != waits.rend(); ++it)
        (*it)->end(Outcome::Cancelled);
}

int PendingWait::runningCount()
{
    return int(runningWaits().size());
}

void PendingWait::letThrough(QObject *object)
{
    auto &objects = passingObjects();
    objects.erase(std::remove(objects.begin(), objects.end(), nullptr), objects.end());
    objects.emplace_back(object);
}

bool PendingWait::ownsBox(const QObject *object) const
{
    if (!box || !object)
        return false;
    if (object->isWindowType())
        return static_cast<const QWindow *>(object) == box->windowHandle();
    const QObject *owner = object;
    // A shortcut belongs to the widget it was made on.
    if (!owner->isWidgetType() && owner->parent())
        owner = owner->parent();
    if (!owner->isWidgetType())
        return false;
    const auto *widget = static_cast<const QWidget *>(owner);
    return widget == box || box->isAncestorOf(widget);
}

void PendingWait::showBox()
{
    box = new QProgressDialog(label, tr("Cancel"), 0, 0, QApplication::activeWindow());
    box->setWindowTitle(QApplication::applicationDisplayName());
    // The label names the host, as the user or a saved file wrote it.
    PlainTextGuard::apply(box);
    box->setWindowModality(Qt::ApplicationModal);
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    connect(box, &QProgressDialog::canceled, this, [this] { end(Outcome::Cancelled); });
    box->show();
}

PendingWait::Outcome PendingWait::exec()
{
    if (ended)
        return outcome;
    waiting = true;
    runningWaits().push_back(this);
    WaitInputGate::update();

    QEventLoop eventLoop;
    loop = &eventLoop;
    QTimer bound;
    bound.setSingleShot(true);
    // Precise: a coarse timer may fire a twentieth early.
    bound.setTimerType(Qt::PreciseTimer);
    if (limitMs > 0) {
        connect(&bound, &QTimer::timeout, this, [this] { end(Outcome::TimedOut); });
        bound.start(limitMs);
    }
    // The box shows from inside the running loop, so that whatever the
    // showing lets happen (the wait ending with it) is seen by the loop.
    QTimer showTimer;
    showTimer.setSingleShot(true);
    showTimer.setTimerType(Qt::PreciseTimer);
    // Without widgets (a command-line program) there is no box to show; the
    // wait still ends by itself or at its bound.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        connect(&showTimer, &QTimer::timeout, this, [this] {
            if (!ended)
                showBox();
        });
        showTimer.start(showAfterMs);
    }

    // Nothing runs between the test and the entry: an end that came before
    // is never lost.
    if (!ended)
        eventLoop.exec();
    // The loop also ends when the application quits (which ends every
    // running loop and keeps new ones from starting): the wait is given up.
    end(Outcome::Cancelled);

    loop = nullptr;
    delete box;
    auto &waits = runningWaits();
    waits.erase(std::remove(waits.begin(), waits.end(), this), waits.end());
    WaitInputGate::update();
    waiting = false;
    return outcome;
}

PendingWait::Outcome PendingWait::run(const QString &label, int limitMs, std::function<void()> work,
                                      const std::function<void()> &interrupt)
{
    // The wait outlives the call when the work is abandoned: the thread
    // reports to it through a guarded pointer.
    auto *wait = new PendingWait(label, limitMs);
    QPointer<PendingWait> guard(wait);
    std::thread worker([work = std::move(work), guard] {
        work();
        QMetaObject::invokeMethod(
            qApp,
            [guard] {
                if (guard)
                    guard->finish();
            },
            Qt::QueuedConnection);
    });
    const Outcome outcome = wait->exec();
    if (outcome == Outcome::Finished) {
        worker.join();
    } else {
        if (interrupt)
            interrupt();
        worker.detach();
    }
    delete wait;
    return outcome;
}
