/*
 * Cuts each chunk at its last line feed: the bytes before it go out as one decoded piece, joined
 * to what earlier calls left in `pending`, and the bytes after it wait there for the next add() or
 * for finish().
 */
#include "lineassembler.h"

#include <cstring>

namespace {

const char *lastLineFeed(const char *data, qsizetype size)
{
    return static_cast<const char *>(memrchr(data, '\n', size_t(size)));
}

} // namespace

bool LineAssembler::add(const char *data, qsizetype size, QString *piece)
{
    if (size <= 0)
        return false;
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
    // `pending` is empty by now in both branches, so it keeps just the tail: for "ab\ncd" the
    // piece is "ab" and "cd" waits.
    pending.append(end + 1, int(size - lineBytes - 1));
    return true;
}

bool LineAssembler::finish(QString *piece)
{
    if (pending.isEmpty())
        return false;
    *piece = decode(pending);
    pending.clear();
    return true;
}

void LineAssembler::clear()
{
    pending.clear();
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
