// End-to-end tests of bmptool's PNG input and output, through the built program:
// round trips through PNG, and PNGs of every bit depth and colour type built here
// with libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

ToolRun Tool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "png-" + tag);
}

// A PNG to build: samples per row, one value per channel, at the PNG's depth.
struct PngPicture {
    uint32_t width = 1;
    uint32_t height = 1;
    int depth = 8;
    int colorType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<std::vector<uint16_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
    bool grayTransparent = false;       // tRNS of a gray image: `transparentGray`
    uint16_t transparentGray = 0;
    uint32_t xPerMetre = 0, yPerMetre = 0;
    size_t idatBytes = 0;  // the largest IDAT chunk; 0 for libpng's own
    int filters = 0;       // the filters libpng chooses among; 0 for its own set
    int level = -1;        // zlib level under zlib's default strategy; -1 for libpng's own
};

// Packs the samples of a row at the picture's depth, most significant first.
std::vector<uint8_t> PackPngRow(const PngPicture& p, const std::vector<uint16_t>& samples)
{
    std::vector<uint8_t> bytes;
    if (p.depth == 16) {
        for (uint16_t v : samples) {
            bytes.push_back(uint8_t(v >> 8));
            bytes.push_back(uint8_t(v));
        }
        return bytes;
    }
    bytes.assign((samples.size() * size_t(p.depth) + 7) / 8, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        size_t bit = i * size_t(p.depth);
        bytes[bit / 8] |= uint8_t(samples[i] << (8 - p.depth - bit % 8));
    }
    return bytes;
}

std::string WritePng(const std::string& name, const PngPicture& p)
{
    std::string path = Path(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> packed;
    for (const std::vector<uint16_t>& row : p.rows) packed.push_back(PackPngRow(p, row));
    std::vector<png_bytep> rows;
    for (std::vector<uint8_t>& row : packed) rows.push_back(row.data());
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, p.width, p.height, p.depth, p.colorType,
                     p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
        if (!p.paletteAlpha.empty())
            png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), nullptr);
        if (p.grayTransparent) {
            png_color_16 key = {};
            key.gray = p.transparentGray;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
        if (p.xPerMetre) png_set_pHYs(png, info, p.xPerMetre, p.yPerMetre, PNG_RESOLUTION_METER);
        if (p.idatBytes) png_set_compression_buffer_size(png, p.idatBytes);
        if (p.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, p.filters);
        if (p.level >= 0) {
            png_set_compression_level(png, p.level);
            png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
        }
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    } else {
        ADD_FAILURE() << "libpng could not write " << path;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

// The depth, colour type and pHYs (pixels per metre, 0 when none) of a PNG file.
struct PngHeader {
    int depth = 0;
    int colorType = -1;
    uint32_t xPerMetre = 0, yPerMetre = 0;
};

PngHeader ReadPngHeader(const std::string& path)
{
    PngHeader h;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return h;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        h.depth = png_get_bit_depth(png, info);
        h.colorType = png_get_color_type(png, info);
        int unit = 0;
        if (png_get_pHYs(png, info, &h.xPerMetre, &h.yPerMetre, &unit) && unit != PNG_RESOLUTION_METER)
            h.xPerMetre = h.yPerMetre = 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return h;
}

BmpDescription Rgb24(int32_t width, int32_t height)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.xPelsPerMeter = 3780;
    d.yPelsPerMeter = 11811;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t x = 0; x < width; ++x) {
            row.push_back(uint8_t(x * 40 + 3));
            row.push_back(uint8_t(y * 60));
            row.push_back(uint8_t(250 - x - y));
        }
        d.rows.push_back(row);
    }
    return d;
}

BmpDescription Gray8(int32_t width, int32_t height)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.topDown = true;
    d.bitCount = 8;
    d.palette = GrayPalette(256);
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t x = 0; x < width; ++x) row.push_back(uint8_t(x * 37 + y * 11));
        d.rows.push_back(row);
    }
    return d;
}

BmpDescription BlackWhite(int32_t width, int32_t height)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = 1;
    d.palette = BlackWhitePalette();
    d.xPelsPerMeter = 11811;
    d.yPelsPerMeter = 11811;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> bits;
        for (int32_t x = 0; x < width; ++x) bits.push_back(uint8_t((x * 7 + y * 3) % 5 < 2));
        d.rows.push_back(PackRow(bits, 1));
    }
    return d;
}

}  // namespace

