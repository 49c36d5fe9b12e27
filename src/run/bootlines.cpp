#include "run/bootlines.h"

#include <cstring>

namespace {

// '#' stands for a hexadecimal digit of the boot ID, in lower case as
// journalctl prints it.
constexpr char plainShape[] = "-- Boot ################################ --\n";
constexpr char colouredShape[] = "\x1b[0;1;39m-- Boot ################################ --\x1b[0m\n";
constexpr int idOffset = 8; // of the ID in the plain line
constexpr int highlightSize = int(sizeof("\x1b[0;1;39m")) - 1;

// Whether `line` is the start of `shape` (all of it, when it ends with
// the line feed).
bool fits(const QByteArray &line, const char *shape, int shapeSize)
{
    if (line.size() > shapeSize)
        return false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (shape[i] == '#') {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        } else if (c != shape[i]) {
            return false;
        }
    }
    return true;
}

constexpr int plainSize = int(sizeof(plainShape)) - 1;
constexpr int colouredSize = int(sizeof(colouredShape)) - 1;

} // namespace

QByteArray BootLines::line(const QByteArray &bootId, bool coloured)
{
    const QByteArray line = "-- Boot " + bootId + " --";
    // journalctl's highlight, and its return to normal before the line feed.
    if (coloured)
        return "\x1b[0;1;39m" + line + "\x1b[0m\n";
    return line + '\n';
}

void BootLines::add(const char *data, qint64 size, std::vector<Found> *found)
{
    qint64 i = 0;
    while (i < size) {
        if (!candidate) {
            const void *feed = std::memchr(data + i, '\n', size_t(size - i));
            if (!feed) {
                i = size;
                break;
            }
            i = static_cast<const char *>(feed) - data + 1;
            lineStart = total + i;
            candidate = true;
            continue;
        }
        const char c = data[i++];
        // Most lines are an entry's, and their first byte tells.
        if (partial.isEmpty() && c != plainShape[0] && c != colouredShape[0]) {
            candidate = c == '\n';
            lineStart = candidate ? total + i : lineStart;
            continue;
        }
        partial += c;
        const bool plain = fits(partial, plainShape, plainSize);
        const bool coloured = !plain && fits(partial, colouredShape, colouredSize);
        if (c == '\n') {
            if (plain || coloured) {
                const int offset = coloured ? highlightSize + idOffset : idOffset;
                last = partial.mid(offset, 32);
                found->push_back({ lineStart, last });
            }
            partial.clear();
            lineStart = total + i;
            continue;
        }
        if (!plain && !coloured) {
            partial.clear();
            candidate = false;
        }
    }
    total += size;
}
