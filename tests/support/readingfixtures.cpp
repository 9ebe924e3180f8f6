// Reading fixtures, decoding of host images to bytes, and the expected decoding of
// BMP descriptions.
#include "support/readingfixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "bmp/bmplayout.h"
#include "image/alphaimage.h"

namespace TestSupport {

namespace {

// Puts together the `bytes` bytes of a row that start at `at`, lowest byte first: 0x34 0x12 gives
// 0x1234. The whole span must lie inside the row, as nothing here checks it.
uint32_t LittleEndian(const Bytes& row, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(row[at + size_t(i)]) << (8 * i);
    return v;
}

// Moves the masked bits down to bit 0 and scales them so that the mask's largest value becomes
// 255. With mask 0xF800 the shift is 11 and max is 31, so a field of 16 gives (4080 + 15) / 31 =
// 132.
uint8_t ScaleField(uint32_t pixel, uint32_t mask)
{
    // An absent field counts as 0. Without this return the loop below would find no set bit to
    // stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // 64 bits, since v * 255 would overflow 32 bits for a mask wider than 24 bits.
    const uint64_t max = mask >> shift;
    const uint64_t v = (pixel & mask) >> shift;
    return uint8_t((v * 255 + max / 2) / max);
}

// The leftmost pixel sits in the highest bits of its byte. With 4 bits and x = 3, bit is 12 and
// shift 0: the low half of byte 1. This holds for 1, 4 and 8 bits, where no pixel crosses a byte
// boundary.
uint32_t PixelIndex(const Bytes& row, int32_t x, int bitCount)
{
    const size_t bit = size_t(x) * size_t(bitCount);
    const int shift = 8 - bitCount - int(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bitCount) - 1);
}

// Looks at the three colour bytes only; the fourth byte of an entry has no say in the kind of a
// palette.
bool IsBlack(const PaletteEntry& e)
{
    return e.blue == 0 && e.green == 0 && e.red == 0;
}
bool IsWhite(const PaletteEntry& e)
{
    return e.blue == 255 && e.green == 255 && e.red == 255;
}

// The fields common to all fixtures. The header size and compression stay at the defaults of
// BmpDescription unless a caller changes them afterwards.
BmpDescription Base(int32_t width, int32_t height, bool topDown, uint16_t bitCount)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.topDown = topDown;
    d.bitCount = bitCount;
    d.xPelsPerMeter = 3780;
    d.yPelsPerMeter = 3780;
    return d;
}

// Indices spread over the whole range that the bits can hold.
BmpDescription Indexed(int32_t width, int32_t height, bool topDown, uint16_t bitCount,
                       std::vector<PaletteEntry> palette, uint32_t colorsUsed = 0)
{
    // `colorsUsed` must agree with the palette's length, or ExpectedImage throws: 0 goes with a
    // full palette of 1 << bitCount entries, a shorter palette needs its own length here.
    BmpDescription d = Base(width, height, topDown, bitCount);
    d.palette = std::move(palette);
    d.colorsUsed = colorsUsed;
    for (int32_t r = 0; r < height; ++r) {
        std::vector<uint8_t> values;
        for (int32_t x = 0; x < width; ++x) {
            // With 4 bits, row 0 starts 13, 10, 7: all past the end of a 5-colour palette, so
            // short palettes are tested beyond their stored entries. With 1 bit the rows alternate
            // 1, 0, 1 and each next row starts with the other value.
            values.push_back(uint8_t((r * 97 + x * 61 + 13) & ((1 << bitCount) - 1)));
        }
        d.rows.push_back(PackRow(values, bitCount));
    }
    return d;
}

// Pixels stored without a palette, as a byte pattern that differs by row and column; row 0 starts
// 7, 158, 53. The rows hold pixel bytes alone, with no padding, and ExpectedImage relies on that
// for 24 bits.
BmpDescription Direct(int32_t width, int32_t height, bool topDown, uint16_t bitCount)
{
    BmpDescription d = Base(width, height, topDown, bitCount);
    for (int32_t r = 0; r < height; ++r) {
        Bytes row(size_t(width) * bitCount / 8);
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(size_t(r) * 73 + i * 151 + 7);
        d.rows.push_back(row);
    }
    return d;
}

