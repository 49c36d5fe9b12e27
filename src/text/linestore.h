#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>

class QThreadPool;

#include <functional>
#include <memory>
#include <vector>

// The text of a journal view: the lines of one query's output, held once as
// UTF-8 in large chunks, each with the offsets where its lines start.
//
// Lines are appended at the end and never changed. A chunk takes lines until
// the next one does not fit; it is then sealed and never written again, so
// that other threads may read a sealed chunk without a lock for as long as
// they hold it (snapshot()). A line never spans two chunks; a line longer
// than a chunk gets a chunk of its own.
//
// Sealed chunks are packed with zstd on worker threads, into memory that
// forked children do not get (ForkFreeArena); the store then holds the
// packed bytes in place of the text and unpacks a chunk when a line of it
// is asked for, keeping the last few unpacked. A packed chunk is a new
// chunk object: one handed out before keeps its text.
//
// Besides its text every line has one byte of attributes, free for the
// caller to give a meaning (the view looks up how to draw a line by it, see
// LogView::setAttributeFormat) and optional spans of attributes within the
// line. A line has besides seven bits of marks, never drawn, for what its
// reader learned of it as it came (setLineMark), a byte a line. What a
// line says is its reader's business: the store never looks.
//
// Positions within a line are in UTF-16 code units, as QString counts them.
// The store is used from one thread (the GUI thread); only what snapshot()
// hands out may be read elsewhere.
class LineStore
{
public:
    // A place in the text: a line and a column in it.
    struct Position
    {
        qint64 line = 0;
        int column = 0;

        friend bool operator==(const Position &a, const Position &b)
        {
            return a.line == b.line && a.column == b.column;
        }
        friend bool operator!=(const Position &a, const Position &b) { return !(a == b); }
        friend bool operator<(const Position &a, const Position &b)
        {
            return a.line < b.line || (a.line == b.line && a.column < b.column);
        }
        friend bool operator<=(const Position &a, const Position &b) { return !(b < a); }
    };

    // Attributes of a part of one line, in UTF-16 code units.
    struct Span
    {
        int start = 0;
        int length = 0;
        quint8 attributes = 0;
    };

    // One sealed or open chunk. Its bytes are the lines, each followed by a
    // line feed; lineStarts holds the offset of every line's first byte.
    struct Chunk
    {
        explicit Chunk(qsizetype capacity);
        ~Chunk();
        Chunk(const Chunk &) = delete;
        Chunk &operator=(const Chunk &) = delete;

        // The text; null in a packed chunk, whose unpacked() holds it.
        char *bytes; // owned, from malloc
        qsizetype capacity = 0;
        qsizetype size = 0;
        qint64 firstLine = 0;
        // UTF-16 code units of the text before this chunk, a line feed
        // counted after every line, and of this chunk's text the same way.
        // A chunk with as many units as bytes is all ASCII.
        qint64 firstUnit = 0;
        qint64 units = 0;
        // Empty in a packed chunk: unpacking finds them again, and four
        // bytes a line would be a tenth of what the packed text takes.
        std::vector<quint32> lineStarts;
        // In memory of ForkFreeArena, held by packedMemory.
        char *packed = nullptr;
        std::shared_ptr<void> packedMemory;
        qsizetype packedSize = 0;
        qsizetype packedLines = 0;

        bool isPacked() const { return packed != nullptr; }
        // This chunk with its text: itself unless it is packed, else a new
        // unpacked copy. Null only when the memory for it is lacking.
        std::shared_ptr<const Chunk> unpacked(const std::shared_ptr<const Chunk> &self) const;
        // A packed copy of this unpacked chunk; null when packing fails.
        std::unique_ptr<Chunk> packedCopy() const;

        qsizetype lineCount() const
        {
            return isPacked() ? packedLines : qsizetype(lineStarts.size());
        }
        // The bytes of line `index` of this chunk, without its line feed.
        const char *lineData(qsizetype index) const { return bytes + lineStarts[index]; }
        qsizetype lineSize(qsizetype index) const
        {
            const qsizetype end = index + 1 < lineCount() ? qsizetype(lineStarts[index + 1]) : size;
            return end - qsizetype(lineStarts[index]) - 1;
        }
    };
    using ChunkList = std::vector<std::shared_ptr<const Chunk>>;

