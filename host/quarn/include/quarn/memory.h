// Memory blocks of the foundation library: every object and buffer of the host
// and of loaded modules comes from doAlloc and goes back through doFree.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Qrn {

// A source of memory blocks. The default manager counts the blocks it has handed
// out and not yet taken back; other managers (tests) decide whether an allocation
// succeeds and then delegate to the default one, so every block, whoever handed
// it out, can be freed under any manager.
class IMemoryManager {
public:
    virtual ~IMemoryManager();
    virtual void* Alloc(size_t size) = 0;  // null when the block cannot be had
    virtual void Free(void* block) = 0;
};

// Returns a block of at least `size` bytes, or null (the caller then calls
// ThrowMemoryException). A size of 0 yields a valid, unique block.
void* doAlloc(size_t size);
void doFree(void* block);

// Allocates or raises the out-of-memory exception; never returns null.
void* doAllocOrThrow(size_t size);

// Deleter of an owning pointer to a block from doAlloc.
struct CFreeBlock {
    void operator()(void* block) const noexcept { doFree(block); }
};

// The manager current on this thread (never null).
IMemoryManager* GetCurrentMemoryManager();
IMemoryManager* GetDefaultMemoryManager();

// Makes `manager` current on this thread for the switcher's scope; null makes the
// default manager current.
class CMemoryManagerSwitcher {
public:
    explicit CMemoryManagerSwitcher(IMemoryManager* manager);
    ~CMemoryManagerSwitcher();
    CMemoryManagerSwitcher(const CMemoryManagerSwitcher&) = delete;
    CMemoryManagerSwitcher& operator=(const CMemoryManagerSwitcher&) = delete;

private:
    IMemoryManager* previous;
};

// Blocks handed out by the default manager and not yet freed, process-wide.
int64_t GetLiveBlockCount();

// Test manager: fails the Nth allocation made while it is current (1-based), and
// every one after it when `failAfter` is set; all others go to the default manager.
// failAt 0 never fails.
class CFailingMemoryManager : public IMemoryManager {
public:
    explicit CFailingMemoryManager(int64_t failAt, bool failAfter = false);
    void* Alloc(size_t size) override;
    void Free(void* block) override;
    int64_t AllocationCount() const { return allocations; }  // attempts, failed ones included
    bool HasFailed() const { return failed; }

private:
    int64_t failAt;
    bool failAfter;
    int64_t allocations = 0;
    bool failed = false;
};

}  // namespace Qrn
