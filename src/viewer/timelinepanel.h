#pragma once

#include <QObject>

class Connection;
class JournalSource;
class LineIngestion;
class LogView;
class QCheckBox;
class Timeline;
class QWidget;

// The viewer's timeline beside its log: fed by the line ingestion, marking
// the lines in sight, moving the log to a clicked time, shown or hidden by a
// "Timeline" box in the button row (remembered), its clock from the host.
class TimelinePanel : public QObject
{
    Q_OBJECT

public:
    // Puts the timeline beside `view` and its box before `buttonAnchor`,
    // both in `window`'s form; a Qt child of `window`.
    TimelinePanel(LogView *view, LineIngestion *ingestion, QWidget *buttonAnchor, QWidget *window);

    // Shows the timeline or not as the box was left last time.
    void restoreShown(const QString &key);
    // A new query's lines, oldest last when `reversed`.
    void restart(bool reversed);
    // Marks the lines in sight.
    void showSight();
    // Asks the host of `connection` its month names and the range of the
    // journal of `source`, once; without an answer the timeline reads C's
    // month names and this year.
    void askClock(Connection *connection, const JournalSource &source);

private:
    LogView *view;
    Timeline *timeline; // Qt child of the window
    QCheckBox *shownBox; // Qt child of the window
};