// BMP -> PNG -> BMP gives the file that BMP -> BMP gives: every pixel and the
// resolution survive. The PNG is of the kind's form, with pHYs only where the BMP
// has a resolution.
TEST(BmpToolPng, RoundTripsEveryKindExactly)
{
    struct Case {
        const char* name;
        BmpDescription bmp;
        int depth;
        int colorType;
        uint32_t xPerMetre, yPerMetre;
        const char* options;
    } cases[] = {
        // 65 colours: an 8-bit palette, or RGB in true colour.
        {"rgb", Rgb24(13, 5), 8, PNG_COLOR_TYPE_RGB, 3780, 11811, "--truecolor "},
        {"rgb-palette", Rgb24(13, 5), 8, PNG_COLOR_TYPE_PALETTE, 3780, 11811, ""},
        {"gray", Gray8(9, 4), 8, PNG_COLOR_TYPE_GRAY, 0, 0, ""},
        {"bw", BlackWhite(37, 6), 1, PNG_COLOR_TYPE_GRAY, 11811, 11811, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string("png-rt-") + c.name;
        std::string bmp = WriteTempFile(name + ".bmp", BuildBmpFile(c.bmp));
        std::string direct = Path(name + "-direct.bmp"), png = Path(name + ".png"), back = Path(name + "-back.bmp");
        const std::string convert = std::string("convert ") + c.options;
        ToolRun r = Tool(convert + bmp + " " + direct, name + "-a");
        ASSERT_EQ(r.status, 0) << r.err;
        r = Tool(convert + bmp + " " + png, name + "-b");
        ASSERT_EQ(r.status, 0) << r.err;
        r = Tool(convert + png + " " + back, name + "-c");
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes expected = ReadWholeFile(direct);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(ReadWholeFile(back), expected);
        PngHeader h = ReadPngHeader(png);
        EXPECT_EQ(h.depth, c.depth);
        EXPECT_EQ(h.colorType, c.colorType);
        EXPECT_EQ(h.xPerMetre, c.xPerMetre);
        EXPECT_EQ(h.yPerMetre, c.yPerMetre);
    }
}

// Every PNG form that convert reads, to the PNM of the image kind it becomes:
// 1-bit gray is black-and-white, other gray is gray, palette and RGB are RGB;
// 16-bit samples scale to 8 bits, alpha is dropped against white.
TEST(BmpToolPng, ReadsEveryDepthAndColourType)
{
    PngPicture gray1;
    gray1.width = 3;
    gray1.height = 2;
    gray1.depth = 1;
    gray1.rows = {{0, 1, 1}, {1, 0, 0}};
    PngPicture gray1Key = gray1;  // white is transparent: a gray image, white stays white
    gray1Key.grayTransparent = true;
    gray1Key.transparentGray = 1;
    PngPicture gray2;
    gray2.width = 4;
    gray2.depth = 2;
    gray2.rows = {{0, 1, 2, 3}};
    PngPicture gray4 = gray2;
    gray4.depth = 4;
    gray4.rows = {{0, 5, 10, 15}};
    PngPicture gray8 = gray2;
    gray8.depth = 8;
    gray8.rows = {{0, 17, 200, 255}};
    PngPicture gray16 = gray2;
    gray16.depth = 16;
    gray16.rows = {{0, 17 * 257, 200 * 257, 65535}};
    PngPicture grayAlpha;
    grayAlpha.width = 3;
    grayAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    grayAlpha.rows = {{0, 255, 0, 0, 100, 128}};
    PngPicture grayAlpha16 = grayAlpha;
    grayAlpha16.depth = 16;
    grayAlpha16.rows = {{0, 65535, 0, 0, 100 * 257, 128 * 257}};
    PngPicture palette8;
    palette8.width = 3;
    palette8.colorType = PNG_COLOR_TYPE_PALETTE;
    palette8.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette8.rows = {{0, 1, 2}};
    PngPicture palette2 = palette8;
    palette2.depth = 2;
    palette2.rows = {{2, 0, 1}};
    PngPicture paletteAlpha = palette8;
    paletteAlpha.paletteAlpha = {0, 255, 128};
    PngPicture rgb8;
    rgb8.width = 2;
    rgb8.colorType = PNG_COLOR_TYPE_RGB;
    rgb8.rows = {{1, 2, 3, 250, 251, 252}};
    PngPicture rgb16 = rgb8;
    rgb16.depth = 16;
    rgb16.rows = {{257, 2 * 257, 3 * 257, 65535, 0, 128 * 257}};
    PngPicture rgba8;
    rgba8.width = 3;
    rgba8.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba8.rows = {{10, 20, 30, 255, 10, 20, 30, 0, 0, 100, 200, 51}};
    PngPicture rgba16 = rgba8;
    rgba16.depth = 16;
    rgba16.rows = {{10 * 257, 20 * 257, 30 * 257, 65535, 10, 20, 30, 0, 0, 100 * 257, 200 * 257, 51 * 257}};

    // Over white: (v * a + 255 * (255 - a) + 127) / 255; 100 at 128 is 177,
    // 0 / 100 / 200 at 51 are 204 / 224 / 244, blue 255 at 128 over white is 255,
    // the palette's red at 0 is white.
    struct Case {
        const char* name;
        PngPicture png;
        const char* out;
        std::string expected;
    } cases[] = {
        {"gray1", gray1, "pbm", std::string("P4\n3 2\n\x80\x60", 9)},
        {"gray1-key", gray1Key, "pgm", std::string("P5\n3 2\n255\n\x00\xFF\xFF\xFF\x00\x00", 17)},
        {"gray2", gray2, "pgm", std::string("P5\n4 1\n255\n\x00\x55\xAA\xFF", 15)},
        {"gray4", gray4, "pgm", std::string("P5\n4 1\n255\n\x00\x55\xAA\xFF", 15)},
        {"gray8", gray8, "pgm", std::string("P5\n4 1\n255\n\x00\x11\xC8\xFF", 15)},
        {"gray16", gray16, "pgm", std::string("P5\n4 1\n255\n\x00\x11\xC8\xFF", 15)},
        {"gray-alpha8", grayAlpha, "pgm", std::string("P5\n3 1\n255\n\x00\xFF\xB1", 14)},
        {"gray-alpha16", grayAlpha16, "pgm", std::string("P5\n3 1\n255\n\x00\xFF\xB1", 14)},
        {"palette8", palette8, "ppm", std::string("P6\n3 1\n255\n\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 20)},
        {"palette2", palette2, "ppm", std::string("P6\n3 1\n255\n\x00\x00\xFF\xFF\x00\x00\x00\xFF\x00", 20)},
        {"palette-alpha", paletteAlpha, "ppm", std::string("P6\n3 1\n255\n\xFF\xFF\xFF\x00\xFF\x00\x7F\x7F\xFF", 20)},
        {"rgb8", rgb8, "ppm", std::string("P6\n2 1\n255\n\x01\x02\x03\xFA\xFB\xFC", 17)},
        {"rgb16", rgb16, "ppm", std::string("P6\n2 1\n255\n\x01\x02\x03\xFF\x00\x80", 17)},
        {"rgba8", rgba8, "ppm", std::string("P6\n3 1\n255\n\x0A\x14\x1E\xFF\xFF\xFF\xCC\xE0\xF4", 20)},
        {"rgba16", rgba16, "ppm", std::string("P6\n3 1\n255\n\x0A\x14\x1E\xFF\xFF\xFF\xCC\xE0\xF4", 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string("png-in-") + c.name;
        std::string png = WritePng(name + ".png", c.png);
        std::string out = Path(name + "." + c.out);
        ToolRun r = Tool("convert " + png + " " + out, name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadText(out), c.expected);
    }
}

// An interlaced PNG reads as the same image stored without interlacing, for a
// size that leaves some passes short.
TEST(BmpToolPng, ReadsInterlacedFiles)
{
    struct Case {
        const char* name;
        int depth;
        int colorType;
        int channels;
        const char* out;
    } cases[] = {
        {"rgb", 8, PNG_COLOR_TYPE_RGB, 3, "ppm"},
        {"gray16", 16, PNG_COLOR_TYPE_GRAY, 1, "pgm"},
        {"bw", 1, PNG_COLOR_TYPE_GRAY, 1, "pbm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngPicture p;
        p.width = 11;
        p.height = 9;
        p.depth = c.depth;
        p.colorType = c.colorType;
        uint32_t top = (1u << c.depth) - 1;
        for (uint32_t y = 0; y < p.height; ++y) {
            std::vector<uint16_t> row;
            for (uint32_t x = 0; x < p.width * uint32_t(c.channels); ++x)
                row.push_back(uint16_t((x * 29 + y * 71) % (top + 1)));
            p.rows.push_back(row);
        }
        std::string name = std::string("png-interlace-") + c.name;
        std::string plain = WritePng(name + "-plain.png", p);
        p.interlaced = true;
        std::string interlaced = WritePng(name + "-adam7.png", p);
        std::string plainOut = Path(name + "-plain." + c.out), interlacedOut = Path(name + "-adam7." + c.out);
        ToolRun r = Tool("convert " + plain + " " + plainOut, name + "-a");
        ASSERT_EQ(r.status, 0) << r.err;
        r = Tool("convert " + interlaced + " " + interlacedOut, name + "-b");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(ReadText(plainOut).empty());
        EXPECT_EQ(ReadText(interlacedOut), ReadText(plainOut));
    }
}

// The file type of an input comes from its content: a PNG named .bmp is read as a
// PNG, its pHYs becomes the resolution unless --dpi says otherwise; a damaged PNG
// is refused with the tool's key.
TEST(BmpToolPng, TakesTheTypeFromTheContent)
{
    PngPicture p;
    p.width = 2;
    p.colorType = PNG_COLOR_TYPE_RGB;
    p.rows = {{1, 2, 3, 4, 5, 6}};
    p.xPerMetre = 11811;  // 300 dpi
    p.yPerMetre = 3780;   // 96 dpi
    std::string png = WritePng("png-content.bmp", p);
    ToolRun r = Tool("convert " + png + " " + Path("png-content-out.bmp"), "content");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Tool("info " + Path("png-content-out.bmp"), "content-info");
    EXPECT_NE(r.out.find("resolution: 300x96 dpi\n"), std::string::npos) << r.out;
    r = Tool("convert --dpi 72 " + png + " " + Path("png-content-dpi.bmp"), "content-dpi");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Tool("info " + Path("png-content-dpi.bmp"), "content-dpi-info");
    EXPECT_NE(r.out.find("resolution: 72x72 dpi\n"), std::string::npos) << r.out;

    Bytes damaged = ReadWholeFile(png);
    damaged.resize(damaged.size() - 20);
    std::string cut = WriteTempFile("png-damaged.png", damaged);
    r = Tool("convert " + cut + " " + Path("png-damaged.ppm"), "damaged");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bmptool: " + cut + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[ERR_BMPTOOL_BAD_PNG]"), std::string::npos) << r.err;
}

namespace {

// A PNG that declares a width x height image of the depth and colour type and holds
// `data` as its only IDAT chunk: the header is all that a reader can trust.
std::string PngDeclaring(const std::string& name, uint32_t width, uint32_t height, int depth, int colorType,
                         bool interlaced, const Bytes& data)
{
    std::string path = Path(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
        png_write_info(png, info);
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), data.data(), data.size());
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    } else {
        ADD_FAILURE() << "libpng could not write " << path;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

}  // namespace

// A PNG of a few bytes that declares a huge image is refused from its header and
// the length of its compressed data, before the image takes memory: with no pixel
// budget, under a 128 MiB address space limit (which the sanitizers' shadow memory
// does not fit, so they run without it), the refusal has its own key and names the
// declared size.
TEST(BmpToolPng, RefusesDataTooShortForTheDeclaredSize)
{
    const Bytes emptyStream = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};  // zlib of nothing
    struct Case {
        const char* name;
        uint32_t width, height;
        int depth, colorType;
        bool interlaced;
        size_t trailing;  // bytes after the IEND chunk, which hold no image data
    } cases[] = {
        {"adam7-rgb", 16000, 16000, 8, PNG_COLOR_TYPE_RGB, true, 0},
        {"plain-rgb", 16000, 16000, 8, PNG_COLOR_TYPE_RGB, false, 0},
        {"adam7-rgb-trailing", 16000, 16000, 8, PNG_COLOR_TYPE_RGB, true, 1 << 20},
        {"adam7-rgba16", 9000, 9000, 16, PNG_COLOR_TYPE_RGB_ALPHA, true, 0},
        {"adam7-bw-widest", 32767, 65535, 1, PNG_COLOR_TYPE_GRAY, true, 0},
        {"adam7-palette", 20000, 20000, 8, PNG_COLOR_TYPE_PALETTE, true, 0},
    };
    const std::string limit = SanitizedBuild() ? "" : "ulimit -v 131072; ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string("png-short-") + c.name;
        std::string png =
            PngDeclaring(name + ".png", c.width, c.height, c.depth, c.colorType, c.interlaced, emptyStream);
        if (c.trailing) std::ofstream(png, std::ios::binary | std::ios::app) << std::string(c.trailing, 'x');
        std::string out = Path(name + ".pnm");
        // By name, and from a pipe, which cannot seek for the look ahead.
        for (bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "pipe" : "file");
            const std::string command =
                piped ? "cat " + png + " | (" + limit + BMPTOOL_PATH + " convert --max-pixels 0 - " + out + ")"
                      : limit + BMPTOOL_PATH + " convert --max-pixels 0 " + png + " " + out;
            ToolRun r = RunShell(command, "png-" + name);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("bmptool: " + (piped ? std::string("-") : png) + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("[ERR_BMPTOOL_PNG_DATA_SHORT]"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos) << r.err;
            EXPECT_FALSE(std::ifstream(out).good());
        }
    }
}

// Real files compress no better than deflate allows: blank pages, which zlib
// packs near its limit of 1032 to 1, are read, their data in one IDAT chunk or
// split over many.
TEST(BmpToolPng, ReadsDataCompressedNearTheLimit)
{
    for (bool interlaced : {false, true}) {
        for (size_t chunk : {size_t(0), size_t(64)}) {
            SCOPED_TRACE(std::to_string(interlaced) + " " + std::to_string(chunk));
            PngPicture p;
            p.width = 4000;
            p.height = 1000;
            p.interlaced = interlaced;
            p.idatBytes = chunk;
            p.rows.assign(p.height, std::vector<uint16_t>(p.width, 0));
            std::string name = "png-blank-" + std::to_string(interlaced) + "-" + std::to_string(chunk);
            std::string png = WritePng(name + ".png", p);
            if (chunk == 0) {
                ASSERT_LT(ReadWholeFile(png).size() * 900, size_t(p.width + 1) * p.height);
            }
            std::string out = Path(name + ".pgm");
            ToolRun r = Tool("convert " + png + " " + out, name);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string header = "P5\n4000 1000\n255\n";
            EXPECT_EQ(ReadText(out), header + std::string(size_t(p.width) * p.height, '\0'));
        }
    }
}

namespace {

// The image data (the IDAT chunks joined) of a PNG file; empty when it cannot be read.
std::string PngImageData(const std::string& path)
{
    const std::string file = ReadText(path);
    std::string data;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
                                uint32_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
        if (file.compare(at + 4, 4, "IDAT") == 0) data += file.substr(at + 8, length);
        at += 12 + size_t(length);
    }
    return data;
}

}  // namespace

// Rows of whole bytes get the filters that libpng's own adaptive choice gives them
// among none, sub, up and Paeth (none alone when stored, at level 0), at the level
// asked for (3 by default) under zlib's default strategy, so the image data is byte
// for byte what libpng writes of the same rows so set: rows that each filter, and
// none, fits best, rows that the average filter fits best, and a blank row under a
// blank one, where all tie; also for images of one row or one column, which some
// filters cannot use.
TEST(BmpToolPng, RowFiltersAreLibpngsOwnChoice)
{
    const int chosen = PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH;
    const struct {
        const char* option;
        int level, filters;
    } levels[] = {{"", 3, chosen}, {"--png-level 0 ", 0, PNG_FILTER_NONE}, {"--png-level 9 ", 9, chosen}};
    uint32_t seed = 7;
    for (const auto& level : levels) {
        for (int colorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB}) {
            for (uint32_t width : {1u, 2u, 5u, 70u}) {
                for (uint32_t height : {1u, 2u, 14u}) {
                    SCOPED_TRACE(std::to_string(level.level) + " " + std::to_string(colorType) + " " +
                                 std::to_string(width) + "x" + std::to_string(height));
                    PngPicture p;
                    p.width = width;
                    p.height = height;
                    p.colorType = colorType;
                    p.filters = level.filters;
                    p.level = level.level;
                    const uint32_t step = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
                    for (uint32_t y = 0; y < height; ++y) {
                        const std::vector<uint16_t> above =
                            y > 0 ? p.rows.back() : std::vector<uint16_t>(width * step, 0);
                        std::vector<uint16_t> row;
                        for (uint32_t x = 0; x < width * step; ++x) {
                            seed = seed * 1103515245u + 12345u;
                            const int a = x >= step ? row[x - step] : 0, b = above[x],
                                      c = x >= step ? above[x - step] : 0;
                            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                            const uint32_t kind = y % 7;
                            row.push_back(uint16_t(kind <= 1   ? 0                                 // blank, twice
                                                   : kind == 2 ? (seed >> 16) % 256                // none
                                                   : kind == 3 ? (paeth + (seed >> 16) % 2) % 256  // paeth
                                                   : kind == 4 ? b                                 // up
                                                   : kind == 5 ? (a + b) / 2                       // average
                                                               : (x * 9 + y) % 256));              // sub
                        }
                        p.rows.push_back(row);
                    }
                    const std::string name = "png-filters-" + std::to_string(level.level) + "-" +
                                             std::to_string(colorType) + "-" + std::to_string(width) + "x" +
                                             std::to_string(height);
                    const std::string in = WritePng(name + ".png", p), out = Path(name + "-out.png");
                    ToolRun r = Tool("convert --truecolor " + std::string(level.option) + in + " " + out, "filters");
                    ASSERT_EQ(r.status, 0) << r.err;
                    const std::string expected = PngImageData(in);
                    EXPECT_FALSE(expected.empty());
                    EXPECT_EQ(PngImageData(out), expected);
                }
            }
        }
    }
}

