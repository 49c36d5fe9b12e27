#include "viewer/lineingestion.h"

#include "journal/linepriority.h"
#include "journal/sgrdecoder.h"
#include "journal/shortline.h"
#include "text/linestore.h"
#include "text/logview.h"
#include "viewer/timeline.h"

#include <algorithm>

namespace {

// The identifier field of one line, "sshd" of "sshd[42]", as a view into
// the line; empty when the line starts no entry or has no identifier.
QStringView identifierField(const ShortLine &line)
{
    const QStringView field = line.identifier();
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

void LineIngestion::setColoursDrawn(bool drawn)
{
    coloursDrawn = drawn;
}

void LineIngestion::setTimeline(Timeline *strip)
{
    timeline = strip;
}

void LineIngestion::forgetIdentifiers()
{
    seenIdentifiers.clear();
}

QString LineIngestion::identifierOfLine(QStringView line)
{
    return identifierField(ShortLine(line)).toString();
}

QString LineIngestion::append(const QString &piece)
{
    SgrDecoder::Result decoded;
    if (coloured)
        decoded = coloursDrawn ? SgrDecoder::decode(piece) : plainColours.withoutColours(piece);
    const QString &text = coloured ? decoded.text : piece;
    // The view stays where the user put it, or at the end it follows.
    const qint64 first = view->appendText(text);
    scanPiece(text, first, decoded.lineStyles);
    if (!coloursDrawn || (decoded.runs.isEmpty() && decoded.lineStyles.isEmpty()))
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

void LineIngestion::scanPiece(const QString &piece, qint64 first,
                              const QVector<SgrDecoder::LineStyle> &styles)
{
    QStringList found;
    const QStringView text(piece);
    int start = 0;
    int lineNumber = 0;
    int nextStyle = 0;
    while (start <= text.size()) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(text.size());
        // One reading of the line serves the identifiers, the marks and the
        // timeline.
        const ShortLine line(text.mid(start, end - start));
        quint8 style = 0;
        while (nextStyle < styles.size() && styles.at(nextStyle).line < lineNumber)
            ++nextStyle;
        if (nextStyle < styles.size() && styles.at(nextStyle).line == lineNumber)
            style = styles.at(nextStyle).style;
        const quint8 mark = LinePriority::mark(line, coloured ? LinePriority::ofStyle(style) : -1);
        if (mark != 0)
            view->setLineMark(first + lineNumber, mark);
        if (timeline)
            timeline->addLine(line, first + lineNumber, mark);
        ++lineNumber;
        const QStringView field = identifierField(line);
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
}
