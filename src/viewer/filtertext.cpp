/*
 * Walks the text character by character and stops at the first one that refuses it; only a text
 * that passes is compared with the box's maximum length. A cut text therefore gets a sentence but
 * is not refused.
 */
#include "viewer/filtertext.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FilterText", text);
}

} // namespace

FilterText::FilterText(const QString &text, int maxLength, Kind kind)
{
    for (const QChar c : text) {
        // Blanks separate words; tabs belong to a pattern as typed.
        if (kind == Kind::Words ? c.isSpace() : c == QLatin1Char('\t'))
            continue;
        // Tested before the other controls, as NUL is one of them and would get their sentence.
        if (c.isNull()) {
            isRefused = true;
            sentence = tr("The filter holds a NUL character, which cannot be given to journalctl. "
                          "It was not applied.");
            return;
        }
        if (c.category() == QChar::Other_Control) {
            isRefused = true;
            // At least four hex digits: a line feed, 10, becomes "a", "A", then "000A".
            const QString code = QString::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
            sentence = c == QLatin1Char('\n') || c == QLatin1Char('\r')
                ? tr("The filter holds a line break (U+%1), as a paste of several lines gives. "
                     "It was not applied.")
                      .arg(code)
                : tr("The filter holds the control character U+%1. It was not applied.").arg(code);
            return;
        }
    }
    if (maxLength > 0 && text.size() >= maxLength) {
        sentence = tr("The box holds at most %L1 characters; what went beyond was cut off.")
                       .arg(maxLength);
    }
}
