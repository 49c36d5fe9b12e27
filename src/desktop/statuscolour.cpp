#include "desktop/statuscolour.h"

#include "text/sgrpalette.h"

#include <QColor>
#include <QLabel>
#include <QPalette>

QColor StatusColour::warningColour(const QPalette &palette)
{
    // A dark red for light backgrounds, a light one for dark backgrounds:
    // whichever stands out more from this one. On the backgrounds of common
    // light and dark schemes either keeps a contrast above 4.5 : 1.
    const QColor background = palette.color(QPalette::Window);
    const QColor dark(0xc0, 0x00, 0x00);
    const QColor light(0xff, 0x80, 0x80);
    return SgrPalette::contrast(dark, background) >= SgrPalette::contrast(light, background)
        ? dark
        : light;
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
