// End-to-end tests of the bmptool program: output lines, exit codes, conversions
// and errors, through the built program and the built module.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bmp/bmplayout.h"
#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

using CRun = ToolRun;

// Runs the built program and returns its exit status and both output streams. The arguments travel
// as one string, so a caller with unusual bytes in a path quotes it, as FileNamesAreBytes does.
CRun RunTool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "bmptool-" + tag);
}

// A colour image whose pixel at (0, 0) has blue 0, green 0 and red 200, so even a 1x1 image is not
// gray. 3780 pixels per metre is 96 dpi. Samples are stored blue first, as BMP does, while PPM has
// red first, so a missing swap would be visible.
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

// Four 8-bit pixels fill a 32-bit word, so the rows have no padding and the last byte of the file
// is a pixel. No resolution is set, which `info` shows as 0x0 dpi.
BmpDescription Gray8TopDown()
{
    BmpDescription d = Gray8Rows({{0, 1, 2, 3}, {250, 251, 252, 255}});
    d.topDown = true;
    return d;
}

// Ten pixels take 2 bytes and 2 bytes of padding. The rows are mixed, all ones and all zeros, so
// an inverted palette or a wrong bit order changes the picture.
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

// Two little-endian pixels: 0xF800 has all red bits set and 0x001F all blue bits, following the
// masks that `info` prints below.
BmpDescription Bitfields565()
{
    BmpDescription d;
    d.width = 2;
    d.rows = {{0x00, 0xF8, 0x1F, 0x00}};
    return With565Masks(d);
}

}  // namespace

TEST(BmpTool, InfoDescribesEachPage)
{
    std::string rgb = WriteTempFile("tool-info-rgb.bmp", BuildBmpFile(Rgb24(3, 2)));
    std::string gray = WriteTempFile("tool-info-gray.bmp", BuildBmpFile(Gray8TopDown()));
    std::string masks = WriteTempFile("tool-info-565.bmp", BuildBmpFile(Bitfields565()));
    CRun r = RunTool("info " + rgb + " " + gray + " " + masks, "info");
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole text is compared, with the empty line that ends each page. The pixel offsets
    // follow from the headers: 14 + 40 = 54, plus 256 palette entries of 4 bytes gives 1078, and
    // plus three 4-byte masks gives 66.
    EXPECT_EQ(r.out,
              "file: " + rgb +
                  "\nheader: v3 (40 bytes)\nwidth: 3\nheight: 2\norientation: bottom-up\n"
                  "resolution: 96x96 dpi\npixel-format: BPF_Rgb24\nbits-per-pixel: 24\ncompression: none (0)\n"
                  "colors: 0\npalette: none\nalpha: no\npixel-data-offset: 54\nmetadata: img/sourceFileFormat=1\n\n"
                  "file: " +
                  gray +
                  "\nheader: v3 (40 bytes)\nwidth: 4\nheight: 2\norientation: top-down\n"
                  "resolution: 0x0 dpi\npixel-format: BPF_Palette8\nbits-per-pixel: 8\ncompression: none (0)\n"
                  "colors: 256\npalette: gray\nalpha: no\npixel-data-offset: 1078\nmetadata: img/sourceFileFormat=1\n\n"
                  "file: " +
                  masks +
                  "\nheader: v3 (40 bytes)\nwidth: 2\nheight: 1\norientation: bottom-up\n"
                  "resolution: 0x0 dpi\npixel-format: BPF_Bitfields16\nbits-per-pixel: 16\n"
                  "compression: bit fields (3)\ncolors: 0\npalette: none\n"
                  "masks: 0x0000F800 0x000007E0 0x0000001F\nalpha: no\npixel-data-offset: 66\n"
                  "metadata: img/sourceFileFormat=1\n\n");
}

TEST(BmpTool, CheckReportsEachFileAndTheSummary)
{
    std::string good = WriteTempFile("tool-check-good.bmp", BuildBmpFile(BlackWhite1()));
    Bytes truncated = BuildBmpFile(Rgb24(5, 5));
    // Each row is 15 pixel bytes and 1 of padding, so cutting 7 bytes removes the last padding
    // byte and 6 bytes of pixels. Cutting the padding alone would still be accepted.
    truncated.resize(truncated.size() - 7);
    std::string bad = WriteTempFile("tool-check-bad.bmp", truncated);
    CRun ok = RunTool("check " + good, "check-ok");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, good + ": ok black-and-white 10x3\n1 files: 1 ok, 0 failed\n");

    CRun mixed = RunTool("check " + good + " " + bad, "check-mixed");
    // One bad file makes the exit status 1, although the other file is still checked and counted.
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.out.find(good + ": ok black-and-white 10x3\n" + bad + ": error: "), std::string::npos) << mixed.out;
    EXPECT_NE(mixed.out.find("[ERR_IMAGE_INVALID_IMAGE_FILE]\n2 files: 1 ok, 1 failed\n"), std::string::npos)
        << mixed.out;

    // Every file's line, failed or not, goes to standard output in the order given,
    // one a file, as scripts read them; standard error stays empty.
    std::string missing = Path("tool-check-missing.bmp");
    // A file left there by something else would turn the expected open error into another result.
    std::remove(missing.c_str());
    std::string text = WriteTempFile("tool-check-text.bmp", Bytes{'h', 'i', '\n'});
    // With one worker and with three the lines must be the same and in the same order, so the
    // order may not depend on which file is finished first.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        CRun all = RunTool("check -j " + std::string(jobs) + " " + bad + " " + missing + " " + text + " " + good,
                           std::string("check-lines-") + jobs);
        EXPECT_EQ(all.status, 1);
        EXPECT_EQ(all.err, "");
        const std::string expected[] = {bad + ": error: ", missing + ": error: ", text + ": error: ",
                                        good + ": ok black-and-white 10x3", "4 files: 1 ok, 3 failed"};
        const std::string keys[] = {"[ERR_IMAGE_INVALID_IMAGE_FILE]", "[ERR_FILE_OPEN]", "[ERR_BMPTOOL_NOT_BMP]", "",
                                    ""};
        std::vector<std::string> lines;
        std::istringstream in(all.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 5u) << all.out;
        for (size_t i = 0; i < 5; ++i) {
            // Only the beginning and the end of each line are fixed; the wording between them is
            // left open.
            EXPECT_EQ(lines[i].compare(0, expected[i].size(), expected[i]), 0) << lines[i];
            // The key must be the very end of the line. For an empty key rfind returns the length
            // of the line, so the comparison holds for lines without a key.
            EXPECT_EQ(lines[i].size() - keys[i].size(), lines[i].rfind(keys[i])) << lines[i];
        }
    }
}

// Goes from BMP to PNM, back to BMP and again to PNM, and compares the two PNM files. Comparing
// them, rather than the BMP files, leaves header details such as row direction out of the result
// while each sample still has to survive.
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
        // Each command reads the output of the one before, so the test stops at the first that
        // fails.
        ASSERT_EQ(RunTool("convert " + bmp + " " + pnm1, name + "a").status, 0);
        ASSERT_EQ(RunTool("convert " + pnm1 + " " + bmp2, name + "b").status, 0);
        ASSERT_EQ(RunTool("convert " + bmp2 + " " + pnm2, name + "c").status, 0);
        std::string first = ReadText(pnm1);
        // ReadText gives an empty string when there is no file, so two missing outputs would
        // otherwise count as equal.
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, ReadText(pnm2));
    }
    // PGM counts brightness: the gray palette's entry 255 (white) is the PGM value 255.
    std::string pgm = ReadText(Path("tool-rt-gray-1.pgm"));
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The source is stored top-down, and the PGM must have the same top row first.
    EXPECT_EQ(pgm, std::string("P5\n4 2\n255\n") + std::string("\x00\x01\x02\x03\xFA\xFB\xFC\xFF", 8));
}

