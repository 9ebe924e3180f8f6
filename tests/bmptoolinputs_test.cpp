// End-to-end tests of how bmptool opens its inputs: named pipes, process
// substitution, /dev/stdin and character devices are opened once and read as they
// come, in every input format and by every command.
#include <gtest/gtest.h>

#include <cstdint>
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
