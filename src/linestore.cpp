/*
 * Keeps text as UTF-8 lines in chunks of memory, each line followed by a line feed. Appending
 * fills the open chunk; when the next line does not fit, that chunk is sealed, and sealed chunks
 * are shared with snapshots and no longer change. Attributes and flags lie outside the chunks, one
 * entry per line, and spans in a list sorted by line number. Columns count UTF-16 units, as in
 * QString, and become byte offsets where raw bytes are handed out.
 */
#include "linestore.h"

#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Below this many bytes a cleared store is released at once: handing it to
// a thread would cost more than freeing it.
constexpr qint64 releaseInPlaceBytes = 8 * 1024 * 1024;

bool beginsContinuation(const char *data, qsizetype size)
{
    return size > 0 && (data[0] == ' ' || data[0] == '\t');
}

} // namespace

// The block comes from malloc() because seal() shrinks it with realloc().
LineStore::Chunk::Chunk(qsizetype capacity)
    : bytes(static_cast<char *>(std::malloc(size_t(capacity))))
    , capacity(capacity)
{
    if (!bytes)
        throw std::bad_alloc();
}

LineStore::Chunk::~Chunk()
{
    std::free(bytes);
}

LineStore::LineStore(qsizetype chunkSize)
    : chunkSize(chunkSize)
{ }

LineStore::~LineStore()
{
    clear();
}

QString LineStore::decode(const char *data, qsizetype size)
{
    return QString::fromUtf8(data, int(size));
}