TEST(BmpTool, ConvertReadsPlainPnmForms)
{
    // The last row has its digits without spaces, which plain PBM allows, and a comment stands
    // between the magic and the size. The temporary stream closes at the end of the statement, so
    // the file is complete before the program reads it.
    std::ofstream(Path("tool-plain.pbm")) << "P1\n# comment\n3 2\n1 0 1\n001\n";
    std::ofstream(Path("tool-plain.ppm")) << "P3 2 1 15 15 0 0 0 15 0\n";
    ASSERT_EQ(RunTool("convert " + Path("tool-plain.pbm") + " " + Path("tool-plain-out.pbm"), "plain1").status, 0);
    // Binary PBM packs eight pixels to a byte from the highest bit and fills up each row: 1 0 1
    // becomes 0xA0 and 0 0 1 becomes 0x20.
    EXPECT_EQ(ReadText(Path("tool-plain-out.pbm")), std::string("P4\n3 2\n\xA0\x20", 9));
    ASSERT_EQ(RunTool("convert " + Path("tool-plain.ppm") + " " + Path("tool-plain-out.ppm"), "plain3").status, 0);
    // The maximum of 15 is scaled up, so 15 becomes 255 and the two pixels are pure red and pure
    // green.
    EXPECT_EQ(ReadText(Path("tool-plain-out.ppm")), std::string("P6\n2 1\n255\n\xFF\x00\x00\x00\xFF\x00", 17));
}

// Samples above 255 take two bytes, most significant first, and scale to 0..255
// with rounding; output is always 8-bit.
TEST(BmpTool, ConvertReadsSixteenBitSamples)
{
    // Middle values pin the rounding: 0x8000 of 65535 is 127.502, while 500 of 1000 and 150 of 300
    // are exactly 127.5, and all three must become 128. The binary strings carry explicit lengths
    // because they contain zero bytes.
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
    // The same bytes as a BMP file, read along the DIB path. The image itself has no resolution,
    // so the 300 dpi reported come from the option. Options work before the command here and after
    // it in the next call.
    CRun r = RunTool("--dib --dpi 300 info " + dib, "dib-info");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("resolution: 300x300 dpi\npixel-format: BPF_Palette8\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("orientation: top-down\n"), std::string::npos);
    EXPECT_EQ(RunTool("check --dib " + dib, "dib-check").out, dib + ": ok gray 4x2\n1 files: 1 ok, 0 failed\n");

    // The rows have no padding, so a single byte less already cuts a pixel and the data no longer
    // covers what the header declares.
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
    // A 2-bit image with one row of one byte: the headers are well formed, so the failure is about
    // the unsupported format and not about damaged data.
    BmpDescription twoBit = Rgb24(1, 1);
    twoBit.bitCount = 2;
    twoBit.rows = {{0}};
    std::string unsupported = WriteTempFile("tool-2bit.bmp", BuildBmpFile(twoBit));
    std::string good = WriteTempFile("tool-err-good.bmp", BuildBmpFile(Rgb24(2, 2)));

    // Exit status 1 stands for work that failed and 2 for a command line that makes no sense. One
    // run can be listed twice with different needles, as the missing file is for its name and for
    // its key.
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
        {"", 2, "try `bmptool --help`"},
        {"frobnicate x", 2, "unknown command"},
        {"convert " + good, 2, "convert takes IN and OUT"},
        {"convert " + good + " out.gif", 2, "unknown file type"},
        {"convert --to gif " + good + " out.bmp", 2, "unknown --to format gif"},
        {"info --dpi", 2, "--dpi needs a value"},
        {"--module /nonexistent/bmpformat.so info " + good, 1, "[ERR_MODULE_LOAD]"},
    };
    // The running number gives each run its own tag, since the arguments themselves contain
    // slashes and spaces.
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
    // The synopsis is compared with its line break and indentation, so reformatting the help text
    // means changing this test too.
    EXPECT_NE(help.out.find("bmptool convert [--dib] [--dpi N] [--strict] [--fsync] [--truecolor] [--no-alpha] "
                            "[--png-level N]\n                  [--to FORMAT] IN OUT"),
              std::string::npos);
    // Looks for each option and term on its own, so that one dropped from the help is named in the
    // failure.
    for (const char* documented : {"--strict", "--fsync", "--max-pixels N", "bmp/incomplete", "(incomplete: REASON)",
                                   "--out-dir DIR", "-j, --jobs N", "-r, --recursive", "--files-from F", "--json",
                                   "--time", "--to FORMAT", "--png-level N", "--truecolor", "--no-alpha"}) {
        EXPECT_NE(help.out.find(documented), std::string::npos) << documented;
    }
    CRun version = RunTool("--version", "version");
    EXPECT_EQ(version.status, 0);
    // Exact output, so raising the program's version needs a change here as well.
    EXPECT_EQ(version.out, "bmptool 1.0.0\n");
}

TEST(BmpTool, DibSpanCountsEveryHeaderFormAndTheColorTable)
{
    // Three layouts place the pixels differently: a 12-byte header, a 16-byte one, and a 40-byte
    // one followed by a table of 16 colours that a 24-bit image may carry without using it. A span
    // computed for the plain 40-byte form alone would be wrong for them.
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
        // Read as an ordinary file first, which shows that the image itself is accepted and that a
        // later failure is due to the DIB path.
        EXPECT_EQ(RunTool("check " + path, std::string("span-file-") + c.name).out,
                  path + ": ok rgb 2x2\n1 files: 1 ok, 0 failed\n");
        EXPECT_EQ(RunTool("check --dib " + path, std::string("span-") + c.name).out,
                  path + ": ok rgb 2x2\n1 files: 1 ok, 0 failed\n");
        // The last stored row's pixel bytes are part of the span, after the table
        // too, but not its 2 bytes of padding.
        file.resize(file.size() - 2);
        std::string unpadded = WriteTempFile(std::string("tool-span-unpadded-") + c.name + ".dib", file);
        EXPECT_EQ(RunTool("check --dib " + unpadded, std::string("span-unpadded-") + c.name).out,
                  unpadded + ": ok rgb 2x2\n1 files: 1 ok, 0 failed\n");
        // Now 3 bytes are gone: the 2 of padding and the last pixel byte, so the same command has
        // to refuse the data.
        file.pop_back();
        std::string shortPath = WriteTempFile(std::string("tool-span-short-") + c.name + ".dib", file);
        CRun bad = RunTool("check --dib " + shortPath, std::string("span-short-") + c.name);
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.out.find(shortPath + ": error: "), std::string::npos) << bad.out;
        EXPECT_NE(bad.out.find("[ERR_BMPTOOL_DIB_TRUNCATED]"), std::string::npos) << bad.out;
    }
}

