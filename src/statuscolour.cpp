#include "statuscolour.h"

#include <QColor>
#include <QLabel>
#include <QPalette>

QColor StatusColour::warningColour(const QPalette &palette)
{
    // Both keep a contrast of more than 4 : 1 to the backgrounds of common
    // light and dark schemes.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(0xff, 0x6b, 0x6b)
                                                              : QColor(0xc0, 0x00, 0x00);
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