// Counts without decoding, for well-formed UTF-8: "é" is 2 bytes and 1 unit, an emoji of 4 bytes
// is 2 units.
int LineStore::utf16Length(const char *data, qsizetype size)
{
    int units = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // One unit per sequence, two for the four-byte ones beyond the BMP.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Gives the byte offset of a UTF-16 column, at most `size`: in "aé€", column 2 is byte 3. A column
// inside a surrogate pair lands after the whole four-byte character, so no sequence is cut.
qsizetype LineStore::utf8Offset(const char *data, qsizetype size, int column)
{
    qsizetype i = 0;
    int units = 0;
    while (i < size && units < column) {
        const auto byte = static_cast<unsigned char>(data[i]);
        units += byte >= 0xF0 ? 2 : 1;
        ++i;
        while (i < size && (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

// Passes the text from `from` up to, but not including, `to` to `write`, one uncopied block per
// chunk. Gives false as soon as `write` does, and true for an empty range.
bool LineStore::forEachPart(const ChunkList &chunks, Position from, Position to,
                            const std::function<bool(const char *, qsizetype)> &write)
{
    if (chunks.empty() || to < from)
        return true;
    for (const auto &chunk : chunks) {
        const qint64 first = chunk->firstLine;
        const qint64 last = first + chunk->lineCount() - 1;
        if (last < from.line || first > to.line)
            continue;
        qsizetype begin = 0;
        if (from.line >= first) {
            const qsizetype index = qsizetype(from.line - first);
            begin = qsizetype(chunk->lineStarts[size_t(index)])
                + utf8Offset(chunk->lineData(index), chunk->lineSize(index), from.column);
        }
        // When the range runs on past this chunk, its final line feed goes along and keeps the
        // next chunk's first line apart.
        qsizetype end = chunk->size;
        if (to.line <= last) {
            const qsizetype index = qsizetype(to.line - first);
            end = qsizetype(chunk->lineStarts[size_t(index)])
                + utf8Offset(chunk->lineData(index), chunk->lineSize(index), to.column);
        }
        if (end > begin && !write(chunk->bytes + begin, end - begin))
            return false;
    }
    return true;
}

qint64 LineStore::append(QStringView piece, quint8 attributes)
{
    const QByteArray utf8 = piece.toUtf8();
    return appendUtf8(utf8.constData(), utf8.size(), attributes);
}

// Line feeds inside the piece separate lines and one more is added at its end: "a\nb" makes two
// lines, "a\n" makes "a" and an empty line, and an empty piece makes one empty line. Returns the
// number of the first new line.
qint64 LineStore::appendUtf8(const char *data, qsizetype size, quint8 attributes)
{
    const qint64 first = lines;
    const char *const end = data + size;
    const char *at = data;
    for (;;) {
        const qsizetype rest = end - at;
        const qsizetype room = open ? open->capacity - open->size : 0;
        // What goes into the open chunk now ends at `taken`: the end of the
        // piece, or a line feed in the piece after which the rest does not
        // fit.
        const char *taken = end;
        // The extra byte is the line feed added at the end. With 10 bytes of room,
        // "abc\ndefghijkl" needs 14, so "abc" and its line feed go here and the other 9 bytes
        // start a new chunk.
        if (rest + 1 > room) {
            const char *lastFitting = room > 0
                ? static_cast<const char *>(memrchr(at, '\n', size_t(std::min(room, rest))))
                : nullptr;
            if (!lastFitting) {
                // Not even the first line fits: it starts a chunk, as large
                // as it needs.
                const char *lineEnd
                    = static_cast<const char *>(std::memchr(at, '\n', size_t(rest)));
                const qsizetype lineBytes = (lineEnd ? lineEnd : end) - at + 1;
                seal();
                open = std::make_unique<Chunk>(std::max(chunkSize, lineBytes));
                open->firstLine = lines;
                // The new chunk has room for this line and its line feed, so the next round is
                // sure to store something.
                continue;
            }
            taken = lastFitting;
        }

        Chunk &chunk = *open;
        const qsizetype count = taken - at;
        char *target = chunk.bytes + chunk.size;
        std::memcpy(target, at, size_t(count));
        // Ends the piece, or puts back the line feed at `taken`, which the copy left out.
        target[count] = '\n';
        const char *scan = target;
        const char *const scanEnd = target + count;
        for (;;) {
            const char *lineEnd
                = static_cast<const char *>(std::memchr(scan, '\n', size_t(scanEnd - scan)));
            if (!lineEnd)
                lineEnd = scanEnd;
            const qsizetype lineBytes = lineEnd - scan;
            chunk.lineStarts.push_back(quint32(scan - chunk.bytes));
            attributeBytes.push_back(attributes);
            flagBytes.push_back(beginsContinuation(scan, lineBytes) ? Continuation : 0);
            longest = std::max(longest, lineBytes);
            ++lines;
            if (lineEnd == scanEnd)
                break;
            scan = lineEnd + 1;
        }
        chunk.size += count + 1;
        bytes += count + 1;
        if (taken == end)
            break;
        at = taken + 1;
        seal();
    }
    return first;
}

void LineStore::seal()
{
    if (!open)
        return;
    // Dropping a chunk without lines keeps the first lines of the sealed chunks strictly
    // ascending, as the search in chunkOf() needs.
    if (open->lineCount() == 0) {
        open.reset();
        return;
    }
    // A sealed chunk takes no more than it holds.
    if (open->size < open->capacity) {
        // realloc() may move the block, so pointers into the open chunk do not outlast this call.
        // If it fails, the old block stays valid and is kept as it is.
        if (char *shrunk = static_cast<char *>(std::realloc(open->bytes, size_t(open->size)))) {
            open->bytes = shrunk;
            open->capacity = open->size;
        }
    }
    open->lineStarts.shrink_to_fit();
    sealed.push_back(std::shared_ptr<const Chunk>(std::move(open)));
}

// Sealing first brings the open lines into the list. The list shares ownership of its chunks, so
// it stays readable after clear(); lines appended later go to a new chunk and are not in it.
LineStore::ChunkList LineStore::snapshot()
{
    seal();
    return sealed;
}

void LineStore::clear()
{
    if (lines == 0 && sealed.empty() && !open)
        return;
    struct Released
    {
        ChunkList chunks;
        std::unique_ptr<Chunk> open;
        std::vector<quint8> attributeBytes;
        std::vector<quint8> flagBytes;
        std::vector<std::pair<qint64, QVector<Span>>> spans;
    };
    // The contents move out before the counters are reset, so the store is empty and ready for new
    // lines on return, even if a thread frees the memory later.
    auto released = std::make_shared<Released>();
    released->chunks.swap(sealed);
    released->open = std::move(open);
    released->attributeBytes.swap(attributeBytes);
    released->flagBytes.swap(flagBytes);
    released->spans.swap(spans);
    const bool large = bytes > releaseInPlaceBytes;
    lines = 0;
    bytes = 0;
    longest = 0;
    // Giving back hundreds of megabytes to the system takes long enough to
    // be seen as a stall.
    if (large)
        QThreadPool::globalInstance()->start([released]() mutable { released.reset(); });
}

const LineStore::Chunk &LineStore::chunkOf(qint64 line, qsizetype *index) const
{
    Q_ASSERT(line >= 0 && line < lines);
    if (open && line >= open->firstLine) {
        *index = qsizetype(line - open->firstLine);
        return *open;
    }
    auto after = std::upper_bound(sealed.begin(), sealed.end(), line,
                                  [](qint64 value, const std::shared_ptr<const Chunk> &chunk) {
                                      return value < chunk->firstLine;
                                  });
    const Chunk &chunk = **(after - 1);
    *index = qsizetype(line - chunk.firstLine);
    return chunk;
}

// The result points into the chunk, so it must not be kept across an append, snapshot() or
// clear(), which can move or free the bytes.
QByteArray LineStore::lineUtf8(qint64 line) const
{
    qsizetype index = 0;
    const Chunk &chunk = chunkOf(line, &index);
    return QByteArray::fromRawData(chunk.lineData(index), int(chunk.lineSize(index)));
}

QString LineStore::lineText(qint64 line) const
{
    qsizetype index = 0;
    const Chunk &chunk = chunkOf(line, &index);
    return decode(chunk.lineData(index), chunk.lineSize(index));
}

// The last column is exclusive. A column past the end of its line means the end, a negative one
// the start.
QString LineStore::text(qint64 firstLine, int firstColumn, qint64 lastLine, int lastColumn) const
{
    if (lines == 0 || firstLine > lastLine)
        return QString();
    firstLine = std::max<qint64>(0, firstLine);
    lastLine = std::min(lastLine, lines - 1);
    if (firstLine == lastLine) {
        const QString line = lineText(firstLine);
        const int from = std::clamp(firstColumn, 0, int(line.size()));
        const int to = std::clamp(lastColumn, from, int(line.size()));
        return line.mid(from, to - from);
    }
    QString result = lineText(firstLine).mid(std::max(0, firstColumn));
    for (qint64 line = firstLine + 1; line < lastLine; ++line) {
        result += QLatin1Char('\n');
        result += lineText(line);
    }
    result += QLatin1Char('\n');
    result += lineText(lastLine).left(std::max(0, lastColumn));
    return result;
}

QString LineStore::toPlainText() const
{
    if (lines == 0)
        return QString();
    return text(0, 0, lines - 1, std::numeric_limits<int>::max());
}

void LineStore::setLineAttributes(qint64 line, quint8 attributes)
{
    Q_ASSERT(line >= 0 && line < lines);
    attributeBytes[size_t(line)] = attributes;
}

quint8 LineStore::lineAttributes(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lines);
    return attributeBytes[size_t(line)];
}

// An empty list removes the line's entry. HasSpans must be set exactly while `spans` has an entry
// for the line, because lineSpans() relies on the flag and uses its search result unchecked.
void LineStore::setLineSpans(qint64 line, const QVector<Span> &lineSpans)
{
    Q_ASSERT(line >= 0 && line < lines);
    auto at = std::lower_bound(spans.begin(), spans.end(), line,
                               [](const std::pair<qint64, QVector<Span>> &entry, qint64 value) {
                                   return entry.first < value;
                               });
    const bool present = at != spans.end() && at->first == line;
    if (lineSpans.isEmpty()) {
        if (present)
            spans.erase(at);
        flagBytes[size_t(line)] &= quint8(~HasSpans);
        return;
    }
    if (present)
        at->second = lineSpans;
    else
        spans.insert(at, { line, lineSpans });
    flagBytes[size_t(line)] |= HasSpans;
}

QVector<LineStore::Span> LineStore::lineSpans(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lines);
    if (!(flagBytes[size_t(line)] & HasSpans))
        return {};
    auto at = std::lower_bound(spans.begin(), spans.end(), line,
                               [](const std::pair<qint64, QVector<Span>> &entry, qint64 value) {
                                   return entry.first < value;
                               });
    return at->second;
}

bool LineStore::continuesEntry(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lines);
    return flagBytes[size_t(line)] & Continuation;
}

qint64 LineStore::entryStartLine(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lines);
    while (line > 0 && (flagBytes[size_t(line)] & Continuation))
        --line;
    return line;
}
