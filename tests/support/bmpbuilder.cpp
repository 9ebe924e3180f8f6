// Byte-by-byte BMP and DIB builder for tests.
#include "support/bmpbuilder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace TestSupport {

namespace {

// The builder spells the layout itself, so that a fault in the module's own
// arithmetic cannot reach the fixtures that test it.
const uint32_t FileHeaderBytes = 14;
// InfoPart compares `headerSize` with this value alone to choose the core form, so no separate
// flag has to agree with it.
const uint32_t CoreHeaderBytes = 12;

}  // namespace

void Put16(Bytes& b, uint16_t v)
{
    // Low byte first: 0x1234 is appended as 0x34, 0x12.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

int32_t RowBytes(int32_t width, int32_t bitCount)
{
    // The product is taken in 64 bits so that a large width cannot overflow it, and a partly used
    // last byte counts as whole: 9 pixels at 1 bit give (9 + 7) / 8 = 2.
    return int32_t((int64_t(width) * bitCount + 7) / 8);
}

bool MasksInsideHeaderOf(uint32_t headerSize)
{
    return headerSize >= 52 && headerSize != 64;
}

Bytes PackRow(const std::vector<uint8_t>& values, int bitCount)
{
    Bytes row(size_t(RowBytes(int32_t(values.size()), bitCount)), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        size_t bit = i * size_t(bitCount);
        // The shift counts down from the high end of the byte. At 4 bits, value 0 gets shift 4 and
        // value 1, at bit 4, gets shift 0, so the pair {0xA, 0x3} packs to 0xA3.
        int shift = 8 - bitCount - int(bit % 8);
        // The mask cuts a value to its bit count, so that one too large cannot spill into its
        // neighbour's bits. The row starts as zeros because values are merged with OR.
        row[bit / 8] |= uint8_t((values[i] & ((1u << bitCount) - 1)) << shift);
    }
    return row;
}

// Builds what stands between the file header and the pixels, in storage order: header, palette,
// masks kept outside the header, colour table, gap. Both BuildDib and BuildBmpFile use it, and the
// latter takes its length for the default pixel offset.
static Bytes InfoPart(const BmpDescription& d)
{
    const bool core = d.headerSize == CoreHeaderBytes;
    Bytes b;
    Put32(b, d.headerSize);
    if (core) {
        Put16(b, uint16_t(d.width));
        Put16(b, uint16_t(d.height));
        Put16(b, d.planes);
        Put16(b, d.bitCount);
    } else {
        Put32(b, uint32_t(d.width));
        // The cast keeps the two's complement bits of a negative height: a top-down height of 2 is
        // stored as 0xFFFFFFFE.
        Put32(b, uint32_t(d.topDown ? -d.height : d.height));
        Put16(b, d.planes);
        Put16(b, d.bitCount);
        Put32(b, d.compression);
        Put32(b, d.imageSize);
        Put32(b, uint32_t(d.xPelsPerMeter));
        Put32(b, uint32_t(d.yPelsPerMeter));
        Put32(b, d.colorsUsed);
        Put32(b, d.importantColors);
        // A short header (16 to 39 bytes) ends inside these fields.
        if (d.headerSize >= 16 && d.headerSize < 40) b.resize(d.headerSize);
    }
    // Fixed before the masks are added, so that masks inside the header use up part of its size
    // and zeros fill only the rest. With size 108 and three masks, 40 bytes grow to 52 and then to
    // 108. A size smaller than what is already written adds no padding.
    size_t headerEnd = b.size() > d.headerSize ? b.size() : d.headerSize;
    if (d.hasMasks && d.masksInHeader) {
        Put32(b, d.redMask);
        Put32(b, d.greenMask);
        Put32(b, d.blueMask);
        if (d.hasAlphaMask) Put32(b, d.alphaMask);
    }
    while (b.size() < headerEnd) b.push_back(0);
    for (const PaletteEntry& e : d.palette) {
        b.push_back(e.blue);
        b.push_back(e.green);
        b.push_back(e.red);
        if (!core) b.push_back(e.reserved);
    }
    // These masks come after the palette, so they touch the header only when the palette is empty.
    if (d.hasMasks && !d.masksInHeader) {
        Put32(b, d.redMask);
        Put32(b, d.greenMask);
        Put32(b, d.blueMask);
        if (d.hasAlphaMask) Put32(b, d.alphaMask);
    }
    // Entries here take four bytes whatever the header form, unlike the palette's.
    for (const PaletteEntry& e : d.colorTable) {
        b.insert(b.end(), {e.blue, e.green, e.red, e.reserved});
    }
    b.insert(b.end(), d.gapBeforePixels, 0);
    return b;
}

static Bytes PixelPart(const BmpDescription& d)
{
    // Raw data is taken with no padding and no check against width, height or bit count.
    if (!d.pixelData.empty()) return d.pixelData;
    Bytes b;
    int32_t rowBytes = RowBytes(d.width, d.bitCount);
    // Each stored row padded to a multiple of 4 bytes.
    int32_t stride = (rowBytes + 3) / 4 * 4;
    size_t n = d.rows.size();
    for (size_t k = 0; k < n; ++k) {
        // Without `topDown` the last row is stored first. The number of rows stored is that of
        // `rows`; `height` only goes into the header.
        const Bytes& row = d.rows[d.topDown ? k : n - 1 - k];
        if (int32_t(row.size()) != rowBytes) throw std::runtime_error("row of the wrong size");
        b.insert(b.end(), row.begin(), row.end());
        b.insert(b.end(), size_t(stride - rowBytes), 0);
    }
    return b;
}

Bytes BuildDib(const BmpDescription& d)
{
    Bytes b = InfoPart(d);
    Bytes pixels = PixelPart(d);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes BuildBmpFile(const BmpDescription& d)
{
    Bytes info = InfoPart(d);
    Bytes pixels = PixelPart(d);
    // An override changes only this field and does not move the pixels. Without one, a 40-byte
    // header with nothing after it gives 14 + 40 = 54.
    uint32_t offset =
        d.pixelOffsetOverride >= 0 ? uint32_t(d.pixelOffsetOverride) : uint32_t(FileHeaderBytes + info.size());
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, uint32_t(FileHeaderBytes + info.size() + pixels.size()));
    Put16(b, d.reserved[0]);
    Put16(b, d.reserved[1]);
    Put32(b, offset);
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes)
{
    std::string path = std::string(TEST_TMP_DIR) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also puts the stream in a failed state, so it is reported here too.
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

Bytes ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators pass on every byte, white space included. A file that cannot be
    // opened gives an empty result, not an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<PaletteEntry> GrayPalette(int n)
{
    std::vector<PaletteEntry> p;
    for (int i = 0; i < n; ++i) {
        // The ends are exactly 0 and 255: four entries give 0, 85, 170, 255, and 256 entries give
        // each index itself. A single entry is black, which avoids dividing by zero.
        uint8_t v = uint8_t(n > 1 ? i * 255 / (n - 1) : 0);
        p.push_back({v, v, v, 0});
    }
    return p;
}

std::vector<PaletteEntry> BlackWhitePalette()
{
    return {{0, 0, 0, 0}, {255, 255, 255, 0}};
}

BmpDescription Gray8Rows(const std::vector<Bytes>& rows)
{
    BmpDescription d;
    // Only the first row is measured; a row of another length makes PixelPart throw when the image
    // is built.
    d.width = rows.empty() ? 0 : int32_t(rows[0].size());
    d.height = int32_t(rows.size());
    d.bitCount = 8;
    d.palette = GrayPalette(256);
    d.rows = rows;
    return d;
}

BmpDescription With565Masks(BmpDescription d)
{
    // `d` is a copy, so the caller's description stays as it was. Its rows must hold two bytes per
    // pixel by the time it is built.
    d.bitCount = 16;
    d.compression = 3;
    d.hasMasks = true;
    d.redMask = 0xF800;
    d.greenMask = 0x07E0;
    d.blueMask = 0x001F;
    return d;
}

}  // namespace TestSupport
