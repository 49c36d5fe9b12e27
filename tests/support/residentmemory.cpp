/*
 * Reads this process's present and peak resident size from /proc/self/status and resets the peak
 * through /proc/self/clear_refs.
 */
#include "residentmemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {

// A size that /proc/self/status tells in KiB, or -1.
qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   5120 kB" loses its field name and blanks, and the part before
        // the next blank gives 5120.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

qint64 peakResidentKiB()
{
    return statusKiB("VmHWM:");
}

qint64 residentKiB()
{
    return statusKiB("VmRSS:");
}

bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
