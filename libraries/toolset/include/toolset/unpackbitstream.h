// Spreads rows of packed 1- to 7-bit pixels to one byte per pixel.
#pragma once
#include <cstdint>
#include "quarn/object.h"
#include "toolset/readimagestream.h"

namespace Image {

// Holds a reference to its source and one row buffer, allocated at construction.
// The leftmost pixel of a byte is in its high-order bits; each row starts on a
// byte boundary of the source.
class CUnpackBitStream : public CReadImageStream {
public:
    CUnpackBitStream(CReadImageStream* source, int32_t bitsPerPixel, int32_t width);
    ~CUnpackBitStream() override;

    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    int32_t ReadPart(uint8_t* out, int32_t wanted);
    int32_t SkipPart(int32_t wanted);

    Qrn::CPtr<CReadImageStream> source;
    int32_t width;
    int32_t bitsPerPixel;
    int32_t pixelsDone = 0;
    uint8_t* rowBuffer = nullptr;  // doAlloc block
};

}  // namespace Image
