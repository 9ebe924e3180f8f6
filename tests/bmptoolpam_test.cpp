// End-to-end tests of bmptool's PAM (P7) input: each tuple type, with and without
// alpha, samples of one and two bytes, a type taken from the depth, the header's
// faults, and the option that lays alpha over white whatever the output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/toolrun.h"

using namespace TestSupport;

namespace {

// A PAM header of the fields given, in netpbm's order, and its raster.
std::string Pam(const std::string& fields, const std::string& raster)
{
    // The raster is joined as a std::string, so zero bytes in it survive, but a literal that holds
    // one must be passed with its length. ENDHDR follows `fields` directly, so `fields` has to end
    // in a newline.
    return "P7\n" + fields + "ENDHDR\n" + raster;
}

}  // namespace

// Each case is a file of its own put through the built tool: a success is compared byte for byte,
// a refusal by its message's start and key. Samples are scaled to 0..255 on the way: in by-depth,
// 50 of MAXVAL 100 is 127.5 and gives 0x80. Black is 0 in a PAM but 1 in a P4, so the samples 0,
// 1, 0 of the bw case become the bits 101, the byte 0xA0.
TEST(BmpToolPam, TupleTypesAreReadAsTheirKinds)
{
    // Each converts to .pnm, which keeps the kind read: P4 black-and-white, P5
    // gray, P6 RGB. Alpha goes over white: 128 of 0 is 127 ((255 * 127 + 127) /
    // 255 = 127.49), 128 of 100 is 177, 128 of 128 is 191, 0 of anything 255.
    struct Case {
        // Part of both file names and of the trace, so two cases must not share one.
        const char* name;
        // The whole file. The no-endhdr and long-word cases are spelled out because Pam() would
        // add the ENDHDR that they lack.
        std::string in;
        // 0 for a conversion, even one with a warning, and 1 for a refused input. Several refusals
        // sit just past a limit: 0x65 is 101 against MAXVAL 100, 0x03E9 is 1001 against 1000, and
        // short has 7 bytes where two pixels of four samples need 8.
        int status;
        std::string expected;  // the PNM written, or the error's key
        std::string warning = "";
    } cases[] = {
        {"bw", Pam("WIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n", std::string("\0\1\0", 3)), 0,
         std::string("P4\n3 1\n\xA0", 8)},
        {"gray-16",
         Pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\n", std::string("\x80\x00\xFF\xFF", 4)), 0,
         std::string("P5\n2 1\n255\n\x80\xFF", 13)},
        {"gray-alpha",
         Pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n", std::string("\xC8\xFF\x00\x80", 4)),
         0, std::string("P5\n2 1\n255\n\xC8\x7F", 13)},
        {"bw-alpha",
         Pam("WIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n", std::string("\0\1\0\0\1\1", 6)), 0,
         std::string("P5\n3 1\n255\n\x00\xFF\xFF", 14)},
        {"rgb", Pam("WIDTH 1\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n", "\x01\x02\x03\xFA\xFB\xFC"), 0,
         std::string("P6\n1 2\n255\n\x01\x02\x03\xFA\xFB\xFC", 17)},
        {"rgb-alpha",
         Pam("WIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n",
             std::string("\x10\x20\x30\xFF\x10\x20\x30\x00\x00\x64\xFF\x80", 12)),
         0, std::string("P6\n3 1\n255\n\x10\x20\x30\xFF\xFF\xFF\x7F\xB1\xFF", 20)},
        {"rgb-alpha-16",
         Pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\n",
             std::string("\xFF\xFF\0\0\x80\0\x80\0", 8)),
         0, std::string("P6\n1 1\n255\n\xFF\x7F\xBF", 14)},
        // No TUPLTYPE: the depth says it. Comments and any order of the fields.
        {"by-depth",
         Pam("# by hand\nHEIGHT 1\nMAXVAL 100\nWIDTH 1\n# three planes\nDEPTH 3\n", std::string("\x00\x32\x64", 3)), 0,
         std::string("P6\n1 1\n255\n\x00\x80\xFF", 14)},
        {"two-images",
         Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n", "\x07") +
             Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "\x08"),
         0, std::string("P5\n1 1\n255\n\x07", 12), "[WARN_BMPTOOL_MORE_IMAGES]"},
        {"trailing", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "\x07xyz"), 0,
         std::string("P5\n1 1\n255\n\x07", 12), "[WARN_BMPTOOL_TRAILING_DATA]"},
        {"unknown-type", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\n", "abc"), 1,
         "[ERR_BMPTOOL_BAD_PNM]"},
        {"depth-unfit", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n", "abc"), 1,
         "[ERR_BMPTOOL_BAD_PNM]"},
        {"depth-5", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n", "abcde"), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"no-height", Pam("WIDTH 1\nDEPTH 1\nMAXVAL 255\n", "a"), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"depth-0", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\n", "a"), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"bw-maxval", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\n", "a"), 1,
         "[ERR_BMPTOOL_BAD_PNM]"},
        {"bw-above", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n", "\x02"), 1,
         "[ERR_BMPTOOL_BAD_PNM]"},
        {"above", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 100\nTUPLTYPE GRAYSCALE_ALPHA\n", "\x10\x65"), 1,
         "[ERR_BMPTOOL_BAD_PNM]"},
        {"above-16", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1000\n", "\x03\xE9"), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"short", Pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n", "abcdefg"), 1,
         "[ERR_BMPTOOL_BAD_PNM]"},
        {"unknown-field", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOR 3\n", "a"), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"no-endhdr", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"long-word", "P7\n" + std::string(100000, 'W'), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        // Refused from the header, before the image takes its memory.
        {"too-wide", Pam("WIDTH 40000\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "a"), 1, "[ERR_BMPTOOL_TOO_LARGE]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name says nothing: the content makes it a PAM.
        const std::string in = Path(std::string("pam-kinds-") + c.name + ".bmp");
        const std::string out = Path(std::string("pam-kinds-out-") + c.name + ".pnm");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the tool opens it.
        std::ofstream(in, std::ios::binary) << c.in;
        ToolRun r = RunBmpTool("convert " + in + " " + out, std::string("pam-kinds-") + c.name);
        // A wrong status ends the whole test, since the checks below read the output or the
        // message according to it.
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(ReadText(out), c.expected);
            // Without an expected warning, standard error has to be empty, so a stray message
            // fails the case even when the pixels are right.
            if (c.warning.empty()) EXPECT_EQ(r.err, "");
            else EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        } else {
            // Found at position 0, so the message begins with the tool's name and the input's
            // path.
            EXPECT_EQ(r.err.find("bmptool: " + in + ": "), 0u) << r.err;
            EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        }
    }
}

