#include "journal/sgrdecoder.h"

#include <algorithm>

namespace {

constexpr char16_t escape = 0x1b;
constexpr char16_t bell = 0x07;

// SGR parameters are small numbers; larger ones only need to stay large.
constexpr int parameterLimit = 100000;
// No real sequence has more parameters; the rest of a longer one is ignored.
constexpr int maximumParameters = 32;

bool inRange(QChar c, char16_t low, char16_t high)
{
    return c.unicode() >= low && c.unicode() <= high;
}

// The nearest of the sixteen colours to a colour of the 256-colour or the
// direct-colour forms, which older journalctl versions used for grey.
quint8 nearestColour(int r, int g, int b)
{
    const int high = std::max({ r, g, b });
    const int low = std::min({ r, g, b });
    if (high - low < 48) {
        // Grey: dark, mid or light.
        if (high < 64)
            return SgrDecoder::Black;
        if (high < 192)
            return SgrDecoder::BrightBlack;
        return high < 232 ? quint8(SgrDecoder::White) : quint8(SgrDecoder::White + 8);
    }
    const int middle = (high + low) / 2;
    const quint8 index = quint8((r > middle ? 1 : 0) | (g > middle ? 2 : 0) | (b > middle ? 4 : 0));
    return high >= 192 ? quint8(index + 8) : index;
}

quint8 paletteColour(int n)
{
    if (n < 16)
        return quint8(n);
    if (n < 232) {
        static const int levels[6] = { 0, 95, 135, 175, 215, 255 };
        n -= 16;
        return nearestColour(levels[n / 36], levels[(n / 6) % 6], levels[n % 6]);
    }
    const int grey = 8 + 10 * (n - 232);
    return nearestColour(grey, grey, grey);
}

// One parameter of an SGR sequence with its sub-parameters ("38:5:196").
struct Parameter
{
    int values[6] = {};
    int count = 0;
};

int parameterCount(QStringView parameters, Parameter *out)
{
    int groups = 0;
    Parameter current;
    int value = 0;
    auto endValue = [&] {
        if (current.count < 6)
            current.values[current.count++] = value;
        value = 0;
    };
    for (const QChar c : parameters) {
        if (c == QLatin1Char(';')) {
            endValue();
            if (groups < maximumParameters)
                out[groups++] = current;
            current = Parameter();
        } else if (c == QLatin1Char(':')) {
            endValue();
        } else if (inRange(c, '0', '9')) {
            value = std::min(parameterLimit, value * 10 + (c.unicode() - '0'));
        }
    }
    endValue();
    if (groups < maximumParameters)
        out[groups++] = current;
    return groups;
}

// The colour of an extended colour parameter: from its own sub-parameters
// ("38:5:n", "38:2::r:g:b") or from the parameters after it ("38;5;n").
// Returns how many of the following parameters it used; `colour` is -1 when
// the form is unknown.
int extendedColour(const Parameter *parameters, int index, int count, int *colour)
{
    *colour = -1;
    const Parameter &p = parameters[index];
    if (p.count > 1) {
        if (p.values[1] == 5 && p.count >= 3)
            *colour = paletteColour(std::min(p.values[2], 255));
        else if (p.values[1] == 2 && p.count >= 5)
            *colour = nearestColour(p.values[p.count - 3], p.values[p.count - 2],
                                    p.values[p.count - 1]);
        return 0;
    }
    if (index + 1 >= count)
        return 0;
    const int form = parameters[index + 1].values[0];
    if (form == 5 && index + 2 < count) {
        *colour = paletteColour(std::min(parameters[index + 2].values[0], 255));
        return 2;
    }
    if (form == 2 && index + 4 < count) {
        *colour = nearestColour(parameters[index + 2].values[0], parameters[index + 3].values[0],
                                parameters[index + 4].values[0]);
        return 4;
    }
    return 1;
}

quint8 applySgr(quint8 style, QStringView parameters)
{
    Parameter list[maximumParameters];
    const int count = parameterCount(parameters, list);
    for (int i = 0; i < count; ++i) {
        const int code = list[i].values[0];
        if (code == 0) {
            style = 0;
        } else if (code == 1) {
            style |= SgrDecoder::Bold;
        } else if (code == 2) {
            style |= SgrDecoder::Faint;
        } else if (code == 22) {
            style &= quint8(~(SgrDecoder::Bold | SgrDecoder::Faint));
        } else if (code >= 30 && code <= 37) {
            style = quint8((style & ~SgrDecoder::ColourMask) | SgrDecoder::HasColour | (code - 30));
        } else if (code >= 90 && code <= 97) {
            style = quint8((style & ~SgrDecoder::ColourMask) | SgrDecoder::HasColour
                           | (code - 90 + 8));
        } else if (code == 39) {
            style &= quint8(~(SgrDecoder::ColourMask | SgrDecoder::HasColour));
        } else if (code == 38 || code == 48) {
            int colour = -1;
            i += extendedColour(list, i, count, &colour);
            // Background colours are not shown; their parameters are only
            // skipped.
            if (code == 38 && colour >= 0)
                style = quint8((style & ~SgrDecoder::ColourMask) | SgrDecoder::HasColour | colour);
        }
        // Everything else (underline, italic, backgrounds, …) is left out.
    }
    return style;
}

// Where the escape sequence at `start` ends (the index after it), never
// beyond the end of its line. `sgr` receives the parameters of a colour
// sequence; it stays null for every other kind.
int sequenceEnd(QStringView text, int start, QStringView *sgr)
{
    const int size = int(text.size());
    int i = start + 1;
    if (i >= size || text[i] == QLatin1Char('\n'))
        return i;
    const QChar kind = text[i++];
    if (kind == QLatin1Char('[')) {
        const int parametersStart = i;
        while (i < size && inRange(text[i], 0x30, 0x3f))
            ++i;
        const int parametersEnd = i;
        while (i < size && inRange(text[i], 0x20, 0x2f))
            ++i;
        if (i >= size || !inRange(text[i], 0x40, 0x7e))
            return i; // cut short: dropped up to here
        if (text[i] == QLatin1Char('m') && parametersEnd == i)
            *sgr = text.mid(parametersStart, parametersEnd - parametersStart);
        return i + 1;
    }
    if (kind == QLatin1Char(']') || kind == QLatin1Char('P') || kind == QLatin1Char('X')
        || kind == QLatin1Char('^') || kind == QLatin1Char('_')) {
        // A string (a hyperlink, a title, …) up to BEL or ESC \.
        while (i < size && text[i] != QLatin1Char('\n')) {
            if (text[i] == bell)
                return i + 1;
            if (text[i] == escape) {
                if (i + 1 < size && text[i + 1] == QLatin1Char('\\'))
                    return i + 2;
                return i; // another sequence starts
            }
            ++i;
        }
        return i;
    }
    if (inRange(kind, 0x20, 0x2f)) {
        while (i < size && inRange(text[i], 0x20, 0x2f))
            ++i;
        if (i < size && inRange(text[i], 0x30, 0x7e))
            ++i;
        return i;
    }
    if (inRange(kind, 0x30, 0x7e))
        return i;
    // ESC before anything else stands alone.
    return start + 1;
}

class Builder
{
public:
    explicit Builder(SgrDecoder::Result *result)
        : result(result)
    { }

