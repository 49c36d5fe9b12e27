#include "run/lineassembler.h"

#include <cstring>

namespace {

const char *lastLineFeed(const char *data, qsizetype size)
{
    return static_cast<const char *>(memrchr(data, '\n', size_t(size)));
}

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

LineAssembler::LineAssembler(qsizetype lineLimit)
    : limit(qMax<qsizetype>(lineLimit, 4))
{ }

bool LineAssembler::add(const char *data, qsizetype size, QString *piece)
{
    if (leavingOut && size > 0) {
        const void *feed = std::memchr(data, '\n', size_t(size));
        const qsizetype skipped = feed ? static_cast<const char *>(feed) - data : size;
        leftOut.bytesLeftOut += skipped;
        if (!feed)
            return false;
        // The line feed ends the shortened line, whose part went before.
        leavingOut = false;
        data += skipped + 1;
        size -= skipped + 1;
    }
    if (size <= 0)
        return false;
    // Only bytes beyond the limit in all can hold a line that is too long;
    // everything else takes the direct way.
    if (pending.size() + size > limit)
        return addBounded(data, size, piece);
    const char *end = lastLineFeed(data, size);
    if (end == nullptr) {
        pending.append(data, int(size));
        return false;
    }
    const qsizetype lineBytes = end - data;
    if (pending.isEmpty()) {
        *piece = decode(data, lineBytes);
    } else {
        pending.append(data, int(lineBytes));
        *piece = decode(pending);
        pending.clear();
    }
    pending.append(end + 1, int(size - lineBytes - 1));
    return true;
}

qsizetype LineAssembler::cutBefore(qsizetype start) const
{
    // A cut inside a UTF-8 sequence would turn both halves into U+FFFD; a
    // sequence is at most four bytes, so three steps back find its start,
    // unless the bytes are no UTF-8 at all.
    qsizetype cut = start + limit;
    for (int step = 0; step < 3 && cut > start + 1 && isContinuationByte(pending.at(int(cut)));
         ++step)
        --cut;
    if (isContinuationByte(pending.at(int(cut))))
        cut = start + limit;
    return cut;
}

bool LineAssembler::addBounded(const char *data, qsizetype size, QString *piece)
{
    pending.append(data, int(size));
    // Large reads of ordinary output come this way too: unless a line is
    // too long, its lines go as they are, without being copied line by line.
    if (!holdsLongLine()) {
        const char *end = lastLineFeed(pending.constData(), pending.size());
        if (end == nullptr)
            return false;
        const qsizetype lineBytes = end - pending.constData();
        *piece = decode(pending.constData(), lineBytes);
        pending.remove(0, int(lineBytes + 1));
        return true;
    }
    QByteArray lines;
    bool haveLine = false;
    const auto deliver = [&lines, &haveLine](const char *line, qsizetype length) {
        if (haveLine)
            lines.append('\n');
        lines.append(line, int(length));
        haveLine = true;
    };

    const char *bytes = pending.constData();
    const qsizetype total = pending.size();
    qsizetype start = 0;
    while (start < total) {
        const void *feed = std::memchr(bytes + start, '\n', size_t(total - start));
        const qsizetype end = feed ? static_cast<const char *>(feed) - bytes : total;
        if (end - start > limit) {
            // Its first part goes now, the rest is left out.
            const qsizetype kept = cutBefore(start);
            deliver(bytes + start, kept - start);
            ++leftOut.lines;
            leftOut.bytesLeftOut += end - kept;
            if (!feed) {
                leavingOut = true;
                start = total;
                break;
            }
        } else if (!feed) {
            // The rest of a line without its line feed waits; it fits.
            break;
        } else {
            deliver(bytes + start, end - start);
        }
        start = end + 1;
    }
    pending.remove(0, int(start));
    if (!haveLine)
        return false;
    *piece = decode(lines);
    return true;
}

bool LineAssembler::holdsLongLine() const
{
    const char *bytes = pending.constData();
    const qsizetype total = pending.size();
    qsizetype start = 0;
    while (total - start > limit) {
        const void *feed = std::memchr(bytes + start, '\n', size_t(total - start));
        const qsizetype end = feed ? static_cast<const char *>(feed) - bytes : total;
        if (end - start > limit)
            return true;
        start = end + 1;
    }
    return false;
}

bool LineAssembler::finish(QString *piece)
{
    leavingOut = false;
    if (pending.isEmpty())
        return false;
    *piece = decode(pending);
    pending.clear();
    return true;
}

void LineAssembler::clear()
{
    pending.clear();
    leavingOut = false;
    leftOut = Shortened();
}

QString LineAssembler::decode(const char *data, qsizetype size)
{
    // Almost no output holds a NUL; one plain byte search settles that.
    if (size <= 0)
        return QString();
    if (std::memchr(data, '\0', size_t(size)) == nullptr)
        return QString::fromUtf8(data, int(size));
    QByteArray bytes(data, int(size));
    bytes.replace('\0', QByteArray("\xEF\xBF\xBD"));
    return QString::fromUtf8(bytes);
}
