// The table of pixel kernels: the inner loops of the conversion streams and of the
// stroke finder. Each kernel has one portable form, the table's default; each
// vector level (kernellevels.def) assigns, by name, the kernels it improves. The
// processor's best level is chosen once per process, and tests may cap it to run
// every level on one machine.
#pragma once
#include <cstdint>
#include "fieldscale.h"
#include "image/imagetypes.h"

namespace Image {

// The levels: the portable one, then those of kernellevels.def in its order. Each
// level includes the ones below it.
enum TSimdLevel {
    SL_Portable = 0,
#define KERNEL_LEVEL(name, ...) SL_##name,
#include "kernellevels.def"
#undef KERNEL_LEVEL
    SL_Count
};

// The highest level the list names.
constexpr TSimdLevel SL_Highest = TSimdLevel(SL_Count - 1);

// The portable forms, the table's defaults, whose loops the vector forms also
// leave their last pixels to.
void PortableIndexColors(const uint8_t (*colors)[4], const uint8_t* indices, int32_t count,
                         uint8_t* out);
void PortablePairColors(const uint64_t* pairColors, const uint8_t (*colors)[4], const uint8_t* indices,
                        int32_t count, uint8_t* out);
void PortablePixelColors16(const uint8_t (*colors)[4], const uint8_t* pixels, int32_t count,
                           uint8_t* out);
void PortableLookupBytes(const uint8_t* table, const uint8_t* in, int32_t count, uint8_t* out);
void PortableInvertBytes(const uint8_t* in, int32_t count, uint8_t* out);
void PortableWhiteOfTwo(uint8_t white0, uint8_t white1, uint8_t* bytes, int32_t count);
void PortablePackedColors(const uint8_t (*pairs)[8], const uint8_t (*channels)[16], const uint8_t* bytes,
                          int32_t pixels, uint8_t* out);
void PortableShuffleBytes(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
                          int32_t count, uint8_t* out);
void PortableShuffleBytesAlpha(const uint8_t* in, int32_t inBytes, const int32_t picks[4], int32_t count,
                               uint8_t* out);
void PortablePixelColorsAlpha16(const uint8_t (*colors)[4], const uint8_t* pixels, int32_t count,
                                uint8_t* out);
int32_t PortableScaleFields16(const CFieldScale16& scale, const uint8_t* in, int32_t count,
                              uint8_t* out);
CRleStroke* PortableBitsToStrokes(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out);

// Every kernel of one level; made, it is the portable table. The kernels allocate
// nothing and write nothing past the output they are given.
struct CPixelKernels {
    TSimdLevel level = SL_Portable;

    // Palette lookups of 8-bit indices to colours of 3 bytes (blue, green, red):
    // `colors` is the palette as 4-byte entries (blue, green, red, 0), `pairColors`
    // every pair of indices as one 8-byte entry (6 bytes, then 2 of 0), the first
    // index in the low byte. A pixel per lookup in 1 KiB, or two per lookup in 512
    // KiB: the second is faster while the pairs a page uses stay in the cache.
    void (*indexColors)(const uint8_t (*colors)[4], const uint8_t* indices, int32_t count,
                        uint8_t* out) = PortableIndexColors;
    void (*pairColors)(const uint64_t* pairColors, const uint8_t (*colors)[4], const uint8_t* indices,
                       int32_t count, uint8_t* out) = PortablePairColors;
    // Colours of 16-bit little-endian pixels through a table of all 65536 values.
    void (*pixelColors16)(const uint8_t (*colors)[4], const uint8_t* pixels, int32_t count,
                          uint8_t* out) = PortablePixelColors16;
    // One byte per pixel through a 256-byte table (`out` may be `in`), to 255 minus
    // itself, or in place to `white0` for 0, `white1` for 1 and 0 for anything else.
    void (*lookupBytes)(const uint8_t* table, const uint8_t* in, int32_t count,
                        uint8_t* out) = PortableLookupBytes;
    void (*invertBytes)(const uint8_t* in, int32_t count, uint8_t* out) = PortableInvertBytes;
    void (*whiteOfTwo)(uint8_t white0, uint8_t white1, uint8_t* bytes,
                       int32_t count) = PortableWhiteOfTwo;