// Turns a direct description into a bit-field one. Compression 3 is what makes ExpectedImage read
// the masks; the pixel bytes stay as they were.
BmpDescription Masked(BmpDescription d, uint32_t headerSize, uint32_t red, uint32_t green, uint32_t blue)
{
    d.compression = 3;
    d.headerSize = headerSize;
    d.hasMasks = true;
    d.masksInHeader = TestSupport::MasksInsideHeaderOf(headerSize);
    d.redMask = red;
    d.greenMask = green;
    d.blueMask = blue;
    return d;
}

// A palette that is neither gray nor black-and-white: entry 0 is (1, 255, 2), which settles it for
// any n above 0. Larger entries wrap modulo 256. The fourth byte is 0x55 rather than 0, so that a
// reader that lets it into the colour shows up.
std::vector<PaletteEntry> Colors(int n)
{
    std::vector<PaletteEntry> p;
    for (int i = 0; i < n; ++i) {
        p.push_back({uint8_t(i * 7 + 1), uint8_t(255 - i * 3), uint8_t(i * 5 + 2), 0x55});
    }
    return p;
}

}  // namespace

// The names are the keys that UncompressedFixture looks up, so they must stay distinct, and
// renaming one breaks the callers that ask for it.
std::vector<NamedFixture> UncompressedFixtures(int32_t w, int32_t h, bool topDown)
{
    std::vector<NamedFixture> f;
    const std::vector<PaletteEntry> whiteBlack = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    f.push_back({"1-bit black and white", Indexed(w, h, topDown, 1, BlackWhitePalette())});
    f.push_back({"1-bit white and black", Indexed(w, h, topDown, 1, whiteBlack)});
    f.push_back({"1-bit colour", Indexed(w, h, topDown, 1, Colors(2))});
    f.push_back({"4-bit gray", Indexed(w, h, topDown, 4, GrayPalette(16))});
    f.push_back({"4-bit colour, 5 colours used", Indexed(w, h, topDown, 4, Colors(5), 5)});
    f.push_back({"8-bit gray", Indexed(w, h, topDown, 8, GrayPalette(256))});
    f.push_back({"8-bit gray, 16 colours used", Indexed(w, h, topDown, 8, GrayPalette(16), 16)});
    f.push_back({"8-bit colour, 200 colours used", Indexed(w, h, topDown, 8, Colors(200), 200)});
    // Eight-bit indices reach far past the two entries; those from 2 up are expected as black. The
    // count of 2 is needed, as 0 would call for 256 entries.
    f.push_back({"8-bit black and white", Indexed(w, h, topDown, 8, BlackWhitePalette(), 2)});
    BmpDescription longHeader = Indexed(w, h, topDown, 8, Colors(100), 100);
    longHeader.headerSize = 108;
    f.push_back({"8-bit colour, 100 colours used, 108-byte header", longHeader});
    f.push_back({"16-bit 5-5-5", Direct(w, h, topDown, 16)});
    f.push_back({"16-bit 5-6-5 bit fields", Masked(Direct(w, h, topDown, 16), 40, 0xF800, 0x07E0, 0x001F)});
    f.push_back(
        {"16-bit 5-6-5 bit fields, 108-byte header", Masked(Direct(w, h, topDown, 16), 108, 0xF800, 0x07E0, 0x001F)});
    f.push_back({"24-bit", Direct(w, h, topDown, 24)});
    BmpDescription rgb124 = Direct(w, h, topDown, 24);
    rgb124.headerSize = 124;
    f.push_back({"24-bit, 124-byte header", rgb124});
    f.push_back({"32-bit", Direct(w, h, topDown, 32)});
    f.push_back({"32-bit 10-10-10 bit fields, 56-byte header",
                 Masked(Direct(w, h, topDown, 32), 56, 0x3FF00000, 0x000FFC00, 0x000003FF)});
    // The colour fields lie in another order than in a plain 32-bit pixel, and the lowest byte
    // belongs to none of them.
    f.push_back({"32-bit bit fields, 64-byte header",
                 Masked(Direct(w, h, topDown, 32), 64, 0x0000FF00, 0x00FF0000, 0xFF000000)});
    // One mask of all ones is enough for ExpectedImage to drop all three and use the plain 32-bit
    // layout.
    f.push_back({"32-bit all-ones masks", Masked(Direct(w, h, topDown, 32), 40, 0xFFFFFFFF, 0xFF00, 0xFF)});
    return f;
}

