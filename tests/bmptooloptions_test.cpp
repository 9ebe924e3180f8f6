// End-to-end tests of convert's options: --to names a format in any case, --dib
// refuses inputs that are no DIB as bad usage, --out-dir makes missing parents.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

// Each tag gets the options- prefix here, so a caller passes only a name that is distinct within
// these tests.
ToolRun Tool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "options-" + tag);
}

// Six different colours, some of them not gray, in an order without symmetry: a flipped row or a
// swapped channel changes the pixels.
Bytes Colours()
{
    BmpDescription d;
    d.width = 3;
    d.height = 2;
    d.rows = {Bytes{0, 0, 0, 255, 255, 255, 10, 20, 30}, Bytes{90, 80, 70, 1, 2, 3, 200, 100, 0}};
    return BuildBmpFile(d);
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    // stat follows links, so a link to a folder counts too. When it fails, && stops before the
    // unset info is read.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Format names are case-blind, to standard output and in a batch, whose outputs
// take the name in lower case.
TEST(BmpToolOptions, FormatNamesAreCaseBlind)
{
    const std::string in = WriteTempFile("options-case.bmp", Colours());
    const std::string folder = Path("options-case-out");
    // The folder must go first, or the read at the end of the loop could find an output of an
    // earlier run.
    RunShell("rm -rf " + folder, "options-case-clean");
    for (std::string format : {"png", "ppm", "pnm", "bmp"}) {
        SCOPED_TRACE(format);
        ToolRun lower = Tool("convert --to " + format + " " + in + " -", "case-" + format);
        ASSERT_EQ(lower.status, 0) << lower.err;
        std::string upper = format, mixed = format;
        // The shift holds for lower-case ASCII letters only, which all four names are: 'p' is 112,
        // and 112 - 97 + 65 = 80 is 'P'. A name with a digit would be garbled.
        for (char& c : upper) c = char(c - 'a' + 'A');
        mixed[0] = char(mixed[0] - 'a' + 'A');
        for (const std::string& given : {upper, mixed}) {
            SCOPED_TRACE(given);
            ToolRun r = Tool("convert --to " + given + " " + in + " -", "case-" + given);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, lower.out);
        }
        // The upper-case name goes in, yet the file is looked for as options-case.png and so on.
        // The four extensions differ, so the formats can share one folder.
        ToolRun batch = Tool("convert --out-dir " + folder + " --to " + upper + " " + in, "case-batch-" + format);
        ASSERT_EQ(batch.status, 0) << batch.err;
        EXPECT_EQ(ReadText(folder + "/options-case." + format), lower.out);
    }
}

// --dib reads DIBs only: a PNG or PNM input is bad usage (exit 2, the usage
// line), and nothing is written for it; a batch converts its other files.
TEST(BmpToolOptions, DibWithAPngOrPnmInputIsBadUsage)
{
    const std::string bmp = WriteTempFile("options-dib.bmp", Colours());
    const std::string png = Path("options-dib-png.png");
    const std::string ppm = Path("options-dib-ppm.ppm");
    ASSERT_EQ(Tool("convert " + bmp + " " + png, "dib-make-png").status, 0);
    ASSERT_EQ(Tool("convert " + bmp + " " + ppm, "dib-make-ppm").status, 0);
    const std::string out = Path("options-dib-out.bmp");
    struct Case {
        const char* name;
        std::string input;
        std::string line;
    } cases[] = {
        {"png", png, "bmptool: --dib is for DIB files: " + png + " is a PNG file\n"},
        {"ppm", ppm, "bmptool: --dib is for DIB files: " + ppm + " is a PNM file\n"},
        {"png-on-stdin", "- <" + png, "bmptool: --dib is for DIB files: - is a PNG file\n"},
    };
    // In the png-on-stdin case the shell takes the redirection out of the arguments wherever it
    // stands, so the output path still follows the lone dash, and the message names the dash.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by an earlier run would look like output written for the refused input.
        std::remove(out.c_str());
        ToolRun r = Tool("convert --dib " + c.input + " " + out, std::string("dib-") + c.name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.line + "try `bmptool --help`\n");
        EXPECT_FALSE(std::ifstream(out).good());
    }
    // The same option and output path succeed with a BMP, which ties the refusals above to the
    // kind of input.
    ToolRun dib = Tool("convert --dib " + bmp + " " + out, "dib-bmp");
    EXPECT_EQ(dib.status, 0) << dib.err;

    const std::string folder = Path("options-dib-batch");
    RunShell("rm -rf " + folder, "options-dib-clean");
    // The refused PNG comes before the BMP, so the PPM found below shows that the batch went on
    // after it, though the exit status stays 2.
    ToolRun batch = Tool("convert --dib -j 2 --out-dir " + folder + " --to ppm " + png + " " + bmp, "dib-batch");
    EXPECT_EQ(batch.status, 2);
    EXPECT_EQ(batch.err, cases[0].line + "try `bmptool --help`\n");
    EXPECT_TRUE(std::ifstream(folder + "/options-dib.ppm").good());
}

// --out-dir makes the folder and its missing parents, as mkdir -p does; what
// stands in the way is the folder's failure.
TEST(BmpToolOptions, OutDirMakesMissingParents)
{
    const std::string in = WriteTempFile("options-dirs.bmp", Colours());
    const std::string root = Path("options-dirs");
    RunShell("rm -rf " + root + " && mkdir " + root + " && touch " + root + "/file", "options-dirs-clean");
    // The cases run in order on one tree: three-deep makes a/b, which beside-existing and existing
    // then find in place. Reordering them changes what they test.
    struct Case {
        const char* name;
        std::string folder;
        int status;
    } cases[] = {
        {"three-deep", root + "/a/b/c", 0},    {"beside-existing", root + "/a/b/d", 0},
        {"trailing-slash", root + "/e/f/", 0}, {"doubled-slash", root + "/g//h", 0},
        {"existing", root + "/a", 0},          {"under-a-file", root + "/file/x", 1},
        {"is-a-file", root + "/file", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Tool("convert --out-dir " + c.folder + " --to ppm " + in, std::string("dirs-") + c.name);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A folder given as e/f/ already ends in a slash, so none is added.
        const std::string written = c.folder + (c.folder.back() == '/' ? "" : "/") + "options-dirs.ppm";
        EXPECT_EQ(std::ifstream(written).good(), c.status == 0) << written;
        if (c.status == 0) {
            EXPECT_TRUE(IsFolder(c.folder));
            EXPECT_EQ(r.err, "");
        } else {
            // Position 0 means the message must open the error output; more text may follow it.
            EXPECT_EQ(r.err.find("bmptool: " + c.folder +
                                 ": the folder cannot be made: Not a directory "
                                 "[ERR_BMPTOOL_OUT_DIR]\n"),
                      0u)
                << r.err;
        }
    }
}