TEST(BmpTool, TheLastRowsPaddingMayBeMissingButNoPixelByte)
{
    BmpDescription gray = Gray8TopDown();
    // Narrowed to 3 pixels so that each 8-bit row has one byte of padding, which the 4-pixel
    // original lacks.
    gray.topDown = false;
    gray.width = 3;
    gray.rows = {{0, 1, 2}, {250, 251, 255}};
    const struct {
        const char* name;
        BmpDescription d;
        size_t padding;
        const char* line;
    } cases[] = {{"1-bit", BlackWhite1(), 2, ": ok black-and-white 10x3\n"},
                 {"8-bit", gray, 1, ": ok gray 3x2\n"},
                 {"24-bit", Rgb24(2, 2), 2, ": ok rgb 2x2\n"}};
    std::string unpadded, cut, expected;
    for (const auto& c : cases) {
        Bytes file = BuildBmpFile(c.d);
        file.resize(file.size() - c.padding);
        const std::string path = WriteTempFile(std::string("tool-unpadded-") + c.name + ".bmp", file);
        // The first file lacks just the padding of its last stored row, the second lacks one pixel
        // byte more. All files are collected first and then checked in one run for each way of
        // reading.
        file.pop_back();
        const std::string cutPath = WriteTempFile(std::string("tool-unpadded-cut-") + c.name + ".bmp", file);
        unpadded += " " + path;
        cut += " " + cutPath;
        expected += path + c.line;
    }
    for (const char* dib : {"", "--dib "}) {
        SCOPED_TRACE(dib);
        CRun ok = RunTool(std::string("check ") + dib + unpadded, std::string("unpadded-") + (*dib ? "dib" : "file"));
        EXPECT_EQ(ok.status, 0) << ok.err;
        EXPECT_EQ(ok.out, expected + "3 files: 3 ok, 0 failed\n");
        CRun bad = RunTool(std::string("check ") + dib + cut, std::string("unpadded-cut-") + (*dib ? "dib" : "file"));
        EXPECT_EQ(bad.status, 1);
        // The same damage has a different key by path: the DIB path compares the declared span
        // with the data before reading, the file path fails in the reader.
        const std::string key = *dib ? "[ERR_BMPTOOL_DIB_TRUNCATED]" : "[ERR_IMAGE_INVALID_IMAGE_FILE]";
        size_t count = 0;
        // Each of the three cut files must report the key once, so one early failure that hides
        // the others would be noticed.
        for (size_t at = bad.out.find(key); at != std::string::npos; at = bad.out.find(key, at + 1)) ++count;
        EXPECT_EQ(count, 3u) << bad.out;
    }
}

namespace {

// A fresh, empty folder for one test's outputs.
std::string Folder(const std::string& name)
{
    // Removing what an earlier run left lets the tests compare the folder's complete listing. The
    // name is put between single quotes in a shell command, so it must not contain one itself.
    std::string folder = Path(name);
    std::system(("rm -rf '" + folder + "'").c_str());
    ::mkdir(folder.c_str(), 0777);
    return folder;
}

// Lists the names sorted, as readdir gives them in no fixed order. Names that start with a dot are
// kept, except for the two standard ones, so a hidden temporary file left behind shows up. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A binary PPM of the size, its bytes varying so that no writer can skip them.
std::string Ppm(int32_t width, int32_t height)
{
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The product is formed in 64 bits. Values run from 0 to 250 and repeat after 251 bytes; the
    // first pixel is 0, 7, 14, so the picture is in colour.
    for (int64_t i = 0; i < int64_t(width) * height * 3; ++i) data.push_back(char(i * 7 % 251));
    return data;
}

// Replaces the content of an existing file. The temporary stream is closed at the end of the
// statement, so a program started next sees all of it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// An RLE8 file whose header gives the codes' length as its image size, unless told not to.
Bytes RleFile(int32_t width, int32_t height, const Bytes& codes, bool imageSize = true)
{
    BmpDescription d;
    // An image size of 0 leaves the header without a length for the codes, which
    // ErrorsThatNameTheirCause needs.
    d.imageSize = imageSize ? uint32_t(codes.size()) : 0;
    d.width = width;
    d.height = height;
    d.bitCount = 8;
    d.compression = 1;
    d.palette = GrayPalette(256);
    d.colorsUsed = 256;
    // The codes are stored as they are, without checking that they fill the image, so tests can
    // pass sequences that end early or run over the edge.
    d.pixelData = codes;
    return BuildBmpFile(d);
}

// Stands for an older output. It is not an image, so a test that finds it again knows that the
// program has not touched the file.
const std::string Previous = "the output that was there before";

}  // namespace

TEST(BmpTool, FailedWriteLeavesTheOldOutputAndNoTemporaryFile)
{
    // The file size limit makes every write past 4 KiB fail (with the signal it
    // raises ignored, the write reports EFBIG), half-way through the output.
    std::string folder = Folder("tool-fsize");
    std::string in = folder + "/in.ppm";
    WriteText(in, Ppm(100, 100));
    // The quote opened after `sh -c` stays open here, and each use appends its own arguments and
    // the closing quote. Ignored signals stay ignored across exec, and exec lets the exit status
    // be that of the program itself.
    const std::string limited = "sh -c \"trap '' XFSZ; ulimit -f 8; exec " + std::string(BMPTOOL_PATH);
    for (const char* name : {"out.bmp", "out.ppm"}) {
        SCOPED_TRACE(name);
        std::string out = folder + "/" + name;
        WriteText(out, Previous);
        // The messages go to a file beside the folder, not into it, so that they do not appear in
        // the listing compared below.
        std::string command = limited + " convert " + in + " " + out + "\" >" + folder + ".err 2>&1";
        int status = std::system(command.c_str());
        // Status 1 through a normal exit: the program has to notice the failed write and clean up,
        // not die from the signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::string err = ReadText(folder + ".err");
        EXPECT_NE(err.find("[ERR_FILE_WRITE]"), std::string::npos) << err;
        // The error names the output once, in front, as the user gave it.
        const std::string prefix = "bmptool: " + out + ": ";
        EXPECT_EQ(err.find(prefix), 0u) << err;
        EXPECT_EQ(err.find(name, prefix.size()), std::string::npos) << err;
        // The program may write under a temporary name next to the output. This rejects a message
        // that shows a hidden name from that folder to the user.
        EXPECT_EQ(err.find(folder + "/."), std::string::npos) << err;
        EXPECT_EQ(ReadText(out), Previous);
        // Without a file at the output path, none is left there either.
        std::remove(out.c_str());
        // Runs the same failing command again, this time with nothing at the output path, so the
        // listing must show the input alone.
        std::system(command.c_str());
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"in.ppm"});
    }
    // The input as the output: still the input after the failure.
    std::string input = ReadText(in);
    // Input and output are the same path here, so writing straight into it would destroy the only
    // copy of the picture.
    std::system((limited + " convert " + in + " " + in + "\" >/dev/null 2>&1").c_str());
    EXPECT_EQ(ReadText(in), input);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"in.ppm"});
}

