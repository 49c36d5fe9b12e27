#include "text/linestore.h"

#include "text/forkfreearena.h"
#include "text/textscan.h"

#include <QThreadPool>

#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace {

// Below this many bytes a cleared store is released at once: handing it to
// a thread would cost more than freeing it.
constexpr qint64 releaseInPlaceBytes = 8 * 1024 * 1024;

// It packs journal text to a quarter or less, about 6 % smaller than
// zstd's fastest level, and still at more than twice the rate journalctl
// writes it; the higher levels pack little better and fall behind.
constexpr int packingLevel = 4;

// Mapped regions of an ordinary chunk's size, kept for the next chunks:
// every chunk packed would give its pages back and every new one fault in
// fresh ones, which costs the GUI thread more than filling them. Chunks are
// freed on any thread that held them last.
class SpareRegions
{
public:
    static constexpr size_t kept = 8;

    char *take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (regions.empty())
            return nullptr;
        char *region = regions.back();
        regions.pop_back();
        return region;
    }
    bool give(char *region)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (regions.size() >= kept)
            return false;
        regions.push_back(region);
        return true;
    }

private:
    std::mutex mutex;
    std::vector<char *> regions;
};

SpareRegions &spareRegions()
{
    // Never destroyed: chunks may still be freed while the program ends.
    static auto *spares = new SpareRegions;
    return *spares;
}

// The numbers of spans as a few bytes each: seven bits a byte, the eighth
// set where more follow.
void writeNumber(std::vector<quint8> *out, quint32 value)
{
    while (value >= 0x80) {
        out->push_back(quint8(value | 0x80));
        value >>= 7;
    }
    out->push_back(quint8(value));
}

// Signed numbers, small ones of either sign in few bytes.
quint32 toZigzag(int value)
{
    return (quint32(value) << 1) ^ quint32(value >> 31);
}

} // namespace

