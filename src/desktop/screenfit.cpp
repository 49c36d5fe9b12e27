#include "desktop/screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QScreen *screenOf(const QWidget *window)
{
    if (const QWidget *parent = window->parentWidget()) {
        if (QScreen *screen = parent->window()->screen())
            return screen;
    }
    if (QScreen *screen = window->screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

ScreenFit::ScreenFit(QWidget *window)
    : QObject(window)
{
    window->installEventFilter(this);
}

void ScreenFit::keepOnScreen(QWidget *window)
{
    new ScreenFit(window);
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    // Show comes once the native window exists, so its frame is known where
    // the platform tells it beforehand, and before the window is mapped.
    if (event->type() == QEvent::Show && watched == parent())
        fitToScreen(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}

void ScreenFit::fitToScreen(QWidget *window)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return;
    QMargins frame;
    if (const QWindow *handle = window->windowHandle())
        frame = handle->frameMargins();
    const QRect available = screen->availableGeometry().marginsRemoved(frame);
    if (available.isEmpty())
        return;

    // The layout keeps a top-level window at least as large as its
    // contents need, unless the window has a minimum of its own; on a
    // screen too small for them, that minimum is the screen. A fixed size
    // gives way too.
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (minimum.width() > available.width() || minimum.height() > available.height())
        window->setMinimumSize(minimum.boundedTo(available.size()));
    window->setMaximumSize(
        window->maximumSize().boundedTo(QSize(qMax(available.width(), window->minimumWidth()),
                                              qMax(available.height(), window->minimumHeight()))));
    const QSize size = window->size().boundedTo(available.size());
    if (size != window->size())
        window->resize(size);

    const QRect placed = window->geometry();
    QPoint topLeft = placed.topLeft();
    topLeft.setX(qBound(available.left(), topLeft.x(), available.right() + 1 - size.width()));
    topLeft.setY(qBound(available.top(), topLeft.y(), available.bottom() + 1 - size.height()));
    if (topLeft != placed.topLeft())
        window->move(topLeft - (window->geometry().topLeft() - window->pos()));
}
