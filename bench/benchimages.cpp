// Benchmark images: content generators, run-length encoder, BMP and DIB writers.
#include "benchimages.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "bmp/bmplayout.h"
#include "bmp/bmpresolution.h"

namespace Bench {

namespace {

// A cheap, well-mixed hash for reproducible noise and layout choices.
uint32_t Mix(uint32_t a, uint32_t b)
{
    // Unsigned arithmetic wraps, so equal inputs give equal results on every platform, and a row
    // can be made alone, in any order.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

uint8_t Clamp(int v)
{
    // A plain cast would wrap: 0 - 16 would turn into 240 and 255 + 15 into 14.
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

namespace Layout = Image::BmpLayout;

void Put32(Bytes& b, uint32_t v)
{
    b.resize(b.size() + 4);
    Layout::PutLittleEndian32(&b[b.size() - 4], v);
}

// Info header, palette and masks: everything of a DIB before its pixels.
Bytes InfoPart(const BmpPage& d, uint32_t imageSize)
{
    Layout::TInfoHeader h;
    h.headerSize = Layout::InfoHeaderBytes;
    h.width = d.width;
    h.height = d.height;
    h.planes = 1;
    h.bitCount = d.bitCount;
    h.compression = d.compression;
    h.imageSize = imageSize;
    h.xPelsPerMetre = h.yPelsPerMetre = int32_t(Layout::PelsPerMetreOfDpi(300));
    h.colorsUsed = uint32_t(d.palette.size());
    Bytes b(Layout::InfoHeaderBytes);
    Layout::EncodeInfoHeader(h, b.data());
    for (uint32_t c : d.palette) Put32(b, c & 0xFFFFFFu);  // blue, green, red, 0 in memory order
    // The fills that set masks leave the palette empty, so the masks directly follow the header:
    // 12 bytes, or 16 with alpha.
    if (d.compression == Layout::CompressionBitfields ||
        d.compression == Layout::CompressionAlphaBitfields) {
        Put32(b, d.redMask);
        Put32(b, d.greenMask);
        Put32(b, d.blueMask);
        if (d.compression == Layout::CompressionAlphaBitfields) Put32(b, d.alphaMask);
    }
    return b;
}

uint32_t PixelBytes(const BmpPage& d)
{
    if (!d.encoded.empty()) return uint32_t(d.encoded.size());
    // Sizes must fit the 32-bit header fields: 16384 x 16384 at 32 bits is 1 GiB.
    return uint32_t(Layout::RowStride(d.bitCount, d.width) * d.height);
}

// Calls `sink` with each stored row (bottom row first) padded to its stride.
template <class TSink>
void ForEachStoredRow(const BmpPage& d, TSink sink)
{
    size_t rowBytes = size_t(Layout::RowBytes(d.bitCount, d.width));
    Bytes row(size_t(Layout::RowStride(d.bitCount, d.width)), 0);
    for (int32_t k = 0; k < d.height; ++k) {
        // The sink gets this same buffer for each row, so it must use the bytes before it returns.
        d.rows(d.height - 1 - k, row.data());
        // Five 24-bit pixels fill 15 bytes of a 16-byte stride; the sixteenth is zeroed here.
        std::fill(row.begin() + long(rowBytes), row.end(), 0);
        sink(row.data(), row.size());
    }
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// Count must be 1 to 255, since a first byte of 0 marks an escape. In RLE4 the index fills both
// nibbles, which a decoder uses in turn: index 5 becomes 0x55.
void EmitEncoded(Bytes& out, int32_t count, uint8_t value, int bits)
{
    out.push_back(uint8_t(count));
    out.push_back(bits == 8 ? value : uint8_t(value << 4 | value));
}

// Count must be 3 to 255: after a zero byte, 0, 1 and 2 mean end of line, end of bitmap and a
// position change. In RLE4 the indices 1 2 3 4 5 become 00 05 12 34 50 00, with a zero nibble
// after the 5 and a zero byte for even length.
void EmitAbsolute(Bytes& out, const uint8_t* px, int32_t count, int bits)
{
    out.push_back(0);
    out.push_back(uint8_t(count));
    int32_t bytes;
    if (bits == 8) {
        out.insert(out.end(), px, px + count);
        bytes = count;
    } else {
        bytes = (count + 1) / 2;
        for (int32_t i = 0; i < count; i += 2) {
            uint8_t low = i + 1 < count ? px[i + 1] : 0;
            out.push_back(uint8_t(px[i] << 4 | low));
        }
    }
    if (bytes % 2) out.push_back(0);  // runs end on a 16-bit boundary
}

// Returns at least 1, so loops that step by it advance; from must be below width.
int32_t RunLength(const uint8_t* px, int32_t from, int32_t width, int32_t limit)
{
    int32_t n = 1;
    while (from + n < width && n < limit && px[from + n] == px[from]) ++n;
    return n;
}

// Greedy, left to right: repeats of 3 or more go out encoded, longer stretches between them
// absolute. For RLE8 the row 7 7 1 2 2 2 2 ends its first stretch before the 2s and becomes 00 03
// 07 07 01 00 04 02.
void EncodeRow(const uint8_t* px, int32_t width, int bits, Bytes& out)
{
    int32_t i = 0;
    while (i < width) {
        // A count has one byte, so 300 equal pixels go out as 255 and 45.
        int32_t run = RunLength(px, i, width, 255);
        if (run >= 3) {
            EmitEncoded(out, run, px[i], bits);
            i += run;
            continue;
        }
        // A stretch without a repeat of 3 or more goes out as an absolute run.
        int32_t j = i;
        while (j < width) {
            int32_t r = RunLength(px, j, width, 3);
            // Whole steps of 1 or 2 keep a pair together at the limit of 255. The first step is
            // always taken, because run was below 3, so j ends past i.
            if (r >= 3 || j - i + r > 255) break;
            j += r;
        }
        if (j - i >= 3) {
            EmitAbsolute(out, px + i, j - i, bits);
        } else {
            // One or two pixels are too few for an absolute run; 1 2 goes out as 01 01 01 02 and 5
            // 5 as 02 05.
            for (int32_t k = i; k < j;) {
                int32_t r = RunLength(px, k, j, 2);
                EmitEncoded(out, r, px[k], bits);
                k += r;
            }
        }
        i = j;
    }
}

}  // namespace

void WriteBmpFile(const std::string& path, const BmpPage& page)
{
    uint32_t pixelBytes = PixelBytes(page);
    // A size of 0 stands for plain rows, whose length follows from stride and height; the length
    // of codes cannot be derived, so it is stored.
    Bytes info = InfoPart(page, page.encoded.empty() ? 0 : pixelBytes);
    const size_t fileHeader = size_t(Layout::FileHeaderBytes);
    Bytes head(fileHeader);
    Layout::EncodeFileHeader(uint32_t(fileHeader + info.size() + pixelBytes),
                             uint32_t(fileHeader + info.size()), head.data());
    head.insert(head.end(), info.begin(), info.end());

    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot create " + path);
    // The stream uses this buffer until it closes, and all calls share it, so two calls must not
    // overlap.
    static char buffer[1 << 20];
    setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
    bool ok = fwrite(head.data(), 1, head.size(), file.get()) == head.size();
    if (!page.encoded.empty()) {
        ok =
            ok && fwrite(page.encoded.data(), 1, page.encoded.size(), file.get()) == page.encoded.size();
    } else {
        ForEachStoredRow(page, [&](const uint8_t* row, size_t size) {
            ok = ok && fwrite(row, 1, size, file.get()) == size;
        });
    }
    // fflush stands first so that it runs even after a failed fwrite. Errors on buffered bytes
    // show up here, as the closer ignores what fclose returns.
    ok = fflush(file.get()) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

Bytes BuildDib(const BmpPage& page)
{
    uint32_t pixelBytes = PixelBytes(page);
    Bytes dib = InfoPart(page, page.encoded.empty() ? 0 : pixelBytes);
    size_t start = dib.size();
    dib.resize(start + pixelBytes);
    if (!page.encoded.empty()) {
        std::copy(page.encoded.begin(), page.encoded.end(), dib.begin() + long(start));
    } else {
        uint8_t* at = dib.data() + start;
        ForEachStoredRow(page, [&](const uint8_t* row, size_t size) {
            std::copy(row, row + size, at);
            at += size;
        });
    }
    return dib;
}

void ReadThrough(const std::string& path)
{
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot open " + path);
    static char buffer[1 << 20];
    while (fread(buffer, 1, sizeof buffer, file.get()) == sizeof buffer) {
    }
}

std::vector<uint32_t> GrayPalette(int count)
{
    std::vector<uint32_t> p;
    for (int i = 0; i < count; ++i) {
        // With 16 entries the step is 17, so entry 1 is 0x111111; with 256, entry i has level i.
        // The test keeps a count of 1 from dividing by zero.
        uint32_t v = uint32_t(count > 1 ? i * 255 / (count - 1) : 0);
        p.push_back(v << 16 | v << 8 | v);
    }
    return p;
}

std::vector<uint32_t> ColorPalette(int count)
{
    std::vector<uint32_t> p;
    for (int i = 0; i < count; ++i) {
        // 37 is odd, so red alone differs between any two of up to 256 entries.
        uint32_t r = uint32_t(i * 37) & 255, g = uint32_t(i * 91 + 50) & 255,
                 b = uint32_t(i * 173 + 100) & 255;
        if (r == g && g == b) b ^= 0x40;  // keep the palette from reading as gray
        p.push_back(r << 16 | g << 8 | b);
    }
    return p;
}

std::vector<uint32_t> BlackWhitePalette()
{
    return {0x000000u, 0xFFFFFFu};
}

void PhotoRow24(int32_t width, int32_t row, uint8_t* out)
{
    for (int32_t x = 0; x < width; ++x) {
        // Noise of -16 to 15 depends on x and row only, and PhotoRow32 uses the same formula, so
        // both give the same colours.
        int noise = int(Mix(uint32_t(x), uint32_t(row)) & 31) - 16;
        out[3 * x] = Clamp(((x + row) >> 5) % 256 + noise);
        out[3 * x + 1] = Clamp((row >> 4) % 256 + noise);
        out[3 * x + 2] = Clamp((x >> 4) % 256 - noise);
    }
}

void PhotoRow32(int32_t width, int32_t row, uint8_t* out)
{
    for (int32_t x = 0; x < width; ++x) {
        int noise = int(Mix(uint32_t(x), uint32_t(row)) & 31) - 16;
        out[4 * x] = Clamp(((x + row) >> 5) % 256 + noise);
        out[4 * x + 1] = Clamp((row >> 4) % 256 + noise);
        out[4 * x + 2] = Clamp((x >> 4) % 256 - noise);
        out[4 * x + 3] = 0;
    }
}

void PhotoRow565(int32_t width, int32_t row, uint8_t* out)
{
    for (int32_t x = 0; x < width; ++x) {
        uint32_t noise = Mix(uint32_t(x), uint32_t(row)) & 3;
        uint32_t r = ((uint32_t(x) >> 7) + noise) & 31, g = ((uint32_t(row) >> 6) + noise) & 63,
                 b = ((uint32_t(x + row) >> 8) + noise) & 31;
        uint32_t v = r << 11 | g << 5 | b;
        out[2 * x] = uint8_t(v);
        out[2 * x + 1] = uint8_t(v >> 8);
    }
}

void PhotoRowIndex(int32_t width, int32_t row, int bits, uint8_t* out)
{
    uint32_t mask = (1u << bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
        uint32_t noise = Mix(uint32_t(x), uint32_t(row)) & 3;
        // Wraps at the palette's size: with 4 bits, x = 480 and row = 64 give 15 + 1 + noise, so 0
        // to 3.
        out[x] = uint8_t(((uint32_t(x) >> 5) + (uint32_t(row) >> 6) + noise) & mask);
    }
}

void RandomRowIndex(int32_t width, int32_t row, uint8_t* out)
{
    for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(Mix(uint32_t(x), uint32_t(row)) >> 24);
}

void PhotoRowGray(int32_t width, int32_t row, uint8_t* out)
{
    for (int32_t x = 0; x < width; ++x) {
        int noise = int(Mix(uint32_t(x), uint32_t(row)) & 15) - 8;
        out[x] = Clamp(((x >> 5) + (row >> 5)) % 256 + noise);
    }
}

void NoisyBlocksRowGray(int32_t width, int32_t row, uint8_t* out)
{
    // The sum is at most 237 + 7 = 244, so no clamp is needed.
    for (int32_t x = 0; x < width; ++x)
        out[x] = uint8_t(3 * ((x >> 5) + (row >> 5)) % 240 + (Mix(uint32_t(x), uint32_t(row)) & 7));
}

// Scale is at least 1, which keeps pitch from being zero when Row divides by it. At width 4096 it
// is 2, so lines are 56 rows apart. Members initialise in declaration order, so scale must stay
// declared before pitch and textHeight.
CDocumentModel::CDocumentModel(int32_t width, int32_t height)
    : width(width), scale(std::max(1, width / 2048)), pitch(28 * scale), textHeight(18 * scale),
      left(width * 7 / 100), right(width - width * 7 / 100), top(height * 6 / 100),
      bottom(height - height * 6 / 100)
{
}

// Each row of a text line walks the same glyph numbers and hashes, so stems join up from row to
// row without any stored state.
void CDocumentModel::Row(int32_t row, uint8_t* out) const
{
    std::fill(out, out + width, 255);
    if (row < top || row >= bottom) return;
    int32_t line = (row - top) / pitch;
    int32_t y = (row - top) % pitch;
    uint32_t lineHash = Mix(uint32_t(line), 0x51ED);
    if (y >= textHeight || lineHash % 9 == 0) return;  // between lines, paragraph gap
    int32_t yy = y / scale;                            // 0 .. 17 in glyph units
    // Most lines run to the right margin; a paragraph's last line stops early.
    int32_t lineEnd = right - (lineHash % 5 == 0 ? int32_t(lineHash >> 8) % (width / 2)
                                                 : int32_t(lineHash >> 8) % (24 * scale));
    int32_t stem = 2 * scale;
    int32_t x = left;
    uint32_t glyph = 0;
    while (x < lineEnd) {
        int32_t wordLength = 2 + int32_t(Mix(uint32_t(line), glyph) % 8);
        for (int32_t k = 0; k < wordLength && x < lineEnd; ++k, ++glyph) {
            uint32_t g = Mix(uint32_t(line) * 7919u + glyph, 0xC0FFEE);
            int32_t gw = (5 + int32_t(g >> 24) % 6) * scale;
            // Cuts the glyph at the line's end, so no fill below runs into the right margin.
            int32_t end = std::min(x + gw, lineEnd);
            int32_t from = (g & 1) ? 0 : 5, to = (g & 2) ? 17 : 14;  // ascender, descender
            if (yy >= from && yy <= to) {
                bool bar = (yy == from && (g & 8)) || (yy == 9 && (g & 16)) || (yy == 14 && (g & 32));
                if (bar) {
                    std::fill(out + x, out + end, 0);
                } else {
                    int32_t at = x;
                    if (((g >> 6) & 3) == 0) {  // anti-aliased left edge
                        static const uint8_t ramp[3] = {210, 150, 90};
                        for (int32_t i = 0; i < 3 && at < end; ++i) out[at++] = ramp[i];
                    }
                    std::fill(out + at, out + std::min(at + stem, end), 0);
                    if (g & 4) std::fill(out + std::max(x, end - stem), out + end, 0);
                }
            }
            // Stands outside the test on yy: skipping it on some rows would shift the rest of the
            // line sideways.
            x += gw + (1 + int32_t(g >> 20) % 2) * scale;
        }
        x += 6 * scale;
    }
}

void PackRow(const uint8_t* values, int32_t width, int bits, uint8_t* out)
{
    if (bits == 8) {
        std::copy(values, values + width, out);
        return;
    }
    int32_t perByte = 8 / bits;
    for (int32_t x = 0; x < width; x += perByte) {
        uint8_t b = 0;
        // The leftmost value goes highest and zeros fill past the row's end: 4-bit values 1, 2, 3
        // give 0x12 0x30. Values must fit the bit count, since none is masked.
        for (int32_t i = 0; i < perByte; ++i) {
            uint8_t v = x + i < width ? values[x + i] : 0;
            b = uint8_t(b << bits | v);
        }
        out[x / perByte] = b;
    }
}

Bytes EncodeRle(int32_t width, int32_t height, int bits,
                const std::function<void(int32_t row, uint8_t* indices)>& rowIndices)
{
    Bytes out;
    Bytes indices(size_t(width), 0);
    for (int32_t k = 0; k < height; ++k) {
        rowIndices(height - 1 - k, indices.data());
        EncodeRow(indices.data(), width, bits, out);
        out.push_back(0);
        // Two rows give the codes of row 1, 00 00, the codes of row 0, 00 01.
        out.push_back(k + 1 < height ? 0 : 1);  // end of line, end of bitmap after the last
    }
    return out;
}

}  // namespace Bench
