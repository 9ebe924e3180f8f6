// Writes the seed corpus of every fuzz target, built with the project's own BMP
// builder: fixtures of every stored form (palettes of 1, 4 and 8 bits in colour,
// gray and black-and-white, 5-5-5, 5-6-5 bit fields, 24 and 32 bits, 32-bit bit
// fields, RLE4 and RLE8 with every escape), in both row orders and with longer
// info headers, for the file and DIB targets; image descriptions for the writer
// target; stored metadata entries of every type for the metadata target; PNM
// files of every form and PNG files of every depth and colour type for the
// targets of bmptool's readers.
//
// Usage: make_corpus FOLDER   (creates FOLDER/file, FOLDER/dib, FOLDER/writer,
// FOLDER/metadata, FOLDER/pnm, FOLDER/png; existing files of the same names are
// replaced)
#include <png.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>
#include "bmp/bmplayout.h"
#include "quarn/archive.h"
#include "quarn/file.h"
#include "support/bmpbuilder.h"
#include "toolset/metadataentry.h"

using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::PackRow;

namespace {

// One BMP to build. The name becomes the file name in both the file and the dib folder, so it must
// be unique: Save replaces a file of the same name without a word.
struct Fixture {
    std::string name;
    BmpDescription description;
};

std::vector<TestSupport::PaletteEntry> ColorPalette(int n)
{
    std::vector<TestSupport::PaletteEntry> p;
    // The channels wrap at 256: entry 7 is 3, 178, 35, since 7 * 37 is 259. Entry 0 is 0, 255, 0,
    // so even the shortest of these palettes holds a colour that is not gray.
    for (int i = 0; i < n; ++i) p.push_back({uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5), 0});
    return p;
}

// Rows of `width` pixel values below 2^bits, packed, top row first.
std::vector<Bytes> PaletteRows(int32_t width, int32_t height, int bits)
{
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> values;
        // With 4 bits, the pixel at x 2, y 1 is (14 + 3) % 16, which is 1. The values range over
        // the bit depth and not over the palette, so a palette shorter than 2^bits can be indexed
        // past its end.
        for (int32_t x = 0; x < width; ++x) values.push_back(uint8_t((x * 7 + y * 3) % (1 << bits)));
        rows.push_back(PackRow(values, bits));
    }
    return rows;
}

std::vector<Bytes> ByteRows(int32_t width, int32_t height, int bytesPerPixel)
{
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        // A row holds just its pixels, with no padding to a multiple of four: 5 pixels of 3 bytes
        // give 15 bytes. Values wrap at 256, so byte 9 of row 0 is 261 - 256, which is 5.
        for (int32_t i = 0; i < width * bytesPerPixel; ++i) row.push_back(uint8_t(i * 29 + y * 13));
        rows.push_back(row);
    }
    return rows;
}

BmpDescription Palette(int bits, std::vector<TestSupport::PaletteEntry> palette, int32_t w, int32_t h)
{
    BmpDescription d;
    d.width = w;
    d.height = h;
    d.bitCount = uint16_t(bits);
    d.palette = palette;
    // In a BMP header a count of 0 stands for the full 2^bits colours. A 4-bit image with 16
    // entries therefore stores 0, and one with 5 entries stores 5.
    d.colorsUsed = palette.size() == (1u << bits) ? 0 : uint32_t(palette.size());
    d.rows = PaletteRows(w, h, bits);
    return d;
}

BmpDescription Direct(int bits, uint32_t compression, int32_t w, int32_t h)
{
    BmpDescription d;
    d.width = w;
    d.height = h;
    d.bitCount = uint16_t(bits);
    d.compression = compression;
    // The division needs a depth that is a multiple of 8; the callers pass 16, 24 and 32, which
    // give 2, 3 and 4 bytes a pixel.
    d.rows = ByteRows(w, h, bits / 8);
    return d;
}

