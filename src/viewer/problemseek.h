#pragma once

#include "text/storesearch.h"

#include <QObject>

class LineStore;
class LogView;
class QLabel;
class QWidget;

// The next problem one key away: F8 and Shift+F8 move the log's current
// line to the next and the previous entry at warning or worse, Ctrl+F8 and
// Ctrl+Shift+F8 to the next and the previous error or worse, by the
// priorities the lines' marks tell (LinePriority), which are known whether
// the colours are drawn or not. The further lines of an entry belong to it:
// the current line goes to an entry's first line. Past the last entry the
// search goes on from the other end, as find does, and says so in find's
// words in a status line of its own; with no such entry at all it says
// that.
class ProblemSeek : public QObject
{
    Q_OBJECT

public:
    using Direction = StoreSearch::Direction;

    // Puts its status line before `counter` in `window`'s form and its keys
    // in the window; a Qt child of `window`.
    ProblemSeek(LogView *view, QLabel *counter, QWidget *window);

    struct Found
    {
        qint64 line = -1; // -1 when there is none
        bool wrapped = false;
    };
    // The first line of the nearest entry of `store` at `priority` or a more
    // urgent one after the line `from` (before it, going backward), going
    // on once from the far end.
    static Found find(const LineStore &store, qint64 from, int priority, Direction direction);

    // Moves the current line to the next entry at `priority` or worse in
    // `direction`, and says where it went on from; whether there was one.
    bool seek(int priority, Direction direction);
    // A new query: the status says nothing.
    void restart();

private:
    LogView *view; // in the viewer's form
    QLabel *status; // Qt child of the window
};
