/*
 * Reads and resets the kernel's record of the calling process's peak memory through two files in
 * /proc.
 */
#include "residentmemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmHWM:   1234 kB" gives 1234: the tag takes six bytes and the unit is split off.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
