#include "viewer/lineingestion.h"

#include "journal/sgrdecoder.h"
#include "journal/shortline.h"
#include "text/linestore.h"
#include "text/logview.h"

#include <algorithm>
#include <utility>
#include <vector>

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

// What one piece comes to in the view: its text as UTF-8, the styles and
// spans of its lines (counted from the piece's first), and the identifiers
// its lines name, each once, in the order of their lines.
struct LineIngestion::Prepared : PieceProcessor::Result
{
    QByteArray utf8;
    QString text; // only for append()
    std::vector<std::pair<int, quint8>> lineAttributes;
    std::vector<std::pair<int, QVector<LineStore::Span>>> lineSpans;
    QStringList identifiers;
};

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

std::shared_ptr<PieceProcessor::Result> LineIngestion::prepare(const QString &piece)
{
    return prepareNow(piece, false);
}

void LineIngestion::prepared(std::shared_ptr<Result> result)
{
    waiting = std::static_pointer_cast<Prepared>(std::move(result));
}

QString LineIngestion::append(const QString &piece)
{
    const std::shared_ptr<Prepared> made = prepareNow(piece, true);
    apply(*made);
    return made->text;
}

void LineIngestion::ingest(const QString &piece)
{
    std::shared_ptr<Prepared> made = std::move(waiting);
    waiting.reset();
    // A piece that did not come through the hand-off, or one prepared while
    // the colours were another query's, is prepared here.
    if (!made || made->piece.constData() != piece.constData() || made->piece.size() != piece.size())
        made = prepareNow(piece, false);
    apply(*made);
}

std::shared_ptr<LineIngestion::Prepared> LineIngestion::prepareNow(const QString &piece,
                                                                   bool keepText) const
{
    auto made = std::make_shared<Prepared>();
    made->piece = piece;
    SgrDecoder::Result decoded;
    if (coloured)
        decoded = SgrDecoder::decode(piece);
    const QString &text = coloured ? decoded.text : piece;
    for (const SgrDecoder::LineStyle &style : qAsConst(decoded.lineStyles))
        made->lineAttributes.emplace_back(style.line, quint8(colouredLine | style.style));

    // One walk over the lines: each line's identifier, and the spans of its
    // runs, each reaching to the next run of its line or to the line's end.
    // A mapping of a line's text would go first in this walk.
    const QStringView all(text);
    const QVector<SgrDecoder::Run> &runs = decoded.runs;
    int run = 0;
    QSet<QStringView> found;
    int lineNumber = 0;
    for (int start = 0; start <= all.size(); ++lineNumber) {
        int end = int(all.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(all.size());
        const QStringView line = all.mid(start, end - start);

        const QStringView field = identifierField(line);
        if (!field.isEmpty() && !found.contains(field)) {
            found.insert(field);
            made->identifiers << field.toString();
        }

        if (run < runs.size() && runs.at(run).line == lineNumber) {
            QVector<LineStore::Span> spans;
            for (; run < runs.size() && runs.at(run).line == lineNumber; ++run) {
                const SgrDecoder::Run &current = runs.at(run);
                const bool lastOfLine
                    = run + 1 == runs.size() || runs.at(run + 1).line != lineNumber;
                const int spanEnd = lastOfLine ? int(line.size()) : runs.at(run + 1).column;
                if (current.style != 0)
                    spans.append({ current.column, spanEnd - current.column, current.style });
            }
            made->lineSpans.emplace_back(lineNumber, std::move(spans));
        }
        start = end + 1;
    }
    made->utf8 = text.toUtf8();
    if (keepText)
        made->text = text;
    return made;
}

void LineIngestion::apply(const Prepared &piece)
{
    // The view stays where the user put it, or at the end it follows.
    const qint64 first = view->appendUtf8(piece.utf8.constData(), piece.utf8.size());
    for (const auto &[line, attributes] : piece.lineAttributes)
        view->setLineAttributes(first + line, attributes);
    for (const auto &[line, spans] : piece.lineSpans)
        view->setLineSpans(first + line, spans);

    QStringList found;
    for (const QString &identifier : piece.identifiers) {
        if (!seenIdentifiers.contains(identifier)) {
            seenIdentifiers.insert(identifier);
            found << identifier;
        }
    }
    if (!found.isEmpty())
        emit identifiersSeen(found);
}
