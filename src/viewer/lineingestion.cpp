#include "viewer/lineingestion.h"

#include "journal/linepriority.h"
#include "journal/sgrdecoder.h"
#include "journal/shortline.h"
#include "text/linestore.h"
#include "text/logview.h"
#include "text/textscan.h"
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
    // Where the piece's lines end is found once, by the decoder in its own
    // pass when the colours are drawn, and everything after reads it.
    lineEnds.clear();
    if (coloured && coloursDrawn) {
        SgrDecoder::decode(piece, &decoded, &lineEnds);
    } else if (coloured) {
        decoded = plainColours.withoutColours(piece);
        TextScan::lineEnds(decoded.text, &lineEnds);
    } else {
        decoded.runs.clear();
        decoded.lineStyles.clear();
        TextScan::lineEnds(piece, &lineEnds);
    }
    const QString text = coloured ? decoded.text : piece;
    // A piece without colours is shared, not decoded: the memory kept for
    // the next decoding is not the piece's.
    if (decoded.text.isSharedWith(piece))
        decoded.text = QString();
    // The view stays where the user put it, or at the end it follows.
    const qint64 first = view->appendText(text, lineEnds);
    scanPiece(text, first, decoded.lineStyles);
    if (!coloursDrawn || (decoded.runs.isEmpty() && decoded.lineStyles.isEmpty()))
        return text;

    for (const SgrDecoder::LineStyle &style : qAsConst(decoded.lineStyles))
        view->setLineAttributes(first + style.line, quint8(colouredLine | style.style));
    // Each run reaches to the next of its line or to the line's end.
    const QVector<SgrDecoder::Run> &runs = decoded.runs;
    spans.clear();
    for (int i = 0; i < runs.size(); ++i) {
        const SgrDecoder::Run &run = runs.at(i);
        const bool lastOfLine = i + 1 == runs.size() || runs.at(i + 1).line != run.line;
        int end = 0;
        if (lastOfLine) {
            const int lineStart = run.line == 0 ? 0 : lineEnds[size_t(run.line - 1)] + 1;
            end = lineEnds[size_t(run.line)] - lineStart;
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
    for (const int end : lineEnds) {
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
        start = end + 1;
        if (field.isEmpty())
            continue;
        // Looked up without a copy, in a string whose header is reused from
        // line to line; only a new identifier is copied.
        probe.setRawData(reinterpret_cast<const QChar *>(field.data()), int(field.size()));
        if (seenIdentifiers.contains(probe))
            continue;
        const QString identifier = field.toString();
        seenIdentifiers.insert(identifier);
        found << identifier;
    }
    probe.setRawData(nullptr, 0);
    if (!found.isEmpty())
        emit identifiersSeen(found);
}
