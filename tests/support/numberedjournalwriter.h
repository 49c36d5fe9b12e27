#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <thread>

// Writes entries that carry their number in the message ("numbered entry
// 17") into a journal file at a steady rate, from a thread of its own,
// through one systemd-journal-remote that runs for the whole write, as a
// journal grows while it is followed.
class NumberedJournalWriter
{
public:
    explicit NumberedJournalWriter(const QString &journalFile);
    // Stops writing and waits for systemd-journal-remote to end.
    ~NumberedJournalWriter();

    NumberedJournalWriter(const NumberedJournalWriter &) = delete;
    NumberedJournalWriter &operator=(const NumberedJournalWriter &) = delete;

    // Entries `first` to `first + count - 1`, `perSecond` of them a second,
    // in batches every 10 ms, stamped with the time they are written, as
    // journald stamps them: entries that two writers add to two files of a
    // folder at the same time interleave, as the system's and a user's
    // journal files do. Later than JournalFixture::entry() stamps.
    bool start(qint64 first, qint64 count, int perSecond);
    // Whether every entry is written and systemd-journal-remote has ended.
    bool isFinished() const { return finished; }
    // Empty unless the write failed; valid once finished.
    QString errorString() const;

    static QByteArray message(qint64 number);
    // The number in a line that holds message(number), or -1.
    static qint64 numberIn(const QByteArray &line);
    // The numbers of `lines` in their order, and those of `expected` that
    // they lack, as text ("181341, 181342") for a failure message.
    static QVector<qint64> numbersIn(const QList<QByteArray> &lines);
    static QString missing(const QVector<qint64> &expected, const QVector<qint64> &seen);

private:
    void write(qint64 first, qint64 count, int perSecond);

    QString file;
    std::thread writer;
    std::atomic<bool> stop { false };
    std::atomic<bool> finished { false };
    QByteArray error; // written by the thread before `finished`
};
