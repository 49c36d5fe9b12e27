#pragma once

#include <QtGlobal>

class ShortLine;

// What the viewer keeps of every line of journalctl's short output, as the
// line's marks in the view's store (LineStore::setLineMark): whether it is
// the first line of an entry, and the entry's priority as journalctl's
// colours tell it. They are the only sign of a priority in short output, so
// the viewer asks journalctl for them whether it draws them or not.
//
// journalctl colours priorities 0 to 3 alike: errors and worse are one
// priority here, 3.
class LinePriority
{
public:
    // The priority journalctl's colour `style` of a line (SgrDecoder's
    // style of its line, 0 for a plain one) stands for: 3 for errors and
    // worse, 4, 5, 6 or 7.
    static int ofStyle(quint8 style);
    // The marks of `line`, of `priority` (3 to 7), or -1 where it is not
    // known. Lines of no entry (journalctl's remarks, anything else) have
    // none.
    static quint8 mark(const ShortLine &line, int priority);

    static bool startsEntry(quint8 mark);
    // 3 to 7; -1 when not known or for a line of no entry.
    static int priority(quint8 mark);
    // Whether the line starts an entry of `priority` or a more urgent one.
    static bool startsEntryAtMost(quint8 mark, int priority);
};
