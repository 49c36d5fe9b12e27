#include "journal/shortline.h"

#include <algorithm>

namespace {

// Blanks a month name may begin with: one in the locales that pad their
// names, a few allowed. A continuation line's indentation is far longer,
// so a further line of a message that quotes a log line is never taken
// for an entry.
constexpr int paddingLimit = 4;
// How far after the padding the clock time's first colon may lie: the
// longest month names of any locale are a dozen characters or so.
constexpr int colonLimit = 64;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int twoDigits(QStringView text, int at)
{
    return (text[at].unicode() - '0') * 10 + (text[at + 1].unicode() - '0');
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

ShortLine::ShortLine(QStringView line)
    : text(line)
{
    if (text.startsWith(QLatin1String("--"))) {
        if (text.startsWith(QLatin1String("-- ")) && text.endsWith(QLatin1String(" --"))
            && text.size() >= 6)
            lineKind = Kind::Remark;
        return;
    }
    if (readEntry()) {
        lineKind = Kind::Entry;
        return;
    }
    // Whatever readEntry() found is not kept.
    *this = ShortLine();
    text = line;
    if (!text.isEmpty() && isBlank(text[0])) {
        lineKind = Kind::Continuation;
        textStart = int(text.size() - withoutIndentation(text).size());
    }
}

QStringView ShortLine::message() const
{
    return textStart < 0 ? QStringView() : text.mid(textStart);
}

QStringView ShortLine::withoutIndentation(QStringView text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i);
}

bool ShortLine::readEntry()
{
    const QStringView head = text.left(headerLimit);
    const int size = int(head.size());
    int lead = 0;
    while (lead < size && head[lead] == QLatin1Char(' '))
        ++lead;
    if (lead > paddingLimit || lead == size)
        return false;

    // "<month> dd hh:mm:ss ": the clock time's first colon is the line's
    // first, as no month name holds one.
    const int colonEnd = std::min(size, lead + colonLimit);
    int colon = lead;
    while (colon < colonEnd && head[colon] != QLatin1Char(':'))
        ++colon;
    if (colon == colonEnd || colon - 6 <= lead || colon + 6 >= size)
        return false;
    if (head[colon - 6] != QLatin1Char(' ') || !isDigit(head[colon - 5])
        || !isDigit(head[colon - 4]) || head[colon - 3] != QLatin1Char(' ')
        || !isDigit(head[colon - 2]) || !isDigit(head[colon - 1]) || !isDigit(head[colon + 1])
        || !isDigit(head[colon + 2]) || head[colon + 3] != QLatin1Char(':')
        || !isDigit(head[colon + 4]) || !isDigit(head[colon + 5])
        || head[colon + 6] != QLatin1Char(' '))
        return false;
    dayOfMonth = twoDigits(head, colon - 5);
    clock
        = QTime(twoDigits(head, colon - 2), twoDigits(head, colon + 1), twoDigits(head, colon + 4));
    if (dayOfMonth < 1 || dayOfMonth > 31 || !clock.isValid())
        return false;
    monthStart = lead;
    monthEnd = colon - 6;
    // Names padded at their end too (" 一 ") leave two blanks before the day.
    while (monthEnd > monthStart && head[monthEnd - 1] == QLatin1Char(' '))
        --monthEnd;
    stampEnd = colon + 6;

    int start = colon + 7;
    // The host name comes next, unless the entry has none: a host name holds
    // neither a colon nor a bracket, which end the identifier field.
    int blank = start;
    bool hostLike = true;
    while (blank < size && head[blank] != QLatin1Char(' ')) {
        if (head[blank] == QLatin1Char(':') || head[blank] == QLatin1Char('['))
            hostLike = false;
        ++blank;
    }
    if (blank == size)
        return false;
    if (hostLike) {
        hostStart = start;
        hostEnd = blank;
        start = blank + 1;
    } else {
        hostStart = hostEnd = start;
    }

    // The field ends at the first ": " after it.
    int end = start;
    while (end + 1 < size && !(head[end] == QLatin1Char(':') && head[end + 1] == QLatin1Char(' ')))
        ++end;
    if (end + 1 >= size)
        return false;
    identifierStart = start;
    identifierEnd = end;
    pidStart = pidEnd = end;
    if (end > start && head[end - 1] == QLatin1Char(']')) {
        int bracket = end - 2;
        while (bracket >= start && isDigit(head[bracket]))
            --bracket;
        if (bracket >= start && bracket < end - 2 && head[bracket] == QLatin1Char('[')) {
            pidStart = bracket + 1;
            pidEnd = end - 1;
            identifierEnd = bracket;
        }
    }
    textStart = end + 2;
    return true;
}
