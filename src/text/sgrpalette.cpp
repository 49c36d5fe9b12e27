/*
 * Turns a style byte into a character format for one palette. format starts from the palette's
 * text colour or a tone from colour, fades it if faint and adds the weight; colour picks its table
 * by isDark. Results hold only for the palette given, so a new palette needs new formats.
 */
#include "text/sgrpalette.h"

#include "text/textstyle.h"

#include <QFont>
#include <QPalette>

#include <cmath>

namespace {

// `share` is the weight of `a`, from 0 to 1: black over white at 0.7 gives a grey of 0.3 in each
// channel.
QColor mixed(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(a.redF() * share + b.redF() * (1 - share),
                            a.greenF() * share + b.greenF() * (1 - share),
                            a.blueF() * share + b.blueF() * (1 - share));
}

double luminance(const QColor &colour)
{
    // Undoes the sRGB curve, as only linear light may be weighted and added.
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

} // namespace

bool SgrPalette::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < palette.color(QPalette::Text).lightness();
}

double SgrPalette::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Sorting makes the order of the colours irrelevant. Black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor SgrPalette::colour(int index, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // A bright colour shares the hue of its plain form: 9 and 1 both give 1.
    const int hue = index & 7;
    if (hue == TextStyle::Black || hue == TextStyle::White) {
        // Bright black is journalctl's grey for debug messages.
        if (index == TextStyle::BrightBlack)
            return mixed(text, base, 0.7);
        return text;
    }
    // Tones a shade darker than the terminal's on light paper, a shade
    // lighter on dark; the bright forms lean further the same way.
    static const char *const light[8]
        = { "", "#c01c28", "#1f7a36", "#8a5c00", "#1c5fb0", "#a12fa6", "#0f6f7b", "" };
    static const char *const dark[8]
        = { "", "#ff6b6b", "#6fd884", "#e5c04f", "#79b0ff", "#e58ae8", "#62d6e3", "" };
    const bool onDark = isDark(palette);
    QColor tone(onDark ? dark[hue] : light[hue]);
    if (index >= 8)
        tone = onDark ? tone.lighter(115) : tone.darker(115);
    return tone;
}

QTextCharFormat SgrPalette::format(quint8 style, const QPalette &palette)
{
    QTextCharFormat format;
    QColor foreground = palette.color(QPalette::Text);
    if (style & TextStyle::HasColour)
        foreground = colour(style & TextStyle::ColourMask, palette);
    // Applied after the colour, so a faint red fades from red, keeping 60 percent of it.
    if (style & TextStyle::Faint)
        foreground = mixed(foreground, palette.color(QPalette::Base), 0.6);
    // Set even for plain text, so the result is never a default format, which
    // LogView::setAttributeFormat takes as a removal.
    format.setForeground(foreground);
    if (style & TextStyle::Bold)
        format.setFontWeight(QFont::Bold);
    return format;
}
