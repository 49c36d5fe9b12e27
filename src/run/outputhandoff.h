#pragma once

#include "run/commandstatus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class QTimer;

// Hands a command's output, as whole-line text, from the runner that reads it
// to the GUI thread, where this object lives. The producer may be another
// thread (the SSH reader) or the GUI thread itself (the local runner).
//
// What is pushed collects in one buffer behind a mutex with at most one
// queued notification, each push as it came. The GUI thread takes the buffer in pieces of whole
// lines of up to pieceLimit characters, at most one piece each intervalMs
// unless more than a piece waits, so that the cost of each piece in the
// view is paid rarely and the event loop turns between pieces. While the
// buffer holds `limit` characters a producer on another thread waits, which
// keeps memory bounded when it is faster than the window.
//
// Every command gets a generation; what was pushed for an older one is
// dropped, so output of a replaced command never arrives.
class OutputHandoff : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultLimit = 4 * 1024 * 1024;
    static constexpr int pieceLimit = 1024 * 1024;
    static constexpr int intervalMs = 20;

    explicit OutputHandoff(QObject *parent = nullptr, int limit = defaultLimit);
    ~OutputHandoff() override;

    // Consumer side, GUI thread: a new command begins. Everything buffered is
    // dropped and a waiting producer is let go. Returns the new generation.
    quint64 beginGeneration();
    quint64 generation() const;

    // Producer side, any thread. Adds `piece`, whole lines without the last
    // line feed, for `generation`. On another thread than this object's it
    // waits while the buffer is full, until the GUI has taken some, the
    // generation changes or `stop` is set. False when the piece was dropped.
    bool push(const QString &piece, quint64 generation, const std::atomic<bool> *stop = nullptr);
    // A status change, delivered after the text pushed before it.
    void pushStatus(const CommandStatus &status, quint64 generation);
    // Characters waiting for the GUI thread.
    qsizetype bufferedSize() const;

signals:
    void pieceAvailable(QString piece);
    void statusAvailable(CommandStatus status);

private:
    struct Item
    {
        QString text;
        bool isStatus = false;
        CommandStatus status;
    };

    void notify();
    void deliver();
    // Takes the next piece of text from the front of items; mutex held.
    QString takeText();

    const int limit;
    mutable std::mutex mutex;
    std::condition_variable taken;
    std::condition_variable producersLeft;
    // Guarded by mutex.
    std::deque<Item> items;
    // Characters of the first item delivered already.
    qsizetype frontTaken = 0;
    // The memory the last pieces were joined in.
    QString joined;
    qsizetype buffered = 0;
    quint64 currentGeneration = 0;
    bool notificationPending = false;
    // Producers on other threads inside push(); the destructor waits for
    // them to leave.
    int producersInside = 0;

    // GUI thread only.
    QTimer *deliveryTimer; // Qt child
    QElapsedTimer sinceDelivery;
};
