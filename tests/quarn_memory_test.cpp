// The foundation's memory managers, the live-block counter, the growable array
// and allocation of counted objects through doAlloc.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <cstring>
#include "quarn/array.h"
#include "quarn/memory.h"
#include "quarn/object.h"
#include "support/quarnerrors.h"

using namespace Qrn;
using TestSupport::RaisesOutOfMemory;

namespace {

// Exercises doAlloc, doFree and their callers by making another manager current for a scope and
// comparing the live-block count before and after. Managers are declared ahead of the
// CMemoryManagerSwitcher that installs them, so they are destroyed after it, and inner scopes end
// the life of arrays and objects before the final count is taken. Failures are injected by request
// number, so a test depends on how many allocations the code under test makes. The helper types
// supply a counted object, a manager that reserves address space and an element that needs no
// writes.
struct CSmallObject : IObject {
    int value = 7;
};

// Hands out address space that is never touched, so that an array can reach the
// largest 32-bit count without taking 4 GiB of real memory.
class CReservingMemoryManager : public IMemoryManager {
public:
    void* Alloc(size_t size) override
    {
        // Free gets only the pointer but munmap needs the length, so the full length is kept in
        // front of the block.
        const size_t bytes = size + Header;
        void* mapping =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not a null pointer, so it has to be
        // translated.
        if (mapping == MAP_FAILED) return nullptr;
        *static_cast<size_t*>(mapping) = bytes;
        return static_cast<char*>(mapping) + Header;
    }
    void Free(void* block) override
    {
        char* mapping = static_cast<char*>(block) - Header;
        // The length is read before the call removes the page that holds it.
        munmap(mapping, *reinterpret_cast<size_t*>(mapping));
    }

private:
    // Mappings start on a page boundary, so a block 64 bytes in keeps the alignment of
    // max_align_t. A header of just sizeof(size_t) would not.
    static const size_t Header = 64;
};

// Its constructor writes nothing, so value-initialising billions of them touches
// no memory.
struct CUntouched {
    // Must stay user-provided: with "= default", value-initialisation would zero the byte and so
    // touch every page.
    CUntouched() {}
    uint8_t byte;
};

}  // namespace

