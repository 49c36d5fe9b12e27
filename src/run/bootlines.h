#pragma once

#include <QByteArray>

#include <vector>

// journalctl's line "-- Boot ID --", which it prints before the first entry
// of a boot that follows one that printed something (in its highlight when
// it colours), found in its output as the output comes, in pieces of any
// size. In its default output every other line begins with a time stamp, or
// with blanks when it carries on a message, so no other line is one.
class BootLines
{
public:
    struct Found
    {
        qint64 at = 0; // where the line begins in the output
        QByteArray bootId;
    };

    // The line for `bootId`, with its line feed; in the highlight with
    // `coloured`.
    static QByteArray line(const QByteArray &bootId, bool coloured);

    // Reads the next `size` bytes of the output; the boot lines that ended
    // in them are added to `found`.
    void add(const char *data, qint64 size, std::vector<Found> *found);
    // The bytes read so far.
    qint64 size() const { return total; }
    // Of those, the bytes that are settled: all but an unfinished last line
    // that may still turn out to be a boot line.
    qint64 settled() const { return candidate ? lineStart : total; }
    // The boot of the last boot line read; empty before the first.
    QByteArray lastBoot() const { return last; }

private:
    qint64 total = 0;
    qint64 lineStart = 0;
    // Whether the line since lineStart may still be a boot line.
    bool candidate = true;
    QByteArray partial; // that line, while it may
    QByteArray last;
};