namespace {

// PNG files spelled chunk by chunk, for damage that no PNG writer makes.
const std::string Signature("\x89PNG\r\n\x1A\n", 8);

std::string BigEndian(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The CRC-32 of PNG chunks (over the type and the data), a bit at a time.
uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A chunk: length, type, data and CRC; `length` in place of the data's own when
// given, and a CRC one off when `badCrc`.
std::string Chunk(const std::string& type, const std::string& data, int64_t length = -1, bool badCrc = false)
{
    return BigEndian(length < 0 ? uint32_t(data.size()) : uint32_t(length)) + type + data +
           BigEndian(Crc32(type + data) + (badCrc ? 1 : 0));
}

std::string Ihdr(uint32_t width, uint32_t height, bool interlaced = false)
{
    // 8-bit gray, deflate, adaptive filters.
    return Chunk("IHDR",
                 BigEndian(width) + BigEndian(height) + std::string("\x08\x00\x00\x00", 4) + char(interlaced ? 1 : 0));
}

// zlib's stream of `raw`, at its best compression.
std::string Zlib(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        uLong(raw.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// A zlib stream of `mebibytes` MiB of zero bytes, built from one MiB compressed
// after a full flush, which is the same bytes each time, then repeated: only
// the end and the checksum are made for the whole. The checksum of n zero bytes
// is (n mod 65521) << 16 | 1.
std::string ZlibOfZeros(uint32_t mebibytes)
{
    z_stream z = {};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::string zeros(1 << 20, '\0'), out, piece(1 << 16, '\0');
    auto run = [&](int flush, size_t count) {
        z.next_in = reinterpret_cast<Bytef*>(&zeros[0]);
        z.avail_in = uInt(count);
        std::string made;
        do {
            z.next_out = reinterpret_cast<Bytef*>(&piece[0]);
            z.avail_out = uInt(piece.size());
            deflate(&z, flush);
            made.append(piece, 0, piece.size() - z.avail_out);
        } while (z.avail_out == 0);
        return made;
    };
    out = run(Z_FULL_FLUSH, zeros.size());
    const std::string again = run(Z_FULL_FLUSH, zeros.size());
    for (uint32_t i = 2; i < mebibytes; ++i) out += again;
    out += again + run(Z_FINISH, 0);
    deflateEnd(&z);
    out.resize(out.size() - 4);
    return out + BigEndian(uint32_t((uint64_t(mebibytes) << 20) % 65521) << 16 | 1);
}

// A valid 2 x 2 gray PNG (0, 255 / 128, 64) with `before` between its IHDR and
// IDAT chunks and `after` between its IDAT and IEND chunks.
std::string SmallPng(const std::string& before = "", const std::string& after = "")
{
    return Signature + Ihdr(2, 2) + before + Chunk("IDAT", Zlib(std::string("\0\x00\xFF\0\x80\x40", 6))) + after +
           Chunk("IEND", "");
}
const std::string SmallPgm = std::string("P5\n2 2\n255\n\x00\xFF\x80\x40", 15);

std::string WriteText(const std::string& name, const std::string& bytes)
{
    std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

const std::string MemoryLimit = SanitizedBuild() ? "" : "ulimit -v 131072; ";

}  // namespace

// A chunk that declares 2^31 - 16 bytes in a file of 51 bytes takes no memory: no
// chunk that makes no part of the image is held, whatever its type, by name or
// from a pipe, under a 128 MiB address space limit. The file is refused as cut
// short inside that chunk. A chunk of 9 MB, past the 8 MB that libpng warns of,
// is passed over with no word.
TEST(BmpToolPng, ChunksTakeNoMemoryForTheirDeclaredLength)
{
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "eXIf", "bKGD", "sBIT", "prVt"}) {
        SCOPED_TRACE(type);
        const std::string name = std::string("png-long-") + type;
        // The chunk's length at byte 33, after the signature and IHDR's 25 bytes.
        const std::string png =
            WriteText(name + ".png", Signature + Ihdr(64, 64) + BigEndian(0x7FFFFFF0) + type + "0123456789");
        ASSERT_EQ(ReadText(png).size(), 51u);
        const std::string out = Path(name + ".pgm");
        for (bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "pipe" : "file");
            const std::string command =
                piped ? "cat " + png + " | (" + MemoryLimit + BMPTOOL_PATH + " convert - " + out + ")"
                      : MemoryLimit + BMPTOOL_PATH + " convert " + png + " " + out;
            ToolRun r = RunShell(command, name);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(std::string(" chunk at byte 33 ends at byte 51, ") +
                                 std::to_string(33 + 8 + 0x7FFFFFF0ull + 4) + " needed [ERR_BMPTOOL_BAD_PNG]"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(std::ifstream(out).good());
        }
    }
    const std::string big =
        WriteText("png-long-valid.png", SmallPng(Chunk("tEXt", "Comment\0" + std::string(9000000, 'x'))));
    ToolRun r = RunShell(MemoryLimit + BMPTOOL_PATH + " convert --to pgm " + big + " -", "png-long-valid");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, SmallPgm);
}

// Damage that leaves the image whole is a warning naming the file and what is
// wrong, and the image converts as decoded; under --strict the conversion fails
// with the warning's key as an error and writes nothing. More image data than
// the rows take is read no further than 16 KiB past the last row: a stream that
// would inflate to 4 GiB is stopped long before a second of processor time.
TEST(BmpToolPng, DamageReadPastIsAWarningAndFailsUnderStrict)
{
    // One row of a 1 x 1 image is its filter byte and its sample: 2 bytes.
    const std::string tiny = Signature + Ihdr(1, 1);
    struct Case {
        const char* name;
        std::string png;
        std::string pgm;
        std::string key;     // after WARN_ or ERR_
        std::string detail;  // in the warning
    } cases[] = {
        {"text-crc", SmallPng(Chunk("tEXt", std::string("a\0b", 3), -1, true)), SmallPgm, "BMPTOOL_PNG_DAMAGED",
         "the PNG data is damaged (the tEXt chunk at byte 33: CRC error)"},
        {"phys-crc", SmallPng(Chunk("pHYs", BigEndian(3780) + BigEndian(3780) + "\x01", -1, true)), SmallPgm,
         "BMPTOOL_PNG_DAMAGED", "the pHYs chunk at byte 33: CRC error"},
        {"two-after-idat", SmallPng("", Chunk("tEXt", "a", -1, true) + Chunk("zTXt", "b", -1, true)), SmallPgm,
         "BMPTOOL_PNG_DAMAGED", "(the tEXt chunk at byte 59: CRC error, and 1 more)"},
        {"phys-length", SmallPng(Chunk("pHYs", "x")), SmallPgm, "BMPTOOL_PNG_DAMAGED",
         "the pHYs chunk at byte 33: invalid"},
        {"too-much-data", tiny + Chunk("IDAT", ZlibOfZeros(64)) + Chunk("IEND", ""),
         std::string("P5\n1 1\n255\n\0", 12), "BMPTOOL_PNG_DAMAGED", "the IDAT chunk at byte 33: too much image data"},
        {"inflates-to-4-gib", tiny + Chunk("IDAT", ZlibOfZeros(4096)) + Chunk("IEND", ""),
         std::string("P5\n1 1\n255\n\0", 12), "BMPTOOL_PNG_DAMAGED", "the IDAT chunk at byte 33: too much image data"},
        {"inflates-to-4-gib-interlaced",
         Signature + Ihdr(1, 1, true) + Chunk("IDAT", ZlibOfZeros(4096)) + Chunk("IEND", ""),
         std::string("P5\n1 1\n255\n\0", 12), "BMPTOOL_PNG_DAMAGED", "the IDAT chunk at byte 33: too much image data"},
        {"after-iend", SmallPng() + "junk", SmallPgm, "BMPTOOL_TRAILING_DATA",
         "bytes follow the end of the image, from byte 71"},
        {"after-iend-zero", SmallPng() + std::string(1, '\0'), SmallPgm, "BMPTOOL_TRAILING_DATA",
         "bytes follow the end of the image, from byte 71"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("png-damage-") + c.name;
        const std::string png = WriteText(name + ".png", c.png);
        const std::string limits = "ulimit -t 2; " + MemoryLimit;
        ToolRun r = RunShell(limits + BMPTOOL_PATH + " convert --to pgm " + png + " -", name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.pgm);
        EXPECT_EQ(r.err.find("bmptool: " + png + ": warning: "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; converted as decoded [WARN_" + c.key + "]\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // From a pipe, the same.
        ToolRun piped =
            RunShell("cat " + png + " | (" + limits + BMPTOOL_PATH + " convert --to pgm - -)", name + "-pipe");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, c.pgm);
        EXPECT_NE(piped.err.find("[WARN_" + c.key + "]"), std::string::npos) << piped.err;

        const std::string out = Path(name + ".pgm");
        std::ofstream(out) << "old";
        ToolRun strict = RunShell(limits + BMPTOOL_PATH + " convert --strict " + png + " " + out, name + "-strict");
        EXPECT_EQ(strict.status, 1);
        EXPECT_EQ(strict.err.find("bmptool: " + png + ": "), 0u) << strict.err;
        EXPECT_NE(strict.err.find(c.detail), std::string::npos) << strict.err;
        EXPECT_NE(strict.err.find("[ERR_" + c.key + "]\n"), std::string::npos) << strict.err;
        EXPECT_EQ(ReadText(out), "old");
    }
    // A file whose image data ends with the rows, and nothing after IEND, gets no
    // warning, its data in one chunk or split over chunks of a byte.
    const std::string data = Zlib(std::string("\0\x00\xFF\0\x80\x40", 6));
    std::string split;
    for (char byte : data) split += Chunk("IDAT", std::string(1, byte));
    for (const std::string& png : {SmallPng(), Signature + Ihdr(2, 2) + split + Chunk("IEND", "")}) {
        const std::string in = WriteText("png-damage-none.png", png);
        ToolRun r = Tool("convert --strict --to pgm " + in + " -", "damage-none");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, SmallPgm);
    }
}

// A PNG cut short says where it ends: in which chunk, at which byte, and how far
// the chunk reaches; or, cut after a whole chunk, that no IEND chunk came. Other
// faults of a chunk name it and where it is, and a header field that libpng
// refuses is named.
TEST(BmpToolPng, ACutShortPngSaysWhereItEnds)
{
    // IHDR at byte 8, IDAT at 33 (to 59), IEND at 59 (to 71).
    const std::string whole = SmallPng();
    ASSERT_EQ(whole.size(), 71u);
    std::string badIdat = whole;
    badIdat[57] = char(badIdat[57] ^ 1);  // the IDAT chunk's CRC
    struct Case {
        const char* name;
        std::string png;
        std::string detail;  // after "not a valid PNG file: "
    } cases[] = {
        {"in-signature-end", whole.substr(0, 8), "the file ends at byte 8, after its signature"},
        {"in-ihdr", whole.substr(0, 20), "the IHDR chunk at byte 8 ends at byte 20, 33 needed"},
        {"in-idat", whole.substr(0, 50), "the IDAT chunk at byte 33 ends at byte 50, 59 needed"},
        {"no-iend", whole.substr(0, 59),
         "the file ends at byte 59, after the IDAT chunk at byte 33, with no IEND chunk"},
        {"in-iend-header", whole.substr(0, 62), "the header of the chunk at byte 59 ends at byte 62, 67 needed"},
        {"in-iend-crc", whole.substr(0, 67), "the IEND chunk at byte 59 ends at byte 67, 71 needed"},
        {"idat-crc", badIdat, "the IDAT chunk at byte 33: CRC error"},
        {"critical-unknown", SmallPng(Chunk("ABCD", "x")), "the ABCD chunk at byte 33: unhandled critical chunk"},
        // libpng's warning of the field, just before its failure, says which.
        {"ihdr-depth",
         Signature + Chunk("IHDR", BigEndian(2) + BigEndian(2) + std::string("\x03\0\0\0\0", 5)) + Chunk("IEND", ""),
         "invalid IHDR data (invalid bit depth in IHDR)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = WriteText(std::string("png-cut-") + c.name + ".png", c.png);
        const std::string text = ": not a valid PNG file: " + c.detail + " [ERR_BMPTOOL_BAD_PNG]\n";
        ToolRun r = Tool("convert " + png + " " + Path("png-cut-never.pgm"), std::string("cut-") + c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bmptool: " + png + text);
        ToolRun piped = RunShell("cat " + png + " | " + BMPTOOL_PATH + " convert - " + Path("png-cut-never.pgm"),
                                 std::string("png-cut-piped-") + c.name);
        EXPECT_EQ(piped.err, "bmptool: -" + text);
    }
    EXPECT_FALSE(std::ifstream(Path("png-cut-never.pgm")).good());
}

// PNG sizes are the format's, up to bmptool's own limits: a PNG wider than
// bmptool reads is refused from its header with the same words whatever its
// width, naming the limits; a black-and-white image taller than libpng's own
// default of a million rows is written and read back.
TEST(BmpToolPng, SizesAreTheFormatsUpToBmptoolsLimits)
{
    const std::string data = Chunk("IDAT", Zlib(std::string(1, '\0'))) + Chunk("IEND", "");
    struct Case {
        uint32_t width, height;
    } cases[] = {{32768, 1}, {40000, 1}, {1048576, 1}, {0x7FFFFFFF, 1}, {32767, 65539}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const std::string png = WriteText("png-size-" + size + ".png", Signature + Ihdr(c.width, c.height) + data);
        ToolRun r = Tool("convert --max-pixels 0 " + png + " " + Path("png-size-never.pgm"), "size-" + size);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bmptool: " + png + ": the image is " + size +
                             " pixels, more than bmptool reads: at most 32767 pixels wide, 2147483647 tall and "
                             "2147483648 in all [ERR_BMPTOOL_TOO_LARGE]\n");
    }
    // Within the limits, the header passes: the data is then too short.
    const std::string tall = WriteText("png-size-tall.png", Signature + Ihdr(1, 0x7FFFFFFF) + data);
    ToolRun r = Tool("convert --max-pixels 0 " + tall + " " + Path("png-size-never.pgm"), "size-tall");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[ERR_BMPTOOL_PNG_DATA_SHORT]"), std::string::npos) << r.err;
    EXPECT_FALSE(std::ifstream(Path("png-size-never.pgm")).good());

    const uint32_t rows = 1000001;
    std::string pbm = "P4\n1 " + std::to_string(rows) + "\n";
    for (uint32_t y = 0; y < rows; ++y) pbm += y % 3 == 0 ? '\x80' : '\0';
    const std::string in = WriteText("png-size-rows.pbm", pbm), png = Path("png-size-rows.png"),
                      back = Path("png-size-rows-back.pbm");
    r = RunShell(std::string(BMPTOOL_PATH) + " convert " + in + " " + png + " && " + BMPTOOL_PATH + " convert " + png +
                     " " + back,
                 "png-size-rows");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(png).substr(16, 8), BigEndian(1) + BigEndian(rows));
    EXPECT_EQ(ReadText(back), pbm);
}

namespace {

// Blocks of levels with a little noise, as a scan or a photo holds: rows that
// the filters and zlib's matches both work on.
BmpDescription Blocks(int32_t width, int32_t height, int bitCount)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = uint16_t(bitCount);
    if (bitCount == 8) d.palette = GrayPalette(256);
    if (bitCount == 1) d.palette = BlackWhitePalette();
    uint32_t seed = 11;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> values;
        for (int32_t x = 0; x < width * (bitCount == 24 ? 3 : 1); ++x) {
            seed = seed * 1103515245u + 12345u;
            const int level = ((x / 16 + y / 16) * 3 + x % 3 * 40) % 240 + int(seed >> 16) % 8;
            values.push_back(uint8_t(bitCount == 1 ? level < 120 : level));
        }
        d.rows.push_back(bitCount == 1 ? PackRow(values, 1) : values);
    }
    return d;
}

// The bytes of a PNG's image data once inflated, `size` of them at most; empty
// when zlib refuses it.
std::string InflatedImageData(const std::string& path, size_t size)
{
    const std::string data = PngImageData(path);
    std::string rows(size + 1, '\0');
    uLongf length = uLongf(rows.size());
    if (uncompress(reinterpret_cast<Bytef*>(&rows[0]), &length, reinterpret_cast<const Bytef*>(data.data()),
                   uLong(data.size())) != Z_OK)
        return "";
    rows.resize(length);
    return rows;
}

// The pixels of a PPM that bmptool wrote: the bytes after its three-line header.
std::string PpmPixels(const std::string& path)
{
    const std::string text = ReadText(path);
    size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) at = text.find('\n', at == 0 ? 0 : at + 1);
    return at == std::string::npos ? "" : text.substr(at + 1);
}

