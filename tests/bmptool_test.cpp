// End-to-end tests of the bmptool program: output lines, exit codes, conversions
// and errors, through the built program and the built module.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/bmpbuilder.h"

using namespace TestSupport;

namespace {

struct CRun {
    int status;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs bmptool with the arguments (already quoted for the shell).
CRun RunTool(const std::string& args, const std::string& tag)
{
    std::string out = std::string(TEST_TMP_DIR) + "/bmptool-" + tag + ".out";
    std::string err = std::string(TEST_TMP_DIR) + "/bmptool-" + tag + ".err";
    std::string command = std::string(BMPTOOL_PATH) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

BmpDescription Rgb24(int32_t width, int32_t height)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = 24;
    d.xPelsPerMeter = 3780;
    d.yPelsPerMeter = 3780;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t x = 0; x < width; ++x) {
            row.push_back(uint8_t(x * 40));       // blue
            row.push_back(uint8_t(y * 60));       // green
            row.push_back(uint8_t(200 - x - y));  // red
        }
        d.rows.push_back(row);
    }
    return d;
}

BmpDescription Gray8TopDown()
{
    BmpDescription d;
    d.width = 4;
    d.height = 2;
    d.topDown = true;
    d.bitCount = 8;
    d.palette = GrayPalette(256);
    d.rows = {{0, 1, 2, 3}, {250, 251, 252, 255}};
    return d;
}

BmpDescription BlackWhite1()
{
    BmpDescription d;
    d.width = 10;
    d.height = 3;
    d.bitCount = 1;
    d.palette = BlackWhitePalette();
    d.rows = {PackRow({0, 1, 0, 1, 1, 1, 0, 0, 1, 0}, 1), PackRow({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1),
              PackRow({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1)};
    return d;
}

BmpDescription Bitfields565()
{
    BmpDescription d;
    d.width = 2;
    d.height = 1;
    d.bitCount = 16;
    d.compression = 3;
    d.hasMasks = true;
    d.redMask = 0xF800;
    d.greenMask = 0x07E0;
    d.blueMask = 0x001F;
    d.rows = {{0x00, 0xF8, 0x1F, 0x00}};
    return d;
}

std::string Path(const std::string& name) { return std::string(TEST_TMP_DIR) + "/" + name; }

}  // namespace

TEST(BmpTool, InfoDescribesEachPage)
{
    std::string rgb = WriteTempFile("tool-info-rgb.bmp", BuildBmpFile(Rgb24(3, 2)));
    std::string gray = WriteTempFile("tool-info-gray.bmp", BuildBmpFile(Gray8TopDown()));
    std::string masks = WriteTempFile("tool-info-565.bmp", BuildBmpFile(Bitfields565()));
    CRun r = RunTool("info " + rgb + " " + gray + " " + masks, "info");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "file: " + rgb + "\nwidth: 3\nheight: 2\norientation: bottom-up\nresolution: 96x96 dpi\n"
              "pixel-format: BPF_Rgb24\nbits-per-pixel: 24\ncolors: 0\npalette: none\n"
              "metadata: img/sourceFileFormat=1\n\n"
              "file: " + gray + "\nwidth: 4\nheight: 2\norientation: top-down\nresolution: 0x0 dpi\n"
              "pixel-format: BPF_Palette8\nbits-per-pixel: 8\ncolors: 256\npalette: gray\n"
              "metadata: img/sourceFileFormat=1\n\n"
              "file: " + masks + "\nwidth: 2\nheight: 1\norientation: bottom-up\nresolution: 0x0 dpi\n"
              "pixel-format: BPF_Bitfields16\nbits-per-pixel: 16\ncolors: 0\npalette: none\n"
              "masks: 0x0000F800 0x000007E0 0x0000001F\nmetadata: img/sourceFileFormat=1\n\n");
}

TEST(BmpTool, CheckReportsEachFileAndTheSummary)
{
    std::string good = WriteTempFile("tool-check-good.bmp", BuildBmpFile(BlackWhite1()));
    Bytes truncated = BuildBmpFile(Rgb24(5, 5));
    truncated.resize(truncated.size() - 7);
    std::string bad = WriteTempFile("tool-check-bad.bmp", truncated);
    CRun ok = RunTool("check " + good, "check-ok");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, good + ": ok black-and-white 10x3\n1 files: 1 ok, 0 failed\n");

    CRun mixed = RunTool("check " + good + " " + bad, "check-mixed");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.out.find(good + ": ok black-and-white 10x3\n" + bad + ": error: "), std::string::npos) << mixed.out;
    EXPECT_NE(mixed.out.find("[ERR_IMAGE_INVALID_IMAGE_FILE]\n2 files: 1 ok, 1 failed\n"), std::string::npos)
        << mixed.out;
}

