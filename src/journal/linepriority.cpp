#include "journal/linepriority.h"

#include "journal/sgrdecoder.h"
#include "journal/shortline.h"

namespace {

// The marks' bits: the priority less 2 (0 when not known), and whether
// the line starts an entry.
constexpr quint8 priorityBits = 0x07;
constexpr quint8 entryStart = 0x08;

} // namespace

int LinePriority::ofStyle(quint8 style)
{
    const quint8 look = style & SgrDecoder::StyleMask;
    // Info, the most of a journal, is plain.
    if (look == 0)
        return 6;
    for (int priority : { 3, 4, 5, 7 }) {
        if (look == SgrDecoder::priorityStyle(priority))
            return priority;
    }
    // Info is plain; a style of the message's own says nothing of it.
    return 6;
}

quint8 LinePriority::mark(const ShortLine &line, int priority)
{
    if (!line.startsEntry() && !line.continuesEntry())
        return 0;
    const quint8 known = priority >= 3 && priority <= 7 ? quint8(priority - 2) : quint8(0);
    return quint8(known | (line.startsEntry() ? entryStart : 0));
}

bool LinePriority::startsEntry(quint8 mark)
{
    return mark & entryStart;
}

int LinePriority::priority(quint8 mark)
{
    const int known = mark & priorityBits;
    return known == 0 ? -1 : known + 2;
}

bool LinePriority::startsEntryAtMost(quint8 mark, int priority)
{
    const int own = LinePriority::priority(mark);
    return startsEntry(mark) && own >= 0 && own <= priority;
}
