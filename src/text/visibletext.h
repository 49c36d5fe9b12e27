#pragma once

#include <QChar>
#include <QString>

// How text from a journal is shown and copied: control characters and the
// controls of bidirectional text would act on what is shown (an escape
// sequence that clears a terminal the copy is pasted into; U+202E before "nimda" shows it as
// "admin"), so each is shown as a visible mark instead.
//
// Each mark takes the place of the one character it stands for, a single
// UTF-16 unit for a single one: every column of the shown text is the
// column of the text as journalctl wrote it, so colour spans, selections and
// find matches need no translation, and the text itself is kept unchanged
// for the export.
//
//  - C0 controls and DEL: their control pictures (U+2400–U+2421, "␛" for
//    ESC), the characters Unicode has for showing them. The tab and the
//    line feed are left: they lay text out as meant.
//  - C1 controls (U+0080–U+009F), which have no pictures: "⬚", the dotted
//    square that stands for a character not shown.
//  - Bidi controls (U+200E, U+200F, U+061C, U+202A–U+202E, U+2066–U+2069):
//    "⇄", so that the text reads in the order it was written.
class VisibleText
{
public:
    // The mark for `c`, or `c` itself when it is shown as it is.
    static QChar shownChar(QChar c);
    // `text` as shown; `text` itself, without a copy, when it has nothing to
    // mark.
    static QString shown(const QString &text);
    // Whether `text` has anything to mark.
    static bool hasHidden(const QString &text);

    static constexpr char16_t c1Mark = 0x2b1a;
    static constexpr char16_t bidiMark = 0x21c4;
};