BmpDescription Masks(int bits, uint32_t r, uint32_t g, uint32_t b, int32_t w, int32_t h)
{
    // Compression 3 is the BMP bit-field form, in which the three masks say where each channel
    // lies in the pixel. The pixel bytes are the same pattern as in the plain forms.
    BmpDescription d = Direct(bits, 3, w, h);
    d.hasMasks = true;
    d.redMask = r;
    d.greenMask = g;
    d.blueMask = b;
    return d;
}

// RLE8 data of a 6 x 4 image using runs, an absolute run, a delta and both ends.
Bytes Rle8Data()
{
    // Rows 0 and 1 fill all 6 columns, as 3 + 3 and 4 + 2. The delta moves from column 0 of row 2
    // to column 2 of row 3, where a run of four covers columns 2 to 5, so row 2 and the first two
    // pixels of row 3 are named by no code. The absolute run has an even length and needs no
    // padding byte.
    return {3, 1, 3, 2, 0, 0,              // row 0: a run of 1s, a run of 2s, end of line
            0, 4, 5, 6, 7, 8, 2, 9, 0, 0,  // row 1: absolute 5 6 7 8, run of 9s, end of line
            0, 2, 2, 1, 4, 3,              // row 2: delta (2, 1), run of 3s in row 3
            0, 1};                         // end of bitmap
}

// RLE4 data of an 8 x 3 image: alternating runs, an odd absolute run, a delta.
Bytes Rle4Data()
{
    // Five absolute pixels take three bytes, 0x34 0x56 0x70, and a zero pads them to an even count
    // as RLE requires; with the run of three they fill the 8 columns. In the last row the delta
    // skips pixel 0, the run covers 1 to 4, and the end of the bitmap leaves 5 to 7 without a
    // code.
    return {8, 0x12, 0,    0,                                // row 0: 1 2 1 2 1 2 1 2
            0, 5,    0x34, 0x56, 0x70, 0,    3, 0xAB, 0, 0,  // row 1: absolute 3 4 5 6 7, run A B A
            0, 2,    1,    0,    4,    0xCD,                 // delta (1, 0), then C D C D
            0, 1};
}

BmpDescription Rle(uint32_t compression, int bits, Bytes data, int32_t w, int32_t h)
{
    BmpDescription d;
    d.width = w;
    d.height = h;
    d.bitCount = uint16_t(bits);
    d.compression = compression;
    d.palette = ColorPalette(1 << bits);
    // The codes go in as raw pixel data in place of rows, so nothing here checks them against the
    // width and height; the callers must pass the size the codes were written for.
    d.pixelData = data;
    d.imageSize = uint32_t(data.size());  // a DIB's codes are bounded by it
    return d;
}