BmpDescription UncompressedFixture(const std::string& name, int32_t width, int32_t height, bool topDown)
{
    for (NamedFixture& f : UncompressedFixtures(width, height, topDown)) {
        if (f.name == name) return f.description;
    }
    throw std::out_of_range("no uncompressed fixture named \"" + name + "\"");
}

// Rows that a non-empty `order` leaves out stay empty, and a row named twice is read twice. Each
// number must lie in 0..height - 1. One reader serves all rows, and each row is copied before it
// is released.
DecodedImage DecodeImage(Image::IImage* image, const std::vector<int32_t>& order)
{
    DecodedImage out;
    out.type = image->GetImageType();
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    out.width = info->GetWidth();
    out.height = info->GetHeight();
    out.rows.assign(size_t(out.height), Bytes());
    std::vector<int32_t> rows = order;
    if (rows.empty()) {
        for (int32_t r = 0; r < out.height; ++r) rows.push_back(r);
    }
    Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
    const size_t width = size_t(out.width);
    for (int32_t r : rows) {
        Bytes& row = out.rows[size_t(r)];
        if (out.type == Image::IT_RGB) {
            Qrn::CPtr<Image::IRGBImageReader> rgb = Qrn::CheckedCast<Image::IRGBImageReader>(reader);
            const Image::CRGBColor* pixels = rgb->GetRow(r);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
            // Takes the pixels as three adjacent bytes, in the memory order blue, green, red.
            row.assign(bytes, bytes + 3 * width);
            rgb->ReleaseRow(r);
        } else if (out.type == Image::IT_RGBA) {
            Qrn::CPtr<Image::IRGBAImageReader> rgba = Qrn::CheckedCast<Image::IRGBAImageReader>(reader);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rgba->GetRow(r));
            row.assign(bytes, bytes + 4 * width);
            rgba->ReleaseRow(r);
        } else if (out.type == Image::IT_Gray) {
            Qrn::CPtr<Image::IGrayImageReader> gray = Qrn::CheckedCast<Image::IGrayImageReader>(reader);
            const Image::CGrayColor* pixels = gray->GetRow(r);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
            row.assign(bytes, bytes + width);
            gray->ReleaseRow(r);
        } else {
            Qrn::CPtr<Image::IRLEImageReader> rle = Qrn::CheckedCast<Image::IRLEImageReader>(reader);
            // The row starts white and the strokes paint it. A stroke covers start up to but not
            // including end: (2, 5) marks columns 2, 3 and 4. The at() call throws if a stroke
            // leaves the row.
            row.assign(width, 0);
            const Image::CRleStroke* s = rle->GetRow(r);
            for (; !Image::IsRleTerminator(*s); ++s) {
                for (int32_t x = s->start; x < s->end; ++x) row.at(size_t(x)) = 1;
            }
            rle->ReleaseRow(r);
        }
    }
    return out;
}

