// Builds BMP files and packed DIBs byte by byte for tests, independently of the
// module's writer, so that reading and writing check each other.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

typedef std::vector<uint8_t> Bytes;

struct PaletteEntry {
    uint8_t blue, green, red, reserved;
};

// What goes into a BMP. Rows are given top row first, each holding exactly the
// row's pixel bytes (no alignment); the builder stores them in the order the
// orientation asks for and pads each to 4 bytes. For RLE data, `pixelData` is
// stored as it is instead of the rows.
struct BmpDescription {
    int32_t width = 1;
    int32_t height = 1;  // positive; `topDown` stores a negative height
    bool topDown = false;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t imageSize = 0;    // the header's image size field (a run-length DIB's code bytes)
    uint32_t headerSize = 40;  // 40, 52, 56, 64, 108, 124 ...: bytes after the first 40 are zero,
                               // except the masks at offset 40 when `masksInHeader`.
                               // 12: the core form (16-bit width and height, planes, bit
                               // count; 3-byte palette entries, no other field).
                               // 16 to 39: the 40-byte form cut at that size. Other sizes
                               // below 40 are written in the 40-byte form.
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t importantColors = 0;
    std::vector<PaletteEntry> palette;  // written after the header, as given
    bool hasMasks = false;              // write red, green, blue masks
    bool masksInHeader = false;         // at header offset 40 (header size >= 52), else after it
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    bool hasAlphaMask = false;  // write the alpha mask right after the blue one
    uint32_t alphaMask = 0;
    std::vector<PaletteEntry> colorTable;  // after the palette and masks: the colour table
                                           // that some writers add to deep pages
    std::vector<Bytes> rows;               // top row first, unpadded
    Bytes pixelData;                       // used instead of rows when not empty (RLE, raw)
    int64_t pixelOffsetOverride = -1;      // file header's pixel data offset, when >= 0
    uint32_t gapBeforePixels = 0;          // zero bytes between palette/masks and pixels
    uint16_t reserved[2] = {0, 0};         // the file header's reserved words (OS/2 hotspot)
};

// Row bytes of a row of `width` pixels at `bitCount` bits.
int32_t RowBytes(int32_t width, int32_t bitCount);

// Whether a header of this size holds the three masks at its offset 40 (the
// builder's `masksInHeader`): the 52-byte form and longer ones, but not the 64-byte
// OS/2 form.
bool MasksInsideHeaderOf(uint32_t headerSize);

// Packs pixel values (one per element, 1, 2, 4 or 8 bits each) into row bytes,
// leftmost pixel in the high bits.
Bytes PackRow(const std::vector<uint8_t>& values, int bitCount);

Bytes BuildBmpFile(const BmpDescription& d);  // with the 14-byte file header
Bytes BuildDib(const BmpDescription& d);      // packed DIB: no file header

// Little-endian appends.
void Put16(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);

// Writes bytes to a file, creating or replacing it; returns the path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);
Bytes ReadWholeFile(const std::string& path);

// A gray palette of n entries (i, i, i) spread over 0..255, a black-and-white one.
std::vector<PaletteEntry> GrayPalette(int n);
std::vector<PaletteEntry> BlackWhitePalette();

// 8-bit indices into a 256-entry gray palette, from their rows, top row first,
// each as wide as the first.
BmpDescription Gray8Rows(const std::vector<Bytes>& rows);
// `d` as 16-bit pixels with 5-6-5 bit-field masks stored after the header.
BmpDescription With565Masks(BmpDescription d);

}  // namespace TestSupport
