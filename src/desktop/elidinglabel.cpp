/*
 * Paints a label's text cut in the middle to the width at hand. shownText() works the cut out anew
 * on each call, and both the painting and the tool tip go by it, so they agree on whether the text
 * is cut.
 */
#include "desktop/elidinglabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {
const QChar ellipsis(0x2026);
}

ElidingLabel::ElidingLabel(QWidget *parent)
    : QLabel(parent)
{
    // The text is cut by characters, which would cut through the tags of rich text.
    setTextFormat(Qt::PlainText);
}

ElidingLabel::~ElidingLabel() = default;

QRect ElidingLabel::textArea() const
{
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width());
}

QSize ElidingLabel::minimumSizeHint() const
{
    // The height of a line of text, as QLabel has it; the width of the
    // ellipsis alone.
    const QSize whole = QLabel::minimumSizeHint();
    // Frame and contents margins; margin() is not part of contentsRect()'s inset and is added
    // separately for both sides.
    const int frame = width() - contentsRect().width();
    return QSize(fontMetrics().horizontalAdvance(ellipsis) + frame + 2 * margin(), whole.height());
}

bool ElidingLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // Only a cut text needs telling whole.
        const auto *help = static_cast<QHelpEvent *>(event);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled even when nothing is shown, so QLabel does not act on it.
        return true;
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, textArea(), int(align), palette(), isEnabled(), shownText(),
                          foregroundRole());
}
