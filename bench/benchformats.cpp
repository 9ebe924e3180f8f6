// Stored forms of the benchmarks and the pages of their files.
#include "benchformats.h"

#include <cstring>
#include <memory>

#include "bmp/bmpstoredforms.h"

namespace Bench {

namespace {

// Turns a stored form's name into a page of benchmark content. FindStoredForm looks a name up in
// the StoredForms table, and MakePage sets the size, bit count and compression before it calls the
// form's fill function, which adds palette, masks and either a row source or run-length codes. Row
// sources capture what they need by value, since they run later, when a writer asks for rows.
// Those that pack indices also keep a scratch row shared by copies of the page, so such copies
// must not produce rows at the same time.
void Photo24(BmpPage& d)
{
    const int32_t width = d.width;
    d.rows = [width](int32_t row, uint8_t* out) { PhotoRow24(width, row, out); };
}

void Photo32(BmpPage& d)
{
    const int32_t width = d.width;
    d.rows = [width](int32_t row, uint8_t* out) { PhotoRow32(width, row, out); };
}

void Photo32Masks(BmpPage& d)
{
    // Stored little-endian, a mask of 0x000000FF picks byte 0, where PhotoRow32 puts blue.
    d.redMask = 0x00FF0000;
    d.greenMask = 0x0000FF00;
    d.blueMask = 0x000000FF;
    Photo32(d);
}

// The common BGRA page: alpha bit fields of 8-8-8-8, blue first in each pixel, its
// alpha a gradient across the row that is never 0 everywhere.
void PhotoBgra(BmpPage& d)
{
    const int32_t width = d.width;
    d.redMask = 0x00FF0000;
    d.greenMask = 0x0000FF00;
    d.blueMask = 0x000000FF;
    d.alphaMask = 0xFF000000;
    d.rows = [width](int32_t row, uint8_t* out) {
        PhotoRow32(width, row, out);
        // Must follow PhotoRow32, which sets this byte to 0. At row 0, x = 300 gives 255 - 44 =
        // 211.
        for (int32_t x = 0; x < width; ++x) out[4 * x + 3] = uint8_t(255 - (x + row) % 256);
    };
}

void Photo555(BmpPage& d)
{
    const int32_t width = d.width;
    d.rows = [width](int32_t row, uint8_t* out) {
        PhotoRow565(width, row, out);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = uint32_t(out[2 * x]) | uint32_t(out[2 * x + 1]) << 8;
            // Red moves down one bit and green loses its lowest: 0x0862 (red 1, green 3, blue 2)
            // becomes 0x0422 (1, 1, 2).
            v = (v >> 11) << 10 | ((v >> 6) & 31) << 5 | (v & 31);
            out[2 * x] = uint8_t(v);
            out[2 * x + 1] = uint8_t(v >> 8);
        }
    };
}

void Photo565Masks(BmpPage& d)
{
    d.redMask = 0xF800;
    d.greenMask = 0x07E0;
    d.blueMask = 0x001F;
    const int32_t width = d.width;
    d.rows = [width](int32_t row, uint8_t* out) { PhotoRow565(width, row, out); };
}

// Photo-like indices (or grays) packed to the page's bit count.
void PhotoIndices(BmpPage& d, bool gray)
{
    const int32_t width = d.width;
    const int bits = d.bitCount;
    d.palette = gray ? GrayPalette(1 << bits) : ColorPalette(1 << bits);
    // Behind a pointer because a vector captured by value would be const inside the lambda.
    std::shared_ptr<Bytes> values = std::make_shared<Bytes>(size_t(width));
    d.rows = [width, bits, values, gray](int32_t row, uint8_t* out) {
        if (gray) {
            // Grays span 0 to 255 and PackRow does not mask them, so this branch needs an 8-bit
            // page.
            PhotoRowGray(width, row, values->data());
        } else {
            PhotoRowIndex(width, row, bits, values->data());
        }
        PackRow(values->data(), width, bits, out);
    };
}

// Needed because fill is a plain function pointer that takes only the page.
void ColorIndices(BmpPage& d)
{
    PhotoIndices(d, false);
}

void GrayIndices(BmpPage& d)
{
    PhotoIndices(d, true);
}

// Indices that vary at random from pixel to pixel, on a colour palette.
void RandomIndices(BmpPage& d)
{
    const int32_t width = d.width;
    const int bits = d.bitCount;
    d.palette = ColorPalette(1 << bits);
    std::shared_ptr<Bytes> values = std::make_shared<Bytes>(size_t(width));
    d.rows = [width, bits, values](int32_t row, uint8_t* out) {
        // These indices use a whole byte, so the page must have 8 bits.
        RandomRowIndex(width, row, values->data());
        PackRow(values->data(), width, bits, out);
    };
}

void DocumentBits(BmpPage& d)
{
    const int32_t width = d.width;
    d.palette = BlackWhitePalette();
    std::shared_ptr<Bytes> values = std::make_shared<Bytes>(size_t(width));
    CDocumentModel page(width, d.height);
    d.rows = [width, values, page](int32_t row, uint8_t* out) {
        page.Row(row, values->data());
        for (uint8_t& v : *values) v = v >= 128 ? 1 : 0;  // index 1 is white
        PackRow(values->data(), width, 1, out);
    };
}

// A scanned page in grays of the page's bit count, run-length encoded.
void DocumentCodes(BmpPage& d)
{
    const int32_t width = d.width;
    const int bits = d.bitCount;
    d.palette = GrayPalette(1 << bits);
    CDocumentModel page(width, d.height);
    // EncodeRle calls this before it returns, so capturing by reference is fine. The page's rows
    // stay empty, and the writers take the codes instead.
    d.encoded = EncodeRle(width, d.height, bits, [&](int32_t row, uint8_t* indices) {
        page.Row(row, indices);
        if (bits == 4) {
            // Sixteen grays remain: 255 becomes 15, 210 becomes 13 and 90 becomes 5.
            for (int32_t x = 0; x < width; ++x) indices[x] = uint8_t(indices[x] >> 4);
        }
    });
}

}  // namespace

