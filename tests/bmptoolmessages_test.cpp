// End-to-end tests of bmptool's error messages: the file named once, in front;
// a truncated BMP says how far it got, a refused one which field is wrong; names
// that are not UTF-8 keep their bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

ToolRun Tool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "messages-" + tag);
}

// The replacement character in UTF-8: what a lossy conversion of a name leaves.
const std::string Replacement = "\xEF\xBF\xBD";

BmpDescription Rgb24(int32_t width, int32_t height)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    for (int32_t y = 0; y < height; ++y) d.rows.push_back(Bytes(size_t(width) * 3, uint8_t(40 * y)));
    return d;
}

BmpDescription Gray8()
{
    return Gray8Rows({Bytes(4, 10), Bytes(4, 200)});
}

BmpDescription Bitfields16()
{
    BmpDescription d;
    d.width = 2;
    d.rows = {Bytes(4, 0x55)};
    return With565Masks(d);
}

Bytes Cut(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

}  // namespace

// Every command names the file once, in front, for host errors and the tool's own.
TEST(BmpToolMessages, TheFileIsNamedOnce)
{
    const std::string missing = Path("messages-missing.bmp");
    const std::string text = Path("messages-text.bmp");
    std::ofstream(text) << "hello";
    const std::string pnm = Path("messages-bad.pnm");
    std::ofstream(pnm) << "P5\n2 2\n255\nab";
    const std::string png = Path("messages-bad.png");
    std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\0", 10);
    const std::string list = Path("messages-list.txt");
    std::ofstream(list) << missing << "\n";
    const std::string out = " " + Path("messages-never.png");
    const std::string noFile = "could not be opened: No such file or directory [ERR_FILE_OPEN]";
    struct Case {
        const char* name;
        std::string args;
        std::string path;  // the file the line is about
        std::string line;  // the first line of standard error, or of standard output for check
    } cases[] = {
        {"convert-missing", "convert " + missing + out, missing, "bmptool: " + missing + ": " + noFile},
        {"check-missing", "check " + missing, missing, missing + ": error: " + noFile},
        {"info-missing", "info " + missing, missing, "bmptool: " + missing + ": " + noFile},
        {"unknown-type", "convert " + text + out, text,
         "bmptool: " + text + ": neither a BMP, a PNG nor a PNM file [ERR_BMPTOOL_UNKNOWN_TYPE]"},
        {"check-not-bmp", "check " + text, text, text + ": error: not a BMP file [ERR_BMPTOOL_NOT_BMP]"},
        {"bad-pnm", "convert " + pnm + out, pnm,
         "bmptool: " + pnm + ": not a valid PNM file: the pixel data ends early [ERR_BMPTOOL_BAD_PNM]"},
        {"bad-png", "convert " + png + out, png, "bmptool: " + png + ": not a valid PNG file: "},
        // With two lists, the one that fails is named.
        {"second-list", "check --files-from " + list + " --files-from " + missing, missing,
         "bmptool: " + missing + ": " + noFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Tool(c.args, std::string("once-") + c.name);
        EXPECT_EQ(r.status, 1);
        const std::string& said = r.err.empty() ? r.out : r.err;
        const std::string line = said.substr(0, said.find('\n'));
        EXPECT_EQ(line.compare(0, c.line.size(), c.line), 0) << line;
        EXPECT_EQ(line.find(c.path, line.find(c.path) + 1), std::string::npos) << line;
    }
    // The JSON object names the file in its own member only.
    ToolRun json = Tool("info --json " + missing, "once-json");
    EXPECT_EQ(json.out, "{\"file\":\"" + missing + "\",\"error\":\"" + noFile + "\"}\n");
}

// A BMP cut short says which part its bytes ran out in, and where; each command
// says the same. The pixel data offset is unsigned on disk: one of 2^31 or more
// says where too.
TEST(BmpToolMessages, ATruncatedBmpSaysHowFarItGot)
{
    auto pixelsAt = [](int64_t offset) {
        BmpDescription d = Rgb24(5, 3);
        d.pixelOffsetOverride = offset;
        return BuildBmpFile(d);
    };
    BmpDescription topDown = Rgb24(5, 3);
    topDown.topDown = true;
    BmpDescription core = Rgb24(2, 2);
    core.headerSize = 12;
    // Rows of 16 bytes from 54; the last stored row needs only its 15 pixel bytes.
    const Bytes rgb = BuildBmpFile(Rgb24(5, 3));
    struct Case {
        const char* name;
        Bytes file;
        std::string detail;  // after "not a valid image file"
        // From a pipe, when it differs: a page whose pixels lie past the offsets the
        // module reads is refused from its headers, so the pipe is not read to its end.
        std::string pipedDetail = "";
    } cases[] = {
        {"file-header", Cut(rgb, 10), ": the file header ends at byte 10, 14 needed"},
        {"header-size", Cut(rgb, 16), ": the info header ends at byte 16, 18 needed"},
        {"info-header", Cut(rgb, 30), ": the info header ends at byte 30, 54 needed"},
        {"core-header", Cut(BuildBmpFile(core), 20), ": the info header ends at byte 20, 26 needed"},
        {"palette", Cut(BuildBmpFile(Gray8()), 500), ": the palette ends at byte 500, 1078 needed"},
        {"masks", Cut(BuildBmpFile(Bitfields16()), 60), ": the bit masks end at byte 60, 66 needed"},
        {"pixels", Cut(rgb, 70), ": the pixel data ends at byte 70, 101 needed"},
        {"last-pixel-byte", Cut(rgb, 100), ": the pixel data ends at byte 100, 101 needed"},
        {"top-down", Cut(BuildBmpFile(topDown), 80), ": the pixel data ends at byte 80, 101 needed"},
        {"pixels-past-end", pixelsAt(4000), ": the file ends at byte 102, before the pixel data at byte 4000"},
        {"pixels-at-2^31-1", pixelsAt(0x7FFFFFFF),
         ": the file ends at byte 102, before the pixel data at byte 2147483647"},
        {"pixels-at-2^31", pixelsAt(0x80000000),
         ": the file ends at byte 102, before the pixel data at byte 2147483648",
         ": the pixel data at byte 2147483648 lies past byte 2147483647, the last at which it is read"},
        {"pixels-at-2^32-1", pixelsAt(0xFFFFFFFF),
         ": the file ends at byte 102, before the pixel data at byte 4294967295",
         ": the pixel data at byte 4294967295 lies past byte 2147483647, the last at which it is read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = WriteTempFile(std::string("messages-cut-") + c.name + ".bmp", c.file);
        const std::string text = "not a valid image file" + c.detail + " [ERR_IMAGE_INVALID_IMAGE_FILE]";
        ToolRun convert = Tool("convert " + in + " " + Path("messages-never.ppm"), std::string("cut-") + c.name);
        EXPECT_EQ(convert.status, 1);
        EXPECT_EQ(convert.err, "bmptool: " + in + ": " + text + "\n");
        ToolRun check = Tool("check " + in, std::string("cut-check-") + c.name);
        EXPECT_EQ(check.out, in + ": error: " + text + "\n1 files: 0 ok, 1 failed\n");
        ToolRun piped = RunShell("cat " + in + " | " + BMPTOOL_PATH + " convert - " + Path("messages-never.ppm"),
                                 std::string("messages-cut-piped-") + c.name);
        const std::string pipedText =
            c.pipedDetail.empty() ? text : "not a valid image file" + c.pipedDetail + " [ERR_IMAGE_INVALID_IMAGE_FILE]";
        EXPECT_EQ(piped.err, "bmptool: -: " + pipedText + "\n");
        ToolRun info = Tool("info --json " + in, std::string("cut-info-") + c.name);
        EXPECT_NE(info.out.find("\"error\":\"" + text + "\"}"), std::string::npos) << info.out;
    }
    EXPECT_FALSE(std::ifstream(Path("messages-never.ppm")).good());
}

// A BMP that holds every byte its headers ask for, refused for a field of its
// headers, says which field is wrong: a side of 0 or a negative width, pixel data
// inside the headers, a header that cannot be there. info describes no page whose
// headers cannot be there.
TEST(BmpToolMessages, ARefusedBmpSaysWhichFieldIsWrong)
{
    // The 24-bit 5 x 3 file: 54 bytes of headers, rows of 16 bytes, 102 bytes.
    auto patched = [](BmpDescription d, size_t offset, uint32_t value) {
        Bytes file = BuildBmpFile(d);
        for (int i = 0; i < 4; ++i) file[offset + size_t(i)] = uint8_t(value >> (8 * i));
        return file;
    };
    auto pixelsAt = [](BmpDescription d, int64_t offset) {
        d.pixelOffsetOverride = offset;
        return BuildBmpFile(d);
    };
    BmpDescription noRows = Rgb24(5, 3);
    noRows.rows = {Bytes(), Bytes(), Bytes()};
    BmpDescription noWidth = noRows;
    noWidth.width = 0;
    BmpDescription noHeight = Rgb24(5, 0);
    BmpDescription noSides = noHeight;
    noSides.width = 0;
    BmpDescription v5 = Rgb24(5, 3);
    v5.headerSize = 124;
    BmpDescription rle16;
    rle16.width = 4;
    rle16.height = 1;
    rle16.bitCount = 16;
    rle16.compression = 1;
    rle16.pixelData = {4, 1, 0, 1};
    const size_t widthField = 18, headerSizeField = 14;
    struct Case {
        const char* name;
        Bytes file;
        std::string detail;  // after "not a valid image file: "
    } cases[] = {
        {"negative-width", patched(Rgb24(5, 3), widthField, uint32_t(-5)), "the width is negative (-5)"},
        {"width-0", BuildBmpFile(noWidth), "the width is 0"},
        {"height-0", BuildBmpFile(noHeight), "the height is 0"},
        {"both-0", BuildBmpFile(noSides), "the width is 0 and the height is 0"},
        {"pixels-in-file-header", pixelsAt(Rgb24(5, 3), 10),
         "the pixel data at byte 10 begins inside the headers, which end at byte 54"},
        {"pixels-on-masks", pixelsAt(Bitfields16(), 60),
         "the pixel data at byte 60 begins inside the headers, which end at byte 66"},
        {"header-over-pixels", pixelsAt(v5, 54),
         "the pixel data at byte 54 begins inside the headers, which end at byte 138"},
        {"header-past-end", patched(Rgb24(5, 3), headerSizeField, 0xFFFFFFF0u),
         "the info header of 4294967280 bytes reaches past the end of the file at byte 102"},
        {"header-size-13", patched(Rgb24(5, 3), headerSizeField, 13),
         "the info header size is 13, not 12 or 16 and more"},
        {"rle-16-bits", BuildBmpFile(rle16), "the bit count 16 is too large for a run-length page's palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = WriteTempFile(std::string("messages-field-") + c.name + ".bmp", c.file);
        const std::string text = "not a valid image file: " + c.detail + " [ERR_IMAGE_INVALID_IMAGE_FILE]";
        ToolRun convert = Tool("convert " + in + " " + Path("messages-never.ppm"), std::string("field-") + c.name);
        EXPECT_EQ(convert.status, 1);
        EXPECT_EQ(convert.err, "bmptool: " + in + ": " + text + "\n");
        ToolRun info = Tool("info --json " + in, std::string("field-info-") + c.name);
        EXPECT_EQ(info.status, 1);
        EXPECT_NE(info.out.find("\"error\":\"" + text + "\"}"), std::string::npos) << info.out;
    }
    EXPECT_FALSE(std::ifstream(Path("messages-never.ppm")).good());

    // A header that cannot be there is not described: the error alone, no fields.
    const std::string huge = Path("messages-field-header-past-end.bmp");
    ToolRun info = Tool("info " + huge, "field-info-text");
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "");
    EXPECT_EQ(info.err, "bmptool: " + huge +
                            ": not a valid image file: the info header of 4294967280 bytes reaches past the end of "
                            "the file at byte 102 [ERR_IMAGE_INVALID_IMAGE_FILE]\n");
}

// Pixel data at 2^31 or beyond in a file that long is past the largest offset that
// the module reads, and says so; info gives the offset as the file stores it.
TEST(BmpToolMessages, PixelDataBeyondTheLargestOffsetReadSaysSo)
{
    BmpDescription d = Rgb24(5, 3);
    d.pixelOffsetOverride = 0x80000064;
    Bytes head = BuildBmpFile(d);
    head.resize(54);
    const std::string in = WriteTempFile("messages-far-pixels.bmp", head);
    // Holes up to 200 bytes past 2^31, where the pixels would end.
    ASSERT_EQ(truncate(in.c_str(), 0x80000000 + 200), 0);
    ToolRun convert = Tool("convert " + in + " " + Path("messages-never.ppm"), "far-pixels");
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(convert.err, "bmptool: " + in +
                               ": not a valid image file: the pixel data at byte 2147483748 lies past byte "
                               "2147483647, the last at which it is read [ERR_IMAGE_INVALID_IMAGE_FILE]\n");
    ToolRun info = Tool("info --json " + in, "far-pixels-info");
    EXPECT_NE(info.out.find("\"pixel-data-offset\":2147483748,"), std::string::npos) << info.out;
    std::remove(in.c_str());
}

// A name that is not UTF-8 keeps its bytes in front of the message and in its
// text; JSON carries them as \udcXX escapes.
TEST(BmpToolMessages, NamesThatAreNotUtf8KeepTheirBytes)
{
    const std::string name = "messages-\xFF\xFE.bmp";
    const std::string in = WriteTempFile(name, Cut(BuildBmpFile(Rgb24(5, 3)), 70));
    const std::string detail = "not a valid image file: the pixel data ends at byte 70, 101 needed";
    ToolRun convert = Tool("convert '" + in + "' " + Path("messages-never.png"), "bytes-convert");
    EXPECT_EQ(convert.err, "bmptool: " + in + ": " + detail + " [ERR_IMAGE_INVALID_IMAGE_FILE]\n");
    ToolRun json = Tool("info --json '" + in + "'", "bytes-json");
    EXPECT_NE(json.out.find("messages-\\udcff\\udcfe.bmp\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find(Replacement), std::string::npos) << json.out;

    // Texts that name another file than the one in front: the output of a batch,
    // the module that would not load.
    const std::string folder = Path("messages-bytes");
    std::system(("rm -rf " + folder + " && mkdir -p " + folder + "/a " + folder + "/b").c_str());
    const Bytes whole = BuildBmpFile(Rgb24(2, 2));
    const std::string first = WriteTempFile("messages-bytes/a/\xFF.bmp", whole);
    const std::string second = WriteTempFile("messages-bytes/b/\xFF.bmp", whole);
    ToolRun batch =
        Tool("convert --out-dir " + folder + "/out --to png '" + first + "' '" + second + "'", "bytes-batch");
    EXPECT_EQ(batch.err, "bmptool: " + second + ": another input is written to " + folder +
                             "/out/\xFF.png already [ERR_BMPTOOL_SAME_OUTPUT]\n");
    ToolRun module = Tool("--module '" + folder + "/\xFF.so' check '" + first + "'", "bytes-module");
    EXPECT_EQ(module.status, 1);
    const std::string prefix = "bmptool: " + folder + "/\xFF.so: the module could not be loaded: ";
    EXPECT_EQ(module.err.find(prefix), 0u) << module.err;
    EXPECT_EQ(module.err.find("\xFF", prefix.size()), std::string::npos) << module.err;
    EXPECT_EQ(module.err.find(Replacement), std::string::npos) << module.err;
}

// A PNM header says which number is wrong and how; an image larger than bmptool
// reads is refused from its header, with the limits.
TEST(BmpToolMessages, PnmHeadersSayWhatIsWrong)
{
    const std::string tooLarge =
        " pixels, more than bmptool reads: at most 32767 pixels wide, 2147483647 tall and 2147483648 in all "
        "[ERR_BMPTOOL_TOO_LARGE]";
    struct Case {
        const char* name;
        std::string in;
        std::string text;  // after the file's name
    } cases[] = {
        {"negative-width", "P5 -4 4\n255\n", "not a valid PNM file: the width is negative [ERR_BMPTOOL_BAD_PNM]"},
        {"negative-height", "P5 4 -4\n255\n", "not a valid PNM file: the height is negative [ERR_BMPTOOL_BAD_PNM]"},
        {"negative-maxval", "P5 4 4 -255\n",
         "not a valid PNM file: the maximum value is negative [ERR_BMPTOOL_BAD_PNM]"},
        {"negative-sample", "P2 1 1 255 -3\n", "not a valid PNM file: a sample is negative [ERR_BMPTOOL_BAD_PNM]"},
        {"missing-height", "P5 4\n", "not a valid PNM file: the height is missing [ERR_BMPTOOL_BAD_PNM]"},
        {"huge-width", "P5 4294967296 1 255\n", "not a valid PNM file: the width is too large [ERR_BMPTOOL_BAD_PNM]"},
        {"zero-width", "P5 0 4 255\n", "not a valid PNM file: the width is 0 [ERR_BMPTOOL_BAD_PNM]"},
        {"zero-height", "P4 4 0\n", "not a valid PNM file: the height is 0 [ERR_BMPTOOL_BAD_PNM]"},
        {"too-wide", "P5 32768 1 255\n", "the image is 32768x1" + tooLarge},
        {"too-many-pixels", "P4 32767 65539\n", "the image is 32767x65539" + tooLarge},
        {"too-tall", "P4 1 2147483648\n", "the image is 1x2147483648" + tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Path(std::string("messages-pnm-") + c.name + ".pnm");
        std::ofstream(in, std::ios::binary) << c.in;
        ToolRun r = Tool("convert " + in + " " + Path("messages-never.png"), std::string("pnm-") + c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bmptool: " + in + ": " + c.text + "\n");
    }
    EXPECT_FALSE(std::ifstream(Path("messages-never.png")).good());
}

// Every text after the file's name begins as the tool's own do, with a small
// letter (or an abbreviation such as PNG), the host's and libpng's texts too, and
// none ends with a full stop: the pixel budget, a PNG header that libpng refuses,
// a file that cannot be opened.
TEST(BmpToolMessages, TextsBeginWithASmallLetter)
{
    const std::string bmp = WriteTempFile("messages-small-budget.bmp", BuildBmpFile(Rgb24(5, 3)));
    const std::string depth = Path("messages-small-depth.png");
    // An IHDR of bit depth 3, which no PNG has.
    std::ofstream(depth, std::ios::binary) << std::string(
        "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x02\0\0\0\x02\x03\0\0\0\0"
        "\x20\x0D\x63\xE9",
        33);
    const std::string pnm = Path("messages-small.pnm");
    std::ofstream(pnm) << "P5 -4 4\n";
    struct Case {
        const char* name;
        std::string args;
        std::string path;
        std::string key;
    } cases[] = {
        {"budget", "convert --max-pixels 10 " + bmp + " " + Path("messages-never.png"), bmp,
         "[ERR_IMAGE_PIXEL_BUDGET]"},
        {"budget-check", "check --max-pixels 10 " + bmp, bmp, "[ERR_IMAGE_PIXEL_BUDGET]"},
        {"png-header", "convert " + depth + " " + Path("messages-never.png"), depth, "[ERR_BMPTOOL_BAD_PNG]"},
        {"pnm", "convert " + pnm + " " + Path("messages-never.png"), pnm, "[ERR_BMPTOOL_BAD_PNM]"},
        {"missing", "convert " + Path("messages-nothing.bmp") + " " + Path("messages-never.png"),
         Path("messages-nothing.bmp"), "[ERR_FILE_OPEN]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Tool(c.args, std::string("small-") + c.name);
        EXPECT_EQ(r.status, 1);
        const std::string& said = r.err.empty() ? r.out : r.err;
        const size_t at = said.find(c.path + ": ");
        ASSERT_NE(at, std::string::npos) << said;
        const std::string text = said.substr(at + c.path.size() + 2);
        ASSERT_GE(text.size(), 2u);
        EXPECT_TRUE(!std::isupper(static_cast<unsigned char>(text[0])) ||
                    std::isupper(static_cast<unsigned char>(text[1])))
            << text;
        const size_t key = text.find(" " + c.key);
        ASSERT_NE(key, std::string::npos) << text;
        EXPECT_NE(text[key - 1], '.') << text;
    }
}