struct LevelCase {
    const char* name;
    BmpDescription bmp;
    size_t rowBytes;  // a PNG row's bytes, without its filter byte
};

std::vector<LevelCase> LevelCases()
{
    return {{"rgb", Blocks(150, 90, 24), 450}, {"gray", Blocks(301, 70, 8), 301}, {"bw", Blocks(203, 64, 1), 26}};
}

// zlib's level class in the second byte of the stream's header: 0 for levels 0
// and 1, 1 for 2 to 5, 2 for 6, 3 for 7 to 9.
const struct {
    int level, flevel;
} Levels[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {6, 2}, {9, 3}};

}  // namespace

// Each --png-level writes a PNG that reads back to the same pixels, BMP -> PNG ->
// BMP giving what BMP -> BMP gives, with zlib's stream at that level (3 when not
// given); level 0 stores the rows unfiltered and packs nothing.
TEST(BmpToolPng, EveryLevelKeepsThePixels)
{
    for (const LevelCase& c : LevelCases()) {
        const std::string name = std::string("png-level-") + c.name;
        const std::string bmp = WriteTempFile(name + ".bmp", BuildBmpFile(c.bmp)), direct = Path(name + ".direct.bmp");
        ToolRun r = Tool("convert " + bmp + " " + direct, name + "-direct");
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t stored = (c.rowBytes + 1) * size_t(c.bmp.height);
        std::string defaultData;
        for (const auto& l : Levels) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(l.level));
            const std::string tag = name + "-" + std::to_string(l.level);
            const std::string png = Path(tag + ".png"), back = Path(tag + ".back.bmp");
            r = Tool("convert --png-level " + std::to_string(l.level) + " " + bmp + " " + png, tag + "-a");
            ASSERT_EQ(r.status, 0) << r.err;
            r = Tool("convert " + png + " " + back, tag + "-b");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(ReadWholeFile(back), ReadWholeFile(direct));
            const std::string data = PngImageData(png);
            ASSERT_GE(data.size(), 2u);
            EXPECT_EQ(uint8_t(data[1]) >> 6, l.flevel);
            const std::string rows = InflatedImageData(png, stored);
            ASSERT_EQ(rows.size(), stored);
            if (l.level == 0) {
                EXPECT_GT(data.size(), stored);
                for (int32_t y = 0; y < c.bmp.height; ++y) EXPECT_EQ(rows[size_t(y) * (c.rowBytes + 1)], 0) << y;
            } else {
                EXPECT_LT(data.size(), stored * 3 / 4);
            }
            if (l.level == 3) defaultData = data;
        }
        const std::string png = Path(name + "-default.png");
        r = Tool("convert " + bmp + " " + png, name + "-default");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(PngImageData(png), defaultData);
    }
}

