// Owning helpers for the toolkit's scratch memory, and the piece size of reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include "quarn/errors.h"
#include "quarn/memory.h"

namespace Image {

// A block from doAlloc that goes back on every path out of its owner's scope.
class CTemporaryBlock {
public:
    explicit CTemporaryBlock(size_t size) : block(static_cast<uint8_t*>(Qrn::doAlloc(size)))
    {
        if (!block) Qrn::ThrowMemoryException();
    }
    ~CTemporaryBlock() { Qrn::doFree(block); }
    CTemporaryBlock(const CTemporaryBlock&) = delete;
    CTemporaryBlock& operator=(const CTemporaryBlock&) = delete;
    uint8_t* Get() const { return block; }

private:
    uint8_t* block;
};

// Bytes asked of a source in one call: a whole number of pixels of `bytesPerPixel`
// that fits the streams' 32-bit counts.
inline int32_t LargestPiece(int32_t bytesPerPixel)
{
    return 0x7FFFFFFF / bytesPerPixel * bytesPerPixel;
}

}  // namespace Image
