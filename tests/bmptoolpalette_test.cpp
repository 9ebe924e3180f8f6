// End-to-end tests of bmptool's palette BMP outputs, through the built program:
// palette BMPs keep their palette and indices, PPMs of few colours get the fewest
// bits, more than 256 colours and --truecolor give 24 bits, gray pages keep their
// form; every output is read back pixel for pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

ToolRun Tool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "palette-" + tag);
}

uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// `count` distinct colours, none gray, in no sorted order.
std::vector<PaletteEntry> Colours(int count)
{
    std::vector<PaletteEntry> colours;
    for (int i = 0; i < count; ++i) {
        PaletteEntry e = {uint8_t(i), uint8_t((i * 97 + 13) % 256), uint8_t(255 - i / 2), 0};
        if (e.blue == e.green && e.green == e.red) e.green ^= 0x80;
        colours.push_back(e);
    }
    return colours;
}

Bytes Bytes4(const std::vector<PaletteEntry>& palette)
{
    Bytes b;
    for (const PaletteEntry& e : palette) b.insert(b.end(), {e.blue, e.green, e.red, e.reserved});
    return b;
}

// A palette page: indices from `index(x, y)`, `bits` a pixel, the palette as given.
BmpDescription PalettePage(int bits, const std::vector<PaletteEntry>& palette, int32_t width, int32_t height,
                           uint8_t (*index)(int32_t x, int32_t y))
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = uint16_t(bits);
    d.palette = palette;
    d.colorsUsed = uint32_t(palette.size()) < (1u << bits) ? uint32_t(palette.size()) : 0;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> values;
        for (int32_t x = 0; x < width; ++x) values.push_back(index(x, y));
        d.rows.push_back(PackRow(values, bits));
    }
    return d;
}

// A binary PPM whose pixel i (row by row) has colour i modulo the count.
std::string Ppm(const std::vector<PaletteEntry>& colours, int32_t width, int32_t height)
{
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int32_t i = 0; i < width * height; ++i) {
        const PaletteEntry& c = colours[size_t(i) % colours.size()];
        ppm += {char(c.red), char(c.green), char(c.blue)};
    }
    return ppm;
}

// The pixel bytes of a BMP file from its pixel data offset on.
Bytes PixelBytes(const Bytes& file)
{
    return Bytes(file.begin() + Le32(file, 10), file.end());
}

// The PPM that bmptool makes of a file: its pixels, to compare two files by.
std::string AsPpm(const std::string& path, const std::string& tag)
{
    const std::string ppm = Path("palette-" + tag + ".ppm");
    const ToolRun r = Tool("convert " + path + " " + ppm, tag + "-ppm");
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadText(ppm);
}

}  // namespace

