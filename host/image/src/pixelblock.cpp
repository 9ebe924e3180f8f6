// Pixel blocks of host images.
#include "pixelblock.h"

#include <sys/mman.h>

#include <cstdint>

#include "quarn/errors.h"
#include "quarn/memory.h"

namespace Image {

namespace {

const uintptr_t HugePage = uintptr_t(2) << 20;
// Below this the hint saves little and would only split the allocator's mappings.
const size_t HintFrom = size_t(4) << 20;

}  // namespace

void* AllocatePixelBlock(size_t bytes)
{
    void* block = Qrn::doAlloc(bytes);
    if (!block) Qrn::ThrowMemoryException();
    if (bytes >= HintFrom) {
        // Only the huge pages wholly inside the block are advised: the memory around
        // it belongs to the allocator. The hint is advice; when the system declines
        // it, pages stay small and nothing else changes.
        uintptr_t start = (uintptr_t(block) + HugePage - 1) & ~(HugePage - 1);
        uintptr_t end = (uintptr_t(block) + bytes) & ~(HugePage - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return block;
}

}  // namespace Image
