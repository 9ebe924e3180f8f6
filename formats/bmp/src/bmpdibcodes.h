// The code bytes of a run-length DIB in memory, as a stream for the decoder.
#pragma once
#include <cstdint>
#include "toolset/readimagestream.h"

namespace Image {

// Delivers `length` bytes that lie in the caller's memory, in place. A DIB carries
// no length of its own, so `length` is what its header says the codes take; the
// caller keeps the memory alive and at least that long. Owns nothing.
class CBmpCodesFromMemory : public CReadImageStream {
public:
    CBmpCodesFromMemory(const uint8_t* codes, uint32_t length);
    void Reset() override { position = 0; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;
    // All the bytes not yet delivered, up to `count`.
    const uint8_t* ReadInPlace(int32_t count, int32_t& got) override;

private:
    // Up to `count` of the bytes left; a stream position stays within 32 bits.
    int32_t Available(int32_t count) const;

    const uint8_t* codes;
    int64_t length;
    int64_t position = 0;
};

}  // namespace Image
