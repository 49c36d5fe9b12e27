#pragma once

#include "text/linestore.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>

class QTimer;

// Finds the next match in the sealed chunks of a LineStore, on worker
// threads, while the GUI thread goes on. The chunks are searched in
// parallel, each by itself; the first match in text order wins, and chunks
// after a chunk with a match are left alone.
//
// A search runs forward from a position to the end of the text and, if it
// found nothing there, once more from the beginning; or backward, for the
// last match that starts before the position and, if there is none, for
// the last match of the text. A match never spans a
// line break. Plain text is compared as QString::indexOf compares it;
// regular expressions take the syntax of QRegExp (see fromRegExpSyntax) and
// are matched line by line, a no-break space counting as a blank.
class StoreSearch : public QObject
{
    Q_OBJECT

public:
    struct Query
    {
        QString text;
        Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
        bool regularExpression = false;
    };
    enum class Direction { Forward, Backward };
    struct Result
    {
        bool found = false;
        // Nothing was found after the start (before it, backward); the
        // match comes from the search from the beginning (from the end).
        bool wrapped = false;
        LineStore::Position start;
        LineStore::Position end;
    };

    explicit StoreSearch(QObject *parent = nullptr);
    // Stops a running search and waits for its threads.
    ~StoreSearch() override;

    // Whether `query` can be searched; "Invalid RegExp!" is for those that
    // cannot.
    static bool isValid(const Query &query);
    // The pattern of QRegExp's syntax as QRegularExpression reads it: the
    // escapes that the two read differently are rewritten.
    static QString fromRegExpSyntax(const QString &pattern);

    // Starts a search of `chunks` from `from`; replaces a running one.
    // `finished` reports its result unless it is cancelled first.
    void start(LineStore::ChunkList chunks, LineStore::Position from, const Query &query,
               Direction direction = Direction::Forward);
    void cancel();
    bool isRunning() const { return job != nullptr; }
    // How much of the running search is done, from 0 to 1.
    double progress() const;

signals:
    void finished(const StoreSearch::Result &result);

private:
    struct Job;
    void deliver(const std::shared_ptr<Job> &done);

    QThreadPool pool;
    std::shared_ptr<Job> job;
};

Q_DECLARE_METATYPE(StoreSearch::Result)
