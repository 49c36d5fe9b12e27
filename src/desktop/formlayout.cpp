#include "desktop/formlayout.h"

#include <QBoxLayout>
#include <QWidget>

QBoxLayout *FormLayout::holding(QWidget *widget)
{
    QLayout *root = widget->parentWidget() ? widget->parentWidget()->layout() : nullptr;
    QList<QLayout *> pending { root };
    while (!pending.isEmpty()) {
        QLayout *layout = pending.takeFirst();
        if (!layout)
            continue;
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
    const int at = column->indexOf(anchor);
    const int stretch = column->stretch(at);
    column->removeWidget(anchor);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(anchor, 1);
    row->addWidget(added);
    column->insertLayout(at, row, stretch);
}