    // Bytes of one ordinary chunk. Large enough to pack well and that the
    // chunks of millions of lines stay a few thousand, small enough that
    // unpacking one for a line on the screen or for a search thread is quick
    // and costs little memory.
    static constexpr qsizetype defaultChunkSize = 256 * 1024;
    // Bytes of unpacked chunks the store keeps for the lines it was last
    // asked for: eight ordinary chunks, or the one chunk of a longer line.
    static constexpr qsizetype unpackedBytesKept = 8 * defaultChunkSize;

    // Threads that pack sealed chunks, at most: text may come faster than
    // one keeps up with when several journalctl write at once. One packs
    // while it keeps up.
    static constexpr int packingThreads = 3;
    // Sealed chunks waiting to be packed, at most (eight megabytes of
    // ordinary chunks). Past it the thread that appends packs the chunk it
    // seals itself: text that comes faster than the packing threads keep
    // up with slows its writer down instead of piling up unpacked.
    static constexpr int packingBacklogLimit = 32;

    // Without `pack` sealed chunks keep their text as it is.
    explicit LineStore(qsizetype chunkSize = defaultChunkSize, bool pack = true);
    ~LineStore();
    LineStore(const LineStore &) = delete;
    LineStore &operator=(const LineStore &) = delete;

    // Appends the lines of `piece`, separated by line feeds; the piece ends
    // without one, so "a\nb" is two lines and an empty piece one empty line.
    // Every new line gets `attributes`. Costs what the piece costs. Returns
    // the number of the piece's first line.
    qint64 append(QStringView piece, quint8 attributes = 0);
    // The same, for a piece whose lines end at `lineEnds`, as
    // TextScan::lineEnds() finds them.
    qint64 append(QStringView piece, const std::vector<int> &lineEnds, quint8 attributes = 0);
    // The same for UTF-8 text.
    qint64 appendUtf8(const char *data, qsizetype size, quint8 attributes = 0);

    // Forgets every line. The memory is released on a worker thread, so that
    // a large store goes without a stall; readers holding a snapshot keep
    // what they hold.
    void clear();

    qint64 lineCount() const { return lines; }
    bool isEmpty() const { return lines == 0; }
    // Bytes of UTF-8 text, a line feed counted after every line.
    qint64 byteCount() const { return bytes; }
    // The longest line so far, in bytes of UTF-8.
    qsizetype longestLineBytes() const { return longest; }

    QString lineText(qint64 line) const;
    // The length of the line in UTF-16 code units, without decoding it.
    int lineLength(qint64 line) const;
    // The text from (firstLine, firstColumn) to (lastLine, lastColumn),
    // lines joined by line feeds. Columns are clamped to their lines.
    QString text(qint64 firstLine, int firstColumn, qint64 lastLine, int lastColumn) const;
    // All lines joined by line feeds, without one at the end.
    QString toPlainText() const;
    // The UTF-16 code units of that text, and the offset in it of a place
    // and the place at an offset, both clamped to the text. They cost a
    // search of the chunks and at most unpacking one chunk and a count
    // through it, never the whole text.
    qint64 unitCount() const { return lines == 0 ? 0 : units - 1; }
    qint64 offsetOf(Position position) const;
    Position positionOf(qint64 offset) const;

    void setLineAttributes(qint64 line, quint8 attributes);
    quint8 lineAttributes(qint64 line) const;
    // Spans replace the line's attributes where they lie; the line's own
    // attributes hold for the rest.
    void setLineSpans(qint64 line, const QVector<Span> &spans);
    QVector<Span> lineSpans(qint64 line) const;
    // The line's marks: seven bits, 0 for a line never marked.
    static constexpr quint8 markMask = 0x7f;
    void setLineMark(qint64 line, quint8 mark);
    quint8 lineMark(qint64 line) const;

