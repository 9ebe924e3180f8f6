// End-to-end tests of bmptool's PNM reader and of the tool's file writers: one-byte
// samples under a maximum other than 255, samples above the maximum, files that end
// early, writes that fail, and black-and-white rows through strokes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

TEST(BmpToolPnm, ReadsBinarySamplesRowByRow)
{
    // Maximum 100: 50 is 128 (127.5 rounded up), 100 is 255; PGM counts brightness.
    struct Case {
        const char* name;
        std::string in;
        int status;
        std::string expected;  // the PNM written back, or the error's key
    } cases[] = {
        {"p5-max100.pgm", std::string("P5\n3 2\n100\n\x00\x32\x64\x64\x32\x00", 17), 0,
         std::string("P5\n3 2\n255\n\x00\x80\xFF\xFF\x80\x00", 17)},
        {"p6-max100.ppm", std::string("P6\n2 1\n100\n\x00\x32\x64\x01\x02\x03", 17), 0,
         std::string("P6\n2 1\n255\n\x00\x80\xFF\x03\x05\x08", 17)},
        {"p6-max255.ppm", std::string("P6 # comment\n2 1 255\n\x00\x32\x64\xFF\x02\x03", 27), 0,
         std::string("P6\n2 1\n255\n\x00\x32\x64\xFF\x02\x03", 17)},
        {"p5-above.pgm", std::string("P5\n3 1\n100\n\x00\x65\x00", 14), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"p6-above.ppm", std::string("P6\n1 2\n200\n\x00\x00\x00\x00\xC9\x00", 17), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"p6-short.ppm", std::string("P6\n2 2\n255\n\x00\x00\x00\x00\x00\x00\x00", 18), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        {"p4-short.pbm", std::string("P4\n9 2\n\xFF\x80\xFF", 10), 1, "[ERR_BMPTOOL_BAD_PNM]"},
        // Wider than 64 pixels, black up to the right edge in the first row, and
        // the unused low bits of each last byte set: they come back clear.
        {"p4-wide.pbm",
         std::string("P4\n70 2\n\x9F\x41\xBD\x5B\xCB\xB0\xF1\xD7\xBF\xA6\xEC\x87\x07\xD7\x77\xC6\xF1\x3F", 26), 0,
         std::string("P4\n70 2\n\x9F\x41\xBD\x5B\xCB\xB0\xF1\xD7\xBC\xA6\xEC\x87\x07\xD7\x77\xC6\xF1\x3C", 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = Path(std::string("pnm-rows-") + c.name);
        std::string out = Path(std::string("pnm-rows-out-") + c.name);
        std::ofstream(in, std::ios::binary) << c.in;
        ToolRun r =
            RunShell(std::string(BMPTOOL_PATH) + " convert " + in + " " + out, std::string("pnm-rows-") + c.name);
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(ReadText(out), c.expected);
        } else {
            EXPECT_NE(r.err.find("bmptool: " + in + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        }
    }
}

// A BMP's alpha is composed over white for outputs without alpha: each colour c of
// alpha a is round((c a + 255 (255 - a)) / 255); alpha 255 keeps the colour.
TEST(BmpToolPnm, BmpAlphaIsComposedOverWhite)
{
    BmpDescription d;
    d.width = 3;
    d.height = 1;
    d.bitCount = 32;
    d.compression = 3;
    d.headerSize = 108;
    d.hasMasks = true;
    d.masksInHeader = true;
    d.redMask = 0x00FF0000;
    d.greenMask = 0x0000FF00;
    d.blueMask = 0x000000FF;
    d.hasAlphaMask = true;
    d.alphaMask = 0xFF000000;
    d.rows = {{1, 2, 3, 0x80, 4, 5, 6, 0, 7, 8, 9, 0xFF}};  // blue, green, red, alpha
    const std::string in = WriteTempFile("pnm-alpha.bmp", BuildBmpFile(d));
    for (const char* dib : {"", " --dib"}) {
        SCOPED_TRACE(dib);
        const std::string out = Path(std::string("pnm-alpha-out") + (*dib ? "-dib" : "") + ".ppm");
        ToolRun r = RunShell(std::string(BMPTOOL_PATH) + " convert" + dib + " " + in + " " + out, "pnm-alpha");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadText(out), std::string("P6\n3 1\n255\n\x81\x80\x80\xFF\xFF\xFF\x09\x08\x07", 20));
    }
}

// A write that fails (the file size limit, past 4 KiB) is a failed conversion
// naming the output, never a success.
TEST(BmpToolPnm, FailedWritesAreReported)
{
    // Bytes that no compression shrinks below the limit.
    std::string in = Path("pnm-full-in.ppm");
    std::string ppm = "P6\n64 64\n255\n";
    uint32_t seed = 12345;
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        ppm.push_back(char(seed >> 24));
    }
    std::ofstream(in, std::ios::binary) << ppm;
    // Every writer reports the system's reason under the file's error, PNG (whose
    // bytes pass through libpng) as the others; nothing is left in the folder,
    // neither the output nor its temporary file.
    const std::string folder = Path("pnm-full-outputs");
    RunShell("rm -rf " + folder + " && mkdir " + folder, "pnm-full-folder");
    const std::string reason = std::strerror(EFBIG);
    for (const char* ext : {"ppm", "png", "bmp"}) {
        SCOPED_TRACE(ext);
        const std::string out = folder + "/out." + ext;
        ToolRun r = RunShell("trap '' XFSZ; ulimit -f 8; " + std::string(BMPTOOL_PATH) + " convert " + in + " " + out,
                             std::string("pnm-full-") + ext);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.find("bmptool: " + out + ": "), 0u) << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("[ERR_FILE_WRITE]"), std::string::npos) << r.err;
        EXPECT_EQ(RunShell("ls -A " + folder, std::string("pnm-full-ls-") + ext).out, "");
        // Into a pipe the same, naming standard output.
        ToolRun piped = RunShell("trap '' XFSZ; ulimit -f 8; " + std::string(BMPTOOL_PATH) + " convert --to " + ext +
                                     " " + in + " - >" + folder + "/piped",
                                 std::string("pnm-full-piped-") + ext);
        EXPECT_EQ(piped.status, 1) << piped.err;
        EXPECT_EQ(piped.err.find("bmptool: -: "), 0u) << piped.err;
        EXPECT_NE(piped.err.find(reason), std::string::npos) << piped.err;
        EXPECT_NE(piped.err.find("[ERR_FILE_WRITE]"), std::string::npos) << piped.err;
        std::remove((folder + "/piped").c_str());
    }
}

