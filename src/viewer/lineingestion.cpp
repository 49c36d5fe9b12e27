#include "viewer/lineingestion.h"

#include "journal/sgrdecoder.h"
#include "journal/shortline.h"
#include "text/linestore.h"
#include "text/logview.h"
#include "text/textscan.h"

#include <algorithm>

namespace {

// The identifier field of one line, "sshd" of "sshd[42]", as a view into
// the line; empty when the line starts no entry or has no identifier.
QStringView identifierField(QStringView line)
{
    const QStringView field = ShortLine(line).identifier();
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
    // Where the piece's lines end is found once, by the decoder in its own
    // pass when there are colours, and everything after reads it.
    lineEnds.clear();
    if (coloured) {
        SgrDecoder::decode(piece, &decoded, &lineEnds);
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
    scanPiece(text);
    // The view stays where the user put it, or at the end it follows.
    const qint64 first = view->appendText(text, lineEnds);
    if (decoded.runs.isEmpty() && decoded.lineStyles.isEmpty())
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

void LineIngestion::scanPiece(const QString &piece)
{
    QStringList found;
    const QStringView text(piece);
    int start = 0;
    for (const int end : lineEnds) {
        const QStringView field = identifierField(text.mid(start, end - start));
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
