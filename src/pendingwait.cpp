#include "pendingwait.h"

#include "plaintextguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <thread>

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
    if (done)
        return;
    done = true;
    outcome = Outcome::Finished;
    emit finished();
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
    connect(box, &QProgressDialog::canceled, this, [this] {
        if (done)
            return;
        done = true;
        outcome = Outcome::Cancelled;
        emit finished();
    });
    box->show();
}

PendingWait::Outcome PendingWait::exec()
{
    if (done)
        return outcome;
    waiting = true;
    QElapsedTimer elapsed;
    elapsed.start();

    QEventLoop loop;
    connect(this, &PendingWait::finished, &loop, &QEventLoop::quit);
    QTimer bound;
    bound.setSingleShot(true);
    if (limitMs > 0) {
        connect(&bound, &QTimer::timeout, this, [this] {
            if (done)
                return;
            done = true;
            outcome = Outcome::TimedOut;
            emit finished();
        });
        bound.start(limitMs);
    }

    // Before the box shows, user input waits: a click meant for the window
    // must not start a second operation under this one. The timer wakes the
    // loop when it is time for the box.
    QTimer showTimer;
    showTimer.setSingleShot(true);
    showTimer.start(showAfterMs);
    while (!done && elapsed.elapsed() < showAfterMs)
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);

    if (!done) {
        // Without widgets (a command-line program) there is no box to show;
        // the wait still ends by itself or at its bound.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            showBox();
        loop.exec();
    }
    if (box) {
        box->hide();
        delete box;
    }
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
