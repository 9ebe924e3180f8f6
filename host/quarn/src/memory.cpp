// Memory managers: the default malloc-based manager with its live-block counter,
// the per-thread current manager, and the test manager that fails on request.
#include "quarn/memory.h"
#include <atomic>
#include <cstdlib>
#include <new>

namespace Qrn {

IMemoryManager::~IMemoryManager() = default;

namespace {

// Every block carries this header in front of the caller's bytes; its size keeps
// the caller's part aligned for any type.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    uint64_t magic;
    uint64_t size;
};
constexpr uint64_t LiveMagic = 0x5152'4e42'4c4f'434bull;
constexpr uint64_t FreedMagic = 0x5152'4e46'5245'4544ull;

std::atomic<int64_t> liveBlocks{0};

class CDefaultMemoryManager : public IMemoryManager {
public:
    void* Alloc(size_t size) override
    {
        if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
        BlockHeader* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
        if (!header) return nullptr;
        header->magic = LiveMagic;
        header->size = size;
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
        return header + 1;
    }
    void Free(void* block) override
    {
        if (!block) return;
        BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
        // A block that this manager did not hand out (or a second free) would
        // corrupt the heap silently; stop at once instead.
        if (header->magic != LiveMagic) std::abort();
        header->magic = FreedMagic;
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(header);
    }
};

// The default manager is never destroyed: modules free blocks from their own
// static destructors, which may run after this library's.
CDefaultMemoryManager& DefaultManager()
{
    alignas(CDefaultMemoryManager) static unsigned char storage[sizeof(CDefaultMemoryManager)];
    static CDefaultMemoryManager* manager = new (storage) CDefaultMemoryManager();
    return *manager;
}

thread_local IMemoryManager* currentManager = nullptr;  // null: the default one

}  // namespace

IMemoryManager* GetDefaultMemoryManager()
{
    return &DefaultManager();
}

IMemoryManager* GetCurrentMemoryManager()
{
    return currentManager ? currentManager : &DefaultManager();
}

void* doAlloc(size_t size)
{
    return GetCurrentMemoryManager()->Alloc(size);
}

void doFree(void* block)
{
    if (block) GetCurrentMemoryManager()->Free(block);
}

int64_t GetLiveBlockCount()
{
    return liveBlocks.load(std::memory_order_relaxed);
}

CMemoryManagerSwitcher::CMemoryManagerSwitcher(IMemoryManager* manager) : previous(currentManager)
{
    currentManager = manager;
}

CMemoryManagerSwitcher::~CMemoryManagerSwitcher()
{
    currentManager = previous;
}

CFailingMemoryManager::CFailingMemoryManager(int64_t failAt, bool failAfter)
    : failAt(failAt), failAfter(failAfter)
{
}

void* CFailingMemoryManager::Alloc(size_t size)
{
    ++allocations;
    if (failAt > 0 && (allocations == failAt || (failAfter && allocations > failAt))) {
        failed = true;
        return nullptr;
    }
    return DefaultManager().Alloc(size);
}

void CFailingMemoryManager::Free(void* block)
{
    DefaultManager().Free(block);
}

}  // namespace Qrn