// Pillow, where it is installed, reads the PNG of every level to the pixels that
// bmptool's PPM of the same BMP holds.
TEST(BmpToolPng, PillowReadsEveryLevel)
{
    const std::string python = "/usr/bin/python3";
    if (RunShell(python + " -c 'import PIL'", "png-pillow-check").status != 0) GTEST_SKIP() << "no Pillow here";
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())\n";
    for (const LevelCase& c : LevelCases()) {
        const std::string name = std::string("png-pillow-") + c.name;
        const std::string bmp = WriteTempFile(name + ".bmp", BuildBmpFile(c.bmp)), ppm = Path(name + ".ppm");
        ToolRun r = Tool("convert " + bmp + " " + ppm, name + "-ppm");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string expected = PpmPixels(ppm);
        ASSERT_EQ(expected.size(), size_t(c.bmp.width) * size_t(c.bmp.height) * 3);
        for (const auto& l : Levels) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(l.level));
            const std::string tag = name + "-" + std::to_string(l.level), png = Path(tag + ".png");
            r = Tool("convert --png-level " + std::to_string(l.level) + " " + bmp + " " + png, tag);
            ASSERT_EQ(r.status, 0) << r.err;
            r = RunShell(python + " -c '" + script + "' " + png, "png-" + tag + "-read");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == expected) << "Pillow's pixels differ";
        }
    }
}