// A comment may stand right after a header's last number: its line end is the
// byte that ends the header, as netpbm reads it.
TEST(BmpToolPnm, CommentsRightAfterTheLastNumber)
{
    const std::string gray = std::string("P5\n2 1\n255\nab", 13);
    struct Case {
        const char* name;
        std::string in;
        int status;
        std::string expected;  // the PNM written back (.pnm keeps the kind)
        std::string warning = "";
    } cases[] = {
        {"after-maxval", "P5\n2 1\n255#c\nab", 0, gray},
        {"after-maxval-crlf", "P5\n2 1\n255#c\r\nab", 0, gray},
        {"empty-comment", "P5\n2 1\n255#\nab", 0, gray},
        {"after-height-p4", std::string("P4\n3 1#c\n\xA0", 10), 0, std::string("P4\n3 1\n\xA0", 8)},
        {"after-width", "P5\n2#w\n1\n255\nab", 0, gray},
        {"plain", "P2\n2 1\n255#c\n97 98\n", 0, gray},
        // The comment's line end is the white space: what follows is the raster,
        // and the bytes after it are no image.
        {"space-then-comment", "P5\n2 1\n255 #c\nab", 0, std::string("P5\n2 1\n255\n#c", 13),
         "bmptool: " + Path("pnm-comment-space-then-comment.pgm") +
             ": warning: bytes follow the end of the image, from byte 14; converted as decoded "
             "[WARN_BMPTOOL_TRAILING_DATA]\n"},
        {"comment-without-end", "P5\n2 1\n255#c", 1, "[ERR_BMPTOOL_BAD_PNM]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Path(std::string("pnm-comment-") + c.name + ".pgm");
        std::ofstream(in, std::ios::binary) << c.in;
        ToolRun r = RunShell(std::string(BMPTOOL_PATH) + " convert --to pnm " + in + " -",
                             std::string("pnm-comment-") + c.name);
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out, c.expected);
            EXPECT_EQ(r.err, c.warning);
        } else {
            EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        }
    }
}

