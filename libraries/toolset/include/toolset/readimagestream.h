// CReadImageStream: the pull stream of rows that every reading stream derives from.
#pragma once
#include <cstdint>
#include "quarn/object.h"
#include "quarn/string.h"

namespace Image {

// Pull stream of an image's rows, top row first, each row a fixed number of bytes,
// with no bytes between rows. Read and Skip may stop and resume anywhere in a row.
// Virtual operations, in order: destructor, Reset, Read, Skip, GetFileName, then
// ReadInPlace, which only the toolkit's own streams call.
class CReadImageStream : public Qrn::CFastObject {
public:
    virtual void Reset() = 0;
    // Bytes copied; fewer than count only when the data ends.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Bytes passed over.
    virtual int32_t Skip(int32_t count) = 0;
    // The file the data comes from, for messages; empty for data in memory.
    virtual Qrn::CUnicodeString GetFileName() = 0;
    // Up to count of the next bytes where the stream already holds them (its own
    // buffer, or memory it reads), moving past them, so that a converting stream
    // reads them without a copy. `got` is how many; it is less than count at the end
    // of a row or of a held block, and 0 at the end of the data. The bytes stay valid
    // until the next call on the stream. A stream that holds no such bytes returns
    // null and does not move; the caller then uses Read.
    virtual const uint8_t* ReadInPlace(int32_t count, int32_t& got)
    {
        (void)count;
        got = 0;
        return nullptr;
    }
};

}  // namespace Image
