#pragma once

#include <QByteArray>
#include <QString>

// Turns a command's output, as reads hand it over in arbitrary chunks, into
// pieces of whole lines. The bytes after the last line feed wait for the
// rest of their line or for finish(); a piece never holds its last line
// feed, so one read of only a line feed gives an empty piece. Only whole
// lines are decoded, so a UTF-8 sequence split between two reads comes out
// whole.
class LineAssembler
{
public:
    // Takes `size` bytes in. When they complete at least one line, `piece`
    // receives the completed lines, decoded, and the result is true.
    bool add(const char *data, qsizetype size, QString *piece);
    bool add(const QByteArray &bytes, QString *piece)
    {
        return add(bytes.constData(), bytes.size(), piece);
    }
    // The end of the output: the bytes after the last line feed, if any.
    bool finish(QString *piece);
    // Forgets the waiting bytes (the command was replaced).
    void clear();
    // Bytes that wait for the rest of their line.
    qsizetype pendingSize() const { return pending.size(); }

    // Output bytes as text: UTF-8, invalid sequences as U+FFFD, and a NUL
    // byte as U+FFFD too, so that no text is cut off at it.
    static QString decode(const char *data, qsizetype size);
    static QString decode(const QByteArray &bytes)
    {
        return decode(bytes.constData(), bytes.size());
    }

private:
    QByteArray pending;
};
