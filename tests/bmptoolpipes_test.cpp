// End-to-end tests of bmptool's command-line forms, through the built program:
// standard input and output, inputs known by their content, PNM outputs in the
// kind their extension asks for, getopt forms (--, --opt=value) and usage errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

ToolRun Tool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "pipes-" + tag);
}

// An RGB image whose pixels cover dark, light and middle luminances.
BmpDescription Colours()
{
    BmpDescription d;
    d.width = 5;
    d.height = 3;
    // 3780 pixels per metre is 96 dpi (3780 * 0.0254 = 96.01).
    d.xPelsPerMeter = d.yPelsPerMeter = 3780;
    // Blue, green, red: the third entry is pure red. Some entries lie right at the threshold of
    // 128: {128, 127, 128} weighs 127413 / 1000 and counts as black, {127, 128, 129} weighs 128185
    // / 1000 and counts as white.
    const uint8_t bgr[15][3] = {{0, 0, 0},      {255, 255, 255}, {0, 0, 255},    {0, 255, 0},     {255, 0, 0},
                                {20, 128, 128}, {128, 127, 128}, {10, 200, 30},  {90, 90, 90},    {127, 128, 129},
                                {1, 2, 3},      {250, 5, 77},    {60, 130, 200}, {128, 128, 127}, {33, 66, 99}};
    for (int y = 0; y < 3; ++y) {
        Bytes row;
        // A row is 15 bytes without padding, and the first row is the top one, the order in which
        // the PNM tests below read them.
        for (int x = 0; x < 5; ++x) row.insert(row.end(), bgr[y * 5 + x], bgr[y * 5 + x] + 3);
        d.rows.push_back(row);
    }
    return d;
}

// The luminance as the host weighs it, rounded down.
uint8_t Luminance(const uint8_t* bgr)
{
    // The weights add up to 1000, so the result stays within 0..255, and the sum, 255000 at most,
    // fits an int. Pure red gives 76245 / 1000, which is 76.
    return uint8_t((299 * bgr[2] + 587 * bgr[1] + 114 * bgr[0]) / 1000);
}

// The first bytes that a format's output must have. The final return serves ppm and also pnm,
// which keeps the image's kind, so it holds only for RGB images such as Colours().
std::string Magic(const std::string& format)
{
    if (format == "bmp") return "BM";
    if (format == "png") return "\x89PNG";
    if (format == "pbm") return "P4\n";
    if (format == "pgm") return "P5\n";
    return "P6\n";
}

}  // namespace

// Every output format, to a file and to standard output, from a file and from
// standard input: the same bytes each way.
TEST(BmpToolPipes, StandardInputAndOutputGiveTheFileBytes)
{
    std::string in = WriteTempFile("pipes-in.bmp", BuildBmpFile(Colours()));
    for (std::string format : {"bmp", "png", "pbm", "pgm", "ppm", "pnm"}) {
        SCOPED_TRACE(format);
        std::string file = Path("pipes-out." + format);
        std::string fromStdin = Path("pipes-stdin." + format);
        // The conversion from file to file is the reference for the other forms, so it has to
        // succeed first.
        ASSERT_EQ(Tool("convert " + in + " " + file, "file-" + format).status, 0);
        std::string expected = ReadText(file);
        // The forms below are only compared with this file; without this check they could all
        // agree on the wrong format.
        ASSERT_EQ(expected.compare(0, Magic(format).size(), Magic(format)), 0) << format;
        const std::string tool = BMPTOOL_PATH;
        // The forms with "-" as output need --to, as there is no extension to tell the format;
        // stdin-to-file takes it from the name. Standard input is tried both as a redirected file,
        // which can seek, and as a pipe, which cannot.
        struct Form {
            const char* name;
            std::string command;
            std::string output;  // the file written, or "" for standard output
        } forms[] = {
            {"to-stdout", tool + " convert --to " + format + " " + in + " -", ""},
            {"stdin-to-stdout", tool + " convert --to " + format + " - - <" + in, ""},
            {"pipe-to-stdout", "cat " + in + " | " + tool + " convert --to " + format + " - -", ""},
            {"stdin-to-file", tool + " convert - " + fromStdin + " <" + in, fromStdin},
        };
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            // In the form with cat, the shell's status is that of the last command of the
            // pipeline, the tool.
            ToolRun r = RunShell(form.command, std::string("pipes-") + form.name + "-" + format);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            // Standard output must hold the image's bytes and nothing else, or it would differ
            // from the file.
            EXPECT_EQ(form.output.empty() ? r.out : ReadText(form.output), expected);
        }
    }
}

