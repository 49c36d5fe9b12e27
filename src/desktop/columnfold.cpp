#include "desktop/columnfold.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

ColumnFold::ColumnFold(QWidget *window, QGridLayout *grid, const QList<QObject *> &order,
                       const QList<QBoxLayout *> &rows)
    : QObject(window)
    , window(window)
    , grid(grid)
    , order(order)
    , rows(rows)
{
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem *item = grid->itemAt(i);
        Cell cell { item->layout() ? static_cast<QObject *>(item->layout()) : item->widget(), 0, 0,
                    1, 1 };
        grid->getItemPosition(i, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
        cells << cell;
    }
    Q_ASSERT(order.size() == cells.size());
    window->installEventFilter(this);
    measure();
    fit(unshownRoom());
}

ColumnFold::~ColumnFold() = default;

bool ColumnFold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show: {
        // Before the window is fitted to its screen, so that the fitting
        // sees the room the form needs folded.
        int room = window->width();
        if (const QScreen *screen
            = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
            room = std::min(room, screen->availableGeometry().width());
        fit(room);
        break;
    }
    case QEvent::Resize:
        fit(window->width());
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        measure();
        fit(window->isVisible() ? window->width() : unshownRoom());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

int ColumnFold::unshownRoom() const
{
    // A window not yet shown is fitted to its screen when it is.
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? std::min(window->width(), screen->availableGeometry().width())
                  : window->width();
}

void ColumnFold::measure()
{
    const bool wasFolded = folded;
    setFolded(false);
    wideWidth = window->layout() ? window->layout()->totalMinimumSize().width()
                                 : grid->minimumSize().width();
    setFolded(wasFolded);
}

void ColumnFold::fit(int room)
{
    setFolded(room < wideWidth);
}

void ColumnFold::setFolded(bool fold)
{
    if (fold == folded)
        return;
    folded = fold;
    // A widget's item goes with it; a layout is its own item.
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (!item->layout())
            delete item;
    }
    if (fold) {
        for (int i = 0; i < order.size(); ++i)
            place(order.at(i), i, 0, 1, 1);
    } else {
        for (const Cell &cell : qAsConst(cells))
            place(cell.content, cell.row, cell.column, cell.rowSpan, cell.columnSpan);
    }
    for (QBoxLayout *row : qAsConst(rows))
        row->setDirection(fold ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // The layouts above the grid keep what they measured until the
    // window's layout is worked out anew, as the window's fitting asks now.
    if (QLayout *top = window->layout())
        top->activate();
    else
        grid->activate();
}

void ColumnFold::place(QObject *content, int row, int column, int rowSpan, int columnSpan)
{
    if (auto *layout = qobject_cast<QLayout *>(content))
        grid->addLayout(layout, row, column, rowSpan, columnSpan);
    else if (auto *widget = qobject_cast<QWidget *>(content))
        grid->addWidget(widget, row, column, rowSpan, columnSpan);
}
