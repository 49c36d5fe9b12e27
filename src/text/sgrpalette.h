#pragma once

#include <QColor>
#include <QTextCharFormat>

class QPalette;

// How a TextStyle is drawn on a palette: the terminal's
// sixteen colours as tones that read on the palette's base colour, light or
// dark (errors red, warnings a yellow-brown, debug grey), bold as a bold
// font, faint as the text colour halfway to the base. Black and white are
// the palette's own text colour, which is the one that always reads.
class SgrPalette
{
public:
    static QTextCharFormat format(quint8 style, const QPalette &palette);
    // Colour `index` (0-15) of the terminal's sixteen on `palette`.
    static QColor colour(int index, const QPalette &palette);
    static bool isDark(const QPalette &palette);
    // The contrast ratio of two colours, 1 to 21, as WCAG defines it.
    static double contrast(const QColor &a, const QColor &b);
};