// Inputs are known by their first bytes, from a file of any name or from a pipe.
TEST(BmpToolPipes, InputsAreKnownByTheirContent)
{
    std::string bmp = WriteTempFile("pipes-content.bmp", BuildBmpFile(Colours()));
    ASSERT_EQ(Tool("convert " + bmp + " " + Path("pipes-content.png"), "content-png").status, 0);
    ASSERT_EQ(Tool("convert " + bmp + " " + Path("pipes-content.ppm"), "content-ppm").status, 0);
    // The PNG and the PPM each get a reference BMP of their own, because a PPM has no place for
    // the resolution and its BMP need not equal the original. Both are made with --truecolor, as
    // are the outputs compared with them.
    const std::string viaPng = Path("pipes-content-png.bmp");
    ASSERT_EQ(Tool("convert --truecolor " + Path("pipes-content.png") + " " + viaPng, "content-png-back").status, 0);
    const std::string viaPpm = Path("pipes-content-ppm.bmp");
    ASSERT_EQ(Tool("convert --truecolor " + Path("pipes-content.ppm") + " " + viaPpm, "content-ppm-back").status, 0);
    // Misnamed copies: a PNG called .ppm, a PPM called .bmp, a BMP called .png.
    std::system(("cp " + Path("pipes-content.png") + " " + Path("pipes-named-png.ppm") + " && cp " +
                 Path("pipes-content.ppm") + " " + Path("pipes-named-ppm.bmp") + " && cp " + bmp + " " +
                 Path("pipes-named-bmp.png"))
                    .c_str());
    struct Case {
        const char* name;
        std::string input;     // a path, or "<path" for standard input
        std::string expected;  // the BMP that the input makes
    } cases[] = {
        {"png-named-ppm", Path("pipes-named-png.ppm"), viaPng},
        {"ppm-named-bmp", Path("pipes-named-ppm.bmp"), viaPpm},
        {"bmp-named-png", Path("pipes-named-bmp.png"), bmp},
        {"png-on-stdin", "<" + Path("pipes-content.png"), viaPng},
        {"ppm-on-stdin", "<" + Path("pipes-content.ppm"), viaPpm},
        {"bmp-on-stdin", "<" + bmp, bmp},
    };
    // A misnamed copy must give the same BMP as the well-named file, which it could not if the
    // extension chose the reader.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An input of "<path" becomes "- <path", and with the output added the shell sees "- <path
        // -". It takes the redirection out, so the tool gets the two operands "-" and "-".
        std::string args = c.input[0] == '<' ? "- " + c.input : c.input;
        // In true colour, so that a 24-bit BMP comes back as it went in.
        ToolRun r = Tool("convert --truecolor --to bmp " + args + " -", std::string("content-") + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, ReadText(c.expected));
    }
    ToolRun check = Tool("check - <" + bmp, "content-check");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "-: ok rgb 5x3\n1 files: 1 ok, 0 failed\n");
    // With --dib, a whole BMP file is still accepted and gives the same report.
    ToolRun dib = Tool("check --dib - <" + bmp, "content-check-dib");
    EXPECT_EQ(dib.out, "-: ok rgb 5x3\n1 files: 1 ok, 0 failed\n") << dib.err;
    ToolRun info = Tool("info - <" + bmp, "content-info");
    EXPECT_EQ(info.status, 0) << info.err;
    // Only the start of the report is compared, so lines after the height may change without
    // failing this test.
    EXPECT_EQ(info.out.find("file: -\nheader: v3 (40 bytes)\nwidth: 5\nheight: 3\n"), 0u) << info.out;
}