std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> f;
    f.push_back({"pal1-bw", Palette(1, TestSupport::BlackWhitePalette(), 13, 3)});
    f.push_back({"pal1-color", Palette(1, ColorPalette(2), 9, 2)});
    f.push_back({"pal1-gray-one-color", Palette(1, TestSupport::GrayPalette(1), 5, 2)});
    f.push_back({"pal4-color", Palette(4, ColorPalette(16), 7, 3)});
    f.push_back({"pal4-gray", Palette(4, TestSupport::GrayPalette(16), 5, 2)});
    // The first row is 0, 7, 14, 5, 12, 3, so most of its pixels point past the five palette
    // entries.
    f.push_back({"pal4-short-palette", Palette(4, ColorPalette(5), 6, 2)});
    f.push_back({"pal8-color", Palette(8, ColorPalette(256), 5, 3)});
    f.push_back({"pal8-gray", Palette(8, TestSupport::GrayPalette(256), 6, 2)});
    f.push_back({"pal8-bw", Palette(8, TestSupport::BlackWhitePalette(), 3, 2)});
    f.push_back({"rgb555", Direct(16, 0, 5, 3)});
    f.push_back({"bitfields565", Masks(16, 0xF800, 0x07E0, 0x001F, 4, 3)});
    // The red mask is wider than the 16-bit pixel and overlaps both other masks.
    f.push_back({"bitfields16-allones", Masks(16, 0xFFFFFFFF, 0x07E0, 0x001F, 3, 2)});
    f.push_back({"rgb24", Direct(24, 0, 5, 3)});
    f.push_back({"rgb32", Direct(32, 0, 3, 3)});
    // The channels lie in the upper three bytes, which leaves the lowest byte outside every mask.
    f.push_back({"bitfields32", Masks(32, 0xFF000000, 0x00FF0000, 0x0000FF00, 3, 2)});
    f.push_back({"rle8", Rle(1, 8, Rle8Data(), 6, 4)});
    f.push_back({"rle4", Rle(2, 4, Rle4Data(), 8, 3)});
    // Compression 4 announces JPEG data in a BMP header, while the bytes that follow are ordinary
    // 24-bit rows.
    f.push_back({"jpeg", Direct(24, 4, 2, 2)});

    BmpDescription topDown = Direct(24, 0, 4, 3);
    topDown.topDown = true;
    f.push_back({"rgb24-topdown", topDown});
    // The BMP format does not allow top-down order for compressed data, so this is a combination a
    // reader may refuse. The codes are those of the rle8 fixture.
    BmpDescription topDownRle = Rle(1, 8, Rle8Data(), 6, 4);
    topDownRle.topDown = true;
    f.push_back({"rle8-topdown", topDownRle});
    // Twenty colours for 8-bit pixels: the last pixel of each row, 21 and 24, lies past the
    // palette.
    BmpDescription v5 = Palette(8, ColorPalette(20), 4, 2);
    v5.headerSize = Image::BmpLayout::LargestHeaderBytes;
    // Pixels per metre times 0.0254 gives dots per inch: 11811 comes to 299.9994 and 2835 to
    // 72.009. The two differ, so a mix-up of the directions would show.
    v5.xPelsPerMeter = 11811;
    v5.yPelsPerMeter = 2835;
    f.push_back({"pal8-v5-header-300x72dpi", v5});
    BmpDescription v4Masks = Masks(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 3, 2);
    v4Masks.headerSize = Image::BmpLayout::V4HeaderBytes;
    // Derived from the header size, so it has to follow the line that sets headerSize.
    v4Masks.masksInHeader = Image::BmpLayout::MasksInsideHeader(v4Masks.headerSize);
    f.push_back({"bitfields32-v4-header", v4Masks});
    // Alpha: 8-8-8-8 masks in a v4 header, 5-5-5-1 in a 56-byte one, 4-4-4-4
    // alpha bit fields after a 40-byte header.
    BmpDescription v4Alpha = v4Masks;
    // The copy was taken after the header size and mask placement were set, so only the alpha mask
    // is added; it fills the byte the three colour masks leave free.
    v4Alpha.hasAlphaMask = true;
    v4Alpha.alphaMask = 0xFF000000;
    f.push_back({"bitfields32-v4-alpha", v4Alpha});
    BmpDescription alpha5551 = Masks(16, 0x7C00, 0x03E0, 0x001F, 4, 3);
    alpha5551.headerSize = Image::BmpLayout::AlphaMaskHeaderBytes;
    alpha5551.masksInHeader = true;
    alpha5551.hasAlphaMask = true;
    // The colour masks together cover 0x7FFF, and this is the one bit left of the 16.
    alpha5551.alphaMask = 0x8000;
    f.push_back({"bitfields16-56-byte-header-alpha", alpha5551});
    BmpDescription alpha4444 = Masks(16, 0x0F00, 0x00F0, 0x000F, 3, 2);
    // Replaces the compression that Masks has set, so it must come after that call. The alpha mask
    // belongs to this form, unlike the three-mask one.
    alpha4444.compression = Image::BmpLayout::CompressionAlphaBitfields;
    alpha4444.hasAlphaMask = true;
    alpha4444.alphaMask = 0xF000;
    f.push_back({"alphabitfields16-4444", alpha4444});
    BmpDescription gap = Direct(24, 0, 3, 2);
    gap.gapBeforePixels = 6;
    // The stored offset has to count the gap as well: 14 bytes of file header, 40 of info header
    // and 6 of gap put the pixels at byte 60. Change the gap and this sum together.
    gap.pixelOffsetOverride = Image::BmpLayout::FileHeaderBytes + Image::BmpLayout::InfoHeaderBytes + 6;
    f.push_back({"rgb24-gap-before-pixels", gap});
    BmpDescription core8 = Palette(8, ColorPalette(256), 5, 3);
    core8.headerSize = Image::BmpLayout::CoreHeaderBytes;
    f.push_back({"pal8-core-header", core8});
    BmpDescription core4Short = Palette(4, ColorPalette(5), 6, 2);
    core4Short.headerSize = Image::BmpLayout::CoreHeaderBytes;
    // A core header has no field for the number of colours, so the five stored by Palette is
    // cleared. Nothing in the header then tells that the table is shorter than the 16 entries 4
    // bits imply.
    core4Short.colorsUsed = 0;
    f.push_back({"pal4-core-header-short-palette", core4Short});
    BmpDescription short16 = Masks(16, 0xF800, 0x07E0, 0x001F, 4, 3);
    short16.headerSize = Image::BmpLayout::MinShortHeaderBytes;
    f.push_back({"bitfields565-16-byte-header", short16});
    BmpDescription table = Direct(24, 0, 3, 2);
    // Pixels of 24 bits do not index a table, but a reader must still step over it: 20 entries of
    // 4 bytes lie between header and pixels.
    table.colorsUsed = 20;
    table.colorTable = ColorPalette(20);
    f.push_back({"rgb24-color-table", table});
    return f;
}

