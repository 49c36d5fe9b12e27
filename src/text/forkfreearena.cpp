/*
 * Cuts buffers one after another from an anonymous mapping that the kernel is asked to keep out of
 * forked children. Each buffer shares ownership of its mapping, and the arena holds one more share
 * of the region it is filling. The mutex guards that region and its fill offset, while large
 * buffers bypass both.
 */
#include "text/forkfreearena.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/mman.h>

ForkFreeArena &ForkFreeArena::shared()
{
    // Never destroyed: buffers may still be let go of while the program ends.
    static auto *arena = new ForkFreeArena;
    return *arena;
}

std::shared_ptr<void> ForkFreeArena::mapRegion(size_t size)
{
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Without it the region is still memory, only copied into each fork.
    madvise(mapped, size, MADV_DONTFORK);
    return std::shared_ptr<void>(mapped, [size](void *region) { munmap(region, size); });
}

ForkFreeArena::Block ForkFreeArena::allocate(size_t size)
{
    Block block;
    if (size == 0)
        return block;
    // Large buffers need no lock, and the tail given up when a region is replaced stays under a
    // quarter of it.
    if (size > regionSize / 4) {
        block.region = mapRegion(size);
        block.data = static_cast<char *>(block.region.get());
        return block;
    }
    // Buffers start at multiples of 16 bytes, as malloc's do.
    const size_t rounded = (size + 15) & ~size_t(15);
    std::lock_guard<std::mutex> lock(mutex);
    if (!current || used + rounded > regionSize) {
        // Drops only the arena's share: blocks cut from the old region keep it mapped. After a
        // failure current is null, so the next call tries again.
        current = mapRegion(regionSize);
        used = 0;
        if (!current)
            return block;
    }
    block.data = static_cast<char *>(current.get()) + used;
    block.region = current;
    used += rounded;
    return block;
}

bool ForkFreeArena::isInheritedByChildren(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return true;
    const auto at = quintptr(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int blank = line.indexOf(' ');
        if (dash > 0 && blank > dash) {
            bool startOk = false;
            bool endOk = false;
            const quintptr start = line.left(dash).toULongLong(&startOk, 16);
            const quintptr end = line.mid(dash + 1, blank - dash - 1).toULongLong(&endOk, 16);
            if (startOk && endOk) {
                // Remembers whether the VmFlags line further down belongs to the area holding the
                // address; the end is exclusive.
                inside = start <= at && at < end;
                continue;
            }
        }
        // "dc": do not copy this area on fork.
        if (inside && line.startsWith("VmFlags:"))
            return !line.mid(8).split(' ').contains("dc");
    }
    // An address in no listed area counts as inherited, as does an unreadable smaps.
    return true;
}
