/*
 * Finds where a widget sits in its parent's layouts and places others relative to it, on screen
 * and in the Tab chain. putBeside() and tabInRow() both start from holding() and do nothing when
 * it finds no box layout; tabInRow() falls back on tabBefore() when no widget to the left takes
 * Tab.
 */
#include "desktop/formlayout.h"

#include <QBoxLayout>
#include <QWidget>

namespace {

bool takesTab(const QWidget *widget)
{
    // Null counts as no, since spacers and nested layouts in a row have no widget.
    return widget && (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

QBoxLayout *FormLayout::holding(QWidget *widget)
{
    QLayout *root = widget->parentWidget() ? widget->parentWidget()->layout() : nullptr;
    QList<QLayout *> pending { root };
    while (!pending.isEmpty()) {
        QLayout *layout = pending.takeFirst();
        if (!layout)
            continue;
        // indexOf() sees only a layout's direct items, hence the walk through the nested ones. A
        // widget held by a grid or form layout ends the search with null.
        if (layout->indexOf(widget) >= 0)
            return qobject_cast<QBoxLayout *>(layout);
        for (int i = 0; i < layout->count(); ++i)
            pending << layout->itemAt(i)->layout();
    }
    return nullptr;
}

void FormLayout::putBeside(QWidget *anchor, QWidget *added)
{
    QBoxLayout *column = holding(anchor);
    if (!column)
        return;
    // Place and stretch are read before the removal, after which the column no longer knows the
    // anchor.
    const int at = column->indexOf(anchor);
    const int stretch = column->stretch(at);
    column->removeWidget(anchor);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(anchor, 1);
    row->addWidget(added);
    column->insertLayout(at, row, stretch);
}

void FormLayout::tabBefore(QWidget *widget, QWidget *anchor)
{
    // Qt only puts a widget after another that takes focus: the nearest
    // such one before the anchor, the chain being a ring, and the widgets
    // between them take none.
    for (QWidget *before = anchor->previousInFocusChain(); before != anchor;
         before = before->previousInFocusChain()) {
        // The widget may already stand before the anchor, and it cannot be put after itself.
        if (before != widget && takesTab(before) && before->window() == anchor->window()) {
            QWidget::setTabOrder(before, widget);
            return;
        }
    }
}

void FormLayout::tabInRow(QWidget *widget)
{
    const QBoxLayout *row = holding(widget);
    if (!row)
        return;
    const int at = row->indexOf(widget);
    // Walks leftwards from the widget, so the first match is the nearest.
    for (int i = at - 1; i >= 0; --i) {
        QWidget *before = row->itemAt(i)->widget();
        if (takesTab(before)) {
            QWidget::setTabOrder(before, widget);
            return;
        }
    }
    for (int i = at + 1; i < row->count(); ++i) {
        QWidget *after = row->itemAt(i)->widget();
        if (takesTab(after)) {
            tabBefore(widget, after);
            return;
        }
    }
}
