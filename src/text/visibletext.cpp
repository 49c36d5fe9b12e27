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
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return mayBeHidden(c.unicode()) && shownChar(c) != c; });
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
