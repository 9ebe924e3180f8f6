// The stored forms of BMP pixels: one row per TBmpPixelFormat with the header
// fields that select it, its bits per pixel, where its colours come from, whether
// its rows are padded to a stride, whether a file or a DIB of it can be read, and
// its name. The header parser picks a form from this table; the readers, the
// recorder, bmptool, the fuzz targets, the bench and the tests take a form's facts
// from here. Pure values and functions, no state.
#pragma once
#include <cstdint>
#include <climits>
#include "bmp/bmpinterfaces.h"

namespace Image {
namespace BmpLayout {

// Compression field values.
enum : uint32_t {
    CompressionNone = 0,
    CompressionRle8 = 1,
    CompressionRle4 = 2,
    CompressionBitfields = 3,
    CompressionJpeg = 4,
    CompressionPng = 5,
    CompressionAlphaBitfields = 6,  // four masks: red, green, blue, alpha
};

// The names of the compression field's values, as bmptool info prints them.
inline const char* CompressionName(uint32_t compression)
{
    static const char* const names[] = {
        "none", "RLE8", "RLE4", "bit fields", "JPEG", "PNG", "alpha bit fields"};
    return compression <= CompressionAlphaBitfields ? names[compression] : "unknown";
}

// Where a form's colours come from: a palette after the header, masks that the form
// fixes, or masks stored after (or inside) the header.
enum TColorSource : uint8_t {
    CS_None,
    CS_Palette,
    CS_FixedMasks,
    CS_StoredMasks,
};

struct TStoredForm {
    TBmpPixelFormat format;
    const char* name;      // as bmptool info prints it
    uint32_t compression;  // the compression field that selects the form
    uint16_t bitCount;     // the bit count field that selects it; 0: any, not looked at
    int32_t bitsPerPixel;  // of the stored pixels; -1 for the forms that have none
    TColorSource colors;   // the fixed masks below only for CS_FixedMasks
    uint32_t red, green, blue;
    bool paddedRows;  // uncompressed rows, each padded to a stride
    bool inFile;      // a BMP file of this form can be read
    bool inDib;       // a DIB in memory of this form can be read
};

// Indexed by TBmpPixelFormat. The run-length forms take their palette limit from
// whatever bit count is stored; JPEG and PNG pixels are refused, whatever the bits.
const TStoredForm StoredForms[] = {
    {BPF_None, "BPF_None", 0, 0, -1, CS_None, 0, 0, 0, false, false, false},
    {BPF_Palette1, "BPF_Palette1", CompressionNone, 1, 1, CS_Palette, 0, 0, 0, true, true, true},
    {BPF_Palette4, "BPF_Palette4", CompressionNone, 4, 4, CS_Palette, 0, 0, 0, true, true, true},
    {BPF_Palette8, "BPF_Palette8", CompressionNone, 8, 8, CS_Palette, 0, 0, 0, true, true, true},
    {BPF_Rgb555, "BPF_Rgb555", CompressionNone, 16, 16, CS_FixedMasks, 0x7C00, 0x03E0, 0x001F, true,
     true, true},
    {BPF_Bitfields16, "BPF_Bitfields16", CompressionBitfields, 16, 16, CS_StoredMasks, 0, 0, 0, true,
     true, true},
    {BPF_Rgb24, "BPF_Rgb24", CompressionNone, 24, 24, CS_None, 0, 0, 0, true, true, true},
    {BPF_Rgb32, "BPF_Rgb32", CompressionNone, 32, 32, CS_FixedMasks, 0xFF0000, 0x00FF00, 0x0000FF, true,
     true, true},
    {BPF_Bitfields32, "BPF_Bitfields32", CompressionBitfields, 32, 32, CS_StoredMasks, 0, 0, 0, true,
     true, true},
    {BPF_Rle4, "BPF_Rle4", CompressionRle4, 0, 4, CS_Palette, 0, 0, 0, false, true, true},
    {BPF_Rle8, "BPF_Rle8", CompressionRle8, 0, 8, CS_Palette, 0, 0, 0, false, true, true},
    {BPF_Jpeg, "BPF_Jpeg", CompressionJpeg, 0, -1, CS_None, 0, 0, 0, false, false, false},
    {BPF_Png, "BPF_Png", CompressionPng, 0, -1, CS_None, 0, 0, 0, false, false, false},
    {BPF_AlphaBitfields16, "BPF_AlphaBitfields16", CompressionAlphaBitfields, 16, 16, CS_StoredMasks, 0,
     0, 0, true, true, true},
    {BPF_AlphaBitfields32, "BPF_AlphaBitfields32", CompressionAlphaBitfields, 32, 32, CS_StoredMasks, 0,
     0, 0, true, true, true},
};

const int32_t StoredFormCount = int32_t(sizeof(StoredForms) / sizeof(StoredForms[0]));
const TBmpPixelFormat LastPixelFormat = BPF_AlphaBitfields32;
static_assert(StoredFormCount == LastPixelFormat + 1, "one row per stored form");

inline bool IsStoredForm(int64_t format)
{
    return format >= 0 && format < StoredFormCount;
}

// The row of a form; `format` must be a stored form (IsStoredForm).
inline const TStoredForm& StoredFormOf(int32_t format)
{
    return StoredForms[format];
}

// The form that a header's bit count and compression select; BPF_None for any
// pair that no form has (a 2- or 64-bit page, an unknown compression). Only the
// low 16 bits of the bit count are compared.
inline TBmpPixelFormat PixelFormatOf(uint16_t bitCount, uint32_t compression)
{
    for (const TStoredForm& form : StoredForms) {
        if (form.format != BPF_None && form.compression == compression &&
            (form.bitCount == 0 || form.bitCount == bitCount)) {
            return form.format;
        }
    }
    return BPF_None;
}

inline bool HasPalette(TBmpPixelFormat format)
{
    return IsStoredForm(format) && StoredFormOf(format).colors == CS_Palette;
}

// The bit-field forms: their masks are stored with the page.
inline bool HasMasks(TBmpPixelFormat format)
{
    return IsStoredForm(format) && StoredFormOf(format).colors == CS_StoredMasks;
}

// The forms whose pixels are read through a colour mask, fixed or stored.
inline bool HasColorMask(TBmpPixelFormat format)
{
    return HasMasks(format) || (IsStoredForm(format) && StoredFormOf(format).colors == CS_FixedMasks);
}

// The kind of colour mask a form's pixels are read through: 16- or 32-bit pixels.
// Only the forms with masks (HasColorMask) have one.
inline int32_t MaskKindOf(const TStoredForm& form)
{
    return form.bitsPerPixel == 16 ? IRGBColorMask::MK_16 : IRGBColorMask::MK_32;
}

// Some writers store all-ones masks; they stand for the plain 8-8-8 fields of the
// 32-bit form.
inline bool StandsForPlainMasks(uint32_t red, uint32_t green, uint32_t blue)
{
    return red == 0xFFFFFFFFu || green == 0xFFFFFFFFu || blue == 0xFFFFFFFFu;
}

// The alpha bit-field forms store an alpha mask after the colour masks, wherever
// these lie; the plain bit-field forms may hold one in a longer header
// (bmplayout.h, HasAlphaMask).
inline bool IsAlphaBitfields(TBmpPixelFormat format)
{
    return IsStoredForm(format) && StoredFormOf(format).compression == CompressionAlphaBitfields;
}

inline bool IsRunLength(TBmpPixelFormat format)
{
    return IsStoredForm(format) && (StoredFormOf(format).compression == CompressionRle4 ||
                                    StoredFormOf(format).compression == CompressionRle8);
}

// The forms of padded rows that hold several pixels in a byte: 1- and 4-bit
// palette indices.
inline bool HasPackedPixels(const TStoredForm& form)
{
    return form.paddedRows && form.bitsPerPixel < 8;
}

// The 16-, 24- and 32-bit forms, plain or bit fields: padded rows, no palette.
inline bool IsDeep(TBmpPixelFormat format)
{
    return IsStoredForm(format) && StoredFormOf(format).paddedRows && !HasPalette(format);
}

// The bytes of a row's pixels, and the stride that each stored row takes: the
// row's bytes rounded up to a multiple of 4. Signed, as the widths that hosts hand
// over are.
inline int64_t RowBytes(int64_t bitsPerPixel, int64_t width)
{
    return (bitsPerPixel * width + 7) / 8;
}

inline int64_t RowStride(int64_t rowBytes)
{
    return (rowBytes + 3) / 4 * 4;
}

inline int64_t RowStride(int64_t bitsPerPixel, int64_t width)
{
    return RowStride(RowBytes(bitsPerPixel, width));
}

// A page's height from the header's signed height field: its magnitude (a negative
// field stores the rows top-down). The field's -2^31 has the magnitude 2^31, which
// 32 bits do not hold; such a page is refused as too large, never read.
inline int64_t HeightOf(int64_t storedHeight)
{
    return storedHeight < 0 ? -storedHeight : storedHeight;
}

// The 32-bit row limit: the bits of a row must fit 32 signed bits, which keeps its
// bytes, its stride and its unpacked bytes in range of 32-bit row arithmetic.
const int64_t MaxRowBits = INT32_MAX;

// The rows of an uncompressed page as they are stored, made once per page by
// RowGeometryOf; the row readers, the run-length reader, the recorder and its row
// sink, the page checks and bmptool place rows by it. Delivered rows run top row
// first; stored rows run in the file's order, bottom row first unless top-down.
struct TRowGeometry {
    int64_t rowBytes = 0;      // the pixel bytes of a row
    int64_t stride = 0;        // from one stored row to the next: rowBytes rounded up to 4
    int64_t lastRowBytes = 0;  // what the last stored row needs: its pixel bytes alone,
                               // since some writers stop at the last pixel
    int64_t height = 0;
    bool bottomUp = true;
    bool withinRowLimit = true;  // the row's bits fit MaxRowBits