quint32 LineStore::readNumber(const quint8 **at)
{
    quint32 value = 0;
    for (int shift = 0;; shift += 7) {
        const quint8 byte = *(*at)++;
        value |= quint32(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

int LineStore::fromZigzag(quint32 value)
{
    return int(value >> 1) ^ -int(value & 1);
}

void LineStore::encodeSpans(const QVector<Span> &spans, std::vector<quint8> *out)
{
    writeNumber(out, quint32(spans.size()));
    for (const Span &span : spans) {
        writeNumber(out, toZigzag(span.start));
        writeNumber(out, toZigzag(span.length));
        out->push_back(span.attributes);
    }
}

const quint8 *LineStore::skipSpans(const quint8 *at)
{
    const quint32 count = readNumber(&at);
    for (quint32 i = 0; i < count; ++i) {
        readNumber(&at);
        readNumber(&at);
        ++at;
    }
    return at;
}

// The text of a chunk is mapped memory of its own rather than the heap's:
// chunks come and go by the thousand while the store packs them, and freed
// heap memory among the packed chunks would stay with the process.
LineStore::Chunk::Chunk(qsizetype capacity)
    : capacity(capacity)
{
    bytes = nullptr;
    if (capacity <= 0)
        return;
    if (capacity == defaultChunkSize) {
        bytes = spareRegions().take();
        if (bytes)
            return;
    }
    void *mapped = mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    bytes = static_cast<char *>(mapped);
    // Nor is the text of unpacked chunks copied into forked children.
    madvise(mapped, size_t(capacity), MADV_DONTFORK);
}

LineStore::Chunk::~Chunk()
{
    if (bytes && !(capacity == defaultChunkSize && spareRegions().give(bytes)))
        munmap(bytes, size_t(capacity));
}

std::shared_ptr<const LineStore::Chunk>
LineStore::Chunk::unpacked(const std::shared_ptr<const Chunk> &self) const
{
    if (!isPacked())
        return self;
    // At least an ordinary chunk's size, so that the memory is a spare one.
    auto text = std::make_shared<Chunk>(std::max(size, defaultChunkSize));
    text->size = size;
    text->firstLine = firstLine;
    text->firstUnit = firstUnit;
    text->units = units;
    const size_t written = ZSTD_decompress(text->bytes, size_t(size), packed, size_t(packedSize));
    // Only memory corruption could make what was packed here unreadable.
    Q_ASSERT(!ZSTD_isError(written) && written == size_t(size));
    Q_UNUSED(written)
    // Every line ends with a line feed, the last one too.
    text->lineStarts.reserve(size_t(packedLines));
    const char *const end = text->bytes + size;
    for (const char *line = text->bytes; line < end;) {
        text->lineStarts.push_back(quint32(line - text->bytes));
        const void *feed = std::memchr(line, '\n', size_t(end - line));
        line = feed ? static_cast<const char *>(feed) + 1 : end;
    }
    Q_ASSERT(text->lineCount() == packedLines);
    return text;
}

std::unique_ptr<LineStore::Chunk> LineStore::Chunk::packedCopy() const
{
    // Packed into a buffer of the packing thread's, then copied to memory
    // of just the packed size: a buffer shrunk in place would leave the
    // rest of its bound behind as a hole in the heap for every chunk.
    thread_local std::vector<char> scratch;
    // The tables zstd packs with, a megabyte and more, kept by each thread
    // that packs rather than allocated for every chunk.
    thread_local const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> context(
        ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context)
        return nullptr;
    scratch.resize(ZSTD_compressBound(size_t(size)));
    const size_t written = ZSTD_compressCCtx(context.get(), scratch.data(), scratch.size(), bytes,
                                             size_t(size), packingLevel);
    // Text that does not pack to less than nine tenths stays as it is.
    if (ZSTD_isError(written) || qint64(written) > size / 10 * 9)
        return nullptr;
    // Outside the heap, where the text of a large journal would be copied
    // into every child forked from the window.
    ForkFreeArena::Block buffer = ForkFreeArena::shared().allocate(written);
    if (!buffer.data)
        return nullptr;
    std::memcpy(buffer.data, scratch.data(), written);
    auto copy = std::make_unique<Chunk>(0);
    copy->size = size;
    copy->firstLine = firstLine;
    copy->firstUnit = firstUnit;
    copy->units = units;
    copy->packedLines = lineCount();
    copy->packed = buffer.data;
    copy->packedMemory = std::move(buffer.region);
    copy->packedSize = qsizetype(written);
    return copy;
}

// What the packing thread hands back, shared with its jobs.
struct LineStore::Packing
{
    std::mutex mutex;
    // Guarded by mutex: packed chunks not taken in yet, each with the
    // unpacked one it replaces, and the chunks still being packed.
    std::vector<std::pair<std::shared_ptr<const Chunk>, std::shared_ptr<const Chunk>>> done;
    int waiting = 0;
};

LineStore::LineStore(qsizetype chunkSize, bool pack)
    : chunkSize(chunkSize)
    , pack(pack)
    , packing(std::make_shared<Packing>())
    , packer(std::make_unique<QThreadPool>())
{
    // One thread keeps pace with one journalctl; more join when chunks
    // wait (see seal()).
    packer->setMaxThreadCount(1);
}

LineStore::~LineStore()
{
    clear();
    // The jobs hold what they work on; destroying the pool waits for them.
}

QString LineStore::decode(const char *data, qsizetype size)
{
    return QString::fromUtf8(data, int(size));
}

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

bool LineStore::forEachPart(const ChunkList &chunks, Position from, Position to,
                            const std::function<bool(const char *, qsizetype)> &write)
{
    if (chunks.empty() || to < from)
        return true;
    for (const auto &held : chunks) {
        const qint64 first = held->firstLine;
        const qint64 last = first + held->lineCount() - 1;
        if (last < from.line || first > to.line)
            continue;
        const std::shared_ptr<const Chunk> chunk = held->unpacked(held);
        qsizetype begin = 0;
        if (from.line >= first) {
            const qsizetype index = qsizetype(from.line - first);
            begin = qsizetype(chunk->lineStarts[size_t(index)])
                + utf8Offset(chunk->lineData(index), chunk->lineSize(index), from.column);
        }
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
    std::vector<int> ends;
    TextScan::lineEnds(piece, &ends);
    return append(piece, ends, attributes);
}

qint64 LineStore::append(QStringView piece, const std::vector<int> &lineEnds, quint8 attributes)
{
    adoptPacked();
    const qint64 first = lines;
    const char16_t *const text = piece.utf16();
    int start = 0;
    for (const int end : lineEnds) {
        const qsizetype length = end - start;
        const qsizetype room = open ? open->capacity - open->size : 0;
        // The line is written straight into the chunk, which has room for
        // the longest form its UTF-8 could take almost always; only close
        // to the chunk's end is its exact size counted.
        if (3 * length + 1 > room) {
            const qsizetype lineBytes = utf8Size(text + start, length) + 1;
            if (lineBytes > room) {
                seal();
                open = std::make_unique<Chunk>(std::max(chunkSize, lineBytes));
                open->firstLine = lines;
                open->firstUnit = units;
            }
        }
        Chunk &chunk = *open;
        char *const target = chunk.bytes + chunk.size;
        const qsizetype written = toUtf8(text + start, length, target);
        target[written] = '\n';
        chunk.lineStarts.push_back(quint32(chunk.size));
        attributeBytes.push_back(attributes);
        markBytes.push_back(0);
        if (lines % spanBlockLines == 0)
            spanBits.push_back(0);
        longest = std::max(longest, written);
        ++lines;
        chunk.size += written + 1;
        bytes += written + 1;
        // UTF-8 written from UTF-16 reads back as as many units.
        chunk.units += length + 1;
        units += length + 1;
        start = end + 1;
    }
    return first;
}

qsizetype LineStore::utf8Size(const char16_t *text, qsizetype length)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < length
                   && QChar::isLowSurrogate(text[i + 1])) {
            size += 4;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            size += 1;
        } else {
            size += 3;
        }
    }
    return size;
}

qsizetype LineStore::toUtf8(const char16_t *text, qsizetype length, char *target)
{
    char *out = target;
    qsizetype i = 0;
    while (i < length) {
#if defined(__SSE2__)
        // Sixteen characters of ASCII, as almost all of a journal is, at a
        // time.
        while (i + 16 <= length) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + 8));
            const __m128i beyond
                = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(short(0xff80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xffff)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(low, high));
            out += 16;
            i += 16;
        }
        if (i >= length)
            break;
