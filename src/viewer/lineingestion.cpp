#include "viewer/lineingestion.h"

#include "journal/sgrdecoder.h"
#include "text/linestore.h"
#include "text/logview.h"

#include <algorithm>

namespace {

// How far into a line its time stamp, host name and identifier may reach.
// Beyond it lies message text, which the identifier scan never reads, so
// that a long line costs it no more than a short one.
constexpr int identifierSearchLength = 512;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Where the time stamp "hh:mm:ss " of a line of short output ends, or -1.
// The month and day before it are written in the words of journalctl's
// locale, so only the clock time is looked for.
int endOfTimeStamp(QStringView line)
{
    const int colon = int(line.indexOf(QLatin1Char(':')));
    if (colon < 2 || colon + 6 >= line.size())
        return -1;
    if (!isDigit(line[colon - 2]) || !isDigit(line[colon - 1]) || !isDigit(line[colon + 1])
        || !isDigit(line[colon + 2]) || line[colon + 3] != QLatin1Char(':')
        || !isDigit(line[colon + 4]) || !isDigit(line[colon + 5])
        || line[colon + 6] != QLatin1Char(' '))
        return -1;
    return colon + 7;
}

// The identifier field of one line, "sshd" of "sshd[42]", as a view into
// the line; empty when the line has none.
QStringView identifierField(QStringView line)
{
    if (line.size() > identifierSearchLength)
        line = line.left(identifierSearchLength);
    // Continuation lines of a multi-line message are indented; journalctl's
    // own remarks ("-- Boot ... --", "-- No entries --") begin with dashes.
    if (line.isEmpty() || line[0].isSpace() || line.startsWith(QLatin1String("--")))
        return {};
    int start = endOfTimeStamp(line);
    if (start < 0)
        return {};
    // The host name comes next, unless the entry has none: a host name
    // holds neither a colon nor a bracket, which end the identifier field.
    const int blank = int(line.indexOf(QLatin1Char(' '), start));
    if (blank < 0)
        return {};
    const QStringView host = line.mid(start, blank - start);
    if (std::none_of(host.begin(), host.end(),
                     [](QChar c) { return c == QLatin1Char(':') || c == QLatin1Char('['); }))
        start = blank + 1;
    // The first ": " after it; looked for by its colon, which is far
    // cheaper than a search for the two characters.
    int end = start;
    for (;;) {
        end = int(line.indexOf(QLatin1Char(':'), end));
        if (end < 0)
            return {};
        if (end + 1 < line.size() && line[end + 1] == QLatin1Char(' '))
            break;
        ++end;
    }
    if (end <= start)
        return {};
    QStringView field = line.mid(start, end - start);
    if (field.endsWith(QLatin1Char(']'))) {
        const int bracket = int(field.lastIndexOf(QLatin1Char('[')));
        const QStringView pid = field.mid(bracket + 1, field.size() - bracket - 2);
        if (bracket > 0 && !pid.isEmpty()
            && std::all_of(pid.begin(), pid.end(), [](QChar c) { return isDigit(c); }))
            field = field.left(bracket);
    }
    // The identifier box takes blank-separated words, so a name with a
    // blank could not be chosen as a filter.
    if (std::any_of(field.begin(), field.end(), [](QChar c) { return c.isSpace(); }))
        return {};
    return field;
}

} // namespace

LineIngestion::LineIngestion(LogView *view, QObject *parent)
    : QObject(parent)
    , view(view)
{ }

LineIngestion::~LineIngestion() = default;

void LineIngestion::setColoured(bool on)
{
    coloured = on;
}

void LineIngestion::forgetIdentifiers()
{
    seenIdentifiers.clear();
}

QString LineIngestion::identifierOfLine(QStringView line)
{
    return identifierField(line).toString();
}

QString LineIngestion::append(const QString &piece)
{
    SgrDecoder::Result decoded;
    if (coloured)
        decoded = SgrDecoder::decode(piece);
    const QString &text = coloured ? decoded.text : piece;
    if (scanPiece(text) > longLineLength && view->wordWrapMode() != QTextOption::WrapAnywhere)
        view->setWordWrapMode(QTextOption::WrapAnywhere);
    // The view stays where the user put it, or at the end it follows.
    const qint64 first = view->appendText(text);
    if (decoded.runs.isEmpty() && decoded.lineStyles.isEmpty())
        return text;

    for (const SgrDecoder::LineStyle &style : qAsConst(decoded.lineStyles))
        view->setLineAttributes(first + style.line, quint8(colouredLine | style.style));
    // Each run reaches to the next of its line or to the line's end, which
    // is found walking the piece once.
    const QVector<SgrDecoder::Run> &runs = decoded.runs;
    int lineNumber = 0;
    int lineStart = 0;
    QVector<LineStore::Span> spans;
    for (int i = 0; i < runs.size(); ++i) {
        const SgrDecoder::Run &run = runs.at(i);
        while (lineNumber < run.line) {
            lineStart = int(text.indexOf(QLatin1Char('\n'), lineStart)) + 1;
            ++lineNumber;
        }
        const bool lastOfLine = i + 1 == runs.size() || runs.at(i + 1).line != run.line;
        int end = 0;
        if (lastOfLine) {
            const int lineFeed = int(text.indexOf(QLatin1Char('\n'), lineStart));
            end = (lineFeed < 0 ? int(text.size()) : lineFeed) - lineStart;
        } else {
            end = runs.at(i + 1).column;
        }
        if (run.style != 0)
            spans.append({ run.column, end - run.column, run.style });
        if (lastOfLine) {
            view->setLineSpans(first + run.line, spans);
            spans.clear();
        }
    }
    return text;
}

int LineIngestion::scanPiece(const QString &piece)
{
    QStringList found;
    int longest = 0;
    const QStringView text(piece);
    int start = 0;
    while (start <= text.size()) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(text.size());
        longest = qMax(longest, end - start);
        const QStringView field = identifierField(text.mid(start, end - start));
        if (!field.isEmpty()) {
            // Looked up without a copy; only a new identifier is copied.
            const QString candidate = QString::fromRawData(field.data(), int(field.size()));
            if (!seenIdentifiers.contains(candidate)) {
                const QString identifier = field.toString();
                seenIdentifiers.insert(identifier);
                found << identifier;
            }
        }
        start = end + 1;
    }
    if (!found.isEmpty())
        emit identifiersSeen(found);
    return longest;
}