    // The stored row that holds delivered row y, and where it begins from the
    // start of the pixel data.
    int64_t StoredRow(int64_t y) const { return bottomUp ? height - 1 - y : y; }
    int64_t StoredOffset(int64_t y) const { return StoredRow(y) * stride; }
    // From the start of one delivered row to the next: -stride bottom-up.
    int64_t DeliveredStep() const { return bottomUp ? -stride : stride; }
    // The bytes that the stored rows from `first` on, `count` of them, span: a
    // stride each, but only its pixel bytes for the last stored row.
    int64_t StoredBlockBytes(int64_t first, int64_t count) const
    {
        return count * stride - (first + count == height ? stride - lastRowBytes : 0);
    }
    // The bytes that all the rows span; no row, no bytes. Unsigned, for the sides of
    // any DIB header.
    uint64_t Span() const
    {
        if (height <= 0 || rowBytes <= 0) return 0;
        return uint64_t(stride) * uint64_t(height - 1) + uint64_t(lastRowBytes);
    }
};

// The rows of a page of `bitsPerPixel` (above 0) from its width and the header's
// signed height.
inline TRowGeometry RowGeometryOf(int64_t bitsPerPixel, int64_t width, int64_t storedHeight)
{
    TRowGeometry g;
    g.rowBytes = RowBytes(bitsPerPixel, width);
    g.stride = RowStride(g.rowBytes);
    g.lastRowBytes = g.rowBytes;
    g.height = HeightOf(storedHeight);
    g.bottomUp = storedHeight > 0;
    g.withinRowLimit = bitsPerPixel * width <= MaxRowBits;
    return g;
}

// The bytes that the rows of an uncompressed page span (TRowGeometry::Span).
inline uint64_t StoredRowsSpan(uint32_t bitsPerPixel, uint64_t width, uint64_t height)
{
    return RowGeometryOf(bitsPerPixel, int64_t(width), int64_t(height)).Span();
}

}  // namespace BmpLayout
}  // namespace Image