void Save(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A stream that failed to open ignores the write and stays failed, so this one test covers
    // opening as well as writing. The first failure ends the program with status 1.
    if (!out) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes Prefixed(std::initializer_list<uint8_t> prefix, const Bytes& body)
{
    // The prefix holds the control bytes a target takes off the front of its input before it reads
    // the body.
    Bytes b(prefix);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes StoredEntry(Image::CMetadataEntry& entry)
{
    Qrn::CMemoryFile file;
    {
        Qrn::CArchive archive(&file, Qrn::CArchive::store);
        entry.Serialize(archive);
        // The archive writes through a buffer of its own, so it is closed and destroyed before the
        // file's bytes are fetched.
        archive.Close();
    }
    const uint8_t* data = file.GetBuffer();
    // The bytes are copied because the buffer belongs to the local file. A null buffer gives an
    // empty result and avoids arithmetic on a null pointer.
    return data ? Bytes(data, data + file.GetLength()) : Bytes();
}

void WriteMetadataSeeds(const std::string& folder)
{
    using namespace Image;
    struct Seed {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing; one
        // that captured a variable would not convert.
        void (*fill)(CMetadataEntry&);
    };
    const Seed seeds[] = {
        {"empty", [](CMetadataEntry&) {}},
        {"slong", [](CMetadataEntry& e) { e.SetInteger(1, MET_SLong); }},
        {"byte-array",
         [](CMetadataEntry& e) {
             Qrn::CArray<int64_t> v;
             // Gives 0, 60, 120, 180 and 240, all within a byte; a sixth value, 300, would not fit
             // the type the array is stored as.
             for (int64_t i = 0; i < 5; ++i) v.Add(i * 60);
             e.SetIntegerArray(v, MET_Byte);
         }},
        {"ascii-two",
         [](CMetadataEntry& e) {
             Qrn::CArray<Qrn::CUnicodeString> v;
             v.Add(L"first");
             // One character from the Latin-1 range and one beyond it, so the string cannot be
             // held in one byte per character.
             v.Add(L"zweite \u00e9\u4e2d");
             e.SetStringArray(v, MET_Ascii);
         }},
        {"rational", [](CMetadataEntry& e) { e.SetRational(Qrn::rational(3937, 100), MET_Rational); }},
        {"srational-array",
         [](CMetadataEntry& e) {
             Qrn::CArray<Qrn::rational> v;
             v.Add(Qrn::rational(-1, 3));
             // A negative denominator, where the value above carries its sign in the numerator.
             v.Add(Qrn::rational(7, -2));
             e.SetRationalArray(v, MET_SRational);
         }},
        {"undefined",
         [](CMetadataEntry& e) {
             const uint8_t bytes[] = {0x0A, 0x0B, 0x0C};
             e.SetBytes(bytes, 3, MET_Undefined);
         }},
        {"float", [](CMetadataEntry& e) { e.SetDouble(0.5, MET_Float); }},
        {"double-array",
         [](CMetadataEntry& e) {
             Qrn::CArray<double> v;
             // Far outside the range of a float, so the value survives only if it is kept as a
             // double.
             v.Add(-1e300);
             v.Add(3.25);
             e.SetDoubleArray(v, MET_Double);
         }},
        {"sshort", [](CMetadataEntry& e) { e.SetInteger(-300, MET_SShort); }},
    };
    for (const Seed& seed : seeds) {
        // A new entry for each seed, so no value or type is carried over from the one before.
        Qrn::CPtr<CMetadataEntry> entry(new CMetadataEntry());
        seed.fill(*entry);
        Bytes stored = StoredEntry(*entry);
        // The same stored bytes are saved twice and differ only in the first byte, the archive
        // buffer size. The metadata target takes 0 as 4096, while 7 makes the reads cross the
        // buffer's end again and again.
        Save(folder + "/" + seed.name, Prefixed({0}, stored));
        Save(folder + "/" + seed.name + "-buffer7", Prefixed({7}, stored));
    }
}

// Resolutions are little endian, so 44, 1 is 44 + 256, or 300 dpi. Flags 5 means lazy loading with
// save-parameter mode 2, and 6 means mode 3, which must be refused. Pixel bytes may be fewer than
// the image needs: the first seed gives 3 for its 13 x 4 pixels, and the target repeats them.
void WriteWriterSeeds(const std::string& folder)
{
    // kind, width - 1, height - 1, flags, hdpi, vdpi, save-parameter format, pixels
    const Bytes seeds[] = {
        {0, 12, 3, 0, 44, 1, 44, 1, 0, 0x35, 0x9A, 0x01},
        {0, 255, 1, 2, 0, 0, 0, 0, 1, 0xFF, 0x00},
        {1, 4, 2, 1, 72, 0, 72, 0, 3, 0, 128, 255, 17},
        {1, 0, 0, 4, 0, 0, 0, 0, 3, 200},
        {2, 2, 1, 0, 96, 0, 150, 0, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9},
        {2, 6, 6, 5, 0x2C, 0x01, 0x2C, 0x01, 6, 0xFE, 0x10},
        {2, 1, 1, 6, 0, 0, 0, 0, 3, 9, 9, 9},
        {3, 2, 1, 0, 96, 0, 96, 0, 8, 1, 2, 3, 4, 5, 6, 7, 0x80},
        {3, 4, 3, 3, 0, 0, 0, 0, 8, 0xFF, 0x10, 0x20, 0x00},
        {3, 1, 0, 4, 0, 0, 0, 0, 8, 9, 9, 9, 0},
    };
    int i = 0;
    // Files are named by position, so a seed inserted in the middle renames those after it.
    for (const Bytes& seed : seeds) Save(folder + "/image" + std::to_string(i++), seed);
}

// The bytes of a string literal, zeros included, without its terminator.
template <size_t N>
std::string Text(const char (&literal)[N])
{
    // The length comes from the array type. Building the string from a plain pointer would stop at
    // the first zero byte and cut the binary seeds short.
    return std::string(literal, N - 1);
}

void WritePnmSeeds(const std::string& folder)
{
    // Binary samples above 255 are two bytes, high byte first: 03 E8 is 1000, the full value of
    // that image. P4 rows are padded to whole bytes, so 10 pixels take 2 bytes and the two rows 4.
    // The digits in the second row of p1 stand without spaces, which plain PBM allows.
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"p1", Text("P1\n# plain\n5 2\n1 0 1 1 0\n00110\n")},
        {"p2", Text("P2\n3 2\n15\n0 7 15\n1 2 3\n")},
        {"p3", Text("P3\n2 1\n255\n255 0 0 0 128 255\n")},
        {"p3-16bit", Text("P3\n1 2\n65535\n65535 0 1000 0 300 65535\n")},
        {"p4", Text("P4\n10 2\n\xA5\xC0\x0F\x40")},
        {"p5", Text("P5\n4 2\n255\n\x00\x40\x80\xFF\x01\x02\x03\x04")},
        {"p5-maxval-1", Text("P5 2 2 1\n\x00\x01\x01\x00")},
        {"p5-16bit", Text("P5\n2 1\n1000\n\x03\xE8\x00\x10")},
        {"p6", Text("P6\n2 2\n255\n\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x10\x20\x30")},
        {"p6-comments", Text("P6 #a\n1 #b\n1 #c\n100\n\x05\x32\x64")},
        {"p7-rgba", Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                         "\x10\x20\x30\x80\xFF\x00\x00\x00")},
        {"p7-gray-alpha-16bit",
         Text("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 1000\n"
              "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x03\xE8\x00\x10\x00\x00\x01\xF4")},
        {"p7-bw", Text("P7\n# by depth and type\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\n"
                       "TUPLTYPE BLACKANDWHITE\nENDHDR\n\x00\x01\x00")},
        {"p7-rgb-no-type", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 100\nENDHDR\n\x05\x32\x64")},
    };
    for (const auto& seed : seeds)
        Save(folder + "/" + seed.first, Bytes(seed.second.begin(), seed.second.end()));
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t size)
{
    // The pointer is the one PngSeed gave to png_set_write_fn, so it must be a Bytes object that
    // outlives the writing.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// A small PNG of the depth and colour type, with a palette, transparency and a
// resolution where asked; samples vary over the image.
Bytes PngSeed(uint32_t width, uint32_t height, int depth, int colorType, bool interlaced,
              bool transparency, bool resolution)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    // Rounded up to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8, which is 2 bytes, and 7 RGB
    // pixels of 16 bits take 42.
    const size_t rowBytes = (size_t(width) * size_t(channels) * size_t(depth) + 7) / 8;
    std::vector<Bytes> rows(height, Bytes(rowBytes));
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) rows[y][i] = uint8_t(i * 53 + y * 31);
    }
    // A palette image's indices stay within its palette of 2^depth entries.
    std::vector<png_color> palette(size_t(1) << (depth < 8 ? depth : 8));
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {uint8_t(i * 40), uint8_t(255 - i), uint8_t(i * 7)};
    // Covers just over half the palette: 9 of 16 entries become half transparent. PNG treats
    // entries without a transparency value as opaque, so both kinds occur.
    std::vector<png_byte> alphas(palette.size() / 2 + 1, 128);
    std::vector<png_bytep> pointers;
    // These point into the row vectors, which must not be resized or moved until the image is
    // written.
    for (Bytes& row : rows) pointers.push_back(row.data());
    // libpng reports an error by jumping back here with a nonzero result, which leads to the else
    // branch. The vectors are all built before this point, so the jump passes over no destructor
    // of theirs.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, AppendPngBytes, nullptr);
        png_set_IHDR(png, info, width, height, depth, colorType,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (transparency && colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        // PNG forbids a transparency chunk in images with an alpha channel, so for those types the
        // request is left unanswered.
        if (transparency && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB)) {
            png_color_16 key = {};
            // 1 is a legal sample at every depth, even 1 bit. In the gray2 seed the second row
            // starts with byte 31, bits 00 01 11 11, so its second pixel matches the key.
            key.gray = key.red = key.green = key.blue = 1;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
        if (resolution) png_set_pHYs(png, info, 11811, 3780, PNG_RESOLUTION_METER);
        png_set_rows(png, info, pointers.data());
        // Writes the header, chunks and rows from what info holds, so the calls that set them must
        // all come first.
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    } else {
        std::fprintf(stderr, "make_corpus: libpng could not write a seed\n");
        std::exit(1);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

void WritePngSeeds(const std::string& folder)
{
    struct Seed {
        const char* name;
        int depth;
        int colorType;
    } seeds[] = {
        {"gray1", 1, PNG_COLOR_TYPE_GRAY},
        {"gray2", 2, PNG_COLOR_TYPE_GRAY},
        {"gray4", 4, PNG_COLOR_TYPE_GRAY},
        {"gray8", 8, PNG_COLOR_TYPE_GRAY},
        {"gray16", 16, PNG_COLOR_TYPE_GRAY},
        {"gray-alpha8", 8, PNG_COLOR_TYPE_GRAY_ALPHA},
        {"gray-alpha16", 16, PNG_COLOR_TYPE_GRAY_ALPHA},
        {"palette1", 1, PNG_COLOR_TYPE_PALETTE},
        {"palette4", 4, PNG_COLOR_TYPE_PALETTE},
        {"palette8", 8, PNG_COLOR_TYPE_PALETTE},
        {"rgb8", 8, PNG_COLOR_TYPE_RGB},
        {"rgb16", 16, PNG_COLOR_TYPE_RGB},
        {"rgba8", 8, PNG_COLOR_TYPE_RGB_ALPHA},
        {"rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA},
    };
    for (const Seed& seed : seeds) {
        const std::string name = folder + "/" + seed.name;
        Save(name, PngSeed(7, 5, seed.depth, seed.colorType, false, false, false));
        // At 9 x 10 the image reaches past one 8 x 8 Adam7 block in both directions, so all seven
        // passes hold pixels.
        Save(name + "-adam7", PngSeed(9, 10, seed.depth, seed.colorType, true, false, true));
        Save(name + "-transparent", PngSeed(3, 2, seed.depth, seed.colorType, false, true, true));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    // The empty name comes first because mkdir makes one level at a time. Its result is not looked
    // at: a folder that exists already is fine, and one that could not be made shows up when Save
    // fails.
    for (const char* sub : {"", "/file", "/dib", "/writer", "/metadata", "/pnm", "/png"}) {
        ::mkdir((root + sub).c_str(), 0755);
    }
    try {
        for (const Fixture& f : Fixtures()) {
            // Both forms come from one description: the file starts with the BMP file header, the
            // DIB directly with the info header. Each is saved under several control prefixes, one
            // byte for the file target and two for the DIB target.
            Bytes file = TestSupport::BuildBmpFile(f.description);
            Bytes dib = TestSupport::BuildDib(f.description);
            // Flag bytes: see each target for their meaning.
            Save(root + "/file/" + f.name, Prefixed({0}, file));
            Save(root + "/file/" + f.name + "-lazy-bottomup", Prefixed({3}, file));
            Save(root + "/file/" + f.name + "-both-policies", Prefixed({11}, file));
            Save(root + "/dib/" + f.name, Prefixed({0, 0}, dib));
            Save(root + "/dib/" + f.name + "-lazy-300dpi", Prefixed({5, 200}, dib));
        }
        WriteWriterSeeds(root + "/writer");
        WriteMetadataSeeds(root + "/metadata");
        WritePnmSeeds(root + "/pnm");
        WritePngSeeds(root + "/png");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
