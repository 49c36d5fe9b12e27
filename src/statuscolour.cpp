#include "statuscolour.h"

#include <QColor>
#include <QLabel>
#include <QPalette>

#include <cmath>

namespace {

// Relative luminance and contrast ratio as WCAG defines them.
double luminance(const QColor &colour)
{
    const auto channel
        = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

QColor StatusColour::warningColour(const QPalette &palette)
{
    // A dark red for light backgrounds, a light one for dark backgrounds:
    // whichever stands out more from this one. On the backgrounds of common
    // light and dark schemes either keeps a contrast above 4.5 : 1.
    const QColor background = palette.color(QPalette::Window);
    const QColor dark(0xc0, 0x00, 0x00);
    const QColor light(0xff, 0x80, 0x80);
    return contrast(dark, background) >= contrast(light, background) ? dark : light;
}

void StatusColour::apply(QLabel *label, Kind kind)
{
    // A style sheet would pin the colour whatever the palette; none is used.
    label->setStyleSheet(QString());
    if (kind == Kind::Normal) {
        // An empty palette sets nothing: the label takes its window's again.
        label->setPalette(QPalette());
        return;
    }
    const QWidget *parent = label->parentWidget();
    QPalette palette = parent ? parent->palette() : label->palette();
    palette.setColor(QPalette::WindowText, warningColour(palette));
    label->setPalette(palette);
}
