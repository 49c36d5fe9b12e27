#include "text/visibletext.h"

#include <algorithm>

namespace {

bool isBidiControl(char16_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
}

// A quick test first: nearly all text has none of these.
bool mayBeHidden(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x061c && isBidiControl(c));
}

} // namespace

QChar VisibleText::shownChar(QChar c)
{
    const char16_t u = c.unicode();
    if (!mayBeHidden(u))
        return c;
    if (u == '\t' || u == '\n')
        return c;
    if (u < 0x20)
        return QChar(char16_t(0x2400 + u));
    if (u == 0x7f)
        return QChar(char16_t(0x2421));
    if (u <= 0x9f)
        return QChar(c1Mark);
    return QChar(bidiMark);
}

bool VisibleText::hasHidden(const QString &text)
{
    // A line of megabytes is looked at whenever it is laid out: blocks of
    // it are tested first without a branch for each character, which the
    // compiler turns into vector instructions, and only a block with a
    // suspect in it is looked at closely.
    constexpr qsizetype block = 64;
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    const auto hidden
        = [](char16_t c) { return mayBeHidden(c) && shownChar(QChar(c)) != QChar(c); };
    qsizetype start = 0;
    for (; start + block <= size; start += block) {
        unsigned suspect = 0;
        for (qsizetype i = 0; i < block; ++i) {
            const char16_t c = units[start + i];
            suspect |= unsigned(c < 0x20) | unsigned(char16_t(c - 0x7f) <= 0x9f - 0x7f)
                | unsigned(c >= 0x061c);
        }
        if (suspect != 0 && std::any_of(units + start, units + start + block, hidden))
            return true;
    }
    return std::any_of(units + start, units + size, hidden);
}

QString VisibleText::shown(const QString &text)
{
    if (!hasHidden(text))
        return text;
    QString marked = text;
    for (QChar &c : marked)
        c = shownChar(c);
    return marked;
}
