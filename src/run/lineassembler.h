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
// A line is at most lineLimit() bytes: output that goes on without a line
// feed (a hostile or broken command, a binary file) would otherwise be kept
// until memory runs out. The bytes of a longer line are delivered as lines
// of that length, cut between two UTF-8 sequences, and splitLines() counts
// the cuts, so that the user can be told. Where the cuts fall depends on
// the bytes only, not on how the reads divided them.
class LineAssembler
{
public:
    // Four MiB: far beyond any journal line (journald cuts messages at 48
    // KiB by default), and small enough that the waiting bytes never weigh.
    static constexpr qsizetype defaultLineLimit = 4 * 1024 * 1024;

    explicit LineAssembler(qsizetype lineLimit = defaultLineLimit);

    // Takes `size` bytes in. When they complete at least one line, `piece`
    // receives the completed lines, decoded, and the result is true.
    bool add(const char *data, qsizetype size, QString *piece);
    bool add(const QByteArray &bytes, QString *piece)
    {
        return add(bytes.constData(), bytes.size(), piece);
    }
    // The end of the output: the bytes after the last line feed, if any.
    bool finish(QString *piece);
    // Forgets the waiting bytes and the count of cuts (the command was
    // replaced).
    void clear();
    // Bytes that wait for the rest of their line; never more than
    // lineLimit().
    qsizetype pendingSize() const { return pending.size(); }
    qsizetype lineLimit() const { return limit; }
    // How often a line was cut since the last clear().
    qint64 splitLines() const { return splits; }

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
    qint64 splits = 0;
};