TEST(BmpTool, ConvertRoundTripsEveryKindThroughPnm)
{
    struct Case {
        const char* name;
        BmpDescription bmp;
        const char* pnm;
    } cases[] = {{"rgb", Rgb24(7, 3), "ppm"}, {"gray", Gray8TopDown(), "pgm"}, {"bw", BlackWhite1(), "pbm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string("tool-rt-") + c.name;
        std::string bmp = WriteTempFile(name + ".bmp", BuildBmpFile(c.bmp));
        std::string pnm1 = Path(name + "-1." + c.pnm), bmp2 = Path(name + "-2.bmp"), pnm2 = Path(name + "-2." + c.pnm);
        ASSERT_EQ(RunTool("convert " + bmp + " " + pnm1, name + "a").status, 0);
        ASSERT_EQ(RunTool("convert " + pnm1 + " " + bmp2, name + "b").status, 0);
        ASSERT_EQ(RunTool("convert " + bmp2 + " " + pnm2, name + "c").status, 0);
        std::string first = ReadText(pnm1);
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, ReadText(pnm2));
    }
    // PGM counts brightness: the gray palette's entry 255 (white) is the PGM value 255.
    std::string pgm = ReadText(Path("tool-rt-gray-1.pgm"));
    EXPECT_EQ(pgm, std::string("P5\n4 2\n255\n") + std::string("\x00\x01\x02\x03\xFA\xFB\xFC\xFF", 8));
}

TEST(BmpTool, ConvertReadsPlainPnmForms)
{
    std::ofstream(Path("tool-plain.pbm")) << "P1\n# comment\n3 2\n1 0 1\n001\n";
    std::ofstream(Path("tool-plain.ppm")) << "P3 2 1 15 15 0 0 0 15 0\n";
    ASSERT_EQ(RunTool("convert " + Path("tool-plain.pbm") + " " + Path("tool-plain-out.pbm"), "plain1").status, 0);
    EXPECT_EQ(ReadText(Path("tool-plain-out.pbm")), std::string("P4\n3 2\n\xA0\x20", 9));
    ASSERT_EQ(RunTool("convert " + Path("tool-plain.ppm") + " " + Path("tool-plain-out.ppm"), "plain3").status, 0);
    EXPECT_EQ(ReadText(Path("tool-plain-out.ppm")), std::string("P6\n2 1\n255\n\xFF\x00\x00\x00\xFF\x00", 17));
}

// Samples above 255 take two bytes, most significant first, and scale to 0..255
// with rounding; output is always 8-bit.
TEST(BmpTool, ConvertReadsSixteenBitSamples)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"p5.pgm", std::string("P5\n3 1\n65535\n\x00\x00\x80\x00\xFF\xFF", 19),
         std::string("P5\n3 1\n255\n\x00\x80\xFF", 14)},
        {"p6.ppm", std::string("P6\n1 1\n65535\n\x80\x00\x00\x00\xFF\xFF", 19),
         std::string("P6\n1 1\n255\n\x80\x00\xFF", 14)},
        {"p2.pgm", "P2 3 1 1000 0 500 1000\n", std::string("P5\n3 1\n255\n\x00\x80\xFF", 14)},
        {"p3.ppm", "P3 1 1 300 300 0 150\n", std::string("P6\n1 1\n255\n\xFF\x00\x80", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = Path(std::string("tool-16-") + c.name);
        std::string out = Path(std::string("tool-16-out-") + c.name);
        std::ofstream(in, std::ios::binary) << c.in;
        CRun r = RunTool("convert " + in + " " + out, std::string("16-") + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadText(out), c.out);
    }
}

