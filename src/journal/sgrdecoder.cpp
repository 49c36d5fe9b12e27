#include "journal/sgrdecoder.h"

#include "text/textscan.h"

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
// Left uninitialised in the list of a sequence's parameters: each is set
// when it is read, and that list is made for every sequence of a load.
struct Parameter
{
    int values[6];
    int count;
};

int parameterCount(QStringView parameters, Parameter *out)
{
    int groups = 0;
    Parameter current {};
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
            current = Parameter {};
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

// The codes journalctl writes, "0;1;31" and the like, each applied as it is
// read; false, with `style` untouched, for a sequence with sub-parameters
// or an extended colour, which the full reading takes.
bool applySimpleSgr(quint8 *style, QStringView parameters)
{
    quint8 next = *style;
    int value = 0;
    const auto apply = [&next](int code) {
        if (code == 0)
            next = 0;
        else if (code == 1)
            next |= SgrDecoder::Bold;
        else if (code == 2)
            next |= SgrDecoder::Faint;
        else if (code == 22)
            next &= quint8(~(SgrDecoder::Bold | SgrDecoder::Faint));
        else if (code >= 30 && code <= 37)
            next = quint8((next & ~SgrDecoder::ColourMask) | SgrDecoder::HasColour | (code - 30));
        else if (code >= 90 && code <= 97)
            next = quint8((next & ~SgrDecoder::ColourMask) | SgrDecoder::HasColour
                          | (code - 90 + 8));
        else if (code == 39)
            next &= quint8(~(SgrDecoder::ColourMask | SgrDecoder::HasColour));
        else
            return code != 38 && code != 48;
        return true;
    };
    int count = 0;
    for (const QChar c : parameters) {
        if (c == QLatin1Char(';')) {
            if (++count > maximumParameters || !apply(value))
                return false;
            value = 0;
        } else if (inRange(c, '0', '9')) {
            value = std::min(parameterLimit, value * 10 + (c.unicode() - '0'));
        } else {
            return false;
        }
    }
    if (++count > maximumParameters || !apply(value))
        return false;
    *style = next;
    return true;
}

quint8 applySgr(quint8 style, QStringView parameters)
{
    if (applySimpleSgr(&style, parameters))
        return style;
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

    // The line ends at `end` of the decoded text, where its line feed is.
    void endLine(int end)
    {
        QVector<SgrDecoder::Run> &runs = result->runs;
        // A style switched on at the very end shows nothing.
        if (!runs.isEmpty() && runs.last().line == line && runs.last().column == end - lineStart)
            runs.removeLast();
        style = 0;
        lineStyled = false;
        ++line;
        lineStart = end + 1;
    }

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
    Result result;
    decode(QStringView(piece), &piece, &result, nullptr);
    return result;
}

void SgrDecoder::decode(const QString &piece, Result *result, std::vector<int> *lineEnds)
{
    decode(QStringView(piece), &piece, result, lineEnds);
}

SgrDecoder::Result SgrDecoder::decode(QStringView piece)
{
    Result result;
    decode(piece, nullptr, &result, nullptr);
    return result;
}

void SgrDecoder::decode(QStringView piece, const QString *whole, Result *into,
                        std::vector<int> *lineEnds)
{
    Result &result = *into;
    // Emptied, keeping the memory: the text's unless another holds it too.
    result.text.resize(0);
    result.runs.clear();
    result.lineStyles.clear();
    const int size = int(piece.size());
    // One pass over the piece stops at every line feed and every escape;
    // the text between two escapes goes to the result in one copy, and
    // until the first escape nothing is copied at all.
    bool copying = false;
    int copied = 0; // the piece's text before this is in result.text
    int dropped = 0; // characters of the sequences taken out so far
    Builder builder(&result);
    int position = 0;
    for (;;) {
        const int next = int(TextScan::indexOfEither(piece, position, escape, u'\n'));
        if (next >= size)
            break;
        if (piece[next] == QLatin1Char('\n')) {
            builder.endLine(next - dropped);
            if (lineEnds)
                lineEnds->push_back(next - dropped);
            position = next + 1;
            continue;
        }
        if (!copying) {
            result.text.reserve(size);
            copying = true;
        }
        result.text.append(piece.mid(copied, next - copied));
        QStringView sgr;
        const int end = sequenceEnd(piece, next, &sgr);
        if (!sgr.isNull())
            builder.setStyle(applySgr(builder.currentStyle(), sgr));
        dropped += end - next;
        copied = end;
        position = end;
    }
    if (copying)
        result.text.append(piece.mid(copied));
    else
        result.text = whole ? *whole : piece.toString();
    builder.endLine(size - dropped);
    if (lineEnds)
        lineEnds->push_back(size - dropped);
}
