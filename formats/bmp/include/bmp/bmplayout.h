// The byte layout of BMP files and packed DIBs: the header fields and their
// offsets, the header sizes that real writers produce and their names, the decoder
// and encoder of the info header, and the rules that place the palette or the
// masks and the pixels. The module's header parser and its recorder apply them;
// bmptool, the fuzz targets and the bench take their offsets, sizes and spans from
// here. The tests' fixtures do not: their BMP builder spells its own bytes, strides
// and mask places, and expected values are written out. The stored forms
// are in bmpstoredforms.h, the resolution rule in bmpresolution.h. Pure values and
// functions, no state.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "bmp/bmpstoredforms.h"
#include "image/alphaimage.h"

namespace Image {
namespace BmpLayout {

// The file header: 14 bytes at the start of a file; a DIB in memory has none. The
// two reserved words hold the hotspot in OS/2 files and are never looked at.
const int64_t FileHeaderBytes = 14;
const int64_t SignatureOffset = 0;
const uint8_t Signature[2] = {'B', 'M'};
const int64_t FileSizeOffset = 2;
const int64_t FirstReservedOffset = 6;
const int64_t SecondReservedOffset = 8;
const int64_t PixelDataOffsetField = 10;  // signed, from the start of the file

// Whether two bytes are the file header's signature.
inline bool IsSignature(const uint8_t* bytes)
{
    return bytes[0] == Signature[0] && bytes[1] == Signature[1];
}

// Info header sizes, from its first field.
const uint32_t CoreHeaderBytes = 12;       // OS/2 1.x and Windows 2.x
const uint32_t MinShortHeaderBytes = 16;   // the shortest OS/2 2.x header
const uint32_t InfoHeaderBytes = 40;       // all that is read of longer headers
const uint32_t Os2HeaderBytes = 64;        // full OS/2 2.x: no masks inside
const uint32_t MasksInHeaderBytes = 52;    // from this size on, masks at offset 40
const uint32_t AlphaMaskHeaderBytes = 56;  // the masks and an alpha mask at offset 40
const uint32_t V4HeaderBytes = 108;
const uint32_t LargestHeaderBytes = 124;  // the v5 form, the longest that writers make

// The names of the header versions that real writers produce, by size. Other sizes
// from 16 to 64 bytes are OS/2 2.x headers, which may stop after any field.
struct THeaderVersion {
    uint32_t bytes;
    const char* name;
};
const THeaderVersion HeaderVersions[] = {
    {CoreHeaderBytes, "core"},
    {InfoHeaderBytes, "v3"},
    {MasksInHeaderBytes, "v3 + RGB masks"},
    {AlphaMaskHeaderBytes, "v3 + RGBA masks"},
    {V4HeaderBytes, "v4"},
    {LargestHeaderBytes, "v5"},
};

inline const char* HeaderVersionName(uint32_t headerSize)
{
    for (const THeaderVersion& version : HeaderVersions) {
        if (version.bytes == headerSize) return version.name;
    }
    return headerSize >= MinShortHeaderBytes && headerSize <= Os2HeaderBytes ? "OS/2 2.x" : "unknown";
}

// Field offsets from the start of the info header.
const uint32_t HeaderSizeField = 0;
const uint32_t CoreWidthField = 4;   // unsigned 16-bit
const uint32_t CoreHeightField = 6;  // unsigned 16-bit, rows bottom-up
const uint32_t CorePlanesField = 8;
const uint32_t CoreBitCountField = 10;
const uint32_t WidthField = 4;
const uint32_t HeightField = 8;
const uint32_t PlanesField = 12;
const uint32_t BitCountField = 14;
const uint32_t CompressionField = 16;
const uint32_t ImageSizeField = 20;
const uint32_t XPelsPerMetreField = 24;
const uint32_t YPelsPerMetreField = 28;
const uint32_t ColorsUsedField = 32;
const uint32_t ImportantColorsField = 36;

const uint32_t PaletteEntryBytes = 4;      // blue, green, red, reserved
const uint32_t CorePaletteEntryBytes = 3;  // blue, green, red
const uint32_t MaskBytes = 4;
const uint32_t MaskCount = 3;           // red, green, blue
const uint32_t MaskCountWithAlpha = 4;  // red, green, blue, alpha
const uint32_t MaxPaletteColors = 256;

// All that the header parse of a DIB may reach: the longest header and a full
// 8-bit palette. A DIB carries no length, so the parse reads it through a window of
// this size (reading only what the header declares), and whoever hands a DIB over
// keeps at least this many bytes readable.
const uint32_t DibHeaderWindow = LargestHeaderBytes + MaxPaletteColors * PaletteEntryBytes;

// The colour table that some writers put after the header of a 16-, 24- or 32-bit
// DIB as a hint, or a palette declared longer than its bit count can index; larger
// counts are no table that any writer makes.
const uint32_t MaxDibColorTable = 65536;

// The largest width and height that the module reads from a file (0x7F00); a DIB
// in memory has no such limit. Larger files are refused with
// "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG" before anything is decoded.
const int32_t MaxImageSide = 32512;

// The size limit of files: both sides at most MaxImageSide.
inline bool WithinFileSizeLimit(int64_t width, int64_t height)
{
    return width <= MaxImageSide && height <= MaxImageSide;
}

// A page has pixels only when both its sides are above 0 (its height being the
// stored height's magnitude).
inline bool HasPositiveSides(int64_t width, int64_t height)
{
    return width > 0 && height > 0;
}

inline bool IsCoreHeader(uint32_t headerSize)
{
    return headerSize == CoreHeaderBytes;
}

// Below 12, and from 13 to 15, a header holds neither the core form nor the
// fields that a width needs.
inline bool IsPossibleHeaderSize(uint32_t headerSize)
{
    return headerSize == CoreHeaderBytes || headerSize >= MinShortHeaderBytes;
}

// The longer headers carry the three masks inside, right after the first 40 bytes;
// the 64-byte OS/2 form has none there, and shorter headers are followed by them.
inline bool MasksInsideHeader(uint32_t headerSize)
{
    return headerSize >= MasksInHeaderBytes && headerSize != Os2HeaderBytes;
}

// Whether a bit-field page stores an alpha mask after its three colour masks: the
// alpha bit-field forms always (after a 40-byte header, or inside a longer one);
// the plain ones where the header holds the four masks inside (56 bytes and more,
// not the 64-byte OS/2 form). A page whose alpha mask is 0 has no alpha.
inline bool HasAlphaMask(TBmpPixelFormat format, uint32_t headerSize)
{
    if (IsAlphaBitfields(format)) return true;
    return HasMasks(format) && MasksInsideHeader(headerSize) && headerSize >= AlphaMaskHeaderBytes;
}

// How many bytes of a header of this size are read: its own size, at most 40.
inline uint32_t HeaderBytesRead(uint32_t headerSize)
{
    return headerSize < InfoHeaderBytes ? headerSize : InfoHeaderBytes;
}

// The fields of an info header, in the 40-byte form. A core header's fields are
// widened into it; fields that lie past a short header's size are zero.
struct TInfoHeader {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMetre = 0;
    int32_t yPelsPerMetre = 0;
    uint32_t colorsUsed = 0;
    uint32_t importantColors = 0;
};

// The widths of the fields, in their order, for a writer that puts each field
// on its own: the file header's five and the 40-byte info header's eleven.
const uint8_t FileHeaderFieldBytes[] = {2, 4, 2, 2, 4};
const uint8_t InfoHeaderFieldBytes[] = {4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4};

inline uint16_t LittleEndian16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Decodes a header from its first bytes: `count` of them, at least the 4 of the
// size field, are at `bytes`. Fields past the header's own size (or past `count`)
// are zero; a core header's are widened.
inline TInfoHeader DecodeInfoHeader(const uint8_t* bytes, uint32_t count)
{
    uint8_t b[InfoHeaderBytes] = {};
    const uint32_t headerSize = LittleEndian32(bytes + HeaderSizeField);
    const uint32_t n = HeaderBytesRead(headerSize) < count ? HeaderBytesRead(headerSize) : count;
    for (uint32_t i = 0; i < n; ++i) b[i] = bytes[i];
    bytes = b;
    TInfoHeader h;
    h.headerSize = headerSize;
    if (IsCoreHeader(h.headerSize)) {
        h.width = LittleEndian16(bytes + CoreWidthField);
        h.height = LittleEndian16(bytes + CoreHeightField);
        h.planes = LittleEndian16(bytes + CorePlanesField);
        h.bitCount = LittleEndian16(bytes + CoreBitCountField);
        return h;
    }
    h.width = int32_t(LittleEndian32(bytes + WidthField));
    h.height = int32_t(LittleEndian32(bytes + HeightField));
    h.planes = LittleEndian16(bytes + PlanesField);
    h.bitCount = LittleEndian16(bytes + BitCountField);
    h.compression = LittleEndian32(bytes + CompressionField);
    h.imageSize = LittleEndian32(bytes + ImageSizeField);
    h.xPelsPerMetre = int32_t(LittleEndian32(bytes + XPelsPerMetreField));
    h.yPelsPerMetre = int32_t(LittleEndian32(bytes + YPelsPerMetreField));
    h.colorsUsed = LittleEndian32(bytes + ColorsUsedField);
    h.importantColors = LittleEndian32(bytes + ImportantColorsField);
    return h;
}

inline void PutLittleEndian16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline void PutLittleEndian32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// Encodes the 40-byte form of a header into `bytes` (InfoHeaderBytes of them);
// the size field is the header's own, whatever it says.
inline void EncodeInfoHeader(const TInfoHeader& h, uint8_t* bytes)
{
    PutLittleEndian32(bytes + HeaderSizeField, h.headerSize);
    PutLittleEndian32(bytes + WidthField, uint32_t(h.width));
    PutLittleEndian32(bytes + HeightField, uint32_t(h.height));
    PutLittleEndian16(bytes + PlanesField, h.planes);
    PutLittleEndian16(bytes + BitCountField, h.bitCount);
    PutLittleEndian32(bytes + CompressionField, h.compression);
    PutLittleEndian32(bytes + ImageSizeField, h.imageSize);
    PutLittleEndian32(bytes + XPelsPerMetreField, uint32_t(h.xPelsPerMetre));
    PutLittleEndian32(bytes + YPelsPerMetreField, uint32_t(h.yPelsPerMetre));
    PutLittleEndian32(bytes + ColorsUsedField, h.colorsUsed);
    PutLittleEndian32(bytes + ImportantColorsField, h.importantColors);
}

// Encodes a file header into `bytes` (FileHeaderBytes of them): the signature, the
// file's size, two reserved zero words and the pixel data offset.
inline void EncodeFileHeader(uint32_t fileSize, uint32_t pixelDataOffset, uint8_t* bytes)
{
    bytes[SignatureOffset] = Signature[0];
    bytes[SignatureOffset + 1] = Signature[1];
    PutLittleEndian32(bytes + FileSizeOffset, fileSize);
    PutLittleEndian16(bytes + FirstReservedOffset, 0);
    PutLittleEndian16(bytes + SecondReservedOffset, 0);
    PutLittleEndian32(bytes + PixelDataOffsetField, pixelDataOffset);
}

// What the module writes: both headers, then for a palette form its whole palette
// of 2^bits entries, then the padded rows. Only the forms with padded rows get a
// header; the palette length of the others means nothing. The info header is the
// 40-byte form, but for the one form of images with alpha (WrittenFormOf(IT_RGBA)):
// a v4 header with bit fields, the four masks WrittenAlphaMasks inside it (red,
// green, blue, alpha: each pixel stored blue, green, red, alpha), the sRGB colour
// space, the rest of it 0.
const int64_t WrittenHeadersBytes = FileHeaderBytes + InfoHeaderBytes;
const int64_t WrittenAlphaHeadersBytes = FileHeaderBytes + V4HeaderBytes;
const uint32_t WrittenAlphaMasks[MaskCountWithAlpha] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
const uint32_t ColorSpaceField = 56;         // of a v4 or v5 header: after the four masks
const uint32_t ColorSpaceSrgb = 0x73524742;  // "sRGB", its bytes stored backwards

inline bool WritesAlphaHeader(const TStoredForm& form)
{
    return form.format == BPF_Bitfields32;
}

inline int64_t WrittenHeadersBytesOf(const TStoredForm& form)
{
    return WritesAlphaHeader(form) ? WrittenAlphaHeadersBytes : WrittenHeadersBytes;
}

inline uint32_t WrittenPaletteBytes(const TStoredForm& form)
{
    return form.colors == CS_Palette ? PaletteEntryBytes << form.bitsPerPixel : 0;
}

inline int64_t WrittenPixelDataOffset(const TStoredForm& form)
{
    return WrittenHeadersBytesOf(form) + WrittenPaletteBytes(form);
}

// The rows the module writes of a page: bottom-up, every row padded.
inline TRowGeometry WrittenRowGeometry(const TStoredForm& form, int64_t width, int64_t height)
{
    return RowGeometryOf(form.bitsPerPixel, width, height);
}

inline int64_t WrittenFileBytes(const TStoredForm& form, int64_t width, int64_t height)
{
    return WrittenPixelDataOffset(form) + height * WrittenRowGeometry(form, width, height).stride;
}

// The form that the module writes an image of each type in when no save parameters
// choose; BPF_None for the types it does not write.
inline TBmpPixelFormat WrittenFormOf(TImageType type)
{
    // The kind with alpha lies outside the enumeration of the plain ones.
    if (type == IT_RGBA) return BPF_Bitfields32;
    switch (type) {
    case IT_BlackWhite: return BPF_Palette1;
    case IT_Gray: return BPF_Palette8;
    case IT_RGB: return BPF_Rgb24;
    default: return BPF_None;
    }
}

// The run-length forms do not look at the bit count, but their palette limit must
// fit a colour map: 2^16 colours or more cannot be indexed.
inline bool HasIndexablePalette(uint16_t bitCount)
{
    return bitCount < 16;
}

// The palette limit of a palette form: 2^bits entries (HasIndexablePalette).
inline uint32_t PaletteLimit(uint16_t bitCount)
{
    return uint32_t(1) << bitCount;
}

// Where the parts of a page lie, as the header parse finds them. Offsets count from
// the start of the file, or of the DIB.
struct TPageLayout {
    int64_t infoStart = 0;         // FileHeaderBytes in a file, 0 in a DIB
    int64_t headerEnd = 0;         // infoStart + the header's own size
    int64_t headersEnd = 0;        // headerEnd, or the end of masks stored after the header
    int64_t tableOffset = 0;       // the palette or the masks
    uint32_t entryBytes = 0;       // of one palette entry or mask
    uint32_t entryCount = 0;       // palette entries or masks read there; 0 for none
    uint32_t colorTableCount = 0;  // entries after the palette or masks, never read
    uint32_t colorsUsed = 0;       // the header's field (none in a core header)
    uint32_t imageSize = 0;        // the header's field: a run-length DIB's code bytes
    int64_t pixelDataOffset = 0;   // the file header's field (files only)
    int64_t dibPixelsOffset = 0;   // where a DIB's pixels begin (DIBs only)

