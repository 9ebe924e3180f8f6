// A memory manager for tests that fills every block it hands out with one byte, so
// that memory nobody wrote is told apart from white or index 0 (fresh pages of
// the system read as zeros, which is white in a gray image).
#pragma once
#include <cstdint>
#include <cstring>
#include "quarn/memory.h"

namespace TestSupport {

// Blocks come from the default manager, filled with `poison`; freeing goes back
// to it, so blocks may outlive the manager's scope.
class CPoisonedMemoryManager : public Qrn::IMemoryManager {
public:
    explicit CPoisonedMemoryManager(uint8_t poison) : poison(poison) {}
    void* Alloc(size_t size) override
    {
        void* block = Qrn::GetDefaultMemoryManager()->Alloc(size);
        if (block) std::memset(block, poison, size);
        return block;
    }
    void Free(void* block) override { Qrn::GetDefaultMemoryManager()->Free(block); }

private:
    uint8_t poison;
};

}  // namespace TestSupport