// The pixel 0, 100, 255 at alpha 128 comes out as 127, 177, 255, the same as the last pixel of the
// rgb-alpha case above, which is converted without the option. The other commands must refuse the
// option.
TEST(BmpToolPam, NoAlphaIsConvertOnly)
{
    const std::string in = Path("pam-noalpha.pam");
    std::ofstream(in, std::ios::binary) << Pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n",
                                               std::string("\x00\x64\xFF\x80", 4));
    const std::string out = Path("pam-noalpha.ppm");
    ToolRun r = RunBmpTool("convert --no-alpha " + in + " " + out, "pam-noalpha");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(out), std::string("P6\n1 1\n255\n\x7F\xB1\xFF", 14));
    for (const char* command : {"info", "check"}) {
        SCOPED_TRACE(command);
        // The input is the file that has just converted, so the failure expected here comes from
        // the option and not from the data.
        ToolRun misused = RunBmpTool(std::string(command) + " --no-alpha " + in, std::string("pam-noalpha-") + command);
        // 2 is the status of a usage error; a bad input would give 1.
        EXPECT_EQ(misused.status, 2);
        EXPECT_NE(misused.err.find("--no-alpha"), std::string::npos) << misused.err;
    }
}

// The comparison is of whole files, so it also fixes the header that the tool writes: the order of
// the fields, the MAXVAL and the TUPLTYPE line. The bw case turns the bits 101 of 0xA0 into the
// samples 0, 1, 0.
TEST(BmpToolPam, PamOutputKeepsTheKind)
{
    struct Case {
        // The input's file name with its extension; the output adds .pam to it, as in
        // pam-out-bw.pbm.pam.
        const char* name;
        std::string in;
        std::string expected;
    } cases[] = {
        {"bw.pbm", std::string("P4\n3 1\n\xA0", 8),
         Pam("WIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n", std::string("\0\1\0", 3))},
        {"gray.pgm", std::string("P5\n2 1\n255\n\x00\xC8", 13),
         Pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n", std::string("\x00\xC8", 2))},
        {"rgb.ppm", std::string("P6\n1 1\n255\n\x01\x02\x03", 14),
         Pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n", "\x01\x02\x03")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Path(std::string("pam-out-") + c.name);
        std::ofstream(in, std::ios::binary) << c.in;
        const std::string out = Path(std::string("pam-out-") + c.name + ".pam");
        ToolRun r = RunBmpTool("convert " + in + " " + out, std::string("pam-out-") + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadText(out), c.expected);
        // And back to the same PNM.
        ToolRun back = RunBmpTool("convert --to pnm " + out + " -", std::string("pam-out-back-") + c.name);
        ASSERT_EQ(back.status, 0) << back.err;
        // Equal bytes are possible because the inputs have the plain header that the tool itself
        // writes, with no comments and a MAXVAL of 255 where there is one.
        EXPECT_EQ(back.out, c.in);
    }
}
