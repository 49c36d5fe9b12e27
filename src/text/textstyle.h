#pragma once

#include <QtGlobal>

// The style of a run of text in a byte: a colour of the terminal's sixteen,
// bold and faint in seven bits; the eighth is left to the holder. Zero is the
// text's own plain style. The decoder of journalctl's colours writes these,
// the palette draws them.
struct TextStyle
{
    enum StyleBits : quint8 {
        ColourMask = 0x0f, // 0-7 black … white, 8-15 their bright forms
        HasColour = 0x10,
        Bold = 0x20,
        Faint = 0x40,
        StyleMask = 0x7f,
    };
    enum Colour : quint8 {
        Black = 0,
        Red = 1,
        Green = 2,
        Yellow = 3,
        Blue = 4,
        Magenta = 5,
        Cyan = 6,
        White = 7,
        BrightBlack = 8, // journalctl's grey
    };
    static constexpr quint8 colour(Colour c) { return quint8(HasColour | c); }
};