    void setStyle(quint8 next)
    {
        if (next == style)
            return;
        if (!lineStyled && next != 0) {
            result->lineStyles.append({ line, next });
            lineStyled = true;
        }
        const int column = int(result->text.size()) - lineStart;
        QVector<SgrDecoder::Run> &runs = result->runs;
        if (!runs.isEmpty() && runs.last().line == line && runs.last().column == column) {
            // Nothing lies between two sequences: the later one alone counts.
            runs.removeLast();
        }
        const quint8 before
            = !runs.isEmpty() && runs.last().line == line ? runs.last().style : quint8(0);
        if (next != before)
            runs.append({ line, column, next });
        style = next;
    }

    void endLine()
    {
        QVector<SgrDecoder::Run> &runs = result->runs;
        // A style switched on at the very end shows nothing.
        if (!runs.isEmpty() && runs.last().line == line
            && runs.last().column == int(result->text.size()) - lineStart)
            runs.removeLast();
        style = 0;
        lineStyled = false;
        ++line;
        lineStart = int(result->text.size()) + 1; // after the line feed
    }

    // Lines of text that hold no escape sequence.
    void skipLines(int count, int newLineStart)
    {
        line += count;
        lineStart = newLineStart;
    }

    int currentLine() const { return line; }
    quint8 currentStyle() const { return style; }

private:
    SgrDecoder::Result *result;
    int line = 0;
    int lineStart = 0;
    quint8 style = 0;
    bool lineStyled = false;
};

} // namespace

quint8 SgrDecoder::priorityStyle(int priority)
{
    if (priority <= 3)
        return quint8(Bold | colour(Red));
    if (priority == 4)
        return quint8(Bold | colour(Yellow));
    if (priority == 5)
        return Bold;
    if (priority == 7)
        return colour(BrightBlack);
    return 0;
}

SgrDecoder::Result SgrDecoder::decode(const QString &piece)
{
    if (!piece.contains(QChar(escape))) {
        Result result;
        result.text = piece;
        return result;
    }
    return decode(QStringView(piece));
}

SgrDecoder::Result SgrDecoder::decode(QStringView piece)
{
    Result result;
    const int size = int(piece.size());
    int next = int(piece.indexOf(QChar(escape)));
    if (next < 0) {
        result.text = piece.toString();
        return result;
    }
    result.text.reserve(size);
    Builder builder(&result);
    int position = 0;
    while (position < size) {
        if (next < 0)
            next = size;
        // Text up to the next sequence, possibly over several lines.
        const QStringView plain = piece.mid(position, next - position);
        const int lineFeed = int(plain.indexOf(QLatin1Char('\n')));
        if (lineFeed >= 0) {
            // The line with the sequences so far ends here; the lines after
            // it, up to the one the sequence is in, hold none.
            result.text.append(plain.left(lineFeed));
            builder.endLine();
            const int lastFeed = int(plain.lastIndexOf(QLatin1Char('\n')));
            const int feeds = int(std::count(plain.begin() + lineFeed + 1, plain.end(), u'\n'));
            result.text.append(plain.mid(lineFeed));
            builder.skipLines(feeds, int(result.text.size()) - int(plain.size()) + lastFeed + 1);
        } else {
            result.text.append(plain);
        }
        if (next >= size)
            break;
        QStringView sgr;
        const int end = sequenceEnd(piece, next, &sgr);
        if (!sgr.isNull())
            builder.setStyle(applySgr(builder.currentStyle(), sgr));
        position = end;
        next = int(piece.indexOf(QChar(escape), position));
    }
    builder.endLine();
    return result;
}
