#pragma once

#include <QObject>

class LogView;
class QLabel;
class QPushButton;
class QWidget;

// Pausing a followed log: a checkable Pause button beside the counter (and
// Space in the log) stops the view where it is while the journal's new lines
// are still taken in; a line under the log counts them. Back at the end, by
// End or by scrolling there, or by Resume, the view follows again.
class FollowPause : public QObject
{
    Q_OBJECT

public:
    // Adds its button before `counter` and its line below `view`, both in
    // `window`'s form; a Qt child of `window`.
    FollowPause(LogView *view, QLabel *counter, QWidget *window);

    // A new query: not paused, and the button shown only for a followed one.
    void restart(bool followed);
    // Tells how many lines arrived since the pause.
    void showArrived();

private:
    void setPaused(bool paused);

    LogView *view;
    QPushButton *button; // Qt child of the window
    QLabel *arrivedLabel; // Qt child of the window
    qint64 linesAtPause = -1;
};