    int64_t TableEnd() const { return tableOffset + int64_t(entryBytes) * entryCount; }
};

// The palette length of a palette form: 2^bits entries, fewer when the colours
// used field says so. A core header has no such field; in a file its palette
// holds as many whole entries as fit before the pixel data, up to 2^bits.
inline uint32_t PaletteColors(const TInfoHeader& h, const TPageLayout& layout, bool hasFileHeader)
{
    const uint32_t limit = PaletteLimit(h.bitCount);
    if (IsCoreHeader(h.headerSize)) {
        if (!hasFileHeader) return limit;
        const int64_t room = layout.pixelDataOffset - layout.tableOffset;
        const int64_t fit = room > 0 ? room / CorePaletteEntryBytes : 0;
        return fit < limit ? uint32_t(fit) : limit;
    }
    return h.colorsUsed >= 1 && h.colorsUsed < limit ? h.colorsUsed : limit;
}

// Whether a DIB's colour table is longer than any writer makes; such a DIB is
// invalid. A file's pixel data offset says where its pixels are, whatever the count.
inline bool HasOverlongColorTable(const TPageLayout& layout)
{
    return layout.colorsUsed > MaxDibColorTable;
}

// An absolute run of run-length data: the bytes of its pixels (a byte a pixel in
// RLE8, two pixels a byte, high nibble first, in RLE4), then a byte of padding
// when they are odd, so that every code starts on a 16-bit boundary.
inline int32_t AbsoluteRunBytes(bool eightBit, int32_t pixels)
{
    return eightBit ? pixels : (pixels + 1) / 2;
}

inline int32_t AbsoluteRunPadding(int32_t runBytes)
{
    return runBytes & 1;
}

// The layout of a page from its header; `pixelDataOffset` is the file header's
// field, not used for a DIB. A palette form whose bit count no colour map can
// index gets no palette here; the parse refuses it.
inline TPageLayout LayoutOf(const TInfoHeader& h, bool hasFileHeader, int64_t pixelDataOffset)
{
    TPageLayout layout;
    layout.infoStart = hasFileHeader ? FileHeaderBytes : 0;
    layout.headerEnd = layout.infoStart + int64_t(h.headerSize);
    layout.tableOffset = layout.headerEnd;
    layout.pixelDataOffset = hasFileHeader ? pixelDataOffset : 0;
    layout.colorsUsed = h.colorsUsed;
    layout.imageSize = h.imageSize;
    const TBmpPixelFormat format = PixelFormatOf(h.bitCount, h.compression);
    if (HasPalette(format) && HasIndexablePalette(h.bitCount)) {
        layout.entryBytes = IsCoreHeader(h.headerSize) ? CorePaletteEntryBytes : PaletteEntryBytes;
        layout.entryCount = PaletteColors(h, layout, hasFileHeader);
        // Some writers declare more colours than the bit count indexes and store
        // them all: the first 2^bits are the palette, and a DIB's pixels follow
        // the rest.
        const uint32_t limit = PaletteLimit(h.bitCount);
        if (h.colorsUsed > limit) layout.colorTableCount = h.colorsUsed - limit;
    } else if (HasMasks(format)) {
        if (MasksInsideHeader(h.headerSize)) layout.tableOffset = layout.infoStart + InfoHeaderBytes;
        layout.entryBytes = MaskBytes;
        layout.entryCount = HasAlphaMask(format, h.headerSize) ? MaskCountWithAlpha : MaskCount;
    }
    // The palette is not counted: a file's pixel data offset may cut it short.
    layout.headersEnd =
        HasMasks(format) && layout.TableEnd() > layout.headerEnd ? layout.TableEnd() : layout.headerEnd;
    if (IsDeep(format)) layout.colorTableCount = h.colorsUsed;
    if (!hasFileHeader) {
        // The pixels follow the whole header and whatever lies after it: a palette
        // and the colours declared past it, masks stored after a short header, a
        // deep page's colour table.
        const int64_t tableEnd = layout.TableEnd();
        const int64_t afterHeader = tableEnd > layout.headerEnd ? tableEnd : layout.headerEnd;
        layout.dibPixelsOffset = afterHeader + int64_t(PaletteEntryBytes) * layout.colorTableCount;
    }
    return layout;
}

// Whether a file's pixel data begins inside its headers: before the end of the
// info header, or of the masks stored after it. Pixel data offsets of 2^31 and more
// are taken as negative, as the readers take them: they lie past the headers, and
// beyond what the module reads.
inline bool PixelsInsideHeaders(const TPageLayout& layout)
{
    return layout.pixelDataOffset >= 0 && layout.pixelDataOffset < layout.headersEnd;
}

// Whether an info header of this size fits in what the header parse of a DIB may
// read; a longer one cannot be a DIB's.
inline bool HeaderFitsDibWindow(uint32_t headerSize)
{
    return headerSize <= DibHeaderWindow;
}

// How far the head bytes of a file or DIB go, in the order in which the header
// parse reads them: the info header's size field, the header's bytes that are
// read, then the rest of the header, the palette or masks and the pixels.
enum THeadReading : uint8_t {
    HR_SizeFieldShort,  // the bytes end before the info header's size field
    HR_ImpossibleSize,  // a size that no header has (IsPossibleHeaderSize)
    HR_HeaderShort,     // the bytes end before the header's bytes that are read
    HR_Decoded,         // the header decoded and the page's layout worked out
};

// What the head of a file (the 14-byte file header first) or a DIB says, read once
// by ReadPageHead for the header parse, bmptool and the fuzz targets alike. Past
// the reading's point only the header's fields that the bytes hold are set.
struct TPageHead {
    THeadReading reading = HR_SizeFieldShort;
    int64_t infoStart = 0;              // FileHeaderBytes in a file, 0 in a DIB
    uint32_t pixelDataOffsetField = 0;  // a file's field as stored, unsigned
    uint32_t headerSize = 0;
    uint32_t headerRead = 0;  // HeaderBytesRead of the size
    TInfoHeader header;
    TBmpPixelFormat format = BPF_None;
    int64_t height = 0;  // HeightOf the header's signed height
    TPageLayout layout;  // its pixel data offset the field taken as signed
    TRowGeometry rows;   // for the forms with bits per pixel

