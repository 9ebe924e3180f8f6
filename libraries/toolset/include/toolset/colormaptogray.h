// CColorMapToGray: palette indices turned into gray pixels as they are read.
#pragma once
#include <cstdint>
#include "image/colormap.h"
#include "quarn/object.h"
#include "toolset/readimagestream.h"
#include "toolset/conversionscratch.h"

namespace Image {

struct CPixelKernels;

// Palette index to gray darkness (255 - red of the palette colour), one byte each.
// Holds a reference to its source and a table of the colour map, taken when it is
// made, with the pixel kernels of the vector level in force then.
class CColorMapToGray : public CReadImageStream {
public:
    CColorMapToGray(CReadImageStream* source, IRGBColorMap* colorMap);
    ~CColorMapToGray() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    Qrn::CPtr<CReadImageStream> source;
    const CPixelKernels* kernels;
    uint8_t grayTable[256];
    // How the table maps: every index to itself, to 255 minus itself (the gray
    // palette written by this module's writer), or neither.
    enum { GT_Identity, GT_Inverse, GT_Lookup } tableForm = GT_Lookup;
    uint8_t scratch[ScratchBytes];
};

}  // namespace Image