TEST(BmpTool, FullFileSystemLeavesTheOldOutputAndNoTemporaryFile)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    std::string folder = Folder("tool-full");
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs mount here";
    // Unmounts when the test is left, also through a failed assertion, so the small file system
    // does not stay behind for later runs.
    struct CUnmount {
        std::string folder;
        ~CUnmount() { ::umount(folder.c_str()); }
    } unmount{folder};
    // The input lies outside the small file system, whose room is left for the old and the new
    // output.
    std::string in = Path("tool-full-in.ppm");
    WriteText(in, Ppm(100, 100));  // 30 KB: two copies do not fit
    std::string out = folder + "/out.bmp";
    // 40000 bytes of old output and about 30 KB of new output need more than the 65536 bytes
    // available, so the write fails while the old file is still in place.
    WriteText(out, std::string(40000, 'x'));
    // In true colour, so that the output is as large as the input.
    CRun r = RunTool("convert --truecolor " + in + " " + out, "full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[ERR_FILE_WRITE]"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(out), std::string(40000, 'x'));
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"out.bmp"});
    // With room, the same conversion succeeds in place.
    std::remove(out.c_str());
    // With the old output gone, the new one fits. This shows that the failure above came from the
    // lack of space and not from the image or the folder.
    EXPECT_EQ(RunTool("convert " + in + " " + out, "full-room").status, 0);
    EXPECT_EQ(RunTool("check " + out, "full-check").status, 0);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"out.bmp"});
}

TEST(BmpTool, SignalDuringAWriteRemovesTheTemporaryFile)
{
    std::string folder = Folder("tool-signal");
    std::string in = folder + "/in.ppm";
    // 2000 x 2000 pixels are 12 million bytes, which makes the write long enough for the polling
    // loop below to catch it.
    WriteText(in, Ppm(2000, 2000));
    // What the conversion writes when it is left alone, kept elsewhere.
    const std::string whole = Folder("tool-signal-whole") + "/out.bmp";
    ASSERT_EQ(RunTool("convert " + in + " " + whole, "signal-whole").status, 0);
    const std::string complete = ReadText(whole);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        std::string out = folder + "/out.bmp";
        // Waits until the temporary file has its first bytes, then stops the
        // program there, so that the signal lands while the write is under way. A
        // busy machine may miss that moment (the program may even have renamed the
        // file before it stops): the conversion is then finished and run again.
        pid_t child = 0;
        bool caught = false;
        int status = 0;
        for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
            // Written again for each attempt, as an attempt that came too late has already
            // replaced the output.
            WriteText(out, Previous);
            child = ::fork();
            if (child == 0) {
                ::execl(BMPTOOL_PATH, BMPTOOL_PATH, "convert", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(child, 0);
            bool ended = false;
            while (!caught && !ended) {
                // With WNOHANG, 0 means that the child is still running. Any other result ends the
                // attempt, as there is nothing left to stop.
                if (::waitpid(child, &status, WNOHANG) != 0) {
                    ended = true;
                    break;
                }
                for (const std::string& name : Entries(folder)) {
                    struct stat info;
                    if (name == "in.ppm" || name == "out.bmp") continue;
                    const std::string temporary = folder + "/" + name;
                    // The file may be gone since the folder was listed, or still be empty. Either
                    // way the search goes on and the folder is listed again.
                    if (::stat(temporary.c_str(), &info) != 0 || info.st_size == 0) continue;
                    ::kill(child, SIGSTOP);
                    // WUNTRACED makes waitpid return for a stopped child as well. Waiting for the
                    // stop matters: before it is confirmed the program could still finish and
                    // rename its file.
                    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
                    // The child ended before the stop reached it and has been reaped by this call,
                    // so it must not be waited for again.
                    if (!WIFSTOPPED(status)) {
                        ended = true;
                    } else if (::stat(temporary.c_str(), &info) == 0) {
                        caught = true;  // stopped with the temporary file still there
                    } else {
                        ::kill(child, SIGCONT);
                        // The rename was already done when the stop came. The conversion is
                        // allowed to end and is reaped here, so the next attempt starts without a
                        // second program writing to the same folder.
                        ASSERT_EQ(::waitpid(child, &status, 0), child);
                        ended = true;
                    }
                    // The listing is out of date once the child has been stopped or has ended, so
                    // the rest of it is not looked at.
                    break;
                }
            }
        }
        ASSERT_TRUE(caught) << "the conversion ended before it could be interrupted";
        ::kill(child, signal);
        ::kill(child, SIGCONT);
        // The signal was sent while the child was stopped. It stays pending and takes effect when
        // SIGCONT lets the child run again, at the point in the write where it was held.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A stop that came while the finished file was being renamed into place
        // lets the rename end: the output is then the whole new one. Either way no
        // temporary file is left, and the old output is never half replaced.
        const std::string after = ReadText(out);
        // With the old output still there, the process must have died from this very signal, so
        // that a calling shell sees an interruption and not an ordinary error exit.
        if (after == Previous) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        else EXPECT_TRUE(after == complete) << "the output is neither the old one nor the whole new one";
        EXPECT_EQ(Entries(folder), (std::vector<std::string>{"in.ppm", "out.bmp"}));
    }
}

// An output path that is a link replaces the file the link names, and the link
// stays; a pipe cannot be replaced by a file and is written in place.
TEST(BmpTool, OutputsThroughLinksAndIntoPipes)
{
    std::string folder = Folder("tool-special");
    std::string in = folder + "/in.ppm";
    // Converting a PPM to a PPM gives the same bytes, so the outputs below can be compared
    // directly with the input.
    const std::string ppm = Ppm(3, 2);
    WriteText(in, ppm);
    std::string real = folder + "/real.ppm";
    WriteText(real, Previous);
    // The link's target is relative and is resolved from the folder of the link, not from the
    // directory the program runs in.
    ASSERT_EQ(::symlink("real.ppm", (folder + "/link.ppm").c_str()), 0);
    EXPECT_EQ(RunTool("convert " + in + " " + folder + "/link.ppm", "special-link").status, 0);
    struct stat info;
    // lstat looks at the link itself where stat would follow it, and so tells a kept link from one
    // replaced by a regular file.
    ASSERT_EQ(::lstat((folder + "/link.ppm").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadText(real), ppm);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"in.ppm", "link.ppm", "real.ppm"}));

    std::string pipe = folder + "/pipe.ppm";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string got = folder + "-from-pipe.ppm";
    // Opening a pipe for writing waits for a reader, so cat is started first, in the background.
    // The status of the conversion is saved before `wait`, which lets cat finish writing its copy,
    // and is then returned as the result.
    std::string command = "cat " + pipe + " >" + got + " & " + std::string(BMPTOOL_PATH) + " convert " + in + " " +
                          pipe + "; status=$?; wait; exit $status";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The pipe must still be a pipe; writing to a temporary file and renaming it would have put a
    // regular file in its place.
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(ReadText(got), ppm);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"in.ppm", "link.ppm", "pipe.ppm", "real.ppm"}));
}

