#pragma once

#include "text/textstyle.h"

#include <QString>
#include <QStringView>
#include <QVector>

#include <vector>

// Takes the colours out of journalctl's output as it prints it with
// SYSTEMD_COLORS=16: the terminal's SGR escape sequences ("ESC [ … m")
// become styles beside the text, and the text is left exactly as journalctl
// prints it without colours. Every other escape sequence (cursor movement,
// hyperlinks, anything unknown) is dropped and never shown.
//
// Each line stands on its own: it starts without style, and what a line
// leaves switched on does not reach the next. journalctl resets at the end
// of every coloured line anyway; a message that carries sequences of its
// own (journalctl -a prints them as they are) colours only itself. No
// escape sequence holds a line feed, so one still open at the end of a
// line ends there, unshown.
//
// The styles it writes are TextStyle's, whose names it shares.
class SgrDecoder : public TextStyle
{
public:
    // journalctl's styles, by priority: errors and worse bold red,
    // warnings bold yellow, notices bold, debug grey; info is plain.
    static quint8 priorityStyle(int priority);

    // From `column` of line `line` on, the text has `style`, up to the next
    // run of the same line or the line's end.
    struct Run
    {
        int line = 0;
        int column = 0;
        quint8 style = 0;
        bool operator==(const Run &o) const
        {
            return line == o.line && column == o.column && style == o.style;
        }
    };
    // The style that a line's first sequence switches on: the style
    // journalctl gave the entry's priority, even when a highlighted match
    // of -g comes first in it.
    struct LineStyle
    {
        int line = 0;
        quint8 style = 0;
        bool operator==(const LineStyle &o) const { return line == o.line && style == o.style; }
    };
    struct Result
    {
        QString text;
        // Both sorted by line, lines counted from the piece's first; lines
        // without style have neither.
        QVector<Run> runs;
        QVector<LineStyle> lineStyles;
    };

    // Decodes one piece of whole lines (separated by line feeds).
    static Result decode(QStringView piece);
    // The same; a piece without any escape sequence is shared, not copied.
    static Result decode(const QString &piece);
    // The same into `result`, whose memory is used again, and where each
    // line of the decoded text ends appended to `lineEnds` (as
    // TextScan::lineEnds() gives them), found in the same pass.
    static void decode(const QString &piece, Result *result, std::vector<int> *lineEnds);

private:
    static void decode(QStringView piece, const QString *whole, Result *result,
                       std::vector<int> *lineEnds);
};