namespace {

// A PNG as stored: header, palette and the packed rows, without expansion.
struct StoredPng {
    int depth = 0;
    int colorType = -1;
    std::vector<png_color> palette;
    std::vector<Bytes> rows;
};

StoredPng ReadStoredPng(const std::string& path)
{
    StoredPng p;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return p;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        p.depth = png_get_bit_depth(png, info);
        p.colorType = png_get_color_type(png, info);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count)) p.palette.assign(entries, entries + count);
        const size_t rowBytes = png_get_rowbytes(png, info);
        for (uint32_t y = 0; y < png_get_image_height(png, info); ++y) {
            p.rows.emplace_back(rowBytes);
            png_read_row(png, p.rows.back().data(), nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return p;
}

bool SamePalette(const std::vector<png_color>& a, const std::vector<png_color>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
    return true;
}

}  // namespace

// A palette BMP goes to a palette PNG with the same palette and indices, and that
// PNG back to the BMP that the BMP itself converts to, of the input's indices.
TEST(BmpToolPng, PaletteBmpsBecomePalettePngsOfTheSameIndices)
{
    BmpDescription d;
    d.width = 10;
    d.height = 3;
    d.bitCount = 8;
    d.colorsUsed = 150;
    std::vector<png_color> palette;
    for (int i = 0; i < 150; ++i) {
        const png_color c = {uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 3 + 1)};
        palette.push_back(c);
        d.palette.push_back({c.blue, c.green, c.red, 0});
    }
    std::vector<Bytes> indices;
    for (int32_t y = 0; y < d.height; ++y) {
        Bytes row;
        for (int32_t x = 0; x < d.width; ++x) row.push_back(uint8_t((x * 31 + y * 17) % 150));
        indices.push_back(row);
        d.rows.push_back(row);
    }
    const std::string bmp = WriteTempFile("png-palette-in.bmp", BuildBmpFile(d));
    const std::string png = Path("png-palette.png"), direct = Path("png-palette-direct.bmp"),
                      back = Path("png-palette-back.bmp");
    ASSERT_EQ(Tool("convert " + bmp + " " + png, "palette-png").status, 0);
    ASSERT_EQ(Tool("convert " + bmp + " " + direct, "palette-direct").status, 0);
    ASSERT_EQ(Tool("convert " + png + " " + back, "palette-back").status, 0);
    const StoredPng stored = ReadStoredPng(png);
    EXPECT_EQ(stored.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(stored.depth, 8);
    EXPECT_TRUE(SamePalette(stored.palette, palette));
    EXPECT_EQ(stored.rows, indices);
    const Bytes directBytes = ReadWholeFile(direct);
    EXPECT_EQ(ReadWholeFile(back), directBytes);
    // The pixels after room for 256 entries: the input's rows of 10 bytes, padded.
    ASSERT_EQ(directBytes.size(), 54u + 1024 + 3 * 12);
    for (int32_t y = 0; y < d.height; ++y) {
        const auto row = directBytes.begin() + 1078 + 12 * (d.height - 1 - y);
        EXPECT_EQ(Bytes(row, row + 10), indices[size_t(y)]);
    }
}