TEST(BmpTool, ConvertOverTheInputAndKeepsPermissions)
{
    std::string folder = Folder("tool-over");
    std::string bmp = folder + "/in.bmp";
    std::ofstream(bmp, std::ios::binary)
        .write(reinterpret_cast<const char*>(BuildBmpFile(Rgb24(3, 2)).data()),
               std::streamsize(BuildBmpFile(Rgb24(3, 2)).size()));
    ::chmod(bmp.c_str(), 0640);
    // The new resolution tells the converted file from the original, which has the same pixels and
    // 96 dpi.
    CRun r = RunTool("convert --dpi 200 " + bmp + " " + bmp, "over");
    EXPECT_EQ(r.status, 0) << r.err;
    CRun info = RunTool("info " + bmp, "over-info");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("width: 3\nheight: 2\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("resolution: 200x200 dpi\n"), std::string::npos) << info.out;
    struct stat mode;
    ASSERT_EQ(::stat(bmp.c_str(), &mode), 0);
    // The owner's choice of 0640 has to survive the replacement, although the output may have been
    // written as a new file first.
    EXPECT_EQ(mode.st_mode & 0777, 0640u);
    // A new output gets the permissions the umask leaves.
    std::string fresh = folder + "/fresh.ppm";
    EXPECT_EQ(RunTool("convert " + bmp + " " + fresh, "over-fresh").status, 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"fresh.ppm", "in.bmp"}));
}

TEST(BmpTool, IncompleteRunLengthFilesAreReported)
{
    // Three 4-pixel rows: whole, cut short, and with a run past the row's end.
    const Bytes whole = {4, 9, 0, 0, 4, 8, 0, 0, 4, 7, 0, 1};
    std::string complete = WriteTempFile("tool-rle-whole.bmp", RleFile(4, 3, whole));
    // The first 6 bytes are two complete rows without the third row and without the end code.
    std::string cut = WriteTempFile("tool-rle-cut.bmp", RleFile(4, 3, Bytes(whole.begin(), whole.begin() + 6)));
    // The first run is 6 pixels long in a row of 4, so 2 pixels fall outside. The rest of the
    // codes are those of the whole file.
    std::string clipped = WriteTempFile("tool-rle-clipped.bmp", RleFile(4, 3, {6, 9, 0, 0, 4, 8, 0, 0, 4, 7, 0, 1}));

    CRun check = RunTool("check " + complete + " " + cut + " " + clipped, "rle-check");
    EXPECT_EQ(check.status, 0);
    // Without --strict an incomplete page counts as ok and the exit status stays 0; only the text
    // in brackets tells the two kinds apart.
    EXPECT_EQ(check.out, complete + ": ok gray 4x3\n" + cut + ": ok gray 4x3 (incomplete: data ended early)\n" +
                             clipped + ": ok gray 4x3 (incomplete: clipped at the image's edge)\n" +
                             "3 files: 3 ok, 0 failed\n");
    CRun strict = RunTool("check --strict " + complete + " " + cut + " " + clipped, "rle-strict");
    EXPECT_EQ(strict.status, 1);
    // The same three files with --strict: both incomplete ones now count as failed and the whole
    // one is still accepted.
    EXPECT_NE(strict.out.find("3 files: 1 ok, 2 failed\n"), std::string::npos) << strict.out;
    EXPECT_EQ(RunTool("check --strict " + complete, "rle-strict-whole").status, 0);
    // The same as DIBs, whose codes end at their image size.
    CRun dibs = RunTool("check --dib " + complete + " " + cut + " " + clipped, "rle-check-dib");
    EXPECT_EQ(dibs.status, 0);
    EXPECT_EQ(dibs.out, check.out);

    CRun info = RunTool("info " + cut, "rle-info");
    EXPECT_EQ(info.status, 0);
    // `info` reports the state as metadata of the page, under a key that is absent for a complete
    // file, as the next check shows.
    EXPECT_NE(info.out.find("metadata: img/sourceFileFormat=1 bmp/incomplete=data ended early\n\n"), std::string::npos)
        << info.out;
    EXPECT_NE(RunTool("info " + complete, "rle-info-whole").out.find("metadata: img/sourceFileFormat=1\n\n"),
              std::string::npos);
}

// --fsync is convert's: each output file, then its folder, is flushed to the disk
// (counted by strace where it runs), and nothing is flushed without it. The outputs
// are the same either way.
// The leak check of a sanitized build traces the program itself, which it cannot
// do under strace.
const std::string LeaksUntraced = "ASAN_OPTIONS=detect_leaks=0 ";