TEST(BmpToolPipes, UnreadableInputsNameTheirSource)
{
    std::string text = Path("pipes-text.bmp");
    std::ofstream(text) << "hello";
    struct Case {
        const char* name;
        std::string args;
        std::string needle;  // in standard error, or in standard output for check
    } cases[] = {
        {"convert-stdin", "convert - " + Path("pipes-never.bmp") + " <" + text,
         "bmptool: -: neither a BMP, a PNG nor a PNM file [ERR_BMPTOOL_UNKNOWN_TYPE]"},
        {"convert-file", "convert " + text + " " + Path("pipes-never.bmp"), "[ERR_BMPTOOL_UNKNOWN_TYPE]"},
        {"check-stdin", "check - <" + text, "-: error: "},
        {"check-empty", "check - </dev/null", "[ERR_BMPTOOL_NOT_BMP]"},
        {"png-stdin", "convert - " + Path("pipes-never.bmp") + " <" + Path("pipes-bad.png"), "bmptool: -: "},
    };
    // The signature and two more bytes, so the content is a PNG's but the file ends before its
    // first chunk is whole. The table holds only the path, so writing the file here, before the
    // loop, is early enough.
    std::ofstream(Path("pipes-bad.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\0", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Tool(c.args, std::string("unreadable-") + c.name);
        // An input that cannot be read is a failure of the run, status 1, not a usage error, which
        // is 2.
        EXPECT_EQ(r.status, 1);
        // Both streams are searched as one text, because convert reports on standard error and
        // check on standard output.
        EXPECT_NE((r.err + r.out).find(c.needle), std::string::npos) << r.err << r.out;
    }
    // The three convert cases share this output path, so one look after the loop shows that none
    // of them left a file.
    EXPECT_FALSE(std::ifstream(Path("pipes-never.bmp")).good());
}

// .pbm, .pgm and .ppm ask for a kind; .pnm (and --to pnm) keep the image's.
TEST(BmpToolPipes, PnmExtensionsChooseTheKind)
{
    BmpDescription colours = Colours();
    std::string rgb = WriteTempFile("pipes-kind-rgb.bmp", BuildBmpFile(colours));
    std::string gray8;
    std::string pgmPixels, pbmBits, ppmPixels;
    // Works out the expected pixels from the BMP's own rows, so that the tool's results are
    // compared with arithmetic done here.
    for (int y = 0; y < 3; ++y) {
        uint8_t bits = 0;
        for (int x = 0; x < 5; ++x) {
            const uint8_t* bgr = &colours.rows[size_t(y)][size_t(x) * 3];
            pgmPixels.push_back(char(Luminance(bgr)));
            // The BMP's blue, green, red are turned round to the red, green, blue of a PPM.
            ppmPixels += {char(bgr[2]), char(bgr[1]), char(bgr[0])};
            // The host's threshold: luminance below 128 is black.
            if (299 * bgr[2] + 587 * bgr[1] + 114 * bgr[0] < 128000) bits |= uint8_t(0x80 >> x);
        }
        // Five pixels fit in one byte, first pixel in the top bit, and the three low bits stay 0
        // as padding. The top row is black, white, red, green, blue; all but white and green are
        // below the threshold, so its bits are 10101 and the byte is 0xA8.
        pbmBits.push_back(char(bits));
    }
    const std::string pgm = "P5\n5 3\n255\n" + pgmPixels;
    const std::string pbm = "P4\n5 3\n" + pbmBits;
    std::string pgmFile = Path("pipes-kind.pgm");
    std::ofstream(pgmFile, std::ios::binary) << pgm;
    std::string pbmFile = Path("pipes-kind-in.pbm");
    std::ofstream(pbmFile, std::ios::binary) << std::string("P4\n3 1\n\xA0", 8);
    // Rows turned one at a time: each from its own strokes, black up to the right edge.
    std::string pbm2File = Path("pipes-kind-in2.pbm");
    // 0xA0 is black, white, black and 0x60 is white, black, black. The rows differ, so a row
    // converted from its neighbour's data would show in bw2-pgm and bw2-ppm. The length is given
    // because these are raw bytes.
    std::ofstream(pbm2File, std::ios::binary) << std::string("P4\n3 2\n\xA0\x60", 9);
    struct Case {
        const char* name;
        std::string in;
        const char* ext;
        std::string expected;
    } cases[] = {
        {"rgb-pgm", rgb, "pgm", pgm},
        {"rgb-pbm", rgb, "pbm", pbm},
        {"rgb-ppm", rgb, "ppm", "P6\n5 3\n255\n" + ppmPixels},
        {"rgb-pnm", rgb, "pnm", "P6\n5 3\n255\n" + ppmPixels},
        // Gray, then black-and-white, as the host thresholds it: the same bits as from RGB.
        {"gray-pbm", pgmFile, "pbm", pbm},
        {"gray-ppm", pgmFile, "ppm", std::string("P6\n2 1\n255\n", 11)},
        {"gray-pnm", pgmFile, "pnm", pgm},
        {"bw-pgm", pbmFile, "pgm", std::string("P5\n3 1\n255\n\x00\xFF\x00", 14)},
        {"bw-ppm", pbmFile, "ppm", std::string("P6\n3 1\n255\n\x00\x00\x00\xFF\xFF\xFF\x00\x00\x00", 20)},
        {"bw-pnm", pbmFile, "pnm", std::string("P4\n3 1\n\xA0", 8)},
        {"bw2-pgm", pbm2File, "pgm", std::string("P5\n3 2\n255\n\x00\xFF\x00\xFF\x00\x00", 17)},
        {"bw2-ppm", pbm2File, "ppm",
         std::string("P6\n3 2\n255\n\x00\x00\x00\xFF\xFF\xFF\x00\x00\x00\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00", 29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Path(std::string("pipes-kind-") + c.name + "." + c.ext);
        ToolRun r = Tool("convert " + c.in + " " + out, std::string("kind-") + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string written = ReadText(out);
        // The pixels of this case are built from the gray values worked out above.
        if (std::string(c.name) == "gray-ppm") {
            // Each gray value three times.
            std::string expected = "P6\n5 3\n255\n";
            for (char v : pgmPixels) expected += {v, v, v};
            EXPECT_EQ(written, expected);
        } else {
            EXPECT_EQ(written, c.expected);
        }
        // The same through --to and standard output.
        ToolRun piped =
            Tool(std::string("convert --to ") + c.ext + " " + c.in + " -", std::string("kind-to-") + c.name);
        // Here the kind comes from --to instead of the extension, and the bytes must be those of
        // the file just checked.
        EXPECT_EQ(piped.out, written);
    }
}

// getopt forms: values after '=', options after the operands, and -- before
// names that begin with '-'.
TEST(BmpToolPipes, OptionFormsOfGetopt)
{
    std::string folder = Path("pipes-dash");
    // Starting from an empty folder matters for the check below that e.bmp was not written: a file
    // left by an earlier run would fail it.
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    Bytes bmp = BuildBmpFile(Colours());
    WriteTempFile("pipes-dash/-in.bmp", bmp);
    // The commands run inside the folder so that the input can be named -in.bmp, with the dash
    // first; a full path would begin with a slash and test nothing. BMPTOOL_PATH has to be valid
    // from there too.
    const std::string cd = "cd '" + folder + "' && " + BMPTOOL_PATH + " ";
    struct Case {
        const char* name;
        std::string command;
        const char* output;
    } cases[] = {
        {"equals", cd + "convert --dpi=300 -- -in.bmp a.bmp", "a.bmp"},
        {"separate", cd + "convert --dpi 300 -- -in.bmp b.bmp", "b.bmp"},
        {"after", cd + "convert ./-in.bmp c.bmp --dpi=300", "c.bmp"},
        {"to-equals", cd + "convert --to=bmp --dpi=300 ./-in.bmp - >d.bmp", "d.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These go through RunShell and not Tool, because each command line begins with the cd.
        ToolRun r = RunShell(c.command, std::string("pipes-dash-") + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // After --, a word like --dpi=300 is an operand: here a third one, a usage error.
    ToolRun operand = RunShell(cd + "convert -- -in.bmp e.bmp --dpi=300", "pipes-dash-operand");
    // Had --dpi=300 been taken as an option, the two names left would be a valid command and e.bmp
    // would be written.
    EXPECT_EQ(operand.status, 2);
    EXPECT_FALSE(std::ifstream(folder + "/e.bmp").good());
    std::string a = ReadText(folder + "/a.bmp");
    // If the files were all missing or empty, the comparisons below could still hold, so the
    // reference must have content.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(ReadText(folder + "/b.bmp"), a);
    EXPECT_EQ(ReadText(folder + "/c.bmp"), a);
    EXPECT_EQ(ReadText(folder + "/d.bmp"), a);
    ToolRun info = RunShell(cd + "info a.bmp", "pipes-dash-info");
    // Equal files do not show that --dpi was obeyed, as forms that all ignored it would agree too;
    // the resolution read back does.
    EXPECT_NE(info.out.find("resolution: 300x300 dpi\n"), std::string::npos) << info.out;
}

// A usage error is one line and the pointer to --help, exit status 2.
TEST(BmpToolPipes, UsageErrorsAreOneLine)
{
    std::string in = WriteTempFile("pipes-usage.bmp", BuildBmpFile(Colours()));
    struct Case {
        std::string args;
        // Part of the error's first line, not the whole of it.
        std::string reason;
    } cases[] = {
        {"", "no command"},
        {"--frobnicate info " + in, "unknown option --frobnicate"},
        {"-q info " + in, "unknown option -q"},
        {"convert --to gif " + in + " -", "unknown --to format gif"},
        {"convert " + in + " -", "needs --to FORMAT"},
        {"convert " + in + " a.bmp b.bmp", "convert takes IN and OUT"},
        {"convert --out-dir " + Path("x") + " " + in, "--out-dir needs --to FORMAT"},
        {"convert --out-dir " + Path("x") + " --to bmp -", "no name to keep"},
        {"check - -", "can be read only once"},
        {"check --files-from - -", "can be read only once"},
        {"check --json " + in, "--json is for info only"},
        {"info --time " + in, "--time is for check only"},
        {"check --truecolor " + in, "--truecolor is for convert only"},
        {"info -r " + in, "-r is for check only"},
        {"info -j 2 " + in, "-j is for check and convert only"},
        {"check -j x " + in, "bad -j value: x"},
        {"check -j 100000 " + in, "bad -j value: 100000"},
        {"check " + in + " -j", "-j needs a value"},
        {"check --dpi=abc " + in, "bad --dpi value: abc"},
        {"check " + in + " --files-from", "--files-from needs a value"},
        {"convert --png-level 10 " + in + " " + Path("pipes-usage.png"), "bad --png-level value: 10 (0 to 9)"},
        {"convert --png-level=-1 " + in + " " + Path("pipes-usage.png"), "bad --png-level value: -1"},
        {"convert --png-level +3 " + in + " " + Path("pipes-usage.png"), "bad --png-level value: +3"},
        {"convert --png-level= " + in + " " + Path("pipes-usage.png"), "bad --png-level value: "},
        {"convert --png-level 3x " + in + " " + Path("pipes-usage.png"), "bad --png-level value: 3x"},
        {"check --png-level 3 " + in, "--png-level is for convert only"},
    };
    // The arguments hold spaces and slashes, so a number tells the runs apart in their tags.
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = Tool(c.args, "usage-" + std::to_string(i++));
        EXPECT_EQ(r.status, 2);
        // Nothing may reach standard output, where a caller could take it for a result.
        EXPECT_EQ(r.out, "");
        size_t newline = r.err.find('\n');
        // This has to stop the test: with npos, newline + 1 would wrap round to 0 and the last
        // check would compare the whole text.
        ASSERT_NE(newline, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("bmptool: "), 0u) << r.err;
        EXPECT_NE(r.err.substr(0, newline).find(c.reason), std::string::npos) << r.err;
        // All that follows the first line must be this pointer, so a second message or an extra
        // line fails the case.
        EXPECT_EQ(r.err.substr(newline + 1), "try `bmptool --help`\n");
    }
}

// A standard output that takes no bytes (/dev/full) is a failed conversion
// naming "-", never a success.
TEST(BmpToolPipes, FailedWritesToStandardOutput)
{
    // The device is missing on some systems, and there the test is skipped. Opening it succeeds
    // where it exists, as only writes to it fail.
    if (!std::ofstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full here";
    std::string in = WriteTempFile("pipes-full.bmp", BuildBmpFile(Colours()));
    for (std::string format : {"bmp", "ppm", "png"}) {
        SCOPED_TRACE(format);
        // Only standard output goes to the full device, so the error message can still be read.
        // The image is small: if the output is buffered, the failure may not show until the buffer
        // is flushed, and it has to be reported even then.
        ToolRun r = Tool("convert --to " + format + " " + in + " - >/dev/full", "full-" + format);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("bmptool: -: "), 0u) << r.err;
        EXPECT_NE(r.err.find("[ERR_FILE_WRITE]"), std::string::npos) << r.err;
    }
}