#endif
        const char16_t c = text[i++];
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i < length && QChar::isLowSurrogate(text[i])) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i++]);
            *out++ = char(0xf0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3f));
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
            *out++ = char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            // Half a pair, as QString::toUtf8() writes it.
            *out++ = '?';
        } else {
            *out++ = char(0xe0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        }
    }
    return out - target;
}

qint64 LineStore::appendUtf8(const char *data, qsizetype size, quint8 attributes)
{
    adoptPacked();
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
                open->firstUnit = units;
                continue;
            }
            taken = lastFitting;
        }

        Chunk &chunk = *open;
        const qsizetype count = taken - at;
        char *target = chunk.bytes + chunk.size;
        std::memcpy(target, at, size_t(count));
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
            markBytes.push_back(0);
            if (lines % spanBlockLines == 0)
                spanBits.push_back(0);
            longest = std::max(longest, lineBytes);
            ++lines;
            if (lineEnd == scanEnd)
                break;
            scan = lineEnd + 1;
        }
        chunk.size += count + 1;
        bytes += count + 1;
        const qint64 added = utf16Length(target, count + 1);
        chunk.units += added;
        units += added;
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
    if (open->lineCount() == 0) {
        open.reset();
        return;
    }
    // A sealed chunk keeps no more pages than it fills.
    const qsizetype page = qsizetype(sysconf(_SC_PAGESIZE));
    const qsizetype used = (open->size + page - 1) / page * page;
    if (used < open->capacity) {
        munmap(open->bytes + used, size_t(open->capacity - used));
        open->capacity = used;
    }
    open->lineStarts.shrink_to_fit();
    const std::shared_ptr<const Chunk> chunk(std::move(open));
    sealed.push_back(chunk);
    if (!pack)
        return;
    bool behind = false;
    int waiting = 0;
    {
        std::lock_guard<std::mutex> lock(packing->mutex);
        behind = packing->waiting >= packingBacklogLimit;
        if (!behind)
            ++packing->waiting;
        waiting = packing->waiting;
    }
    // Each packing thread keeps zstd's tables, a megabyte and more: the
    // others only while chunks wait, and back to one once none do.
    const int threads = waiting > packingBacklogLimit / 8 ? packingThreads : 1;
    if (threads > packer->maxThreadCount() || waiting <= 1)
        packer->setMaxThreadCount(threads);
    if (behind) {
        // The packing threads are behind: packed here, the chunk's memory
        // goes now, and the time it takes holds the writer back.
        std::shared_ptr<const Chunk> packed = chunk->packedCopy();
        if (packed)
            sealed.back() = std::move(packed);
        return;
    }
    packer->start([chunk, results = packing] {
        std::shared_ptr<const Chunk> packed = chunk->packedCopy();
        std::lock_guard<std::mutex> lock(results->mutex);
        --results->waiting;
        if (packed)
            results->done.emplace_back(chunk, std::move(packed));
    });
}

bool LineStore::adoptPacked()
{
    std::vector<std::pair<std::shared_ptr<const Chunk>, std::shared_ptr<const Chunk>>> taken;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(packing->mutex);
        taken.swap(packing->done);
        more = packing->waiting > 0;
    }
    for (const auto &[text, packed] : taken) {
        auto after = std::upper_bound(sealed.begin(), sealed.end(), text->firstLine,
                                      [](qint64 value, const std::shared_ptr<const Chunk> &chunk) {
                                          return value < chunk->firstLine;
                                      });
        // A chunk of a store cleared meanwhile is not found.
        if (after != sealed.begin() && (after - 1)->get() == text.get())
            *(after - 1) = packed;
    }
    return more;
}

