// CColorMapToBW: palette indices turned into black-and-white pixels as they are read.
#pragma once
#include <cstdint>
#include "image/colormap.h"
#include "quarn/object.h"
#include "toolset/readimagestream.h"

namespace Image {

struct CPixelKernels;

// Palette index to 0 (black) or 1 (white), one byte each, converted in the caller's
// buffer. Holds a reference to its source and a table of the colour map, taken when
// it is made, with the pixel kernels of the vector level in force then.
class CColorMapToBW : public CReadImageStream {
public:
    CColorMapToBW(CReadImageStream* source, IRGBColorMap* colorMap);
    ~CColorMapToBW() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    Qrn::CPtr<CReadImageStream> source;
    const CPixelKernels* kernels;
    uint8_t whiteTable[256];  // 1 for white, 0 for black
    bool twoColors = false;   // every entry past the first two is black
};

}  // namespace Image
