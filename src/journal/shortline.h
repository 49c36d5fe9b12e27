#pragma once

#include <QStringView>
#include <QTime>

// One line of journalctl's short output (its default, -o short), read in
// place: every view it hands out points into the line's own text and is
// valid as long as that text. Reading a line allocates nothing and looks at
// no more than its first headerLimit characters, so it can run on every
// line of a load of millions.
//
// An entry's first line is "Oct 27 02:30:00 host ident[pid]: message". The
// month is a word of journalctl's locale (strftime's %b): "Okt", "janv.",
// "Thg 10", and in Japanese, Korean and Chinese (Taiwan) "10月" and " 1月",
// padded with a blank for January to September, so an entry line may begin
// with a blank. The host is left out for an entry without one, the [pid]
// for one without a process number. The further lines of a multi-line
// message are indented by the width of that header in bytes, never fewer
// than 17 blanks. journalctl's own remarks, "-- Boot … --" and "-- No
// entries --", stand on lines of their own.
class ShortLine
{
public:
    enum class Kind {
        Entry, // the first line of an entry
        Continuation, // a further line of the entry above
        Remark, // "-- Boot … --", "-- No entries --"
        Other, // none of these: an empty line, text of another shape
    };

    // How far into a line its time stamp, host name and identifier may
    // reach. Beyond it lies message text, which is never read, so that a
    // long line costs no more than a short one.
    static constexpr int headerLimit = 1024;

    explicit ShortLine(QStringView line);

    Kind kind() const { return lineKind; }
    bool startsEntry() const { return lineKind == Kind::Entry; }
    bool continuesEntry() const { return lineKind == Kind::Continuation; }

    // The parts of an entry's first line; empty (0 for day(), invalid for
    // time()) in lines of another kind.
    //
    // "Oct 27 02:30:00", with the month's padding as written.
    QStringView timeStamp() const { return part(0, stampEnd); }
    // "Oct", " 1月" without its blank.
    QStringView month() const { return part(monthStart, monthEnd); }
    int day() const { return dayOfMonth; }
    QTime time() const { return clock; }
    // Empty when the entry has no host name.
    QStringView host() const { return part(hostStart, hostEnd); }
    // The identifier field without its "[pid]": "sshd" of "sshd[42]",
    // "my app" of "my app[7]"; empty for a field that is only "[pid]".
    QStringView identifier() const { return part(identifierStart, identifierEnd); }
    // The process number's digits; empty when the field has none.
    QStringView pid() const { return part(pidStart, pidEnd); }

    // The message's text on this line: after "ident[pid]: " on an entry's
    // first line, after the indentation on a continuation line; empty on
    // lines of other kinds.
    QStringView message() const;
    // Where message() begins in the line, -1 in lines of other kinds.
    int messageStart() const { return textStart; }

    // `text` without the blanks it begins with, as the indentation of a
    // continuation line is taken away: a message's further lines compare
    // equal to the entry's MESSAGE lines after this.
    static QStringView withoutIndentation(QStringView text);

private:
    ShortLine() = default;
    QStringView part(int start, int end) const { return text.mid(start, end - start); }
    bool readEntry();

    QStringView text;
    Kind lineKind = Kind::Other;
    int stampEnd = 0;
    int monthStart = 0;
    int monthEnd = 0;
    int dayOfMonth = 0;
    QTime clock;
    int hostStart = 0;
    int hostEnd = 0;
    int identifierStart = 0;
    int identifierEnd = 0;
    int pidStart = 0;
    int pidEnd = 0;
    int textStart = -1;
};
