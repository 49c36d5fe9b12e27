#pragma once

#include "viewer/timelinecounts.h"

#include <QWidget>

#include <memory>

class LineClock;
class LineStore;
class QTimer;
class ShortLine;

// A strip beside the log that shows where in time its lines lie, the
// oldest at the top: the lines counted by time in bins that fit the
// strip's height, a bar each, stacked by priority
// (errors and worse, warnings, the rest) in the palette's status colours,
// with the part of the log in sight marked. A click or a drag asks for the
// first line of the time under the mouse (lineChosen).
//
// Lines are counted as the log takes them in (addLine), at a constant cost
// a line. Their times depend on the host's month names and its journal's
// range of years (setClock); where those answers read the lines otherwise
// than C's names in this year, the lines that came before them are counted
// anew from the log's store, a slice at a time.
//
// The priority of a line is the one its marks tell (LinePriority); a line
// whose priority is not known counts among the rest.
class Timeline : public QWidget
{
    Q_OBJECT

public:
    // `store` is the log's, read for the lines that came before the clock.
    explicit Timeline(const LineStore *store, QWidget *parent = nullptr);
    ~Timeline() override;

    // A new query, oldest or newest entries first: every line is forgotten.
    void restart(bool newestFirst);
    // The answers of `locale abmon` and of journalctl's --header; empty
    // where the host did not answer.
    void setClock(const QString &monthNames, const QString &header);
    bool hasClock() const { return clockKnown; }
    // Line `number` of the log, read with ShortLine, with its marks
    // (LinePriority).
    void addLine(const ShortLine &line, qint64 number, quint8 mark);
    // The log's lines from `first` to `last` are in sight.
    void setVisibleLines(qint64 first, qint64 last);

    const TimelineCounts &counts() const { return bins; }
    // The bins a bar of the strip shows, from its first used bin on.
    int binsPerColumn() const;
    // The first line of the time at height `y`, or of the nearest time
    // with lines; -1 when there are none.
    qint64 lineAt(int y) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void lineChosen(qint64 line);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void count(const ShortLine &line, qint64 number, quint8 mark);
    void catchUp();
    int columnCount() const;
    // Draws the new counts soon: a load of many pieces draws the strip a
    // few times a second, not once a piece.
    void scheduleUpdate();

    const LineStore *store; // the log's, which outlives the strip
    std::unique_ptr<LineClock> clock;
    QString monthAnswer;
    QString headerAnswer;
    bool clockKnown = false;
    bool reversed = false;
    TimelineCounts bins;
    // The lines counted so far are the log's first `counted`.
    qint64 counted = 0;
    TimelineCounts::Priority entryPriority = TimelineCounts::Other;
    QTimer *catchUpTimer; // Qt child
    QTimer *updateTimer; // Qt child
    qint64 visibleFirst = -1;
    qint64 visibleLast = -1;
};
