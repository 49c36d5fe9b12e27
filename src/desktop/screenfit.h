#pragma once

#include <QObject>

class QWidget;

// Keeps a window inside the screen it opens on: a window designed for a
// large screen, or scaled up (QT_SCALE_FACTOR, a high-DPI setting), would
// otherwise open with its buttons beyond the screen's edges.
class ScreenFit : public QObject
{
    Q_OBJECT

public:
    // Fits the top-level `window` to its screen each time it is shown, once
    // it has its size and frame, and before it appears. The watcher is a
    // Qt child of the window.
    static void keepOnScreen(QWidget *window);
    // Shrinks `window`, frame included, to the available geometry of its
    // screen where it is larger, and moves it inside that geometry.
    static void fitToScreen(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ScreenFit(QWidget *window);
};
