// Draws rows of black strokes into packed 1-bit rows (0 black, 1 white).
#pragma once
#include <cstdint>
#include "quarn/object.h"
#include "toolset/writeimagestream.h"

namespace Image {

// Push stream in front of another: each WriteRow takes one row of CRleStroke closed
// by (32767, -1), draws it into its own reused row buffer (of (width + 7) / 8 bytes,
// rounded up to a multiple of 8) and hands the (width + 7) / 8 bytes on. Holds a
// reference to the next stream. "RLE" is the host's name for stroke rows; no
// run-length compression is involved.
class CRLEStrokeToBits : public CWriteImageStream {
public:
    CRLEStrokeToBits(CWriteImageStream* next, int32_t width);
    ~CRLEStrokeToBits() override;
    void WriteRow(const void* data, int32_t size) override;
    void BeginImage() override;
    void EndImage() override;

private:
    Qrn::CPtr<CWriteImageStream> next;
    int32_t width;
    uint8_t* row = nullptr;  // doAlloc block of rowBytes rounded up to 8
    int32_t rowBytes = 0;
};

}  // namespace Image