const std::vector<CStoredForm>& StoredForms()
{
    using namespace Image;
    // Built once and kept for the life of the program, so pointers from FindStoredForm stay valid.
    static const std::vector<CStoredForm> forms = {
        {"rgb24", BPF_Rgb24, IT_RGB, "photo-like, 24 bits", Photo24},
        {"rgb32", BPF_Rgb32, IT_RGB, "photo-like, 32 bits, no masks", Photo32},
        {"bitfields32", BPF_Bitfields32, IT_RGB, "photo-like, 32 bits, 8-8-8 bit fields", Photo32Masks},
        {"bgra32", BPF_AlphaBitfields32, IT_RGBA, "photo-like, 32 bits, 8-8-8-8 alpha bit fields",
         PhotoBgra},
        {"rgb555", BPF_Rgb555, IT_RGB, "photo-like, 16 bits, 5-5-5 without masks", Photo555},
        {"bitfields565", BPF_Bitfields16, IT_RGB, "photo-like, 16 bits, 5-6-5 bit fields",
         Photo565Masks},
        {"palette8-color", BPF_Palette8, IT_RGB,
         "8-bit indices, 256 colours, smooth: few neighbouring pairs", ColorIndices},
        {"palette8-random", BPF_Palette8, IT_RGB,
         "8-bit indices, 256 colours, random: every pair occurs", RandomIndices},
        {"palette8-gray", BPF_Palette8, IT_Gray, "8-bit indices, 256 grays", GrayIndices},
        {"palette4-color", BPF_Palette4, IT_RGB, "4-bit indices, 16 colours", ColorIndices},
        {"palette1-bw", BPF_Palette1, IT_BlackWhite, "1 bit, scanned text page", DocumentBits},
        {"rle8-doc", BPF_Rle8, IT_Gray, "RLE8, 256 grays, scanned text page", DocumentCodes},
        {"rle4-doc", BPF_Rle4, IT_Gray, "RLE4, 16 grays, scanned text page", DocumentCodes},
    };
    return forms;
}

const CStoredForm* FindStoredForm(const std::string& name)
{
    for (const CStoredForm& form : StoredForms()) {
        if (name == form.name) return &form;
    }
    return nullptr;
}

BmpPage MakePage(const CStoredForm& form, int32_t width, int32_t height)
{
    const Image::BmpLayout::TStoredForm& stored = Image::BmpLayout::StoredFormOf(form.format);
    BmpPage d;
    d.width = width;
    d.height = height;
    d.bitCount = uint16_t(stored.bitsPerPixel);
    d.compression = stored.compression;
    // Comes last, because fills read width, height and bitCount; a palette made earlier would be
    // sized by the default of 24 bits.
    form.fill(d);
    return d;
}

}  // namespace Bench