    const TStoredForm& Form() const { return StoredFormOf(format); }
    // The bytes from the start that the reading needs to get past the point where
    // it stopped: the size field, then the header's bytes that are read.
    uint64_t BytesNeeded() const
    {
        return uint64_t(infoStart) + (reading < HR_HeaderShort ? 4 : headerRead);
    }
    // Whether a file of this page is read, as page opening decides: a form read from
    // files, within the size limit, both sides above 0.
    bool FileIsReadable() const
    {
        return reading == HR_Decoded && Form().inFile && WithinFileSizeLimit(header.width, height) &&
               HasPositiveSides(header.width, height);
    }
};

// Reads the head of a file (`hasFileHeader`) or a DIB from its first `count` bytes
// at `bytes`.
inline TPageHead ReadPageHead(const uint8_t* bytes, uint64_t count, bool hasFileHeader)
{
    TPageHead h;
    h.infoStart = hasFileHeader ? FileHeaderBytes : 0;
    if (count < h.BytesNeeded()) return h;
    if (hasFileHeader) h.pixelDataOffsetField = LittleEndian32(bytes + PixelDataOffsetField);
    h.headerSize = LittleEndian32(bytes + h.infoStart + HeaderSizeField);
    // Whatever of the header's fields the bytes hold, for a description of a file
    // the module refuses.
    const uint64_t after = count - uint64_t(h.infoStart);
    h.header = DecodeInfoHeader(bytes + h.infoStart,
                                uint32_t(after < InfoHeaderBytes ? after : InfoHeaderBytes));
    h.height = HeightOf(h.header.height);
    if (!IsPossibleHeaderSize(h.headerSize)) {
        h.reading = HR_ImpossibleSize;
        return h;
    }
    h.headerRead = HeaderBytesRead(h.headerSize);
    h.reading = HR_HeaderShort;
    if (count < h.BytesNeeded()) return h;
    h.format = PixelFormatOf(h.header.bitCount, h.header.compression);
    // Offsets of 2^31 and more are taken as negative, as the readers take them.
    h.layout = LayoutOf(h.header, hasFileHeader, int32_t(h.pixelDataOffsetField));
    if (h.Form().bitsPerPixel > 0)
        h.rows = RowGeometryOf(h.Form().bitsPerPixel, h.header.width, h.header.height);
    h.reading = HR_Decoded;
    return h;
}

// The bytes that a DIB with this header spans, from its first byte: the whole
// header, the palette or masks, and the pixels after them: every row (the last one
// without its padding), or the run-length codes of the image size. A colour table
// longer than any writer makes is not counted: such a DIB is refused, not read.
inline uint64_t DibSpanOf(const TInfoHeader& header)
{
    const TPageLayout layout = LayoutOf(header, false, 0);
    int64_t pixelsOffset = layout.dibPixelsOffset;
    if (HasOverlongColorTable(layout))
        pixelsOffset -= int64_t(PaletteEntryBytes) * layout.colorTableCount;
    uint64_t span = uint64_t(layout.headerEnd);
    if (uint64_t(layout.TableEnd()) > span) span = uint64_t(layout.TableEnd());
    const TBmpPixelFormat format = PixelFormatOf(header.bitCount, header.compression);
    const TStoredForm& form = StoredFormOf(format);
    uint64_t pixelsEnd = 0;
    if (IsRunLength(format)) {
        pixelsEnd = uint64_t(pixelsOffset) + layout.imageSize;
    } else if (form.paddedRows && HasPositiveSides(header.width, HeightOf(header.height))) {
        pixelsEnd = uint64_t(pixelsOffset) +
                    RowGeometryOf(form.bitsPerPixel, header.width, header.height).Span();
    }
    return pixelsEnd > span ? pixelsEnd : span;
}

// The bytes that the DIB whose first `available` bytes lie at `dib` needs: the
// size field, then the header's bytes that are read, then its whole span. Past an
// impossible header size nothing more, since the module refuses it unread; past a
// header longer than a DIB's window nothing more than its bytes read, since the
// module refuses it then. A result above `available` is a DIB cut short.
inline uint64_t DibBytesNeeded(const uint8_t* dib, uint64_t available)
{
    const TPageHead head = ReadPageHead(dib, available, false);
    if (head.reading != HR_Decoded || !HeaderFitsDibWindow(head.headerSize)) return head.BytesNeeded();
    return DibSpanOf(head.header);
}

}  // namespace BmpLayout
}  // namespace Image
