// End-to-end tests of how bmptool opens its inputs: named pipes, process
// substitution, /dev/stdin and character devices are opened once and read as they
// come, in every input format and by every command.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

// Through bash, for process substitution; a second open of a pipe would wait for
// ever, so every run is bounded.
ToolRun Bash(const std::string& script, const std::string& tag)
{
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return RunShell("timeout 20 bash -c '" + quoted + "'", "inputs-" + tag);
}

// A 4 x 3 RGB image.
Bytes Colours()
{
    BmpDescription d;
    d.width = 4;
    d.height = 3;
    for (int y = 0; y < 3; ++y) {
        Bytes row;
        for (int x = 0; x < 12; ++x) row.push_back(uint8_t(y * 70 + x * 19));
        d.rows.push_back(row);
    }
    return BuildBmpFile(d);
}

// The BMP and the same image as a PNG and a PPM, made from files.
struct Inputs {
    std::string bmp, png, ppm;
};

Inputs MakeInputs(const std::string& stem)
{
    Inputs in{WriteTempFile(stem + ".bmp", Colours()), Path(stem + ".png"), Path(stem + ".ppm")};
    const std::string tool = BMPTOOL_PATH;
    EXPECT_EQ(RunShell(tool + " convert " + in.bmp + " " + in.png, stem + "-png").status, 0);
    EXPECT_EQ(RunShell(tool + " convert " + in.bmp + " " + in.ppm, stem + "-ppm").status, 0);
    return in;
}

}  // namespace

// Each format from each kind of input that cannot seek gives the bytes that the
// same file gives.
TEST(BmpToolInputs, PipesOfEveryKindConvertLikeFiles)
{
    const Inputs in = MakeInputs("inputs-kinds");
    const std::string tool = BMPTOOL_PATH;
    const std::string fifo = Path("inputs-kinds.fifo");
    for (const std::string& file : {in.bmp, in.png, in.ppm}) {
        SCOPED_TRACE(file);
        std::string expected = Path("inputs-kinds-expected.bmp");
        ASSERT_EQ(RunShell(tool + " convert " + file + " " + expected, "kinds-expected").status, 0);
        struct Form {
            const char* name;
            std::string script;  // writes the converted BMP to standard output
        } forms[] = {
            {"fifo", "rm -f " + fifo + " && mkfifo " + fifo + " && { cat " + file + " >" + fifo + " & } && " + tool +
                         " convert --to bmp " + fifo + " -"},
            {"process-substitution", tool + " convert --to bmp <(cat " + file + ") -"},
            {"dev-stdin", "cat " + file + " | " + tool + " convert --to bmp /dev/stdin -"},
            {"dev-stdin-file", tool + " convert --to bmp /dev/stdin - <" + file},
            {"dash", "cat " + file + " | " + tool + " convert --to bmp - -"},
        };
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            ToolRun r = Bash(form.script, std::string("kinds-") + form.name);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, ReadText(expected));
        }
    }
}

