#pragma once

#include <QByteArray>
#include <QString>

// Turns a command's output, as reads hand it over in arbitrary chunks, into
// pieces of whole lines. The bytes after the last line feed wait for the
// rest of their line or for finish(); a piece never holds its last line
// feed, so one read of only a line feed gives an empty piece. Only whole
// lines are decoded, so a UTF-8 sequence split between two reads comes out
// whole.
//
// A line is delivered as at most lineLimit() bytes: output that goes on
// without a line feed (a hostile or broken command, a binary file) would
// otherwise be kept until memory runs out, and so would every part of it
// if it were delivered in parts. A longer line is delivered as its first
// part, cut between two UTF-8 sequences at or before the limit, as soon as
// it is known to be longer; the rest of it, up to its line feed, is left
// out and counted (shortened()), so that the user can be told. What is
// kept and left out depends on the bytes only, not on how the reads divided
// them, and however long a line goes on, the assembler holds no more than
// the limit and one read.
class LineAssembler
{
public:
    // Four MiB: far beyond any journal line (journald cuts messages at 48
    // KiB by default), and small enough that the waiting bytes never weigh.
    static constexpr qsizetype defaultLineLimit = 4 * 1024 * 1024;

    // The lines longer than the limit since the last clear(), and their
    // bytes beyond the part delivered, line feeds not counted.
    struct Shortened
    {
        qint64 lines = 0;
        qint64 bytesLeftOut = 0;

        friend bool operator==(const Shortened &a, const Shortened &b)
        {
            return a.lines == b.lines && a.bytesLeftOut == b.bytesLeftOut;
        }
        friend bool operator!=(const Shortened &a, const Shortened &b) { return !(a == b); }
    };

    explicit LineAssembler(qsizetype lineLimit = defaultLineLimit);

    // Takes `size` bytes in. When they complete at least one line, `piece`
    // receives the completed lines, decoded, and the result is true. The
    // first part of a line longer than the limit counts as a completed
    // line; the line feed that ends the rest completes none.
    bool add(const char *data, qsizetype size, QString *piece);
    bool add(const QByteArray &bytes, QString *piece)
    {
        return add(bytes.constData(), bytes.size(), piece);
    }
    // The end of the output: the bytes after the last line feed, if any.
    bool finish(QString *piece);
    // Forgets the waiting bytes and what was left out (the command was
    // replaced).
    void clear();
    // Bytes that wait for the rest of their line; never more than
    // lineLimit().
    qsizetype pendingSize() const { return pending.size(); }
    qsizetype lineLimit() const { return limit; }
    Shortened shortened() const { return leftOut; }

    // Output bytes as text: UTF-8, invalid sequences as U+FFFD, and a NUL
    // byte as U+FFFD too, so that no text is cut off at it.
    static QString decode(const char *data, qsizetype size);
    static QString decode(const QByteArray &bytes)
    {
        return decode(bytes.constData(), bytes.size());
    }

private:
    bool addBounded(const char *data, qsizetype size, QString *piece);
    bool holdsLongLine() const;
    qsizetype cutBefore(qsizetype start) const;

    QByteArray pending;
    qsizetype limit;
    // The first part of a line longer than the limit has gone; the rest of
    // it is left out up to its line feed.
    bool leavingOut = false;
    Shortened leftOut;
};
