#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

// Memory for many buffers that are never written once filled, such as the
// packed text of a store's chunks, taken from large regions that a child
// process forked from this one does not get (MADV_DONTFORK): every child
// started (a journalctl a slice) is forked from the window's process, and
// copying the page tables of hundreds of megabytes of text would stand the
// window still for tens of milliseconds each time. A child runs only the
// code between fork and exec, which never reads a store.
//
// A region goes once every buffer taken from it has been let go of. Thread
// safe.
class ForkFreeArena
{
public:
    static constexpr size_t regionSize = 4 * 1024 * 1024;

    // A buffer: `data` holds `size` bytes for as long as `region` is held.
    struct Block
    {
        char *data = nullptr;
        std::shared_ptr<void> region;
    };

    // The arena every store takes its packed text from.
    static ForkFreeArena &shared();

    // A buffer of `size` bytes; empty when the memory is lacking. A buffer
    // of more than a quarter of a region gets a region of its own.
    Block allocate(size_t size);

    // Whether a child forked now would get the page at `address`, as the
    // system tells in /proc/self/smaps.
    static bool isInheritedByChildren(const void *address);

private:
    static std::shared_ptr<void> mapRegion(size_t size);

    std::mutex mutex;
    // Guarded by mutex: the region being filled and how far.
    std::shared_ptr<void> current;
    size_t used = 0;
};