// check, info, --dib and --files-from read a pipe once too.
TEST(BmpToolInputs, EveryCommandReadsAPipe)
{
    const Inputs in = MakeInputs("inputs-commands");
    const std::string tool = BMPTOOL_PATH;
    const std::string fifo = Path("inputs-commands.fifo");
    const std::string feed = "rm -f " + fifo + " && mkfifo " + fifo + " && { cat " + in.bmp + " >" + fifo + " & } && ";
    struct Case {
        const char* name;
        std::string script;
        std::string out;  // the start of standard output
    } cases[] = {
        {"check-fifo", feed + tool + " check " + fifo, fifo + ": ok rgb 4x3\n1 files: 1 ok, 0 failed\n"},
        {"check-dib-fifo", feed + tool + " check --dib " + fifo, fifo + ": ok rgb 4x3\n"},
        {"info-fifo", feed + tool + " info " + fifo, "file: " + fifo + "\nheader: v3 (40 bytes)\nwidth: 4\n"},
        {"info-dib-fifo", feed + tool + " info --dib " + fifo, "file: " + fifo + "\nheader: v3 (40 bytes)\n"},
        {"check-process-substitution", tool + " check <(cat " + in.bmp + ")", "/dev/fd/"},
        {"files-from-fifo",
         "rm -f " + fifo + " && mkfifo " + fifo + " && { echo " + in.bmp + " >" + fifo + " & } && " + tool +
             " check --files-from " + fifo,
         in.bmp + ": ok rgb 4x3\n1 files: 1 ok, 0 failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Bash(c.script, std::string("commands-") + c.name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.compare(0, c.out.size(), c.out), 0) << r.out;
    }
}

// Character devices and pipes are read as they come: an endless one is refused by
// its first bytes instead of being read to its end, an empty one is an empty input.
TEST(BmpToolInputs, EndlessInputsAreRefusedByTheirFirstBytes)
{
    const std::string convert = std::string(BMPTOOL_PATH) + " convert ";
    const std::string out = " " + Path("inputs-never.png");
    struct Case {
        const char* name;
        std::string script;
        std::string prefix;
    } cases[] = {
        {"zero", convert + "/dev/zero" + out, "/dev/zero"},
        {"null", convert + "/dev/null" + out, "/dev/null"},
        // An endless pipe that writes slowly: only its first bytes are waited for.
        {"endless-pipe", "while :; do printf xxxxxxxxxxxxxxxx; sleep 0.1; done | timeout 10 " + convert + "-" + out,
         "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Bash(c.script, std::string("device-") + c.name);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.find("bmptool: " + c.prefix + ": "), 0u) << r.err;
        EXPECT_NE(r.err.find("[ERR_BMPTOOL_UNKNOWN_TYPE]"), std::string::npos) << r.err;
    }
    ToolRun check = Bash(std::string(BMPTOOL_PATH) + " check /dev/null", "device-check");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("/dev/null: error: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("[ERR_BMPTOOL_NOT_BMP]"), std::string::npos) << check.out;
}

namespace {

// bmptool under a 64 MiB address space limit (its own needs are about 20 MiB):
// an input held past that fails as out of memory instead of with its own key.
// The sanitizers' shadow memory fits no such limit: under them it is left off, and
// the keys and the time bound still hold.
std::string Limited()
{
    return std::string(SanitizedBuild() ? "" : "ulimit -v 65536; ") + "timeout 20 " + BMPTOOL_PATH;
}

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// An endless input is read only as far as the command needs: what is no BMP is
// refused by its first bytes, a BMP as far as its headers say its page reaches,
// and a page that is refused from its headers no further; a page that is whole by
// then is read as it is. Each runs in a small address space.
TEST(BmpToolInputs, EndlessStreamsAreReadAsFarAsTheirHeadersReach)
{
    const std::string zeroLink = Path("inputs-endless-z.bmp");
    ASSERT_EQ(RunShell("ln -sf /dev/zero " + zeroLink, "endless-link").status, 0);
    // 8 x 8 24-bit: 24-byte rows, all zero, as the zeros after the file go on.
    BmpDescription small;
    small.width = small.height = 8;
    small.rows.assign(8, Bytes(24, 0));
    const std::string smallBmp = WriteTempFile("inputs-endless-small.bmp", BuildBmpFile(small));
    // 16 x 16 RLE8: zeros are end-of-line codes, one per row.
    BmpDescription rle;
    rle.width = rle.height = 16;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = GrayPalette(256);
    rle.pixelData = {0, 0};
    const Bytes rleFile = BuildBmpFile(rle);
    const std::string rleHead = WriteTempFile("inputs-endless-rle.bmp", Bytes(rleFile.begin(), rleFile.end() - 2));
    // 20000 x 20000 8-bit, 4 * 10^8 pixels: past the default budget of 2^27.
    BmpDescription huge;
    huge.width = huge.height = 20000;
    huge.bitCount = 8;
    huge.palette = GrayPalette(256);
    const std::string hugeHead = WriteTempFile("inputs-endless-huge.bmp", BuildBmpFile(huge));
    const std::string tool = Limited();
    // `args` run on what the shell command `feed` writes before endless zeros.
    auto zerosAfter = [&](const std::string& feed, const std::string& args) {
        return "{ " + feed + "; cat /dev/zero; } | (" + tool + " " + args + ")";
    };
    struct Case {
        const char* name;
        std::string script;
        int status;
        std::string out;  // the start of standard output
        std::string key;  // in standard output or standard error
    } cases[] = {
        {"check-zero-link", tool + " check " + zeroLink, 1, zeroLink + ": error: ", "[ERR_BMPTOOL_NOT_BMP]"},
        {"info-zero-link", tool + " info " + zeroLink, 1, "", "[ERR_BMPTOOL_NOT_BMP]"},
        {"check-zero-stdin", tool + " check - </dev/zero", 1, "-: error: ", "[ERR_BMPTOOL_NOT_BMP]"},
        {"info-zero-stdin", tool + " info - </dev/zero", 1, "", "[ERR_BMPTOOL_NOT_BMP]"},
        {"check-bm-zeros", zerosAfter("printf BM", "check -"), 1, "-: error: ", "[ERR_IMAGE_INVALID_IMAGE_FILE]"},
        {"info-bm-zeros", zerosAfter("printf BM", "info -"), 1, "", "[ERR_IMAGE_INVALID_IMAGE_FILE]"},
        {"check-dib-zero", tool + " check --dib /dev/zero", 1, "/dev/zero: error: ", "[ERR_IMAGE_INVALID_IMAGE_FILE]"},
        {"check-over-budget", zerosAfter("cat " + hugeHead, "check -"), 1, "-: error: ", "[ERR_IMAGE_PIXEL_BUDGET]"},
        {"info-over-budget", zerosAfter("cat " + hugeHead, "info -"), 1,
         "file: -\nheader: v3 (40 bytes)\nwidth: 20000\n", "[ERR_IMAGE_PIXEL_BUDGET]"},
        {"convert-over-budget", zerosAfter("cat " + hugeHead, "convert - " + Path("inputs-endless-never.png")), 1, "",
         "[ERR_IMAGE_PIXEL_BUDGET]"},
        {"check-dib-over-budget", zerosAfter("cat " + hugeHead, "check --dib -"), 1,
         "-: error: ", "[ERR_IMAGE_PIXEL_BUDGET]"},
        // convert's PNG reader looks ahead: a PNG on a pipe is held only as far as it has read.
        {"convert-png-zeros",
         zerosAfter("printf '\\211PNG\\r\\n\\032\\n'", "convert - " + Path("inputs-endless-never.bmp")), 1, "",
         "[ERR_BMPTOOL_BAD_PNG]"},
        {"check-whole-rows", zerosAfter("cat " + smallBmp, "check -"), 0, "-: ok rgb 8x8\n1 files: 1 ok, 0 failed\n",
         ""},
        {"check-dib-whole-rows", zerosAfter("cat " + smallBmp, "check --dib -"), 0, "-: ok rgb 8x8\n", ""},
        {"convert-whole-rows", zerosAfter("cat " + smallBmp, "convert --truecolor --to bmp - -"), 0,
         Text(BuildBmpFile(small)), ""},
        {"check-run-length", zerosAfter("cat " + rleHead, "check -"), 0, "-: ok gray 16x16\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Bash(c.script, std::string("endless-") + c.name);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.compare(0, c.out.size(), c.out), 0) << r.out;
        EXPECT_NE((r.out + r.err).find(c.key), std::string::npos) << r.out << r.err;
    }
}

// Standard input that is a regular file is read as the file, where it lies: a
// page half a gigabyte into a sparse file is read in a small address space, by
// name and from standard input alike. Standard input that a script has read some
// of is read from where it stands.
TEST(BmpToolInputs, StandardInputThatIsAFileIsReadAsAFile)
{
    BmpDescription page;
    page.width = 2;
    page.height = 2;
    page.rows = {{10, 20, 30, 40, 50, 60}, {70, 80, 90, 100, 110, 120}};
    const int64_t offset = int64_t(1) << 29;
    page.pixelOffsetOverride = offset;
    const Bytes built = BuildBmpFile(page);
    const std::string sparse = Path("inputs-sparse.bmp");
    {
        std::ofstream out(sparse, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(built.data()), 54);
        out.seekp(offset);
        // The two rows, bottom-up, each padded from 6 to 8 bytes.
        const uint8_t rows[] = {70, 80, 90, 100, 110, 120, 0, 0, 10, 20, 30, 40, 50, 60, 0, 0};
        out.write(reinterpret_cast<const char*>(rows), sizeof rows);
    }
    Bytes shifted = {'x', 'y'};
    page.pixelOffsetOverride = -1;
    const Bytes plain = BuildBmpFile(page);
    shifted.insert(shifted.end(), plain.begin(), plain.end());
    const std::string after = WriteTempFile("inputs-after-two.bmp", shifted);
    const std::string tool = Limited();
    struct Case {
        const char* name;
        std::string script;
        std::string out;  // the start of standard output
    } cases[] = {
        {"check-by-name", tool + " check " + sparse, sparse + ": ok rgb 2x2\n"},
        {"check-stdin", tool + " check - <" + sparse, "-: ok rgb 2x2\n1 files: 1 ok, 0 failed\n"},
        {"info-stdin", tool + " info - <" + sparse, "file: -\nheader: v3 (40 bytes)\nwidth: 2\n"},
        {"convert-stdin", tool + " convert --to ppm - - <" + sparse,
         std::string("P6\n2 2\n255\n") + "\x1e\x14\x0a\x3c\x32\x28\x5a\x50\x46\x78\x6e\x64"},
        {"stdin-past-its-start", "{ dd bs=2 count=1 of=/dev/null 2>/dev/null; " + tool + " check -; } <" + after,
         "-: ok rgb 2x2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Bash(c.script, std::string("stdin-file-") + c.name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.compare(0, c.out.size(), c.out), 0) << r.out;
    }
}