void LineStore::releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int LineStore::packingBacklog() const
{
    std::lock_guard<std::mutex> lock(packing->mutex);
    return packing->waiting;
}

qint64 LineStore::heldBytes() const
{
    qint64 held = open ? open->capacity : 0;
    for (const auto &chunk : sealed)
        held += chunk->isPacked() ? chunk->packedSize : chunk->capacity;
    return held;
}

LineStore::ChunkList LineStore::snapshot()
{
    seal();
    adoptPacked();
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
        std::vector<quint8> markBytes;
        std::vector<quint64> spanBits;
        std::vector<std::vector<quint8>> spanPages;
        std::vector<quint32> spanBlocks;
    };
    unpackedChunks.clear();
    {
        // What is packed of the old chunks is of no more use.
        std::lock_guard<std::mutex> lock(packing->mutex);
        packing->done.clear();
    }
    auto released = std::make_shared<Released>();
    released->chunks.swap(sealed);
    released->open = std::move(open);
    released->attributeBytes.swap(attributeBytes);
    released->markBytes.swap(markBytes);
    released->spanBits.swap(spanBits);
    released->spanPages.swap(spanPages);
    released->spanBlocks.swap(spanBlocks);
    lastLineWithSpans = -1;
    const bool large = bytes > releaseInPlaceBytes;
    lines = 0;
    bytes = 0;
    units = 0;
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
    const std::shared_ptr<const Chunk> &chunk = *(after - 1);
    *index = qsizetype(line - chunk->firstLine);
    if (!chunk->isPacked())
        return *chunk;
    for (auto it = unpackedChunks.begin(); it != unpackedChunks.end(); ++it) {
        if (it->first == chunk) {
            std::rotate(unpackedChunks.begin(), it, it + 1);
            return *unpackedChunks.front().second;
        }
    }
    qsizetype kept = chunk->size;
    for (auto it = unpackedChunks.begin(); it != unpackedChunks.end(); ++it) {
        kept += it->second->size;
        if (kept > unpackedBytesKept) {
            unpackedChunks.erase(it, unpackedChunks.end());
            break;
        }
    }
    unpackedChunks.insert(unpackedChunks.begin(), { chunk, chunk->unpacked(chunk) });
    return *unpackedChunks.front().second;
}

QString LineStore::lineText(qint64 line) const
{
    qsizetype index = 0;
    const Chunk &chunk = chunkOf(line, &index);
    return decode(chunk.lineData(index), chunk.lineSize(index));
}

int LineStore::lineLength(qint64 line) const
{
    qsizetype index = 0;
    const Chunk &chunk = chunkOf(line, &index);
    return utf16Length(chunk.lineData(index), chunk.lineSize(index));
}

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

qint64 LineStore::offsetOf(Position position) const
{
    if (lines == 0 || position.line < 0)
        return 0;
    if (position.line >= lines)
        return unitCount();
    // A packed chunk is unpacked for its line starts, which it does not
    // keep: one chunk at most.
    qsizetype index = 0;
    const Chunk &chunk = chunkOf(position.line, &index);
    const qint64 column = std::max(0, position.column);
    // In ASCII text a byte is a unit: the line starts tell the offset
    // without counting.
    if (chunk.units == chunk.size)
        return chunk.firstUnit + qint64(chunk.lineStarts[size_t(index)])
            + std::min<qint64>(column, chunk.lineSize(index));
    const int before = utf16Length(chunk.bytes, qsizetype(chunk.lineStarts[size_t(index)]));
    const int length = utf16Length(chunk.lineData(index), chunk.lineSize(index));
    return chunk.firstUnit + before + std::min<qint64>(column, length);
}