// A file of several images converts its first and warns that the others were not
// read; standard output and the exit status are those of the first alone. Bytes
// after the image that begin no other image are damage: a warning, which fails
// the conversion under --strict, with nothing written. White space and comments
// after the image are no damage.
TEST(BmpToolPnm, WhatFollowsTheImageIsReported)
{
    const std::string first = std::string("P5\n2 1\n255\nab", 13);
    const std::string more =
        ": warning: the file holds more than one image; only the first was read "
        "[WARN_BMPTOOL_MORE_IMAGES]\n";
    auto trailing = [](int from) {
        return ": warning: bytes follow the end of the image, from byte " + std::to_string(from) +
               "; converted as decoded [WARN_BMPTOOL_TRAILING_DATA]\n";
    };
    struct Case {
        const char* name;
        std::string in;
        std::string warning;  // after the file's name; "" for none
    } cases[] = {
        {"two-binary", first + std::string("P6\n1 1\n255\nxyz", 14), more},
        {"binary-then-plain", first + "\nP2 1 1 255 7\n", more},
        {"plain-then-binary", "P2\n2 1\n255\n97 98\n# next\nP5\n1 1\n255\nz", more},
        {"alone", first, ""},
        {"trailing-newline", "P2\n2 1\n255\n97 98\n\n", ""},
        {"trailing-comment", first + "\n# the end\n", ""},
        {"trailing-bytes", first + "junk", trailing(13)},
        {"trailing-p-alone", first + "P", trailing(13)},
        {"trailing-p8", first + "\nP8\n", trailing(14)},
        {"then-pam", first + "\nP7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nz", more},
        {"plain-trailing-bytes", "P2\n2 1\n255\n97 98\n 99\n", trailing(18)},
        {"p4-trailing-zero", std::string("P4\n3 1\n\xA0\0", 10), trailing(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Path(std::string("pnm-several-") + c.name + ".pgm");
        std::ofstream(in, std::ios::binary) << c.in;
        const std::string expected = c.in.compare(0, 2, "P4") == 0 ? std::string("P4\n3 1\n\xA0", 8) : first;
        ToolRun r = RunShell(std::string(BMPTOOL_PATH) + " convert --to pnm " + in + " -",
                             std::string("pnm-several-") + c.name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, c.warning.empty() ? "" : "bmptool: " + in + c.warning);
        // From a pipe the same, naming standard input.
        ToolRun piped = RunShell("cat " + in + " | " + BMPTOOL_PATH + " convert --to pnm - -",
                                 std::string("pnm-several-piped-") + c.name);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, expected);
        EXPECT_EQ(piped.err, c.warning.empty() ? "" : "bmptool: -" + c.warning);
        // Under --strict, damage fails and writes nothing; more images do not.
        const std::string out = Path(std::string("pnm-several-strict-") + c.name + ".pgm");
        std::remove(out.c_str());
        ToolRun strict = RunShell(std::string(BMPTOOL_PATH) + " convert --strict " + in + " " + out,
                                  std::string("pnm-several-strict-") + c.name);
        const bool damaged = c.warning.find("TRAILING") != std::string::npos;
        EXPECT_EQ(strict.status, damaged ? 1 : 0) << strict.err;
        EXPECT_EQ(strict.err.find("[ERR_BMPTOOL_TRAILING_DATA]") != std::string::npos, damaged) << strict.err;
        EXPECT_EQ(std::ifstream(out).good(), !damaged);
    }
}

// Black-and-white pages pass through strokes both ways: PBM to PBM, and PBM to BMP
// and back, keep every pixel, at widths on both sides of the 64-pixel words that
// the rows are packed in, for rows black, blank (after black), dense and with runs
// across words.
TEST(BmpToolPnm, BlackWhiteRowsKeepEveryPixel)
{
    const int height = 7;
    uint32_t seed = 99;
    for (int width : {1, 7, 9, 63, 64, 65, 127, 128, 129, 191, 256, 300}) {
        SCOPED_TRACE(width);
        const size_t rowBytes = size_t(width + 7) / 8;
        std::string bits;
        for (int y = 0; y < height; ++y) {
            std::string row(rowBytes, '\0');
            for (int x = 0; x < width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const bool black = y == 0   ? true
                                   : y == 1 ? false
                                   : y == 2 ? x % 2 == 0
                                   : y == 3 ? (seed >> 16) % 2 == 0
                                   : y == 4 ? x % 64 >= 60 || x % 64 < 3  // across each word's edge
                                   : y == 5 ? x == width - 1
                                            : x >= width / 3 && (x + 1) % 64 != 0;
                if (black) row[size_t(x / 8)] = char(row[size_t(x / 8)] | 0x80 >> (x % 8));
            }
            bits += row;
        }
        const std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + bits;
        const std::string in = Path("pnm-bw-in.pbm"), bmp = Path("pnm-bw.bmp");
        const std::string direct = Path("pnm-bw-direct.pbm"), back = Path("pnm-bw-back.pbm");
        std::ofstream(in, std::ios::binary) << pbm;
        const std::string tool = std::string(BMPTOOL_PATH) + " convert ";
        ToolRun r = RunShell(
            tool + in + " " + direct + " && " + tool + in + " " + bmp + " && " + tool + bmp + " " + back, "pnm-bw");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadText(direct), pbm);
        EXPECT_EQ(ReadText(back), pbm);
    }
}
