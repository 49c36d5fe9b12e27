#pragma once

#include <QtGlobal>

#include <array>

// The lines of a view counted by time: a fixed number of bins of equal
// width in seconds, each holding the lines of its time by priority (errors
// and worse, warnings, the rest) and the first and last line number that
// fell in it. The bins grow wider, two merging into one, when a time comes
// that lies outside them, on either side: the memory is that of the bins
// whatever the lines, and a line costs a constant time apart from the rare
// merges, which cost the bins'.
class TimelineCounts
{
public:
    enum Priority { Problem, Warning, Other, Priorities };

    static constexpr int binCount = 512;

    // Forgets every line.
    void clear();
    void add(qint64 second, Priority priority, qint64 line);

    bool isEmpty() const { return total == 0; }
    qint64 lineCount() const { return total; }
    // The first second of bin 0, and the seconds each bin spans.
    qint64 origin() const { return start; }
    qint64 binSeconds() const { return width; }
    // The bins that hold lines lie from firstBin() to lastBin().
    int firstBin() const { return lowest; }
    int lastBin() const { return highest; }
    // The bin of `second`, -1 when it lies outside them.
    int binOf(qint64 second) const;

    int count(int bin, Priority priority) const { return bins[bin].counts[priority]; }
    int count(int bin) const;
    // -1 for a bin without lines.
    qint64 firstLine(int bin) const { return bins[bin].first; }
    qint64 lastLine(int bin) const { return bins[bin].last; }

private:
    struct Bin
    {
        std::array<int, Priorities> counts {};
        qint64 first = -1;
        qint64 last = -1;
        void merge(const Bin &other);
    };
    // Doubles the bins' width, keeping `second`'s side free for what comes.
    void widen(bool towardsEarlier);

    std::array<Bin, binCount> bins {};
    qint64 start = 0;
    // Always a power of two, 1 << widthShift.
    qint64 width = 1;
    int widthShift = 0;
    qint64 total = 0;
    int lowest = 0;
    int highest = -1;
};
