#include "run/outputhandoff.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>

OutputHandoff::OutputHandoff(QObject *parent, int limit)
    : QObject(parent)
    , limit(limit)
    , deliveryTimer(new QTimer(this))
{
    qRegisterMetaType<CommandStatus>();
    deliveryTimer->setSingleShot(true);
    connect(deliveryTimer, &QTimer::timeout, this, &OutputHandoff::deliver);
}

OutputHandoff::~OutputHandoff()
{
    // A producer still waiting must not wait for a consumer that is gone,
    // and the mutex and condition it waits on must outlive its wake-up.
    std::unique_lock<std::mutex> lock(mutex);
    ++currentGeneration;
    items.clear();
    frontTaken = 0;
    buffered = 0;
    taken.notify_all();
    producersLeft.wait(lock, [this] { return producersInside == 0; });
}

quint64 OutputHandoff::beginGeneration()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++currentGeneration;
    items.clear();
    frontTaken = 0;
    buffered = 0;
    taken.notify_all();
    return currentGeneration;
}

quint64 OutputHandoff::generation() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentGeneration;
}

qsizetype OutputHandoff::bufferedSize() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return buffered;
}

bool OutputHandoff::push(const QString &piece, quint64 generation, const std::atomic<bool> *stop)
{
    const bool mayWait = QThread::currentThread() != thread();
    std::unique_lock<std::mutex> lock(mutex);
    if (mayWait) {
        ++producersInside;
        struct Leave
        {
            OutputHandoff *handoff;
            ~Leave()
            {
                // With the mutex held, so the destructor goes on only once
                // this push has let go of it.
                if (--handoff->producersInside == 0)
                    handoff->producersLeft.notify_all();
            }
        } leave { this };
        // In short steps, so that a stop flag set without a notification is
        // seen soon.
        while (buffered >= limit && generation == currentGeneration && !(stop && *stop))
            taken.wait_for(lock, std::chrono::milliseconds(25));
    }
    if (generation != currentGeneration || (stop && *stop))
        return false;
    // Kept as pushed, shared rather than copied: the piece delivered joins
    // them once.
    items.push_back(Item { piece, false, CommandStatus() });
    buffered += piece.size() + 1;
    notify();
    return true;
}

void OutputHandoff::pushStatus(const CommandStatus &status, quint64 generation)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (generation != currentGeneration)
        return;
    items.push_back(Item { QString(), true, status });
    notify();
}

void OutputHandoff::notify()
{
    // Called with the mutex held: one queued call at a time, whatever the
    // number of pushes meanwhile.
    if (notificationPending)
        return;
    notificationPending = true;
    QMetaObject::invokeMethod(this, &OutputHandoff::deliver, Qt::QueuedConnection);
}

QString OutputHandoff::takeText()
{
    Item &front = items.front();
    const qsizetype frontSize = front.text.size() - frontTaken;
    if (frontSize > pieceLimit) {
        // Cut at a line feed: pieces stay whole lines. A single line longer
        // than a piece goes as one.
        qsizetype cut = front.text.lastIndexOf(QLatin1Char('\n'), int(frontTaken + pieceLimit));
        if (cut < frontTaken)
            cut = front.text.indexOf(QLatin1Char('\n'), int(frontTaken + pieceLimit));
        if (cut >= 0) {
            // What is taken stays in the item until the rest is: moving the
            // rest up for each piece would copy it again and again.
            QString piece = front.text.mid(int(frontTaken), int(cut - frontTaken));
            frontTaken = cut + 1;
            return piece;
        }
    }
    // The rest of the first item and as many whole items after it as fit.
    qsizetype size = frontSize;
    size_t count = 1;
    while (count < items.size() && !items[count].isStatus
           && size + 1 + items[count].text.size() <= pieceLimit) {
        size += 1 + items[count].text.size();
        ++count;
    }
    QString piece;
    if (count == 1 && frontTaken == 0) {
        piece = std::move(front.text);
    } else {
        // Joined in memory kept from the last join once its piece is let go
        // of: fresh memory of megabytes for each piece costs more to fault
        // in than to fill.
        if (!joined.isDetached())
            joined = QString();
        joined.resize(0);
        joined.reserve(int(size));
        joined.append(QStringView(front.text).mid(frontTaken));
        for (size_t i = 1; i < count; ++i) {
            joined += QLatin1Char('\n');
            joined += items[i].text;
        }
        piece = joined;
    }
    items.erase(items.begin(), items.begin() + qsizetype(count));
    frontTaken = 0;
    return piece;
}

void OutputHandoff::deliver()
{
    QString text;
    bool haveText = false;
    CommandStatus status;
    bool haveStatus = false;
    quint64 deliveredFor = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (items.empty()) {
            notificationPending = false;
            return;
        }
        const bool statusFirst = items.front().isStatus;
        if (!statusFirst && buffered < pieceLimit && sinceDelivery.isValid()
            && sinceDelivery.elapsed() < intervalMs) {
            // Too soon after the last piece: let more gather. The pending
            // flag stays set, so producers post nothing meanwhile.
            if (!deliveryTimer->isActive())
                deliveryTimer->start(int(intervalMs - sinceDelivery.elapsed()));
            return;
        }
        deliveredFor = currentGeneration;
        if (!statusFirst) {
            text = takeText();
            buffered -= text.size() + 1;
            haveText = true;
        }
        if (!items.empty() && items.front().isStatus) {
            status = items.front().status;
            items.pop_front();
            haveStatus = true;
            // Most often the command's end: the memory for joining goes.
            joined = QString();
        }
        if (items.empty()) {
            notificationPending = false;
            buffered = 0;
        } else {
            QMetaObject::invokeMethod(this, &OutputHandoff::deliver, Qt::QueuedConnection);
        }
        taken.notify_all();
    }
    sinceDelivery.start();
    if (haveText)
        emit pieceAvailable(text);
    // A receiver of the text may have started another command meanwhile.
    if (haveStatus && deliveredFor == generation())
        emit statusAvailable(status);
}
