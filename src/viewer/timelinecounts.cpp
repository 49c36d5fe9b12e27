#include "viewer/timelinecounts.h"

#include <algorithm>

void TimelineCounts::clear()
{
    bins.fill(Bin());
    start = 0;
    width = 1;
    widthShift = 0;
    total = 0;
    lowest = 0;
    highest = -1;
}

void TimelineCounts::Bin::merge(const Bin &other)
{
    for (int priority = 0; priority < Priorities; ++priority)
        counts[priority] += other.counts[priority];
    if (other.first >= 0)
        first = first < 0 ? other.first : std::min(first, other.first);
    last = std::max(last, other.last);
}

int TimelineCounts::binOf(qint64 second) const
{
    // A shift, not a division: this runs for every line of a load.
    if (second < start)
        return -1;
    const qint64 bin = (second - start) >> widthShift;
    return bin < binCount ? int(bin) : -1;
}

int TimelineCounts::count(int bin) const
{
    const Bin &b = bins[bin];
    return b.counts[Problem] + b.counts[Warning] + b.counts[Other];
}

void TimelineCounts::widen(bool towardsEarlier)
{
    std::array<Bin, binCount> wider {};
    // Bins 2i and 2i+1 become one: in the lower half when the range grows
    // towards later times, in the upper half when it grows towards earlier
    // ones.
    const int offset = towardsEarlier ? binCount / 2 : 0;
    for (int i = 0; i < binCount; ++i)
        wider[offset + i / 2].merge(bins[i]);
    bins = wider;
    if (towardsEarlier)
        start -= qint64(binCount) * width;
    width *= 2;
    ++widthShift;
    lowest = (lowest / 2) + offset;
    highest = (highest / 2) + offset;
}

void TimelineCounts::add(qint64 second, Priority priority, qint64 line)
{
    if (total == 0) {
        start = second;
        width = 1;
        widthShift = 0;
        lowest = highest = 0;
    }
    int bin = binOf(second);
    while (bin < 0) {
        widen(second < start);
        bin = binOf(second);
    }
    Bin &b = bins[bin];
    ++b.counts[priority];
    if (b.first < 0 || line < b.first)
        b.first = line;
    b.last = std::max(b.last, line);
    lowest = std::min(lowest, bin);
    highest = std::max(highest, bin);
    ++total;
}
