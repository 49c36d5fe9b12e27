#pragma once

#include "journal/sgrdecoder.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>

// journalctl's own colour codes in its short output (SYSTEMD_COLORS=16, as
// journalctl 252 writes them), and its text without them: what the same
// query prints without colours, byte for byte, the sequences a message
// carries itself (journalctl -a prints them as they are) kept.
//
// journalctl colours the text of an entry's lines, never the time stamp,
// host or identifier. An entry of priority 6 (info) and an empty message
// get no code at all. Any other line of an entry reads
//     CODE text[0, a) HIGHLIGHT text[a, b) CODE text[b, …) RESET
// right after "ident[pid]: " or the indentation: CODE is the priority's
// (lineCode()), RESET "ESC[0m" before the line feed, and the middle is the
// first match of -g, offsets a and b counted from the message's start as if
// from the line's. Without -g the entry's first line has the empty match at
// 0 ("CODE HIGHLIGHT CODE text RESET") and its further lines none. A
// further line can only hold a match when the first line holds none; the
// CODE after it is left out where the match reaches the line's end.
// "-- Boot … --" is bold: "ESC[0;1;39m-- Boot … --ESC[0m". Lines of
// messages journalctl's audit transport brought are blue whatever their
// priority, with the priority's highlight, none for info.
//
// The match's place is found as the first HIGHLIGHT of the line and the
// first CODE after it, on a further line only where the entry's first line
// holds none and no nearer to the line's start than the line lies from the
// message's. A message that holds journalctl's very codes itself
// can thus lose one of its own instead where -g matches after it; as many
// bytes as journalctl added, and never more, are taken out. A message of
// its own shape (an info message "CODE HIGHLIGHT CODE text RESET") cannot
// be told from journalctl's colours and is read as theirs.
class JournalColours
{
public:
    // The code journalctl starts the text of an entry's lines with for
    // `priority` (0 to 7): errors and worse bold red, warnings bold yellow,
    // notices bold, debug grey; empty for info.
    static QLatin1String lineCode(int priority);
    // The code of a match of -g, and of the empty one of a first line.
    static QLatin1String highlightCode(int priority);
    // The code of lines that came through the audit transport.
    static QLatin1String auditCode();
    // What ends every line journalctl coloured.
    static QLatin1String resetCode();

    // One piece of whole lines (separated by line feeds) without
    // journalctl's codes, and as the style of each line journalctl coloured
    // SgrDecoder::priorityStyle() of the priority its code tells (none for
    // audit lines, as for info); no runs. A piece without any escape
    // sequence is shared, not copied. Pieces are given in order: what an
    // entry's first line holds decides how its further lines, in the next
    // piece too, are read.
    SgrDecoder::Result withoutColours(const QString &piece);

private:
    // Appends `line` without journalctl's codes to `result`, its line
    // number `lineNumber`.
    void appendLine(QStringView line, int lineNumber, SgrDecoder::Result *result);

    // The code of the entry whose further lines come next, -1 for none
    // (info, an empty message, no entry).
    int entryCode = -1;
    // Whether the entry's first line holds the match of -g.
    bool entryHighlighted = false;
    // Where in the entry's message, in bytes, the next further line starts.
    qint64 entryOffset = 0;
};
