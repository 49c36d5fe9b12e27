#include "run/outputhandoff.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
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
    stopPreparing();
    // A producer still waiting must not wait for a consumer that is gone,
    // and the mutex and condition it waits on must outlive its wake-up.
    std::unique_lock<std::mutex> lock(mutex);
    ++currentGeneration;
    items.clear();
    buffered = 0;
    taken.notify_all();
    producersLeft.wait(lock, [this] { return producersInside == 0; });
}

quint64 OutputHandoff::beginGeneration()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++currentGeneration;
    items.clear();
    buffered = 0;
    taken.notify_all();
    return currentGeneration;
}

void OutputHandoff::setProcessor(PieceProcessor *next)
{
    if (next == processor)
        return;
    stopPreparing();
    std::lock_guard<std::mutex> lock(mutex);
    processor = next;
    if (!processor) {
        // What was not prepared yet goes out as it is.
        if (!items.empty())
            notify();
        return;
    }
    stopPreparer = false;
    preparer = std::thread([this] { prepareLoop(); });
}

void OutputHandoff::stopPreparing()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopPreparer = true;
        processor = nullptr;
        toPrepare.notify_all();
    }
    // The thread finishes the piece it works on, which takes no longer
    // than that piece's share of the load.
    if (preparer.joinable())
        preparer.join();
}

void OutputHandoff::prepareLoop()
{
    const auto unprepared = [](const Item &item) { return !item.isStatus && !item.prepared; };
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        size_t index = 0;
        toPrepare.wait(lock, [&] {
            index = size_t(std::find_if(items.begin(), items.end(), unprepared) - items.begin());
            return stopPreparer || index < items.size();
        });
        if (stopPreparer)
            return;
        // Pushes that wait together go as one piece, as they would without
        // a processor; one beyond the piece limit is cut at a line feed.
        // Indices, not iterators: a deque's insert and erase move them all.
        QString &text = items[index].text;
        size_t next = index + 1;
        while (next < items.size() && !items[next].isStatus
               && text.size() + 1 + items[next].text.size() <= pieceLimit) {
            text += QLatin1Char('\n');
            text += items[next].text;
            ++next;
        }
        items.erase(items.begin() + qsizetype(index + 1), items.begin() + qsizetype(next));
        Item &waiting = items[index];
        if (waiting.text.size() > pieceLimit) {
            int cut = waiting.text.lastIndexOf(QLatin1Char('\n'), pieceLimit);
            if (cut < 0)
                cut = waiting.text.indexOf(QLatin1Char('\n'), pieceLimit);
            if (cut >= 0) {
                Item rest;
                rest.text = waiting.text.mid(cut + 1);
                rest.serial = ++nextSerial;
                waiting.text.truncate(cut);
                items.insert(items.begin() + qsizetype(index + 1), std::move(rest));
            }
        }
        const QString piece = items[index].text;
        const quint64 serial = items[index].serial;
        PieceProcessor *const current = processor;
        lock.unlock();
        std::shared_ptr<PieceProcessor::Result> result = current->prepare(piece);
        lock.lock();
        // Gone when a new generation began meanwhile.
        for (Item &item : items) {
            if (item.serial == serial && !item.isStatus) {
                item.prepared = true;
                item.result = std::move(result);
                notify();
                break;
            }
        }
    }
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
    // Prepared pieces stay as they were pushed: a join would need their
    // results joined as well.
    if (!processor && !items.empty() && !items.back().isStatus) {
        QString &last = items.back().text;
        last.reserve(last.size() + 1 + piece.size());
        last += QLatin1Char('\n');
        last += piece;
    } else {
        Item item;
        item.text = piece;
        item.serial = ++nextSerial;
        items.push_back(std::move(item));
    }
    buffered += piece.size() + 1;
    if (processor)
        toPrepare.notify_one();
    else
        notify();
    return true;
}

void OutputHandoff::pushStatus(const CommandStatus &status, quint64 generation)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (generation != currentGeneration)
        return;
    Item item;
    item.isStatus = true;
    item.status = status;
    items.push_back(std::move(item));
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

void OutputHandoff::deliver()
{
    QString text;
    bool haveText = false;
    CommandStatus status;
    bool haveStatus = false;
    quint64 deliveredFor = 0;
    std::shared_ptr<PieceProcessor::Result> result;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (items.empty()) {
            notificationPending = false;
            return;
        }
        const bool statusFirst = items.front().isStatus;
        if (!statusFirst && processor && !items.front().prepared) {
            // The preparing thread notifies once the piece is ready.
            notificationPending = false;
            return;
        }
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
            Item &front = items.front();
            result = std::move(front.result);
            if (result || front.text.size() <= pieceLimit) {
                text = std::move(front.text);
                items.pop_front();
            } else {
                // Cut at a line feed: pieces stay whole lines. A single line
                // longer than a piece goes as one.
                int cut = front.text.lastIndexOf(QLatin1Char('\n'), pieceLimit);
                if (cut < 0)
                    cut = front.text.indexOf(QLatin1Char('\n'), pieceLimit);
                if (cut < 0) {
                    text = std::move(front.text);
                    items.pop_front();
                } else {
                    text = front.text.left(cut);
                    front.text.remove(0, cut + 1);
                }
            }
            buffered -= text.size() + 1;
            haveText = true;
        }
        if (!items.empty() && items.front().isStatus) {
            status = items.front().status;
            items.pop_front();
            haveStatus = true;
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
    if (haveText) {
        if (result && processor)
            processor->prepared(std::move(result));
        emit pieceAvailable(text);
    }
    // A receiver of the text may have started another command meanwhile.
    if (haveStatus && deliveredFor == generation())
        emit statusAvailable(status);
}
