// End-to-end tests of alpha through bmptool: PNGs with alpha or transparency kept
// through PAM, PNG and BMP, gray with alpha kept as gray with alpha, a BMP page's
// alpha kept, outputs without alpha laid over white, and --no-alpha.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

// An 8-bit PNG to build: each row's samples, channel after channel.
struct AlphaPng {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    std::vector<std::string> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
    const png_color_16* key = nullptr;  // tRNS of a gray or RGB image
    bool interlaced = false;
};

std::string WriteAlphaPng(const std::string& name, const AlphaPng& p)
{
    const std::string path = Path(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::string> rows = p.rows;
    std::vector<png_bytep> pointers;
    for (std::string& row : rows) pointers.push_back(reinterpret_cast<png_bytep>(&row[0]));
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, p.width, p.height, 8, p.colorType,
                     p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
        if (!p.paletteAlpha.empty())
            png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), nullptr);
        if (p.key) png_set_tRNS(png, info, nullptr, 0, p.key);
        png_set_rows(png, info, pointers.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    } else {
        ADD_FAILURE() << "libpng could not write " << path;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

// A PNG as stored: its colour type, depth, whether it has tRNS, and its rows'
// samples as they are (8-bit files only).
struct StoredPng {
    int colorType = -1;
    int depth = 0;
    bool transparency = false;
    std::string samples;  // every row, one after another
};

StoredPng ReadStoredPng(const std::string& path)
{
    StoredPng stored;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return stored;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        stored.colorType = png_get_color_type(png, info);
        stored.depth = png_get_bit_depth(png, info);
        stored.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        png_bytepp rows = png_get_rows(png, info);
        const size_t bytes = png_get_rowbytes(png, info);
        for (uint32_t y = 0; y < png_get_image_height(png, info); ++y)
            stored.samples.append(reinterpret_cast<const char*>(rows[y]), bytes);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return stored;
}

std::string Samples(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values) bytes.push_back(char(v));
    return bytes;
}

// Six RGBA pixels of every sort of alpha: 0 (its colour kept all the same), 1,
// 64, 128, 200 and 255.
const std::string RgbaRow0 = Samples({10, 20, 30, 0, 200, 100, 50, 128, 1, 2, 3, 255});
const std::string RgbaRow1 = Samples({255, 0, 0, 64, 0, 255, 0, 200, 9, 9, 9, 1});
// The same over white, (v a + 255 (255 - a) + 127) / 255 each.
const std::string RgbOverWhite =
    Samples({255, 255, 255, 227, 177, 152, 1, 2, 3, 255, 191, 191, 55, 255, 55, 254, 254, 254});

AlphaPng RgbaPicture()
{
    AlphaPng p;
    p.width = 3;
    p.height = 2;
    p.rows = {RgbaRow0, RgbaRow1};
    return p;
}

ToolRun Convert(const std::string& args, const std::string& tag)
{
    return RunBmpTool("convert " + args, "alpha-" + tag);
}

}  // namespace

