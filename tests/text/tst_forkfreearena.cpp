#include "text/forkfreearena.h"

#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether the page at `address` is mapped in a child forked now: the child
// asks the system and tells by its exit status.
bool mappedInForkedChild(const void *address)
{
    const long page = sysconf(_SC_PAGESIZE);
    void *start = reinterpret_cast<void *>(quintptr(address) & ~quintptr(page - 1));
    const pid_t child = fork();
    if (child == 0) {
        unsigned char resident = 0;
        // mincore fails with ENOMEM for memory that is not mapped.
        _exit(mincore(start, size_t(page), &resident) == 0 ? 0 : errno == ENOMEM ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The memory the packed text of the line stores lives in: buffers from
// shared regions that a forked child does not get.
class TestForkFreeArena : public QObject
{
    Q_OBJECT

private slots:
    void buffersShareRegions_data();
    void buffersShareRegions();
    void notCopiedIntoChildren();
};

void TestForkFreeArena::buffersShareRegions_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte") << 1;
    QTest::newRow("a packed chunk") << 61 * 1000 + 7;
    QTest::newRow("a quarter region") << int(ForkFreeArena::regionSize / 4);
}

void TestForkFreeArena::buffersShareRegions()
{
    QFETCH(int, size);
    ForkFreeArena arena;
    // Filled one after the other until a region is full, each its own bytes.
    std::vector<ForkFreeArena::Block> blocks;
    const size_t perRegion = ForkFreeArena::regionSize / ((size_t(size) + 15) & ~size_t(15));
    for (size_t i = 0; i < perRegion + 1; ++i) {
        blocks.push_back(arena.allocate(size_t(size)));
        QVERIFY(blocks.back().data);
        QCOMPARE(quintptr(blocks.back().data) % 16, quintptr(0));
        std::memset(blocks.back().data, int(i & 0xff), size_t(size));
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        QCOMPARE(quint8(blocks[i].data[0]), quint8(i & 0xff));
        QCOMPARE(quint8(blocks[i].data[size - 1]), quint8(i & 0xff));
    }
    QVERIFY(blocks.front().region == blocks[perRegion - 1].region);
    QVERIFY(blocks.front().region != blocks.back().region);
    // A region lasts as long as a buffer of it is held.
    const std::weak_ptr<void> first = blocks.front().region;
    blocks.erase(blocks.begin() + 1, blocks.end());
    QVERIFY(!first.expired());
    blocks.clear();
    QVERIFY(first.expired());

    // A larger buffer has a region of its own.
    const ForkFreeArena::Block large = arena.allocate(ForkFreeArena::regionSize + 1);
    QVERIFY(large.data);
    large.data[ForkFreeArena::regionSize] = 'x';
    QVERIFY(arena.allocate(0).data == nullptr);
}

void TestForkFreeArena::notCopiedIntoChildren()
{
    const ForkFreeArena::Block block = ForkFreeArena::shared().allocate(1000);
    QVERIFY(block.data);
    std::memset(block.data, 'a', 1000);
    QVERIFY(!ForkFreeArena::isInheritedByChildren(block.data));
    QVERIFY(!mappedInForkedChild(block.data));
    // Ordinary memory is, as the checks themselves see.
    std::vector<char> heap(1000, 'b');
    QVERIFY(ForkFreeArena::isInheritedByChildren(heap.data()));
    QVERIFY(mappedInForkedChild(heap.data()));
    QCOMPARE(block.data[999], 'a');
}

QTEST_GUILESS_MAIN(TestForkFreeArena)
#include "tst_forkfreearena.moc"