TEST(QuarnMemory, LiveBlockCounterFollowsAllocations)
{
    // Counts are compared with this starting value, as other blocks may already be live.
    const int64_t before = GetLiveBlockCount();
    void* a = doAlloc(0);
    void* b = doAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);  // size 0 still gives unique blocks
    EXPECT_EQ(GetLiveBlockCount(), before + 2);
    doFree(a);
    doFree(nullptr);
    EXPECT_EQ(GetLiveBlockCount(), before + 1);
    doFree(b);
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnMemory, BlocksAreAlignedAndWritable)
{
    const int64_t before = GetLiveBlockCount();
    for (size_t size : {1u, 3u, 16u, 1000u}) {
        void* block = doAllocOrThrow(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, 0xAB, size);
        doFree(block);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnMemory, FailingManagerFailsTheNthAllocationOnly)
{
    const int64_t before = GetLiveBlockCount();
    // Requests are numbered from 1, so the third one fails, which is blocks[2]; the fourth and
    // fifth succeed again.
    CFailingMemoryManager failing(3);
    void* blocks[5];
    {
        CMemoryManagerSwitcher use(&failing);
        EXPECT_EQ(GetCurrentMemoryManager(), &failing);
        for (void*& block : blocks) block = doAlloc(8);
    }
    EXPECT_EQ(GetCurrentMemoryManager(), GetDefaultMemoryManager());
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    EXPECT_NE(blocks[4], nullptr);
    // The refused request is counted too.
    EXPECT_EQ(failing.AllocationCount(), 5);
    EXPECT_TRUE(failing.HasFailed());
    // Blocks from the failing manager go back under the default one.
    for (void* block : blocks) doFree(block);
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnMemory, FailingManagerCanFailEveryAllocationAfterTheNth)
{
    struct TCase {
        int64_t failAt;
        bool failAfter;
        // A failAt of 0 never fails, whatever failAfter says. With {2, true} request 1 succeeds
        // and 2, 3 and 4 fail, giving 1 success.
        int successes;  // of 4 attempts
    } cases[] = {{0, false, 4}, {0, true, 4}, {1, false, 3}, {1, true, 0}, {2, true, 1}, {5, true, 4}};
    const int64_t before = GetLiveBlockCount();
    for (const TCase& c : cases) {
        CFailingMemoryManager failing(c.failAt, c.failAfter);
        CMemoryManagerSwitcher use(&failing);
        int successes = 0;
        for (int i = 0; i < 4; ++i) {
            void* block = doAlloc(4);
            if (block) ++successes;
            doFree(block);
        }
        EXPECT_EQ(successes, c.successes) << c.failAt << " " << c.failAfter;
        // With {5, true} the failing request is never reached in 4 attempts, so HasFailed must
        // stay false.
        EXPECT_EQ(failing.HasFailed(), c.successes != 4);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnMemory, SwitchersNestAndNullMeansTheDefault)
{
    CFailingMemoryManager outer(0);
    CFailingMemoryManager inner(0);
    {
        CMemoryManagerSwitcher a(&outer);
        {
            CMemoryManagerSwitcher b(&inner);
            EXPECT_EQ(GetCurrentMemoryManager(), &inner);
            {
                CMemoryManagerSwitcher c(nullptr);
                EXPECT_EQ(GetCurrentMemoryManager(), GetDefaultMemoryManager());
            }
            // Leaving a scope brings back the manager that was current before it, here inner, and
            // not the default.
            EXPECT_EQ(GetCurrentMemoryManager(), &inner);
        }
        EXPECT_EQ(GetCurrentMemoryManager(), &outer);
    }
    EXPECT_EQ(GetCurrentMemoryManager(), GetDefaultMemoryManager());
}

TEST(QuarnMemory, CountedObjectsComeFromDoAlloc)
{
    const int64_t before = GetLiveBlockCount();
    {
        CPtr<CSmallObject> object(new CSmallObject());
        EXPECT_EQ(GetLiveBlockCount(), before + 1);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
    {
        // Failing from the first request onwards makes both attempts below fail; without the
        // second argument only the first would.
        CFailingMemoryManager failing(1, true);
        CMemoryManagerSwitcher use(&failing);
        EXPECT_TRUE(RaisesOutOfMemory([] { CPtr<CSmallObject> object(new CSmallObject()); }));
        EXPECT_TRUE(RaisesOutOfMemory([] { doAllocOrThrow(1); }));
        EXPECT_EQ(failing.AllocationCount(), 2);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnArray, GrowsByHalfAndKeepsElements)
{
    const int64_t before = GetLiveBlockCount();
    {
        CArray<int> array;
        EXPECT_EQ(array.GetCount(), 0u);
        EXPECT_EQ(array.GetData(), nullptr);
        // The new capacity is the old one plus half, rounded down, but at least the count needed:
        // 1 + 0 is too small for 2 elements, so 2; then 4 + 2 = 6, 6 + 3 = 9 and 9 + 4 = 13.
        const uint32_t capacities[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13};
        for (int i = 0; i < 10; ++i) {
            array.Add(i * 10);
            EXPECT_EQ(array.GetCapacity(), capacities[i]) << i;
        }
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(array[i], int(i) * 10);
        array.Add(array[0]);  // an element of the array itself, during growth
        EXPECT_EQ(array[10], 0);
        array.SetCount(20);
        EXPECT_EQ(array[19], 0);  // new elements are value-initialised
        array.SetCount(2);
        EXPECT_EQ(array.GetCount(), 2u);
        CArray<int> copy(array);
        EXPECT_EQ(copy.GetCount(), 2u);
        EXPECT_EQ(copy[1], 10);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnArray, AddingPastTheLargestCountRaisesOutOfMemory)
{
    CReservingMemoryManager reserving;
    CMemoryManagerSwitcher use(&reserving);
    // Declared after the switcher, so its block is freed while the reserving manager is still
    // current.
    CArray<CUntouched> array;
    array.SetCount(0xFFFFFFFFu);
    ASSERT_EQ(array.GetCapacity(), 0xFFFFFFFFu);
    CUntouched* data = array.GetData();
    CUntouched one;
    one.byte = 1;
    // The array is full and one more element would wrap the 32-bit count to 0, which must not pass
    // for a count that fits.
    EXPECT_TRUE(RaisesOutOfMemory([&] { array.Add(one); }));
    EXPECT_EQ(array.GetCount(), 0xFFFFFFFFu);
    EXPECT_EQ(array.GetData(), data);
}

TEST(QuarnArray, FailedGrowthLeavesTheArrayAsItWas)
{
    const int64_t before = GetLiveBlockCount();
    {
        CArray<int> array;
        array.SetCount(3);
        array[2] = 5;
        CFailingMemoryManager failing(1);
        {
            CMemoryManagerSwitcher use(&failing);
            // 100 elements exceed the capacity of 3, so a new block is requested and refused; the
            // old block must still be in place afterwards.
            EXPECT_TRUE(RaisesOutOfMemory([&] { array.SetCount(100); }));
        }
        EXPECT_EQ(array.GetCount(), 3u);
        EXPECT_EQ(array.GetCapacity(), 3u);
        EXPECT_EQ(array[2], 5);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}