// Every PNG with alpha or transparency comes back through PAM, and PNG to PNG,
// with the same pixels: colour as RGBA, gray as gray with alpha. A palette or a
// transparent colour key comes back as the RGBA that it shows.
TEST(BmpToolAlpha, PngWithAlphaKeepsItThroughPamAndPng)
{
    static const png_color_16 grayKey = {0, 0, 0, 0, 77};
    static const png_color_16 rgbKey = {0, 1, 2, 3, 0};
    AlphaPng interlaced = RgbaPicture();
    interlaced.interlaced = true;
    AlphaPng grayAlpha;
    grayAlpha.width = 3;
    grayAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    grayAlpha.rows = {Samples({10, 0, 200, 128, 77, 255})};
    AlphaPng grayTransparent;
    grayTransparent.width = 3;
    grayTransparent.colorType = PNG_COLOR_TYPE_GRAY;
    grayTransparent.rows = {Samples({10, 77, 200})};
    grayTransparent.key = &grayKey;
    AlphaPng rgbTransparent;
    rgbTransparent.width = 2;
    rgbTransparent.colorType = PNG_COLOR_TYPE_RGB;
    rgbTransparent.rows = {Samples({1, 2, 3, 1, 2, 4})};
    rgbTransparent.key = &rgbKey;
    AlphaPng palette;
    palette.width = 3;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 0, 255}, {7, 8, 9}};
    palette.paletteAlpha = {0, 100};
    palette.rows = {Samples({2, 1, 0})};
    struct Case {
        const char* name;
        AlphaPng png;
        int colorType;         // of the PNG written back
        std::string samples;   // its rows
        std::string pamTuple;  // of the PAM between
    } cases[] = {
        {"rgba", RgbaPicture(), PNG_COLOR_TYPE_RGB_ALPHA, RgbaRow0 + RgbaRow1, "RGB_ALPHA"},
        {"rgba-interlaced", interlaced, PNG_COLOR_TYPE_RGB_ALPHA, RgbaRow0 + RgbaRow1, "RGB_ALPHA"},
        {"gray-alpha", grayAlpha, PNG_COLOR_TYPE_GRAY_ALPHA, Samples({10, 0, 200, 128, 77, 255}), "GRAYSCALE_ALPHA"},
        {"gray-key", grayTransparent, PNG_COLOR_TYPE_GRAY_ALPHA, Samples({10, 255, 77, 0, 200, 255}),
         "GRAYSCALE_ALPHA"},
        {"rgb-key", rgbTransparent, PNG_COLOR_TYPE_RGB_ALPHA, Samples({1, 2, 3, 0, 1, 2, 4, 255}), "RGB_ALPHA"},
        {"palette-trns", palette, PNG_COLOR_TYPE_RGB_ALPHA, Samples({7, 8, 9, 255, 0, 0, 255, 100, 255, 0, 0, 0}),
         "RGB_ALPHA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::string("pam-") + c.name;
        const std::string in = WriteAlphaPng("alpha-" + tag + ".png", c.png);
        const std::string pam = Path("alpha-" + tag + ".pam");
        const std::string back = Path("alpha-" + tag + "-back.png");
        const std::string direct = Path("alpha-" + tag + "-direct.png");
        ToolRun toPam = Convert(in + " " + pam, tag + "-to-pam");
        ASSERT_EQ(toPam.status, 0) << toPam.err;
        EXPECT_EQ(toPam.err, "");
        const std::string header = ReadText(pam).substr(0, ReadText(pam).find("ENDHDR\n") + 7);
        EXPECT_NE(header.find("\nTUPLTYPE " + c.pamTuple + "\n"), std::string::npos) << header;
        EXPECT_EQ(header.find("P7\n"), 0u) << header;
        ToolRun toPng = Convert(pam + " " + back, tag + "-back");
        ASSERT_EQ(toPng.status, 0) << toPng.err;
        ToolRun pngToPng = Convert(in + " " + direct, tag + "-direct");
        ASSERT_EQ(pngToPng.status, 0) << pngToPng.err;
        for (const std::string& out : {back, direct}) {
            SCOPED_TRACE(out);
            const StoredPng stored = ReadStoredPng(out);
            EXPECT_EQ(stored.colorType, c.colorType);
            EXPECT_EQ(stored.depth, 8);
            EXPECT_FALSE(stored.transparency);
            EXPECT_EQ(stored.samples, c.samples);
        }
        // The PAM's samples are the PNG's, red first, alpha last.
        EXPECT_EQ(ReadText(pam).substr(header.size()), c.samples);
    }
}

