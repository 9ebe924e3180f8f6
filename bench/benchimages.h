// Images for the benchmarks: pixel content (photo-like and scanned-document-like),
// run-length encoding of it, and BMP files and packed DIBs assembled here from the
// module's layout description (header encoders, strides), not by the module's
// writer. Files are streamed row by row, so that a 16384 x 16384 24-bit file never
// has to be held in memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Bench {

typedef std::vector<uint8_t> Bytes;

// Fills the stored bytes of image row `row` (0 is the top), without alignment.
typedef std::function<void(int32_t row, uint8_t* out)> RowSource;

// What goes into a BMP page: the info header fields that the benchmarks vary, the
// palette (0x00RRGGBB per entry), bit-field masks and either rows or encoded data.
struct BmpPage {
    int32_t width = 0;
    int32_t height = 0;  // positive: rows stored bottom-up
    uint16_t bitCount = 24;
    uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, 6 alpha bit fields
    std::vector<uint32_t> palette;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;  // written after the header for bit fields
    uint32_t alphaMask = 0;                             // after them, for alpha bit fields (6)
    RowSource rows;                                     // for uncompressed data
    Bytes encoded;                                      // for RLE data, stored as it is
};

// Writes a whole BMP file; raises std::runtime_error when the file cannot be written.
void WriteBmpFile(const std::string& path, const BmpPage& page);
// A packed DIB in memory: info header, palette or masks, pixels.
Bytes BuildDib(const BmpPage& page);
// Reads a file once and throws the bytes away, so that timing starts with the page
// cache warm.
void ReadThrough(const std::string& path);

// Palettes.
std::vector<uint32_t> GrayPalette(int count);   // entry i: equal channels from black to white
std::vector<uint32_t> ColorPalette(int count);  // distinct, saturated colours (not gray)
std::vector<uint32_t> BlackWhitePalette();      // 0 black, 1 white

// Photo-like content: smooth gradients with noise, as stored bytes of a row.
void PhotoRow24(int32_t width, int32_t row, uint8_t* out);               // blue, green, red
void PhotoRow32(int32_t width, int32_t row, uint8_t* out);               // blue, green, red, 0
void PhotoRow565(int32_t width, int32_t row, uint8_t* out);              // little-endian 5-6-5
void PhotoRowIndex(int32_t width, int32_t row, int bits, uint8_t* out);  // one index per byte
// Noise: every 8-bit index equally likely at every pixel, so that every pair of
// neighbouring indices occurs.
void RandomRowIndex(int32_t width, int32_t row, uint8_t* out);
void PhotoRowGray(int32_t width, int32_t row, uint8_t* out);  // brightness
// Blocks of 32 x 32 pixels whose levels step by 3, plus noise of 0 to 7: what a
// scanner leaves in flat areas, which filters cannot take away.
void NoisyBlocksRowGray(int32_t width, int32_t row, uint8_t* out);

// A scanned text page: brightness per pixel (255 white paper, 0 black ink), with
// margins, lines of words made of glyph stems and bars, ragged line ends, paragraph
// gaps, and anti-aliased edges on some stems (short gray ramps). It scales with the
// width, as a higher scan resolution of the same page would.
class CDocumentModel {
public:
    CDocumentModel(int32_t width, int32_t height);
    void Row(int32_t row, uint8_t* out) const;  // width bytes

private:
    int32_t width, scale, pitch, textHeight, left, right, top, bottom;
};

// Packs one value per byte into rows of 1, 4 or 8 bits, leftmost pixel high.
void PackRow(const uint8_t* values, int32_t width, int bits, uint8_t* out);

// Run-length encodes rows of palette indices (one per byte), bottom row first as a
// bottom-up file stores them: encoded runs for repeats, absolute runs for stretches
// of varying pixels, an end of line after each row and an end of bitmap at the end.
// For RLE4 the indices must be below 16.
Bytes EncodeRle(int32_t width, int32_t height, int bits,
                const std::function<void(int32_t row, uint8_t* indices)>& rowIndices);

}  // namespace Bench