    // Nibble lookups: the colours of the two pixels of each byte of packed 4-bit
    // indices (high nibble first), `pixels` of them from an even pixel on: `pairs`
    // holds each byte's two colours (6 bytes, then 2 of 0), `channels` each colour
    // byte of the 16 colours as a table of its own.
    void (*packedColors)(const uint8_t (*pairs)[8], const uint8_t (*channels)[16], const uint8_t* bytes,
                         int32_t pixels, uint8_t* out) = PortablePackedColors;

    // Byte shuffles: `count` colours of 3 bytes, each byte taken from the byte of its
    // pixel (`inBytes` bytes each) that `blue`, `green` and `red` name.
    void (*shuffleBytes)(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
                         int32_t count, uint8_t* out) = PortableShuffleBytes;

    // The same for colours with alpha, of 4 bytes (blue, green, red, alpha): `picks`
    // names the byte of each, in that order.
    void (*shuffleBytesAlpha)(const uint8_t* in, int32_t inBytes, const int32_t picks[4], int32_t count,
                              uint8_t* out) = PortableShuffleBytesAlpha;
    // Colours with alpha of 16-bit little-endian pixels through a table of all 65536
    // values, each entry the 4 bytes stored.
    void (*pixelColorsAlpha16)(const uint8_t (*colors)[4], const uint8_t* pixels, int32_t count,
                               uint8_t* out) = PortablePixelColorsAlpha16;

    // Mask scaling of 16-bit pixels (fieldscale.h): converts a leading multiple of 8
    // pixels and returns how many; the caller converts the rest. 0 when portable.
    int32_t (*scaleFields16)(const CFieldScale16& scale, const uint8_t* in, int32_t count,
                             uint8_t* out) = PortableScaleFields16;

    // Bits to strokes, as BitsToStrokes (toolset/strokes.h) describes it.
    CRleStroke* (*bitsToStrokes)(const uint8_t* bits, int32_t width, bool blackIsOne,
                                 CRleStroke* out) = PortableBitsToStrokes;
};

// Each level's file, built with that level's compiler flags, sets in the table of
// the level below the kernels it improves. It is called only once the processor
// has been found to have the level, so that nothing of a file built for
// instructions the processor may lack runs before the processor has been asked.
#define KERNEL_LEVEL(name, ...) void Assign##name##Kernels(CPixelKernels& kernels);
#include "kernellevels.def"
#undef KERNEL_LEVEL

// The table the conversions use now: the processor's best, lowered to the cap.
// Streams take it once, when they are made.
const CPixelKernels& PixelKernels();

// The best level this processor offers and the build has kernels of (SL_Portable
// where the build has none), found once.
TSimdLevel SupportedSimdLevel();

// The level of PixelKernels().
TSimdLevel SimdLevel();

// For tests only: conversions started after this call use the table of at most
// `level`, in every thread; SL_Highest lifts the cap again. Nothing in the module
// calls it.
void CapSimdLevel(TSimdLevel level);

// The shuffle control of four 4-byte pixels: 12 colour bytes, then 4 unused.
void ShuffleControl(int32_t blue, int32_t green, int32_t red, uint8_t control[16]);

// The shuffle control of four 4-byte pixels into four colours with alpha.
void ShuffleControlAlpha(const int32_t picks[4], uint8_t control[16]);

// The SSSE3 field scaling, which the AVX2 form uses for its last eight pixels.
int32_t Ssse3ScaleFields16(const CFieldScale16& scale, const uint8_t* in, int32_t count, uint8_t* out);

}  // namespace Image
