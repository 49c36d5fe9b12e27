#include "journal/journalcolours.h"

#include "journal/shortline.h"

#include <iterator>

namespace {

constexpr char16_t escape = 0x1b;

const QLatin1String red("\x1b[0;1;31m");
const QLatin1String yellow("\x1b[0;1;33m");
const QLatin1String bold("\x1b[0;1;39m");
const QLatin1String grey("\x1b[0;90m");
const QLatin1String blue("\x1b[0;34m");
const QLatin1String reset("\x1b[0m");

// The codes a line of an entry may start with, and the priority each
// stands for; the audit transport's blue tells none, as info.
struct LineCode
{
    QLatin1String code;
    int priority;
};
const LineCode lineCodes[] = { { red, 3 }, { yellow, 4 }, { bold, 5 }, { grey, 7 }, { blue, 6 } };
constexpr int auditIndex = 4;

// The index in lineCodes of the code `text` starts with, -1 for none.
int codeAt(QStringView text)
{
    for (int i = 0; i < int(std::size(lineCodes)); ++i) {
        if (text.startsWith(lineCodes[i].code))
            return i;
    }
    return -1;
}

// Where the first highlight of `body`, a line of code `code` without it
// and its reset, starts, and its length; -1 for none.
int highlightAt(QStringView body, int code, int *length)
{
    if (code != auditIndex) {
        const QLatin1String highlight = JournalColours::highlightCode(lineCodes[code].priority);
        *length = int(highlight.size());
        return int(body.indexOf(highlight));
    }
    // An audit line's highlight is its priority's, which is not known.
    const int boldAt = int(body.indexOf(bold));
    const int redAt = int(body.indexOf(red));
    *length = int(bold.size());
    if (boldAt < 0 || (redAt >= 0 && redAt < boldAt))
        return redAt;
    return boldAt;
}

// journalctl counts the match's place in bytes of UTF-8.
qint64 utf8Size(QStringView text)
{
    qint64 size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        size += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return size;
}

} // namespace

QLatin1String JournalColours::lineCode(int priority)
{
    if (priority <= 3)
        return red;
    if (priority == 4)
        return yellow;
    if (priority == 5)
        return bold;
    if (priority == 7)
        return grey;
    return QLatin1String();
}

QLatin1String JournalColours::highlightCode(int priority)
{
    if (priority <= 4)
        return bold;
    if (priority == 5 || priority == 7)
        return red;
    return QLatin1String();
}

QLatin1String JournalColours::auditCode()
{
    return blue;
}

QLatin1String JournalColours::resetCode()
{
    return reset;
}

SgrDecoder::Result JournalColours::withoutColours(const QString &piece)
{
    SgrDecoder::Result result;
    if (!piece.contains(QChar(escape))) {
        // Entries of no colour; the next piece's further lines are theirs.
        if (!piece.isEmpty())
            entryCode = -1;
        result.text = piece;
        return result;
    }
    result.text.reserve(piece.size());
    const QStringView text(piece);
    int start = 0;
    int lineNumber = 0;
    while (start <= text.size()) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(text.size());
        appendLine(text.mid(start, end - start), lineNumber, &result);
        if (end < text.size())
            result.text.append(QLatin1Char('\n'));
        ++lineNumber;
        start = end + 1;
    }
    return result;
}

void JournalColours::appendLine(QStringView line, int lineNumber, SgrDecoder::Result *result)
{
    if (line.startsWith(bold) && line.endsWith(reset)) {
        const QStringView remark = line.mid(bold.size(), line.size() - bold.size() - reset.size());
        if (ShortLine(remark).kind() == ShortLine::Kind::Remark) {
            entryCode = -1;
            result->text.append(remark);
            return;
        }
    }
    const ShortLine reading(line);
    if (reading.startsEntry()) {
        entryCode = -1;
        entryHighlighted = false;
    } else if (!reading.continuesEntry() || entryCode < 0) {
        // journalctl colours no other line, nor further lines of an info
        // entry.
        result->text.append(line);
        return;
    }
    const int textStart = reading.messageStart();
    const QStringView message = line.mid(textStart);
    const int code = codeAt(message);
    if (code < 0 || (reading.continuesEntry() && code != entryCode) || !message.endsWith(reset)
        || message.size() < lineCodes[code].code.size() + reset.size()) {
        result->text.append(line);
        return;
    }
    const QLatin1String codeText = lineCodes[code].code;
    QStringView body
        = message.mid(codeText.size(), message.size() - codeText.size() - reset.size());
    result->text.append(line.left(textStart));
    const int priority = lineCodes[code].priority;
    if (const quint8 style = SgrDecoder::priorityStyle(priority); style != 0)
        result->lineStyles.append({ lineNumber, style });

    const int messageStart = int(result->text.size());
    bool highlighted = false;
    if (reading.startsEntry() || !entryHighlighted) {
        int length = 0;
        const int at = highlightAt(body, code, &length);
        // On a further line the match lies no nearer to the line's start
        // than the line to the message's.
        if (at >= 0 && (reading.startsEntry() || utf8Size(body.left(at)) >= entryOffset)) {
            highlighted = true;
            result->text.append(body.left(at));
            body = body.mid(at + length);
            // The match runs to the next code, or to the line's end.
            const int after = int(body.indexOf(codeText));
            if (after >= 0) {
                result->text.append(body.left(after));
                body = body.mid(after + codeText.size());
            }
        } else if (code == auditIndex && reading.startsEntry()) {
            // An audit info entry: its highlight is empty, and only the
            // code after the match shows.
            const int after = int(body.indexOf(blue));
            if (after >= 0) {
                highlighted = true;
                result->text.append(body.left(after));
                body = body.mid(after + blue.size());
            }
        }
    }
    result->text.append(body);
    if (reading.startsEntry()) {
        entryCode = code;
        entryHighlighted = highlighted;
        entryOffset = 0;
    }
    // Only where the further lines may hold the match (never without -g)
    // is their place in the message counted.
    if (!entryHighlighted)
        entryOffset += utf8Size(QStringView(result->text).mid(messageStart)) + 1;
}