DecodedImage ExpectedImage(const BmpDescription& d)
{
    DecodedImage out;
    out.width = d.width;
    out.height = d.height;
    const size_t width = size_t(d.width);

    if (d.compression == 0 && d.bitCount <= 8) {
        const uint32_t limit = 1u << d.bitCount;
        // A core header has no colours-used field: its palette is as long as what
        // lies before the pixels, which is all of `palette`.
        const bool core = d.headerSize == 12;  // the core form
        // With 8 bits, a colours-used value of 200 gives 200 entries, while 0 or anything from 256
        // up gives 256.
        const uint32_t count = core                                        ? uint32_t(d.palette.size())
                               : d.colorsUsed >= 1 && d.colorsUsed < limit ? d.colorsUsed
                                                                           : limit;
        // A mismatch is a mistake in the fixture, not in the image read, hence an exception. Past
        // this check every index below `count` has a stored entry.
        if (d.palette.size() != count || count > limit) {
            throw std::runtime_error("the palette does not match the header");
        }
        bool gray = count > 0;
        for (const PaletteEntry& e : d.palette) {
            gray = gray && e.blue == e.green && e.green == e.red;
        }
        // Either order of the two colours counts. Such a palette passes the gray test as well, so
        // black-and-white must be chosen first below.
        const bool blackWhite = count == 2 && ((IsBlack(d.palette[0]) && IsWhite(d.palette[1])) ||
                                               (IsWhite(d.palette[0]) && IsBlack(d.palette[1])));
        out.type = blackWhite ? Image::IT_BlackWhite : gray ? Image::IT_Gray : Image::IT_RGB;
        const size_t pixelBytes = out.type == Image::IT_RGB ? 3 : 1;
        for (const Bytes& stored : d.rows) {
            Bytes row(width * pixelBytes);
            for (size_t x = 0; x < width; ++x) {
                const uint32_t index = PixelIndex(stored, int32_t(x), d.bitCount);
                const PaletteEntry e = index < count ? d.palette[index] : PaletteEntry{0, 0, 0, 0};
                if (out.type == Image::IT_BlackWhite) {
                    // Red alone decides, as the palette holds only pure black and white here; an
                    // index past the end has red 0 and so comes out black.
                    row[x] = e.red == 0 ? 1 : 0;
                } else if (out.type == Image::IT_Gray) {
                    row[x] = uint8_t(255 - e.red);
                } else {
                    row[3 * x] = e.blue;
                    row[3 * x + 1] = e.green;
                    row[3 * x + 2] = e.red;
                }
            }
            out.rows.push_back(row);
        }
        return out;
    }

    out.type = Image::IT_RGB;
    // Stored 24-bit rows already have the byte order of a decoded RGB row, so they are the
    // expected result unchanged.
    if (d.bitCount == 24 && d.compression == 0) {
        out.rows = d.rows;
        return out;
    }
    const int bytes = d.bitCount / 8;
    // Without bit fields, 16-bit pixels are 5-5-5 with the top bit unused, and 32-bit pixels have
    // eight bits per colour with the top byte unused.
    uint32_t red = bytes == 2 ? 0x7C00 : 0xFF0000;
    uint32_t green = bytes == 2 ? 0x03E0 : 0x00FF00;
    uint32_t blue = bytes == 2 ? 0x001F : 0x0000FF;
    if (d.compression == 3) {
        red = d.redMask;
        green = d.greenMask;
        blue = d.blueMask;
        if (red == 0xFFFFFFFF || green == 0xFFFFFFFF || blue == 0xFFFFFFFF) {
            red = 0xFF0000;
            green = 0x00FF00;
            blue = 0x0000FF;
        }
    }
    for (const Bytes& stored : d.rows) {
        Bytes row(3 * width);
        for (size_t x = 0; x < width; ++x) {
            const uint32_t pixel = LittleEndian(stored, x * size_t(bytes), bytes);
            row[3 * x] = ScaleField(pixel, blue);
            row[3 * x + 1] = ScaleField(pixel, green);
            row[3 * x + 2] = ScaleField(pixel, red);
        }
        out.rows.push_back(row);
    }
    return out;
}

// Differences in kind, size or pixels are all reported together. Only a differing row count ends
// the comparison, since the loop indexes both lists; that leaves this function alone, and the
// calling test runs on.
void ExpectSameImage(const DecodedImage& got, const DecodedImage& expected)
{
    EXPECT_EQ(got.type, expected.type);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    ASSERT_EQ(got.rows.size(), expected.rows.size());
    for (size_t r = 0; r < got.rows.size(); ++r) {
        EXPECT_EQ(got.rows[r], expected.rows[r]) << "row " << r;
    }
}

}  // namespace TestSupport
