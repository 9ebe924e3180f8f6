// Counting a PNG's compressed image data against the image it declares.
#include "pngdatasize.h"

#include <png.h>

namespace BmpTool {
namespace {

uint64_t RowBytes(uint32_t width, int bitsPerPixel)
{
    return 1 + (uint64_t(width) * uint64_t(bitsPerPixel) + 7) / 8;
}

uint32_t BigEndian(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The summed lengths of the IDAT chunks after the signature at `start`, read from
// the chunk headers up to the IEND chunk, the end of what can be read, or the first
// sum of `enough` bytes or more.
uint64_t SumIdatLengths(std::FILE* file, long start, uint64_t enough)
{
    uint64_t sum = 0;
    if (std::fseek(file, start + 8, SEEK_SET) != 0) return sum;
    unsigned char header[8];
    while (sum < enough && std::fread(header, 1, sizeof header, file) == sizeof header) {
        const uint32_t length = BigEndian(header);
        // Longer chunks are invalid; libpng refuses them when it meets them.
        if (length > 0x7FFFFFFFu) break;
        const uint32_t type = BigEndian(header + 4);
        if (type == 0x49444154u) sum += length;  // "IDAT"
        if (type == 0x49454E44u) break;          // "IEND"
        if (std::fseek(file, long(length) + 4, SEEK_CUR) != 0) break;
    }
    return sum;
}

}  // namespace

uint64_t PngInflatedBytes(uint32_t width, uint32_t height, int bitsPerPixel, bool interlaced)
{
    if (!interlaced) return uint64_t(height) * RowBytes(width, bitsPerPixel);
    uint64_t bytes = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t columns = PNG_PASS_COLS(width, pass);
        const uint32_t rows = PNG_PASS_ROWS(height, pass);
        if (columns != 0 && rows != 0) bytes += uint64_t(rows) * RowBytes(columns, bitsPerPixel);
    }
    return bytes;
}

bool PngDataTooShort(std::FILE* file, long start, uint64_t inflated, uint64_t& idatBytes)
{
    const long here = std::ftell(file);
    if (here < 0 || start < 0) return false;
    // The count stops once the data could hold the image: an ordinary file has its
    // first chunk headers read, not all of them.
    idatBytes = SumIdatLengths(file, start, (inflated + MaxInflation - 1) / MaxInflation);
    std::fseek(file, here, SEEK_SET);
    return idatBytes * MaxInflation < inflated;
}

}  // namespace BmpTool