TEST(BmpTool, DibPathChecksTheSpanFirst)
{
    BmpDescription d = Gray8TopDown();
    Bytes file = BuildBmpFile(d);
    std::string dib = WriteTempFile("tool-dib.dib", file);
    CRun r = RunTool("--dib --dpi 300 info " + dib, "dib-info");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("resolution: 300x300 dpi\npixel-format: BPF_Palette8\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("orientation: top-down\n"), std::string::npos);
    EXPECT_EQ(RunTool("check --dib " + dib, "dib-check").out, dib + ": ok gray 4x2\n1 files: 1 ok, 0 failed\n");

    file.resize(file.size() - 1);
    std::string shortDib = WriteTempFile("tool-dib-short.dib", file);
    CRun bad = RunTool("info --dib " + shortDib, "dib-short");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bmptool: " + shortDib + ": "), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("[ERR_BMPTOOL_DIB_TRUNCATED]"), std::string::npos) << bad.err;
}

TEST(BmpTool, ErrorsForPeople)
{
    std::string notBmp = Path("tool-not-bmp.bmp");
    std::ofstream(notBmp) << "hello";
    BmpDescription twoBit = Rgb24(1, 1);
    twoBit.bitCount = 2;
    twoBit.rows = {{0}};
    std::string unsupported = WriteTempFile("tool-2bit.bmp", BuildBmpFile(twoBit));
    std::string good = WriteTempFile("tool-err-good.bmp", BuildBmpFile(Rgb24(2, 2)));

    struct Case {
        std::string args;
        int status;
        std::string needle;
    } cases[] = {
        {"info " + Path("tool-missing.bmp"), 1, "bmptool: " + Path("tool-missing.bmp") + ": "},
        {"info " + Path("tool-missing.bmp"), 1, "[ERR_FILE_OPEN]"},
        {"info " + notBmp, 1, "[ERR_BMPTOOL_NOT_BMP]"},
        {"convert " + unsupported + " " + Path("tool-x.ppm"), 1, "[ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT]"},
        {"convert " + good + " " + Path("no-such-dir/out.bmp"), 1, "bmptool: " + Path("no-such-dir/out.bmp") + ": "},
        {"convert " + good + " " + Path("no-such-dir/out.ppm"), 1, "[ERR_FILE_OPEN]"},
        {"", 2, "usage:"},
        {"frobnicate x", 2, "unknown command"},
        {"convert " + good, 2, "convert takes IN and OUT"},
        {"convert " + good + " out.gif", 2, "unknown file type"},
        {"info --dpi", 2, "--dpi needs a value"},
        {"--module /nonexistent/bmpformat.so info " + good, 1, "[ERR_MODULE_LOAD]"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CRun r = RunTool(c.args, "err" + std::to_string(i++));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
    }
}

TEST(BmpTool, HelpAndVersion)
{
    CRun help = RunTool("--help", "help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("bmptool convert [--dib] [--dpi N] IN OUT"), std::string::npos);
    CRun version = RunTool("--version", "version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "bmptool 1.0.0\n");
}

TEST(BmpTool, DibSpanCountsEveryHeaderFormAndTheColorTable)
{
    BmpDescription core = Rgb24(2, 2);
    core.headerSize = 12;
    BmpDescription shortHeader = Rgb24(2, 2);
    shortHeader.headerSize = 16;
    BmpDescription table = Rgb24(2, 2);
    table.colorsUsed = 16;
    table.colorTable.assign(16, PaletteEntry{1, 2, 3, 0});
    const struct {
        const char* name;
        BmpDescription d;
    } cases[] = {{"core", core}, {"short", shortHeader}, {"table", table}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = BuildBmpFile(c.d);
        std::string path = WriteTempFile(std::string("tool-span-") + c.name + ".dib", file);
        EXPECT_EQ(RunTool("check " + path, std::string("span-file-") + c.name).out,
                  path + ": ok rgb 2x2\n1 files: 1 ok, 0 failed\n");
        EXPECT_EQ(RunTool("check --dib " + path, std::string("span-") + c.name).out,
                  path + ": ok rgb 2x2\n1 files: 1 ok, 0 failed\n");
        // The last pixel row's padding is part of the span, after the table too.
        file.pop_back();
        std::string shortPath = WriteTempFile(std::string("tool-span-short-") + c.name + ".dib", file);
        CRun bad = RunTool("check --dib " + shortPath, std::string("span-short-") + c.name);
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.out.find(shortPath + ": error: "), std::string::npos) << bad.out;
        EXPECT_NE(bad.out.find("[ERR_BMPTOOL_DIB_TRUNCATED]"), std::string::npos) << bad.out;
    }
}