    // Seals the open chunk and hands out every chunk, for reading on any
    // thread (unpacking those that are packed). The next append starts a
    // new chunk.
    ChunkList snapshot();

    // Takes in the chunks packed since the last call; appends and
    // snapshots do this by themselves. Returns whether chunks wait to be
    // packed.
    bool adoptPacked();
    // Sealed chunks handed to the packing threads and not packed yet.
    int packingBacklog() const;
    // Bytes the store holds for its text: packed and unpacked chunks.
    qint64 heldBytes() const;
    // Gives the memory the heap holds free back to the system: after a
    // large load its transient buffers would stay with the process.
    static void releaseFreeMemory();

    // The unpacked chunk that holds `line` and the line's index in it.
    const Chunk &chunkOf(qint64 line, qsizetype *index) const;

    // Hands the UTF-8 bytes of the text from `from` to `to` in `chunks` to
    // `write`, in parts, lines joined by line feeds, without copying them.
    // Stops and returns false as soon as `write` returns false.
    static bool forEachPart(const ChunkList &chunks, Position from, Position to,
                            const std::function<bool(const char *, qsizetype)> &write);

    // What reading UTF-8 gives as text here: invalid bytes as U+FFFD.
    static QString decode(const char *data, qsizetype size);
    // UTF-16 code units of valid UTF-8 bytes.
    static int utf16Length(const char *data, qsizetype size);
    // The byte offset of UTF-16 column `column` in a line of UTF-8, at most
    // the line's size.
    static qsizetype utf8Offset(const char *data, qsizetype size, int column);
    // Writes `length` characters of UTF-16 as UTF-8 to `target`, which has
    // room for three bytes each, and returns the bytes written: the bytes
    // of QString::toUtf8(), without an allocation.
    static qsizetype toUtf8(const char16_t *text, qsizetype length, char *target);
    // The bytes toUtf8() writes for the same characters.
    static qsizetype utf8Size(const char16_t *text, qsizetype length);

private:
    struct Packing;
    void seal();

    const qsizetype chunkSize;
    const bool pack;
    std::shared_ptr<Packing> packing;
    // Recently unpacked chunks, the latest first: (packed, unpacked).
    mutable std::vector<std::pair<std::shared_ptr<const Chunk>, std::shared_ptr<const Chunk>>>
        unpackedChunks;
    std::unique_ptr<QThreadPool> packer;
    ChunkList sealed;
    std::unique_ptr<Chunk> open;
    qint64 lines = 0;
    qint64 bytes = 0;
    qint64 units = 0;
    qsizetype longest = 0;

    std::vector<quint8> attributeBytes;
    // Each line's marks, a byte of their own beside its attributes.
    std::vector<quint8> markBytes;
    // The spans of the lines that have them, in line order: for each line
    // their count, then each span's start, length and attributes, the
    // numbers in as few bytes as they need, since coloured output has spans
    // on every other line. They are kept in pages of spanPageLines lines,
    // so that the spans of millions of lines never move as a whole.
    // spanBlocks holds where in its page the spans of each block of
    // spanBlockLines lines begin; a line's are found from there, past those
    // of the lines before it in its block. Blocks after the last one with
    // spans are left out. spanBits has a bit for every line, set where the
    // line has spans: a word for each block.
    static constexpr qint64 spanBlockLines = 64;
    static constexpr qint64 spanPageLines = 1024;
    static constexpr size_t blocksPerPage = size_t(spanPageLines / spanBlockLines);
    std::vector<quint64> spanBits;
    std::vector<std::vector<quint8>> spanPages;
    std::vector<quint32> spanBlocks;
    // No line after this one has spans.
    qint64 lastLineWithSpans = -1;
    // Where the spans of `line` begin in its page, or would.
    size_t spanOffset(qint64 line) const;
    static void encodeSpans(const QVector<Span> &spans, std::vector<quint8> *out);
    static const quint8 *skipSpans(const quint8 *at);
    static quint32 readNumber(const quint8 **at);
    static int fromZigzag(quint32 value);
};
