/*
 * Keeps a row of labels lined up with a slider's ticks by setting their geometry directly. The
 * constructor puts one event filter on the slider, the row and the labels; events that may shift a
 * tick or change a label's size lead to place(), preceded by setRowMinimum() where the size hints
 * may have changed. place() takes the tick positions from tickX().
 */
#include "desktop/ticklabels.h"

#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVector>

#include <algorithm>

namespace {

// Room between two labels at the row's narrowest.
constexpr int labelGap = 6;

} // namespace

TickLabels::TickLabels(QSlider *slider, QWidget *row, const QList<QLabel *> &labels)
    : QObject(row)
    , slider(slider)
    , row(row)
    , labels(labels)
{
    for (QLabel *label : labels)
        label->installEventFilter(this);
    slider->installEventFilter(this);
    row->installEventFilter(this);
    setRowMinimum();
}

TickLabels::~TickLabels() = default;

int TickLabels::tickX(int value) const
{
    // The style is asked where the handle would be if the slider stood at `value`, so the slider
    // itself does not move.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = value;
    option.sliderValue = value;
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = slider->invertedAppearance();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderHandle, slider);
    // Neither widget is the other's ancestor, so the point is mapped through the window they
    // share.
    const QPoint centre = slider->mapTo(slider->window(), handle.center());
    return row->mapFrom(slider->window(), centre).x();
}

bool TickLabels::eventFilter(QObject *watched, QEvent *event)
{
    // A label's own moves are this placer's.
    if (watched != slider && watched != row) {
        // Reacting to a label's move or resize would run place() again from the setGeometry()
        // calls that it makes itself.
        if (event->type() == QEvent::FontChange) {
            setRowMinimum();
            place();
        }
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::StyleChange:
        place();
        break;
    case QEvent::FontChange:
    case QEvent::LayoutRequest:
        if (watched == row)
            setRowMinimum();
        place();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TickLabels::setRowMinimum()
{
    // Side by side at the least; below their ticks once there is room.
    int width = 0;
    int height = 0;
    for (const QLabel *label : qAsConst(labels)) {
        // One gap for each label, one more than lie between them: three labels 40 wide ask for
        // 138, though 132 would hold them.
        width += label->sizeHint().width() + labelGap;
        height = std::max(height, label->sizeHint().height());
    }
    row->setMinimumSize(width, height);
}

void TickLabels::place()
{
    // Each label centred under its tick, then pushed right where it would
    // cover the one before, and left where it would leave the row.
    const int count = int(labels.size());
    QVector<int> lefts(count);
    QVector<int> widths(count);
    for (int i = 0; i < count; ++i) {
        widths[i] = std::min(labels.at(i)->sizeHint().width(), row->width());
        // In a row 200 wide with ticks at 10, 100 and 190, labels 40 wide start at 0, 80 and 170.
        lefts[i] = std::max(0, tickX(slider->minimum() + i) - widths.at(i) / 2);
        if (i > 0)
            lefts[i] = std::max(lefts.at(i), lefts.at(i - 1) + widths.at(i - 1) + labelGap);
    }
    int limit = row->width();
    // From the right, 170 becomes 160 so that the last label ends at 200; the others already fit.
    // In a row too narrow for all, the bound at 0 wins and labels may overlap.
    for (int i = count - 1; i >= 0; --i) {
        lefts[i] = std::max(0, std::min(lefts.at(i), limit - widths.at(i)));
        limit = lefts.at(i) - labelGap;
    }
    for (int i = 0; i < count; ++i)
        labels.at(i)->setGeometry(lefts.at(i), 0, widths.at(i), row->height());
}