// RGB images of few colours get palette PNGs of the fewest bits, whose pixels read
// back as the input's; more than 256 colours and --truecolor give RGB.
TEST(BmpToolPng, FewColoursGivePalettePngsOfTheFewestBits)
{
    struct Case {
        int colours;
        const char* options;
        int depth;
        int colorType;
    } cases[] = {
        {2, "", 1, PNG_COLOR_TYPE_PALETTE},         {3, "", 2, PNG_COLOR_TYPE_PALETTE},
        {5, "", 4, PNG_COLOR_TYPE_PALETTE},         {17, "", 8, PNG_COLOR_TYPE_PALETTE},
        {256, "", 8, PNG_COLOR_TYPE_PALETTE},       {257, "", 8, PNG_COLOR_TYPE_RGB},
        {5, "--truecolor ", 8, PNG_COLOR_TYPE_RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " " + c.options);
        const std::string tag = "few-" + std::to_string(c.colours) + (c.options[0] ? "-true" : "");
        const int32_t width = 19, height = 14;
        std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int32_t i = 0; i < width * height; ++i) {
            const int k = i % c.colours;
            ppm += {char(k), char(200 - k / 2), char(k * 5 + 1)};
        }
        const std::string in = WriteTempFile("png-" + tag + ".ppm", Bytes(ppm.begin(), ppm.end()));
        const std::string png = Path("png-" + tag + ".png"), back = Path("png-" + tag + "-back.ppm");
        ASSERT_EQ(Tool(std::string("convert ") + c.options + in + " " + png, tag).status, 0);
        const StoredPng stored = ReadStoredPng(png);
        EXPECT_EQ(stored.depth, c.depth);
        EXPECT_EQ(stored.colorType, c.colorType);
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(stored.palette.size(), size_t(c.colours));
        }
        ASSERT_EQ(Tool("convert " + png + " " + back, tag + "-back").status, 0);
        EXPECT_EQ(ReadText(back), ppm);
    }
}