LineStore::Position LineStore::positionOf(qint64 offset) const
{
    if (lines == 0)
        return Position();
    offset = std::clamp<qint64>(offset, 0, unitCount());
    const Chunk *held = nullptr;
    if (open && offset >= open->firstUnit) {
        held = open.get();
    } else {
        auto after = std::upper_bound(sealed.begin(), sealed.end(), offset,
                                      [](qint64 value, const std::shared_ptr<const Chunk> &chunk) {
                                          return value < chunk->firstUnit;
                                      });
        held = (after - 1)->get();
    }
    qint64 rest = offset - held->firstUnit;
    qsizetype unused = 0;
    const Chunk &chunk = chunkOf(held->firstLine, &unused);
    if (chunk.units == chunk.size) {
        const auto after
            = std::upper_bound(chunk.lineStarts.begin(), chunk.lineStarts.end(), quint32(rest));
        const qsizetype index = qsizetype(after - chunk.lineStarts.begin()) - 1;
        return { chunk.firstLine + index, int(rest - qint64(chunk.lineStarts[size_t(index)])) };
    }
    for (qsizetype index = 0; index < chunk.lineCount(); ++index) {
        const int length = utf16Length(chunk.lineData(index), chunk.lineSize(index));
        if (rest <= length)
            return { chunk.firstLine + index, int(rest) };
        rest -= length + 1;
    }
    // The units of a chunk are those of its lines: the end is never passed.
    Q_UNREACHABLE();
    return Position();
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

size_t LineStore::spanOffset(qint64 line) const
{
    const size_t block = size_t(line / spanBlockLines);
    const size_t page = size_t(line / spanPageLines);
    if (page >= spanPages.size())
        return 0;
    const std::vector<quint8> &bytes = spanPages[page];
    if (block >= spanBlocks.size())
        return bytes.size();
    const quint8 *const data = bytes.data();
    const quint8 *at = data + spanBlocks[block];
    // Past the spans of the lines before it in its block, one bit each.
    const quint64 before = spanBits[block] & ((quint64(1) << (line % spanBlockLines)) - 1);
    for (int count = __builtin_popcountll(before); count > 0; --count)
        at = skipSpans(at);
    return size_t(at - data);
}

void LineStore::setLineSpans(qint64 line, const QVector<Span> &lineSpans)
{
    Q_ASSERT(line >= 0 && line < lines);
    const size_t block = size_t(line / spanBlockLines);
    quint64 &bits = spanBits[block];
    const quint64 bit = quint64(1) << (line % spanBlockLines);
    const bool had = bits & bit;
    if (!had && lineSpans.isEmpty())
        return;
    const size_t page = size_t(line / spanPageLines);
    while (spanPages.size() <= page) {
        // A page filled before is not written again but for a change.
        if (!spanPages.empty())
            spanPages.back().shrink_to_fit();
        spanPages.emplace_back();
    }
    std::vector<quint8> &bytes = spanPages[page];
    // Blocks that come into the index hold no spans before this line's.
    while (spanBlocks.size() <= block) {
        const size_t blockPage = spanBlocks.size() * spanBlockLines / spanPageLines;
        spanBlocks.push_back(quint32(spanPages[blockPage].size()));
    }
    if (line > lastLineWithSpans) {
        // Spans come almost always for the newest line, which goes at the
        // end.
        lastLineWithSpans = line;
        encodeSpans(lineSpans, &bytes);
        bits |= bit;
        return;
    }
    const size_t at = spanOffset(line);
    // Anywhere else the spans of the later lines of its page move up or
    // down.
    const size_t oldEnd = had ? size_t(skipSpans(bytes.data() + at) - bytes.data()) : at;
    std::vector<quint8> encoded;
    if (!lineSpans.isEmpty())
        encodeSpans(lineSpans, &encoded);
    const qint64 change = qint64(encoded.size()) - qint64(oldEnd - at);
    bytes.erase(bytes.begin() + qsizetype(at), bytes.begin() + qsizetype(oldEnd));
    bytes.insert(bytes.begin() + qsizetype(at), encoded.begin(), encoded.end());
    const size_t pageEnd = std::min(spanBlocks.size(), (page + 1) * blocksPerPage);
    for (size_t later = block + 1; later < pageEnd; ++later)
        spanBlocks[later] = quint32(qint64(spanBlocks[later]) + change);
    if (lineSpans.isEmpty())
        bits &= ~bit;
    else
        bits |= bit;
}

void LineStore::setLineMark(qint64 line, quint8 mark)
{
    Q_ASSERT(line >= 0 && line < lines);
    markBytes[size_t(line)] = quint8(mark & markMask);
}

quint8 LineStore::lineMark(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lines);
    return markBytes[size_t(line)];
}

QVector<LineStore::Span> LineStore::lineSpans(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lines);
    if (!(spanBits[size_t(line / spanBlockLines)] & (quint64(1) << (line % spanBlockLines))))
        return {};
    const quint8 *at = spanPages[size_t(line / spanPageLines)].data() + spanOffset(line);
    const quint32 count = readNumber(&at);
    QVector<Span> result;
    result.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        Span span;
        span.start = fromZigzag(readNumber(&at));
        span.length = fromZigzag(readNumber(&at));
        span.attributes = *at++;
        result.append(span);
    }
    return result;
}
