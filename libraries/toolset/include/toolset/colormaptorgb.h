// CColorMapToRGB: palette indices turned into RGB pixels as they are read.
#pragma once
#include <cstdint>
#include <memory>
#include "image/colormap.h"
#include "quarn/memory.h"
#include "quarn/object.h"
#include "toolset/readimagestream.h"
#include "toolset/conversionscratch.h"
#include "toolset/palettetables.h"

namespace Image {

struct CPixelKernels;

// Palette index (one byte per pixel) to CRGBColor (3 bytes). Read and Skip count
// output bytes, a multiple of 3. Holds references to its source and the colour map,
// and uses the pixel kernels of the vector level in force when it was made.
class CColorMapToRGB : public CReadImageStream {
public:
    CColorMapToRGB(CReadImageStream* source, IRGBColorMap* colorMap);
    // Over rows of packed 4-bit indices, (width + 1) / 2 bytes each, high nibble
    // first: two pixels per lookup, without unpacking them first.
    CColorMapToRGB(CReadImageStream* packedRows, IRGBColorMap* colorMap, int32_t width);
    ~CColorMapToRGB() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    Qrn::CPtr<CReadImageStream> source;
    int32_t ReadPacked(uint8_t* out, int32_t pixels);
    int32_t SkipPacked(int32_t pixels);
    // The colours of 8-bit indices: per pixel, or by pairs once the page has shown
    // that its pairs of indices stay in the cache.
    void StoreColorsOf(const uint8_t* indices, int32_t pixels, uint8_t* out);
    void ChooseLookup(const uint8_t* indices, int32_t pixels);

    Qrn::CPtr<IRGBColorMap> colorMap;
    CPaletteTables tables;
    const CPixelKernels* kernels;
    uint8_t scratch[ScratchBytes];
    // Packed 4-bit rows only: the width, the pixel of the row that comes next, the
    // byte that holds it when that pixel is a low nibble, each byte's two colours
    // (6 bytes, then 2 of 0 for one 8-byte store), and each colour byte of the 16
    // colours as a table of its own, for lookups by byte shuffles.
    int32_t packedWidth = 0;
    int32_t pixelInRow = 0;
    uint8_t pending = 0;
    uint8_t pairs[256][8];
    uint8_t nibbleChannels[3][16];
    // 8-bit indices of large images: the colours of every pair of indices as one
    // 8-byte entry (6 bytes, then 2 of 0), the first index in the low byte: half the
    // lookups of one per pixel, but 512 KiB, which only pays while the pairs that
    // the page uses stay in the cache. The page's first PairSample pairs are looked
    // up in a model of the cache, whatever the page's size: when fewer than half of
    // them would hit (a page of noise, where every pair occurs), the lookup per
    // pixel in 1 KiB stays for the page. Otherwise the pixels go on being looked up
    // one by one until PairColorsFrom of them have been (which takes longer than
    // building the table does), and the table is built then; a smaller page never
    // builds it.
    static const int64_t PairColorsFrom = int64_t(1) << 18;
    static const int32_t PairSample = 1024;  // pairs looked up in the model
    enum { LF_Undecided, LF_PerPixel, LF_Pairs } lookupForm = LF_Undecided;
    int64_t pixelsLookedUp = 0;
    int32_t sampledPairs = 0;
    int32_t sampleHits = 0;
    uint16_t sampleLines[256];
    std::unique_ptr<uint64_t[], Qrn::CFreeBlock> pairColors;
};

}  // namespace Image