// A palette PNG's entries over white by their transparency are the BMP's palette,
// in the PNG's order, and the indices stay.
TEST(BmpToolPng, APalettePngsOrderAndTransparencyReachTheBmp)
{
    PngPicture p;
    p.width = 4;
    p.height = 2;
    p.depth = 4;
    p.colorType = PNG_COLOR_TYPE_PALETTE;
    p.palette = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {0, 0, 0}, {90, 60, 30}};
    p.paletteAlpha = {255, 255, 0, 128};  // entry 2 transparent, 3 half
    p.rows = {{4, 3, 2, 1}, {0, 0, 4, 1}};
    const std::string in = WritePng("png-trns-palette.png", p), out = Path("png-trns-palette.bmp");
    // Transparency is alpha, which a BMP holds: a 32-bit page (v4 header) of the
    // entries with their alpha, the sixth past the tRNS entries opaque.
    const std::string withAlpha = Path("png-trns-palette-alpha.bmp");
    ASSERT_EQ(Tool("convert " + in + " " + withAlpha, "trns-palette-alpha").status, 0);
    const Bytes rgba = ReadWholeFile(withAlpha);
    ASSERT_EQ(rgba.size(), 14u + 108 + 32);
    EXPECT_EQ(rgba[28], 32);
    EXPECT_EQ(Bytes(rgba.begin() + 122, rgba.end()),
              (Bytes{10, 10, 250, 255, 10, 10, 250, 255, 30,  60, 90, 255, 10, 250, 10, 255,  //
                     30, 60, 90,  255, 0,  0,  0,   128, 250, 10, 10, 0,   10, 250, 10, 255}));
    // Laid over white (--no-alpha), the palette and its order reach the BMP.
    ASSERT_EQ(Tool("convert --no-alpha " + in + " " + out, "trns-palette").status, 0);
    const Bytes bmp = ReadWholeFile(out);
    // Five entries in the room of a 4-bit palette, then the rows.
    ASSERT_EQ(bmp.size(), 54u + 64 + 8);
    // Blue, green, red, 0; entry 3 black at half: (0 * 128 + 255 * 127 + 127) / 255 = 127.
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 74),
              (Bytes{10, 10, 250, 0, 10, 250, 10, 0, 255, 255, 255, 0, 127, 127, 127, 0, 30, 60, 90, 0}));
    EXPECT_EQ(bmp[46], 5);  // colours used
    // Bottom row first.
    EXPECT_EQ(Bytes(bmp.begin() + 118, bmp.end()), (Bytes{0x00, 0x41, 0, 0, 0x43, 0x21, 0, 0}));
}