// PAM with alpha to PAM and PNG keeps it; a PAM of gray colours in RGB_ALPHA
// becomes gray with alpha, which holds the same pixels.
TEST(BmpToolAlpha, PamWithAlphaKeepsIt)
{
    const std::string rgbaHeader = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::string grayHeader = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
    struct Case {
        const char* name;
        std::string in;
        std::string pam;  // the PAM written back
        int colorType;    // of the PNG
        std::string samples;
    } cases[] = {
        {"rgba", rgbaHeader + Samples({1, 2, 3, 4, 250, 251, 252, 253}),
         rgbaHeader + Samples({1, 2, 3, 4, 250, 251, 252, 253}), PNG_COLOR_TYPE_RGB_ALPHA,
         Samples({1, 2, 3, 4, 250, 251, 252, 253})},
        {"gray-colours", rgbaHeader + Samples({5, 5, 5, 0, 9, 9, 9, 99}), grayHeader + Samples({5, 0, 9, 99}),
         PNG_COLOR_TYPE_GRAY_ALPHA, Samples({5, 0, 9, 99})},
        // 16-bit samples scale to 8 bits: 0x8000 of 65535 is 128.
        {"gray-16",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
             Samples({0x80, 0, 0xFF, 0xFF, 0, 0, 0, 0}),
         grayHeader + Samples({128, 255, 0, 0}), PNG_COLOR_TYPE_GRAY_ALPHA, Samples({128, 255, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::string("pam-in-") + c.name;
        const std::string in = Path("alpha-" + tag + ".pam");
        std::ofstream(in, std::ios::binary) << c.in;
        ToolRun pam = Convert("--to pam " + in + " -", tag + "-pam");
        ASSERT_EQ(pam.status, 0) << pam.err;
        EXPECT_EQ(pam.out, c.pam);
        const std::string png = Path("alpha-" + tag + ".png");
        ToolRun toPng = Convert(in + " " + png, tag + "-png");
        ASSERT_EQ(toPng.status, 0) << toPng.err;
        const StoredPng stored = ReadStoredPng(png);
        EXPECT_EQ(stored.colorType, c.colorType);
        EXPECT_EQ(stored.samples, c.samples);
    }
}

// Outputs that hold no alpha, and every output under --no-alpha, get the image
// over white, as it was before alpha was kept: the same pixels from a PNG and
// from a PAM of them.
TEST(BmpToolAlpha, OutputsWithoutAlphaAndNoAlphaLayItOverWhite)
{
    const std::string png = WriteAlphaPng("alpha-over.png", RgbaPicture());
    const std::string pam = Path("alpha-over.pam");
    std::ofstream(pam, std::ios::binary) << "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                                                RgbaRow0 + RgbaRow1;
    // Luminance (299 R + 587 G + 114 B) / 1000 of the colours over white; below 128
    // is black.
    const std::string gray = Samples({255, 189, 1, 210, 172, 254});
    struct Case {
        const char* args;
        std::string out;
    } cases[] = {
        {"--to ppm", "P6\n3 2\n255\n" + RgbOverWhite},
        {"--to pnm", "P6\n3 2\n255\n" + RgbOverWhite},
        {"--to pgm", "P5\n3 2\n255\n" + gray},
        {"--to pbm", "P4\n3 2\n" + Samples({0x20, 0x00})},
        {"--no-alpha --to pam", "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + RgbOverWhite},
    };
    int i = 0;
    for (const Case& c : cases) {
        for (const std::string& in : {png, pam}) {
            SCOPED_TRACE(std::string(c.args) + " " + in);
            ToolRun r = Convert(std::string(c.args) + " " + in + " -", "over-" + std::to_string(i++));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, c.out);
        }
    }
    // --no-alpha to PNG: RGB, no alpha and no transparency.
    const std::string opaque = Path("alpha-over-opaque.png");
    ToolRun r = Convert("--no-alpha --truecolor " + png + " " + opaque, "over-png");
    ASSERT_EQ(r.status, 0) << r.err;
    const StoredPng stored = ReadStoredPng(opaque);
    EXPECT_EQ(stored.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_FALSE(stored.transparency);
    EXPECT_EQ(stored.samples, RgbOverWhite);
}

// BMP output keeps alpha: the module writes an RGBA image as a 32-bit page with a
// v4 header and an alpha mask, and the PNG comes back from it with the same
// pixels, gray with alpha as gray with alpha. --no-alpha lays it over white.
TEST(BmpToolAlpha, BmpOutputKeepsAlpha)
{
    AlphaPng grayAlpha;
    grayAlpha.width = 3;
    grayAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    grayAlpha.rows = {Samples({10, 0, 200, 128, 77, 255})};
    struct Case {
        const char* name;
        AlphaPng png;
        int colorType;
        std::string samples;
    } cases[] = {
        {"rgba", RgbaPicture(), PNG_COLOR_TYPE_RGB_ALPHA, RgbaRow0 + RgbaRow1},
        {"gray-alpha", grayAlpha, PNG_COLOR_TYPE_GRAY_ALPHA, Samples({10, 0, 200, 128, 77, 255})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::string("bmp-") + c.name;
        const std::string png = WriteAlphaPng("alpha-" + tag + ".png", c.png);
        const std::string bmp = Path("alpha-" + tag + ".bmp");
        const std::string back = Path("alpha-" + tag + "-back.png");
        ToolRun toBmp = Convert(png + " " + bmp, tag);
        ASSERT_EQ(toBmp.status, 0) << toBmp.err;
        const std::string stored = ReadText(bmp);
        ASSERT_GE(stored.size(), 14u + 108);
        EXPECT_EQ(uint8_t(stored[14]), 108);  // the v4 header
        EXPECT_EQ(uint8_t(stored[28]), 32);   // bits per pixel
        EXPECT_EQ(stored.substr(14 + 40, 16),
                  Samples({0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF}));  // the masks
        ToolRun toPng = Convert(bmp + " " + back, tag + "-back");
        ASSERT_EQ(toPng.status, 0) << toPng.err;
        const StoredPng again = ReadStoredPng(back);
        EXPECT_EQ(again.colorType, c.colorType);
        EXPECT_EQ(again.samples, c.samples);
    }
    // --no-alpha: over white, a 24-bit page.
    const std::string png = WriteAlphaPng("alpha-bmp-opaque.png", RgbaPicture());
    const std::string opaque = Path("alpha-bmp-opaque.bmp");
    ToolRun noAlpha = Convert("--no-alpha --truecolor " + png + " " + opaque, "bmp-no-alpha");
    ASSERT_EQ(noAlpha.status, 0) << noAlpha.err;
    EXPECT_EQ(uint8_t(ReadText(opaque)[28]), 24);
    ToolRun ppm = Convert("--to ppm " + opaque + " -", "bmp-no-alpha-ppm");
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    EXPECT_EQ(ppm.out, "P6\n3 2\n255\n" + RgbOverWhite);
}

// A BMP page that the module reads with alpha (32-bit bit fields, a v5 header with
// an alpha mask) keeps it in PNG and PAM, and goes over white to PPM and under
// --no-alpha; check names its kind.
TEST(BmpToolAlpha, BmpPageWithAlphaKeepsItInPngAndPam)
{
    BmpDescription d;
    d.width = 2;
    d.height = 1;
    d.bitCount = 32;
    d.compression = 3;
    d.headerSize = 124;
    d.hasMasks = true;
    d.masksInHeader = true;
    d.redMask = 0x00FF0000;
    d.greenMask = 0x0000FF00;
    d.blueMask = 0x000000FF;
    d.hasAlphaMask = true;
    d.alphaMask = 0xFF000000;
    // Blue, green, red, alpha: (10, 20, 30) at 128, (1, 2, 3) opaque.
    d.rows = {{30, 20, 10, 0x80, 3, 2, 1, 0xFF}};
    const std::string bmp = WriteTempFile("alpha-page.bmp", BuildBmpFile(d));
    const std::string rgba = Samples({10, 20, 30, 128, 1, 2, 3, 255});
    // 128 of 10, 20, 30 over white: 132, 137, 142 (rounded to the nearest).
    const std::string over = Samples({132, 137, 142, 1, 2, 3});

    ToolRun check = RunBmpTool("check " + bmp, "alpha-page-check");
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out.find(bmp + ": ok rgba 2x1\n"), 0u) << check.out;

    const std::string png = Path("alpha-page.png");
    ToolRun toPng = Convert(bmp + " " + png, "page-png");
    ASSERT_EQ(toPng.status, 0) << toPng.err;
    StoredPng stored = ReadStoredPng(png);
    EXPECT_EQ(stored.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(stored.samples, rgba);

    ToolRun pam = Convert("--to pam " + bmp + " -", "page-pam");
    ASSERT_EQ(pam.status, 0) << pam.err;
    EXPECT_EQ(pam.out, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + rgba);

    ToolRun ppm = Convert("--to ppm " + bmp + " -", "page-ppm");
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    EXPECT_EQ(ppm.out, "P6\n2 1\n255\n" + over);

    const std::string opaque = Path("alpha-page-opaque.png");
    ToolRun noAlpha = Convert("--no-alpha --truecolor " + bmp + " " + opaque, "page-no-alpha");
    ASSERT_EQ(noAlpha.status, 0) << noAlpha.err;
    stored = ReadStoredPng(opaque);
    EXPECT_EQ(stored.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(stored.samples, over);
}