TEST(BmpTool, FsyncFlushesEachOutputAndItsFolderOnlyWhenAsked)
{
    // Tries strace once on a trivial program, since it may be missing or not permitted here.
    // Without it the outputs are still checked and the calls are not counted.
    const bool traced = std::system("strace -f -o /dev/null true >/dev/null 2>&1") == 0;
    struct Case {
        const char* name;
        const char* options;
        bool batch;
        bool toStandardOutput;
        // The count covers the file and its folder: one output gives 2 and a batch of two gives 4.
        // Standard output has neither a file nor a folder of ours to flush, so it stays 0 even
        // with --fsync.
        int fsyncs;  // two per output written to a file with --fsync
    } cases[] = {
        {"file", "--fsync", false, false, 2},      {"file-default", "", false, false, 0},
        {"batch", "--fsync -j 2", true, false, 4}, {"batch-default", "-j 2", true, false, 0},
        {"stdout", "--fsync", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder(std::string("tool-fsync-") + c.name);
        const std::string a = folder + "/a.ppm", b = folder + "/b.ppm";
        WriteText(a, Ppm(3, 2));
        WriteText(b, Ppm(2, 5));
        std::string args = std::string("convert ") + c.options + " ";
        // The three forms of convert: a batch into a folder that does not exist yet, one file to
        // standard output, and one file to another.
        if (c.batch) args += "--to pgm --out-dir " + folder + "/out " + a + " " + b;
        else if (c.toStandardOutput) args += "--to ppm " + a + " -";
        else args += a + " " + folder + "/a.pgm";
        const std::string trace = folder + ".strace";
        CRun r =
            traced
                ? RunShell(LeaksUntraced + "strace -f -qq -e trace=fsync -o " + trace + " " + BMPTOOL_PATH + " " + args,
                           std::string("fsync-") + c.name)
                : RunTool(args, std::string("fsync-") + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.batch) {
            EXPECT_EQ(Entries(folder + "/out"), (std::vector<std::string>{"a.pgm", "b.pgm"}));
            // One byte per pixel after the header, so 2 x 5 pixels add 10 bytes here and 3 x 2
            // pixels add 6 in the single file case.
            EXPECT_EQ(ReadText(folder + "/out/b.pgm").size(), std::string("P5\n2 5\n255\n").size() + 10);
        } else if (c.toStandardOutput) {
            EXPECT_EQ(r.out, Ppm(3, 2));
        } else {
            EXPECT_EQ(Entries(folder), (std::vector<std::string>{"a.pgm", "a.ppm", "b.ppm"}));
            EXPECT_EQ(ReadText(folder + "/a.pgm").size(), std::string("P5\n3 2\n255\n").size() + 6);
        }
        if (traced) {
            const std::string calls = ReadText(trace);
            int count = 0;
            // Counts by the name with its bracket. When calls of two workers overlap, strace
            // splits one into two lines, and the second says `fsync resumed` without the bracket,
            // so it is not counted twice.
            for (size_t at = calls.find("fsync("); at != std::string::npos; at = calls.find("fsync(", at + 1)) ++count;
            EXPECT_EQ(count, c.fsyncs) << calls;
        }
    }
    // The input does not exist either. Status 2 and not 1 shows that the option is refused before
    // any file is opened.
    CRun check = RunTool("check --fsync " + Folder("tool-fsync-check") + "/none.bmp", "fsync-check");
    EXPECT_EQ(check.status, 2);
    EXPECT_NE(check.err.find("--fsync"), std::string::npos) << check.err;
}

// convert warns of an incomplete page and writes what was decoded; with --strict it
// fails as check does and writes nothing: no output, no temporary file, and a file
// already at OUT left as it was.
TEST(BmpTool, ConvertWarnsOfIncompleteRunLengthFilesAndStrictRefusesThem)
{
    const Bytes whole = {4, 9, 0, 0, 4, 8, 0, 0, 4, 7, 0, 1};
    const Bytes cut(whole.begin(), whole.begin() + 6);
    const Bytes clipped = {6, 9, 0, 0, 4, 8, 0, 0, 4, 7, 0, 1};
    const std::string header = "P5\n4 3\n255\n";
    // A BMP stores its bottom row first, so the row of 9s that comes first in the codes is the
    // last one in the PGM.
    const std::string decodedWhole = header + std::string(4, 7) + std::string(4, 8) + std::string(4, 9);
    // The row whose codes are missing is the top one, and it is delivered as zeros.
    const std::string decodedCut = header + std::string(4, 0) + std::string(4, 8) + std::string(4, 9);
    struct Case {
        const char* name;
        Bytes codes;
        const char* reason;  // "" for a whole file
        bool strict;
        bool toStandardOutput;
        bool outputThere;  // a file is at OUT before the conversion
        std::string decoded;
    } cases[] = {
        {"cut", cut, "data ended early", false, false, false, decodedCut},
        {"cut-stdout", cut, "data ended early", false, true, false, decodedCut},
        {"clipped", clipped, "clipped at the image's edge", false, false, true, decodedWhole},
        {"cut-strict", cut, "data ended early", true, false, false, ""},
        {"cut-strict-over", cut, "data ended early", true, false, true, ""},
        {"cut-strict-stdout", cut, "data ended early", true, true, false, ""},
        {"clipped-strict", clipped, "clipped at the image's edge", true, false, false, ""},
        {"whole-strict", whole, "", true, false, false, decodedWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder(std::string("tool-incomplete-") + c.name);
        const std::string in = folder + "/in.bmp", out = folder + "/out.pgm";
        WriteTempFile(std::string("tool-incomplete-") + c.name + "/in.bmp", RleFile(4, 3, c.codes));
        if (c.outputThere) WriteText(out, Previous);
        // Standard output has no file name to take the type from, so the format is given with
        // --to.
        const std::string args = std::string("convert ") + (c.strict ? "--strict " : "") +
                                 (c.toStandardOutput ? "--to pgm " + in + " -" : in + " " + out);
        CRun r = RunTool(args, std::string("incomplete-") + c.name);
        // ReadText gives an empty string for a missing file, so one comparison covers both
        // "nothing written" and "no file". The listing at the end tells them apart.
        const std::string written = c.toStandardOutput ? r.out : ReadText(out);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(written, c.decoded);
        } else if (!c.strict) {
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.err.find("bmptool: " + in + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(std::string("(") + c.reason + ")"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("[WARN_BMPTOOL_INCOMPLETE]\n"), std::string::npos) << r.err;
            EXPECT_EQ(written, c.decoded);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("bmptool: " + in + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(std::string("(") + c.reason + ")"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("[ERR_BMPTOOL_INCOMPLETE]\n"), std::string::npos) << r.err;
            // A refused page is reported once, as an error, and not as a warning in addition.
            EXPECT_EQ(r.err.find("WARN_BMPTOOL_INCOMPLETE"), std::string::npos) << r.err;
            EXPECT_EQ(written, c.outputThere ? Previous : "");
        }
        std::vector<std::string> left = {"in.bmp"};
        // An output file is expected if one was there before or if the conversion was to write it.
        // A strict run on an incomplete page into an empty place leaves the input alone.
        if (!c.toStandardOutput && (c.outputThere || !c.strict || std::string(c.reason).empty()))
            left.push_back("out.pgm");
        EXPECT_EQ(Entries(folder), left);
    }

    // In a batch the incomplete file fails alone; the others are written.
    const std::string folder = Folder("tool-incomplete-batch");
    // The inputs lie directly in the folder and the outputs go to its subfolder `out`, so the
    // listing there contains outputs alone.
    const std::string good = WriteTempFile("tool-incomplete-batch/good.bmp", RleFile(4, 3, whole));
    const std::string bad = WriteTempFile("tool-incomplete-batch/bad.bmp", RleFile(4, 3, cut));
    CRun batch =
        RunTool("convert --strict -j 2 --to pgm --out-dir " + folder + "/out " + bad + " " + good, "incomplete-batch");
    // The bad file is given first. One failure sets the exit status to 1 but does not keep the
    // file after it from being converted.
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("bmptool: " + bad + ": "), std::string::npos) << batch.err;
    EXPECT_EQ(Entries(folder + "/out"), std::vector<std::string>{"good.pgm"});
    // The same batch without --strict goes over the output already there and adds the page with
    // the missing row.
    CRun lenient =
        RunTool("convert -j 2 --to pgm --out-dir " + folder + "/out " + bad + " " + good, "incomplete-batch-lenient");
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_NE(lenient.err.find("[WARN_BMPTOOL_INCOMPLETE]"), std::string::npos) << lenient.err;
    EXPECT_EQ(ReadText(folder + "/out/bad.pgm"), decodedCut);
}

TEST(BmpTool, PixelBudgetStopsRunLengthBombs)
{
    // 1080 bytes that declare 32000 x 32000 pixels: the header, a 256-colour
    // palette and one end-of-bitmap code.
    Bytes bomb = RleFile(32000, 32000, {0, 1});
    // 14 + 40 bytes of headers, 256 * 4 = 1024 of palette and 2 of codes. The check guards the
    // test's own claim that a tiny file declares about a thousand million pixels.
    ASSERT_EQ(bomb.size(), 1080u);
    std::string path = WriteTempFile("tool-bomb.bmp", bomb);
    for (const char* command : {"check ", "info ", "convert "}) {
        SCOPED_TRACE(command);
        std::string out = std::string(command) == "convert " ? " " + Path("tool-bomb-out.bmp") : "";
        CRun r = RunTool(command + path + out, "bomb");
        EXPECT_EQ(r.status, 1);
        // `check` reports on standard output and the other commands on standard error, so both are
        // searched together.
        EXPECT_NE((r.out + r.err).find("[ERR_IMAGE_PIXEL_BUDGET]"), std::string::npos) << r.out << r.err;
    }
    // The budget must be applied before an output is put in place.
    EXPECT_FALSE(std::ifstream(Path("tool-bomb-out.bmp")).good());

    std::string small = WriteTempFile("tool-budget.bmp", BuildBmpFile(Rgb24(11, 10)));
    // 11 x 10 is 110 pixels: a budget of 109 refuses the image and 110 accepts it, so the limit
    // itself is still allowed. With 0 the image passes too, and a value that is not a plain number
    // from 0 up is a command line error with status 2.
    CRun over = RunTool("check --max-pixels 109 " + small, "budget-over");
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.out.find("[ERR_IMAGE_PIXEL_BUDGET]"), std::string::npos) << over.out;
    EXPECT_EQ(RunTool("check --max-pixels 110 " + small, "budget-at").status, 0);
    EXPECT_EQ(RunTool("check --max-pixels 0 " + small, "budget-none").status, 0);
    EXPECT_EQ(RunTool("check --max-pixels -1 " + small, "budget-bad").status, 2);
    EXPECT_EQ(RunTool("check --max-pixels 1x " + small, "budget-bad2").status, 2);
}

// The default budget is 2^27 pixels: a run-length file of a few bytes that leaves
// the whole page to be filled is refused above it, with the hint on raising it, and
// read at it (a black-and-white page, which takes little memory at any size).
TEST(BmpTool, DefaultPixelBudgetBoundsRunLengthFiles)
{
    // An 8-bit run-length file with a palette of two colours, black and white, and just the end
    // code. The reader takes it for a black-and-white page, so the accepted case at the limit
    // needs far less memory than a gray one.
    auto blackWhiteRle = [](int32_t width, int32_t height) {
        BmpDescription d;
        d.width = width;
        d.height = height;
        d.bitCount = 8;
        d.compression = 1;
        d.palette = BlackWhitePalette();
        d.colorsUsed = 2;
        d.pixelData = {0, 1};
        return BuildBmpFile(d);
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* command;
        bool refused;
    } cases[] = {
        {"gray-16000", RleFile(16000, 16000, {0, 1}), "convert", true},
        {"gray-16000", RleFile(16000, 16000, {0, 1}), "check", true},
        {"bw-2^27", blackWhiteRle(16384, 8192), "check", false},
        {"bw-2^27+", blackWhiteRle(16385, 8192), "check", true},
        {"bw-2^27+", blackWhiteRle(16385, 8192), "convert", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.command);
        // Cases with the same name share a folder; it is emptied at the start of each, so the
        // listing below belongs to one run.
        const std::string folder = Folder(std::string("tool-default-budget-") + c.name);
        const std::string in = WriteTempFile(std::string("tool-default-budget-") + c.name + "/in.bmp", c.file);
        const bool convert = std::string(c.command) == "convert";
        CRun r = RunTool(std::string(c.command) + " " + in + (convert ? " " + folder + "/out.pbm" : ""),
                         std::string("default-budget-") + c.name);
        EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.out << r.err;
        const std::string said = r.out + r.err;
        EXPECT_EQ(said.find("[ERR_IMAGE_PIXEL_BUDGET]") != std::string::npos, c.refused) << said;
        if (c.refused) {
            // The message has to give the limit in figures and the option that raises it, so that
            // a user with a genuine large file knows what to do.
            EXPECT_NE(said.find("134217728"), std::string::npos) << said;
            EXPECT_NE(said.find("--max-pixels"), std::string::npos) << said;
            EXPECT_EQ(Entries(folder), std::vector<std::string>{"in.bmp"});
        }
    }
}

TEST(BmpTool, ErrorsThatNameTheirCause)
{
    // A run-length DIB whose image size is 0 has nothing that bounds its codes; one
    // whose file ends before its image size is truncated.
    std::string rleDib = WriteTempFile("tool-rle.dib", RleFile(4, 3, {4, 9, 0, 1}, false));
    CRun rle = RunTool("check --dib " + rleDib, "dib-rle");
    EXPECT_EQ(rle.status, 1);
    EXPECT_NE(rle.out.find(rleDib + ": error: "), std::string::npos) << rle.out;
    EXPECT_NE(rle.out.find("[ERR_IMAGE_INVALID_IMAGE_FILE]"), std::string::npos) << rle.out;
    Bytes cutRle = RleFile(4, 3, {4, 9, 0, 1});
    // The header still promises 4 bytes of codes and 3 are there, so the span check fails before
    // any decoding.
    cutRle.pop_back();
    std::string cutRleDib = WriteTempFile("tool-rle-cut.dib", cutRle);
    CRun cutRun = RunTool("check --dib " + cutRleDib, "dib-rle-cut");
    EXPECT_EQ(cutRun.status, 1);
    EXPECT_NE(cutRun.out.find("[ERR_BMPTOOL_DIB_TRUNCATED]"), std::string::npos) << cutRun.out;

    // Errors of DIBs name the file read, once.
    BmpDescription twoBit = Rgb24(1, 1);
    twoBit.bitCount = 2;
    twoBit.rows = {{0}};
    std::string twoBitDib = WriteTempFile("tool-2bit.dib", BuildBmpFile(twoBit));
    CRun dib = RunTool("convert --dib " + twoBitDib + " " + Path("tool-2bit-out.bmp"), "dib-name");
    EXPECT_EQ(dib.status, 1);
    const std::string prefix = "bmptool: " + twoBitDib + ": ";
    EXPECT_EQ(dib.err.find(prefix), 0u) << dib.err;
    // The output name starts with the same letters, so this also makes sure that neither the input
    // nor the output is named a second time in the message.
    EXPECT_EQ(dib.err.find("tool-2bit", prefix.size()), std::string::npos) << dib.err;
    EXPECT_NE(dib.err.find("[ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT]"), std::string::npos) << dib.err;

    // Pages that cannot be opened: described, then the reason, exit 1.
    BmpDescription jpeg = Rgb24(2, 2);
    jpeg.compression = 4;
    BmpDescription png = Rgb24(2, 2);
    png.compression = 5;
    BmpDescription empty = Rgb24(2, 2);
    empty.width = 0;
    // One empty row for each of the two declared rows, so the description stays consistent with a
    // width of 0.
    empty.rows = {{}, {}};
    struct {
        const char* name;
        BmpDescription d;
        const char* format;
        const char* key;
    } pages[] = {
        {"none", twoBit, "BPF_None", "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT"},
        {"jpeg", jpeg, "BPF_Jpeg", "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT"},
        {"png", png, "BPF_Png", "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT"},
        {"width0", empty, "BPF_Rgb24", "ERR_IMAGE_INVALID_IMAGE_FILE"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        std::string path = WriteTempFile(std::string("tool-page-") + p.name + ".bmp", BuildBmpFile(p.d));
        CRun r = RunTool("info " + path, std::string("page-") + p.name);
        EXPECT_EQ(r.status, 1);
        size_t format = r.out.find(std::string("pixel-format: ") + p.format + "\n");
        size_t error = r.out.find("\nerror: ");
        EXPECT_NE(format, std::string::npos) << r.out;
        ASSERT_NE(error, std::string::npos) << r.out;
        EXPECT_LT(format, error);
        // The search starts at the error line, so the key must belong to that line or follow it.
        // The empty line after it ends the page as it does for a page without errors.
        EXPECT_NE(r.out.find(std::string(" [") + p.key + "]\n\n", error), std::string::npos) << r.out;
    }
}

TEST(BmpTool, AFolderGivenAsInputIsTheSameReadErrorForEveryCommand)
{
    // The folder may exist from an earlier run; mkdir then fails without harm, as the test needs
    // nothing but a folder at this path.
    const std::string folder = Path("tool-folder-in");
    ::mkdir(folder.c_str(), 0777);
    const std::string outDir = Path("tool-folder-out");
    // Every command and path that reads the input, those that look at its type first
    // among them; each names the folder once, then gives the reason the host gives.
    const struct {
        const char* tag;
        std::string args;
        std::string output;  // a file that must not appear
    } cases[] = {
        {"info", "info " + folder, ""},
        {"check", "check " + folder, ""},
        {"bmp", "convert " + folder + " " + Path("tool-folder.bmp"), Path("tool-folder.bmp")},
        {"png", "convert " + folder + " " + Path("tool-folder.png"), Path("tool-folder.png")},
        {"pgm", "convert " + folder + " " + Path("tool-folder.pgm"), Path("tool-folder.pgm")},
        {"dib", "convert --dib " + folder + " " + Path("tool-folder-dib.bmp"), Path("tool-folder-dib.bmp")},
        {"batch", "convert --out-dir " + outDir + " --to ppm " + folder, outDir + "/tool-folder-in.ppm"},
    };
    std::string reason;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        CRun r = RunTool(c.args, std::string("folder-") + c.tag);
        EXPECT_EQ(r.status, 1) << r.err;
        // check reports on standard output, the others on standard error.
        const std::string said = r.out.find(folder) != std::string::npos ? r.out : r.err;
        const std::string prefix = said == r.out ? folder + ": error: " : "bmptool: " + folder + ": ";
        ASSERT_EQ(said.find(prefix), 0u) << said;
        // The text between the prefix and the end of the first line: the reason and its key,
        // without the name.
        const std::string rest = said.substr(prefix.size(), said.find('\n') - prefix.size());
        EXPECT_NE(rest.find("[ERR_FILE_READ]"), std::string::npos) << said;
        EXPECT_EQ(rest.find("tool-folder-in"), std::string::npos) << said;
        // The first command sets the wording and the others are compared with it. Thus the test
        // does not depend on the text the system has for reading a folder.
        if (reason.empty()) reason = rest;
        EXPECT_EQ(rest, reason);
        if (!c.output.empty()) {
            EXPECT_FALSE(std::ifstream(c.output).good()) << c.output;
        }
    }
}

TEST(BmpTool, ResolutionOptionIsCheckedAndAppliedToEveryInput)
{
    std::string bmp = WriteTempFile("tool-dpi.bmp", BuildBmpFile(Rgb24(2, 2)));  // 96 dpi
    // A value of 0 keeps the 96 dpi of the input. The refused values have no resolution to look
    // for, as they end with status 2 before an output is made.
    struct {
        std::string value;
        int status;
        const char* resolution;
    } cases[] = {
        {"150", 0, "resolution: 150x150 dpi\n"},
        {"0", 0, "resolution: 96x96 dpi\n"},
        {"545462", 0, "resolution: 545462x545462 dpi\n"},
        // The last value whose pixels per metre fit 32 bits, and the first that does not.
        {"54546193", 0, "resolution: 54546193x54546193 dpi\n"},
        {"54546194", 2, nullptr},
        {"99999999999", 2, nullptr},
        {"-1", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string out = Path("tool-dpi-out.bmp");
        // Removes the output of the case before, so that `info` cannot report a resolution left
        // over from it.
        std::remove(out.c_str());
        CRun r = RunTool("convert --dpi " + c.value + " " + bmp + " " + out, "dpi");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.resolution) {
            CRun info = RunTool("info " + out, "dpi-info");
            EXPECT_NE(info.out.find(c.resolution), std::string::npos) << info.out;
        }
    }
}

TEST(BmpTool, WarnsOfOutputsThatCannotBeReadBack)
{
    // The limit is taken from the layout code rather than repeated here, so the two widths stay on
    // either side of it if it changes.
    const int32_t side = Image::BmpLayout::MaxImageSide;
    for (int32_t width : {side, side + 1}) {
        SCOPED_TRACE(width);
        std::string in = Path("tool-wide.pbm");
        // One row of (width + 7) / 8 bytes, as binary PBM pads a row to whole bytes. 0x55 makes
        // the pixels alternate. A single row keeps the file small although the side is at the
        // limit.
        WriteText(in, "P4\n" + std::to_string(width) + " 1\n" + std::string(size_t(width + 7) / 8, '\x55'));
        std::string out = Path("tool-wide.bmp");
        CRun r = RunTool("convert " + in + " " + out, "wide");
        EXPECT_EQ(r.status, 0) << r.err;
        // The conversion succeeds in both cases. The warning is expected for the width beyond the
        // limit and must be absent at the limit itself.
        EXPECT_EQ(r.err.find("[WARN_BMPTOOL_UNREADABLE_SIZE]") != std::string::npos, width > side) << r.err;
        // Both headers, two palette entries and one row of whole 32-bit words.
        EXPECT_EQ(int64_t(ReadText(out).size()), 14 + 40 + 8 + (int64_t(width) + 31) / 32 * 4);
    }
}

TEST(BmpTool, FileNamesAreBytes)
{
    std::string folder = Folder("tool-names");
    // 0xE9 alone is a valid Latin-1 letter but not valid UTF-8. A program that converts names to
    // text and back could not open this file.
    std::string latin1 = folder + "/caf\xe9.bmp";
    Bytes file = BuildBmpFile(Gray8TopDown());
    std::ofstream(latin1, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    CRun check = RunTool("check '" + latin1 + "'", "names-check");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(RunTool("info '" + latin1 + "'", "names-info").status, 0);
    EXPECT_EQ(RunTool("check --dib '" + latin1 + "'", "names-dib").status, 0);
    // The longest names leave no room for a temporary name made from them.
    const std::string longest = std::string(251, 'n') + ".pgm";
    // The names hold bytes that cannot occur in UTF-8, a sequence that breaks off, and an encoded
    // surrogate. Each has to come out as the name of the file exactly as given.
    for (std::string name : {std::string("out\xff\xc3.bmp"), std::string("caf\xe9-out.pgm"),
                             std::string("\xe2\x82-\xed\xa0\x80.bmp"), longest}) {
        SCOPED_TRACE(name);
        std::string out = folder + "/" + name;
        CRun r = RunTool("convert '" + latin1 + "' '" + out + "'", "names-out");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(ReadText(out).empty());
        // Removed by the same bytes as were passed, so a file written under an altered name would
        // stay and appear in the final listing, as would a temporary file.
        std::remove(out.c_str());
    }
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"caf\xe9.bmp"});
}

TEST(BmpTool, CleanUnderValgrind)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "valgrind does not run sanitized programs";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "valgrind does not run sanitized programs";
#endif
#endif
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "valgrind is not installed";
    // The codes stop after the second row without an end code, so the handling of incomplete pages
    // runs under valgrind as well.
    std::string in = WriteTempFile("tool-valgrind.bmp", RleFile(4, 3, {4, 9, 0, 0, 4, 8}));
    // Covers a start without any image, a conversion with its warning, and a check with two
    // workers on the same file.
    for (std::string args :
         {std::string("--version"), "convert " + in + " " + Path("tool-valgrind.ppm"), "check -j 2 " + in + " " + in}) {
        SCOPED_TRACE(args);
        // Status 9 is given when valgrind finds an error or a leak, and is not a status that the
        // program is expected to return in these tests, so the two causes can be told apart.
        std::string command = "valgrind -q --leak-check=full --error-exitcode=9 " + std::string(BMPTOOL_PATH) + " " +
                              args + " >/dev/null 2>" + Path("tool-valgrind.err");
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(Path("tool-valgrind.err"));
    }
}