// A palette BMP of colours comes back with the same bits, palette and indices:
// unused and repeated entries stay where they were. The pixels follow room for
// every entry the bits index.
TEST(BmpToolPalette, PaletteBmpsKeepTheirPaletteAndIndices)
{
    std::vector<PaletteEntry> sixteen = Colours(13);
    sixteen.push_back(sixteen[2]);  // a repeated colour, never used
    struct Case {
        const char* name;
        BmpDescription bmp;
        uint32_t colorsUsed;
    } cases[] = {
        {"8-bit",
         PalettePage(8, Colours(200), 9, 4, [](int32_t x, int32_t y) { return uint8_t((x * 23 + y * 7) % 199); }), 200},
        {"4-bit", PalettePage(4, sixteen, 11, 3, [](int32_t x, int32_t y) { return uint8_t((x + 2 * y) % 12); }), 14},
        {"1-bit", PalettePage(1, Colours(2), 19, 2, [](int32_t x, int32_t y) { return uint8_t((x + y) % 3 == 0); }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::string("keep-") + c.name;
        const Bytes input = BuildBmpFile(c.bmp);
        const std::string in = WriteTempFile("palette-" + tag + ".bmp", input);
        const std::string out = Path("palette-" + tag + "-out.bmp");
        const ToolRun r = Tool("convert " + in + " " + out, tag);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes output = ReadWholeFile(out);
        ASSERT_GE(output.size(), 54u);
        EXPECT_EQ(Le16(output, 28), c.bmp.bitCount);
        EXPECT_EQ(Le32(output, 46), c.colorsUsed);
        Bytes palette = Bytes4(c.bmp.palette);
        palette.resize(size_t(4) << c.bmp.bitCount, 0);
        ASSERT_EQ(Le32(output, 10), 54 + palette.size());
        EXPECT_EQ(Bytes(output.begin() + 54, output.begin() + 54 + long(palette.size())), palette);
        EXPECT_EQ(PixelBytes(output), PixelBytes(input));
        EXPECT_EQ(AsPpm(out, tag + "-out"), AsPpm(in, tag + "-in"));
    }
}

// Indices past a BMP's palette read as black: black follows the palette's entries,
// which keep their indices.
TEST(BmpToolPalette, BlackPastThePaletteIsAddedAfterIt)
{
    const std::vector<PaletteEntry> three = Colours(3);
    const BmpDescription bmp =
        PalettePage(8, three, 6, 2, [](int32_t x, int32_t y) { return uint8_t(x == 5 && y == 1 ? 9 : (x + y) % 3); });
    const std::string in = WriteTempFile("palette-past.bmp", BuildBmpFile(bmp));
    const std::string out = Path("palette-past-out.bmp");
    ASSERT_EQ(Tool("convert " + in + " " + out, "past").status, 0);
    const Bytes output = ReadWholeFile(out);
    EXPECT_EQ(Le16(output, 28), 4);
    EXPECT_EQ(Le32(output, 46), 4u);
    Bytes palette = Bytes4(three);
    palette.resize(64, 0);  // black, then the room of a 4-bit palette
    EXPECT_EQ(Le32(output, 10), 118u);
    EXPECT_EQ(Bytes(output.begin() + 54, output.begin() + 118), palette);
    // Bottom row first: indices 1 2 0 1 2 3, then the top row 0 1 2 0 1 2.
    EXPECT_EQ(PixelBytes(output), (Bytes{0x12, 0x01, 0x23, 0, 0x01, 0x20, 0x12, 0}));
    EXPECT_EQ(AsPpm(out, "past-out"), AsPpm(in, "past-in"));
}

// A PPM gets the fewest bits of a BMP palette form for its colours, a palette of
// them by red, green and blue, its pixels after room for every entry the bits
// index; more than 256 colours, or --truecolor, 24 bits.
TEST(BmpToolPalette, PpmsOfFewColoursGetTheFewestBits)
{
    struct Case {
        int colours;
        const char* options;
        uint16_t bits;
        uint32_t paletteBytes;
    } cases[] = {
        {2, "", 1, 8},
        {3, "", 4, 64},
        {16, "", 4, 64},
        {17, "", 8, 1024},
        {256, "", 8, 1024},
        {257, "", 24, 0},
        {3, "--truecolor ", 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " " + c.options);
        const std::string tag = "ppm-" + std::to_string(c.colours) + (c.options[0] ? "-true" : "");
        const std::string ppm = Ppm(Colours(c.colours), 17, 16);
        const std::string in = Path("palette-" + tag + ".ppm");
        WriteTempFile("palette-" + tag + ".ppm", Bytes(ppm.begin(), ppm.end()));
        const std::string out = Path("palette-" + tag + ".bmp");
        const ToolRun r = Tool(std::string("convert ") + c.options + in + " " + out, tag);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes output = ReadWholeFile(out);
        ASSERT_GE(output.size(), 54u);
        EXPECT_EQ(Le16(output, 28), c.bits);
        EXPECT_EQ(Le32(output, 10), 54 + c.paletteBytes);
        const uint32_t stride = (17u * c.bits + 31) / 32 * 4;
        EXPECT_EQ(output.size(), 54 + c.paletteBytes + 16 * stride);
        if (c.paletteBytes > 0) {
            // Sorted by red, green, blue: the first entry has the least red.
            EXPECT_LE(output[56], output[56 + 4 * (c.colours - 1)]);
            EXPECT_EQ(Le32(output, 46), 4u * uint32_t(c.colours) < c.paletteBytes ? uint32_t(c.colours) : 0u);
        }
        EXPECT_EQ(AsPpm(out, tag + "-back"), ppm);
    }
}

// A gray palette page is gray, and stays an 8-bit BMP with the 256-entry gray
// palette; a black-and-white one a 1-bit BMP.
TEST(BmpToolPalette, GrayAndBlackAndWhitePagesKeepTheirForms)
{
    struct Case {
        const char* name;
        BmpDescription bmp;
        uint16_t bits;
        uint32_t offset;
    } cases[] = {
        {"gray", PalettePage(8, GrayPalette(16), 7, 3, [](int32_t x, int32_t y) { return uint8_t((x + y) % 16); }), 8,
         1078},
        {"bw", PalettePage(8, BlackWhitePalette(), 7, 3, [](int32_t x, int32_t y) { return uint8_t((x + y) % 2); }), 1,
         62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::string("kind-") + c.name;
        const std::string in = WriteTempFile("palette-" + tag + ".bmp", BuildBmpFile(c.bmp));
        const std::string out = Path("palette-" + tag + "-out.bmp");
        ASSERT_EQ(Tool("convert " + in + " " + out, tag).status, 0);
        const Bytes output = ReadWholeFile(out);
        EXPECT_EQ(Le16(output, 28), c.bits);
        EXPECT_EQ(Le32(output, 10), c.offset);
        EXPECT_EQ(Le32(output, 46), 0u);
        EXPECT_EQ(AsPpm(out, tag + "-out"), AsPpm(in, tag + "-in"));
    }
}
