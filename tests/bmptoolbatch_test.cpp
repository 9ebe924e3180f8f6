// End-to-end tests of bmptool's batches, through the built program: many files
// converted into a folder, check and convert on several threads with their lines
// in the order of the files, folders walked, names read from lists, and the
// summary line that scripts read.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

ToolRun Tool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "batch-" + tag);
}

// A fresh, empty folder for one test.
std::string Folder(const std::string& name)
{
    std::string folder = Path(name);
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An 8-bit gray image of the size, its pixels made from `seed`.
Bytes Gray(int32_t width, int32_t height, int seed)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = 8;
    d.palette = GrayPalette(256);
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t x = 0; x < width; ++x) row.push_back(uint8_t(x * 3 + y * 5 + seed));
        d.rows.push_back(row);
    }
    return BuildBmpFile(d);
}

Bytes Truncated(Bytes file)
{
    file.resize(file.size() - 10);
    return file;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Summary {
    int matched = 0;
    size_t files = 0, ok = 0, failed = 0, skipped = 0;
};

// The summary line as a script reads it: numbers before fixed words.
Summary ParseSummary(const std::string& line)
{
    Summary s;
    s.matched =
        std::sscanf(line.c_str(), "%zu files: %zu ok, %zu failed, %zu skipped", &s.files, &s.ok, &s.failed, &s.skipped);
    return s;
}

}  // namespace

// Files of every input kind into one folder, each under its own name with the
// format's extension; the same bytes as one conversion at a time.
TEST(BmpToolBatch, OutDirKeepsTheNames)
{
    std::string in = Folder("batch-outdir-in");
    std::string other = Folder("batch-outdir-other");
    WriteBytes(in + "/gray.bmp", Gray(9, 4, 1));
    WriteBytes(in + "/noext", Gray(3, 3, 2));
    WriteBytes(other + "/gray.bmp", Gray(2, 2, 3));  // the same name as the first
    std::ofstream(in + "/plain.pbm") << "P1 3 1 1 0 1\n";
    std::string out = Path("batch-outdir-out");  // made by the tool
    std::system(("rm -rf '" + out + "'").c_str());

    ToolRun r = Tool("convert -j 3 --out-dir " + out + " --to png " + in + "/gray.bmp " + in + "/noext " + in +
                         "/plain.pbm " + other + "/gray.bmp",
                     "outdir");
    EXPECT_EQ(r.status, 1);  // the second gray.bmp has nowhere to go
    EXPECT_EQ(r.err, "bmptool: " + other + "/gray.bmp: another input is written to " + out +
                         "/gray.png already [ERR_BMPTOOL_SAME_OUTPUT]\n");
    for (const char* name : {"gray", "noext", "plain"}) {
        SCOPED_TRACE(name);
        std::string source = in + "/" + name +
                             (std::string(name) == "gray"    ? ".bmp"
                              : name == std::string("plain") ? ".pbm"
                                                             : "");
        ToolRun single = Tool("convert --to png " + source + " -", std::string("outdir-single-") + name);
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(ReadText(out + "/" + name + ".png"), single.out);
    }
    // Back to BMP in place of the PNGs' folder: the pixels of the first input.
    ToolRun back = Tool("convert --out-dir " + out + " --to bmp " + out + "/gray.png", "outdir-back");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(Tool("check " + out + "/gray.bmp", "outdir-back-check").out,
              out + "/gray.bmp: ok gray 9x4\n1 files: 1 ok, 0 failed\n");
}

// Only an output that is written claims its name: an input that fails before
// (missing, empty, a PNG given --dib) leaves the name to the next input of that
// name, on one thread and on several; once one is written, later ones are refused.
TEST(BmpToolBatch, FailedInputsClaimNoOutputName)
{
    std::string a = Folder("batch-claims-a");
    std::string b = Folder("batch-claims-b");
    std::string c = Folder("batch-claims-c");
    WriteBytes(b + "/x.bmp", Gray(6, 3, 4));
    WriteBytes(c + "/x.bmp", Gray(2, 2, 5));
    std::ofstream(a + "/empty.bmp").close();
    ToolRun png = Tool("convert " + b + "/x.bmp " + a + "/x.png", "claims-png");
    ASSERT_EQ(png.status, 0) << png.err;
    ToolRun expected = Tool("convert --to png " + b + "/x.bmp -", "claims-expected");
    ASSERT_EQ(expected.status, 0) << expected.err;
    struct Case {
        const char* name;
        std::string first;  // fails, and writes nothing
        std::string options;
        int status;
        std::string key;  // of the first input's failure; bad usage has none
    } cases[] = {
        {"missing", a + "/x.bmp", "", 1, "[ERR_FILE_OPEN]"},
        {"empty", a + "/empty.bmp", "", 1, "[ERR_BMPTOOL_UNKNOWN_TYPE]"},
        {"png-with-dib", a + "/x.png", "--dib ", 2, ""},
    };
    for (const Case& k : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(k.name) + " -j " + jobs);
            std::string out = Folder(std::string("batch-claims-out-") + k.name + "-" + jobs);
            // The empty input's output name is empty.png: it is renamed to x here.
            std::string first = k.first;
            if (std::string(k.name) == "empty") {
                first = a + "/x";
                std::ofstream(first).close();
            }
            ToolRun r = Tool("convert " + k.options + "-j " + jobs + " --out-dir " + out + " --to png " + first + " " +
                                 b + "/x.bmp " + c + "/x.bmp",
                             std::string("claims-") + k.name + "-" + jobs);
            EXPECT_EQ(r.status, k.status) << r.err;
            const std::vector<std::string> lines = Lines(r.err);
            ASSERT_GE(lines.size(), 2u) << r.err;
            EXPECT_NE(lines[0].find(first), std::string::npos) << r.err;
            EXPECT_TRUE(k.key.empty() || lines[0].find(k.key) != std::string::npos) << r.err;
            // The second is written; the third finds the name taken.
            EXPECT_EQ(r.err.find(b + "/x.bmp"), std::string::npos) << r.err;
            EXPECT_EQ(lines.back(), "bmptool: " + c + "/x.bmp: another input is written to " + out +
                                        "/x.png already [ERR_BMPTOOL_SAME_OUTPUT]");
            EXPECT_EQ(ReadText(out + "/x.png"), expected.out);
        }
    }
}

// Many files of different sizes on many threads: the lines come in the order of
// the files given, the same as on one thread, errors included.
TEST(BmpToolBatch, ParallelCheckKeepsTheOrder)
{
    std::string folder = Folder("batch-order");
    std::string args;
    std::string expected;
    const int count = 24;
    for (int i = 0; i < count; ++i) {
        // Large files first, so that later ones finish sooner on other threads.
        int32_t side = 8 + (count - i) * 12;
        std::string path = folder + "/f" + std::to_string(i) + ".bmp";
        WriteBytes(path, i % 7 == 3 ? Truncated(Gray(side, side, i)) : Gray(side, side, i));
        args += " " + path;
        if (i % 7 != 3) expected += path + ": ok gray " + std::to_string(side) + "x" + std::to_string(side) + "\n";
    }
    ToolRun one = Tool("check -j 1" + args, "order-1");
    ToolRun many = Tool("check -j 8" + args, "order-8");
    ToolRun fallback = Tool("check" + args, "order-default");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(fallback.out, one.out);
    std::vector<std::string> lines = Lines(many.out);
    ASSERT_EQ(lines.size(), size_t(count + 1));
    std::string oks;
    for (int i = 0; i < count; ++i) {
        std::string path = folder + "/f" + std::to_string(i) + ".bmp";
        EXPECT_EQ(lines[size_t(i)].find(path + ": "), 0u) << lines[size_t(i)];
        if (i % 7 == 3) EXPECT_NE(lines[size_t(i)].find(": error: "), std::string::npos) << lines[size_t(i)];
        else oks += lines[size_t(i)] + "\n";
    }
    EXPECT_EQ(oks, expected);
    Summary s = ParseSummary(lines.back());
    EXPECT_EQ(s.matched, 3) << lines.back();
    EXPECT_EQ(s.files, size_t(count));
    EXPECT_EQ(s.ok, size_t(count - 3));  // 3, 10 and 17 are cut short
    EXPECT_EQ(s.failed, 3u);
}

// Parallel conversion: every output written, errors on standard error in the
// order of the files.
TEST(BmpToolBatch, ParallelConvertReportsInOrder)
{
    std::string folder = Folder("batch-convert");
    std::string args;
    std::string expectedErr;
    for (int i = 0; i < 12; ++i) {
        std::string path = folder + "/c" + std::to_string(i) + ".bmp";
        bool bad = i == 2 || i == 9;
        WriteBytes(path, bad ? Truncated(Gray(40, 40, i)) : Gray(200 - i * 10, 30, i));
        args += " " + path;
        if (bad) expectedErr += "bmptool: " + path + ": ";
    }
    std::string out = Folder("batch-convert-out");
    ToolRun r = Tool("convert -j 6 --to ppm --out-dir " + out + args, "convert");
    EXPECT_EQ(r.status, 1);
    std::string starts;
    for (const std::string& line : Lines(r.err)) starts += line.substr(0, line.find(".bmp: ") + 6);
    EXPECT_EQ(starts, expectedErr) << r.err;
    for (int i = 0; i < 12; ++i) {
        std::string ppm = ReadText(out + "/c" + std::to_string(i) + ".ppm");
        if (i == 2 || i == 9) EXPECT_TRUE(ppm.empty());
        else EXPECT_EQ(ppm.compare(0, 3, "P6\n"), 0) << i;
    }
    // No temporary file is left behind.
    ToolRun listing = RunShell("ls -A " + out + " | wc -l", "batch-convert-ls");
    EXPECT_EQ(listing.out, "10\n");
}

// A walk checks what is a BMP by its signature, whatever its name, and lists the
// rest as skipped; links to folders are not followed.
TEST(BmpToolBatch, RecursiveCheckSkipsWhatIsNoBmp)
{
    std::string root = Folder("batch-walk");
    std::system(("mkdir -p '" + root + "/sub/deeper' && ln -s .. '" + root + "/sub/up'").c_str());
    WriteBytes(root + "/a.bmp", Gray(3, 2, 0));
    WriteBytes(root + "/sub/b.txt", Gray(4, 2, 0));  // a BMP by its content
    WriteBytes(root + "/sub/deeper/broken.bmp", Truncated(Gray(30, 30, 0)));
    std::ofstream(root + "/notes.bmp") << "not an image";
    std::ofstream(root + "/sub/picture.ppm") << "P3 1 1 255 0 0 0\n";
    ToolRun r = Tool("check -r " + root, "walk");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], root + "/a.bmp: ok gray 3x2");
    EXPECT_EQ(lines[1], root + "/notes.bmp: skipped (not a BMP file)");
    EXPECT_EQ(lines[2], root + "/sub/b.txt: ok gray 4x2");
    EXPECT_EQ(lines[3].find(root + "/sub/deeper/broken.bmp: error: "), 0u) << lines[3];
    EXPECT_EQ(lines[4], root + "/sub/picture.ppm: skipped (not a BMP file)");
    EXPECT_EQ(lines[5], "5 files: 2 ok, 1 failed, 2 skipped");
    Summary s = ParseSummary(lines[5]);
    EXPECT_EQ(s.matched, 4);
    EXPECT_EQ(s.skipped, 2u);
    // Named on its own, a file that is no BMP is a failure, not skipped.
    ToolRun named = Tool("check " + root + "/notes.bmp", "walk-named");
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.out.find("[ERR_BMPTOOL_NOT_BMP]"), std::string::npos) << named.out;
    // Nothing but skipped files is a success.
    std::system(("mkdir -p '" + root + "-text' && echo text >'" + root + "-text/readme'").c_str());
    ToolRun clean = Tool("check -r " + root + "-text", "walk-text");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, root + "-text/readme: skipped (not a BMP file)\n1 files: 0 ok, 0 failed, 1 skipped\n");
}

// Names one per line, from a file or standard input, after the operands.
TEST(BmpToolBatch, FilesFromAList)
{
    std::string folder = Folder("batch-list");
    WriteBytes(folder + "/one.bmp", Gray(1, 1, 0));
    WriteBytes(folder + "/two words.bmp", Gray(2, 1, 0));
    WriteBytes(folder + "/three.bmp", Gray(3, 1, 0));
    std::string list = folder + "/list.txt";
    std::ofstream(list) << folder << "/two words.bmp\n\n" << folder << "/three.bmp";  // no final newline
    const std::string expected = folder + "/one.bmp: ok gray 1x1\n" + folder + "/two words.bmp: ok gray 2x1\n" +
                                 folder + "/three.bmp: ok gray 3x1\n3 files: 3 ok, 0 failed\n";
    ToolRun fromFile = Tool("check " + folder + "/one.bmp --files-from " + list, "list-file");
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, expected);
    ToolRun fromStdin = RunShell("(echo '" + folder + "/two words.bmp'; echo '" + folder + "/three.bmp') | " +
                                     BMPTOOL_PATH + " check -j 2 " + folder + "/one.bmp --files-from -",
                                 "batch-list-stdin");
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, expected);
    // find | bmptool, as a shard of a larger run.
    ToolRun found = RunShell("find " + folder + " -name '*.bmp' | sort | " + BMPTOOL_PATH + " check --files-from -",
                             "batch-list-find");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(Lines(found.out).back(), "3 files: 3 ok, 0 failed");
    // Lists for convert go with --out-dir.
    std::string out = Folder("batch-list-out");
    ToolRun converted = Tool("convert --to pgm --out-dir " + out + " --files-from " + list, "list-convert");
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(ReadText(out + "/three.pgm"), std::string("P5\n3 1\n255\n\x00\x03\x06", 14));
    EXPECT_EQ(ReadText(out + "/two words.pgm").size(), 13u);
    // A list that cannot be read.
    ToolRun missing = Tool("check --files-from " + folder + "/no-such-list", "list-missing");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("[ERR_FILE_OPEN]"), std::string::npos) << missing.err;
}

// A signal while several outputs are being written on several threads removes
// every temporary file, and the program dies of the signal.
TEST(BmpToolBatch, SignalDuringParallelWritesRemovesEveryTemporaryFile)
{
    std::string in = Folder("batch-signal-in");
    std::string ppm = "P6\n1200 1200\n255\n";
    ppm.reserve(ppm.size() + 1200 * 1200 * 3);
    for (int i = 0; i < 1200 * 1200 * 3; ++i) ppm.push_back(char(i * 13 % 251));
    std::vector<std::string> args = {BMPTOOL_PATH, "convert", "-j", "4", "--to", "bmp", "--out-dir", ""};
    for (int i = 0; i < 8; ++i) {
        std::string path = in + "/p" + std::to_string(i) + ".ppm";
        std::ofstream(path, std::ios::binary) << ppm;
        args.push_back(path);
    }
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::string out = Folder("batch-signal-out");
        args[7] = out;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t child = ::fork();
        if (child == 0) {
            ::execv(BMPTOOL_PATH, argv.data());
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        // Stops the program once a temporary file has bytes in it.
        bool caught = false;
        int status = 0;
        while (!caught && ::waitpid(child, &status, WNOHANG) == 0) {
            if (DIR* dir = ::opendir(out.c_str())) {
                while (dirent* entry = ::readdir(dir)) {
                    struct stat info;
                    std::string name = entry->d_name;
                    if (name.size() > 2 && name[0] == '.' && ::stat((out + "/" + name).c_str(), &info) == 0 &&
                        info.st_size > 0) {
                        ::kill(child, SIGSTOP);
                        caught = true;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        ASSERT_TRUE(caught) << "the conversions ended before they could be interrupted";
        ::kill(child, signal);
        ::kill(child, SIGCONT);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        ToolRun left = RunShell("ls -A " + out + " | grep '^[.]' | wc -l", "batch-signal-ls");
        EXPECT_EQ(left.out, "0\n");
    }
}

// The temporary files are opened once, when they are made: a writer that opened
// its file again by name could make it anew just after the signal's cleanup had
// removed it, and leave it behind. A preloaded library stretches that moment (each
// open that could make such a file again waits 2 ms first, and each removal 2 ms
// after), which made the old program leave files in nine runs of ten; here every
// run is interrupted while tiny files are written on eight threads, in both the
// module's writer and the tool's own.
TEST(BmpToolBatch, NoTemporaryFileOutlivesASignalWhileOutputsAreOpened)
{
    std::string in = Folder("batch-reopen-in");
    std::vector<std::string> inputs;
    for (int i = 0; i < 64; ++i) {
        inputs.push_back(in + "/t" + std::to_string(i) + ".ppm");
        std::ofstream(inputs.back(), std::ios::binary) << "P6\n2 2\n255\n" << std::string(12, char(i));
    }
    std::string preload = "LD_PRELOAD=" SLOWCREATE_PATH;
    // The sanitizers' runtime must otherwise come first among the libraries.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        int interrupted = 0;
        for (int run = 0; run < 8 && std::chrono::steady_clock::now() < deadline; ++run) {
            std::string out = Folder("batch-reopen-out");
            std::vector<std::string> args = {BMPTOOL_PATH, "convert", "-j", "8", "--to", format, "--out-dir", out};
            args.insert(args.end(), inputs.begin(), inputs.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            std::vector<char*> env;
            for (char** e = environ; *e; ++e) {
                if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
                    env.push_back(*e);
            }
            env.push_back(&preload[0]);
            env.push_back(&asan[0]);
            env.push_back(nullptr);
            pid_t child = ::fork();
            if (child == 0) {
                ::execve(BMPTOOL_PATH, argv.data(), env.data());
                ::_exit(127);
            }
            ASSERT_GT(child, 0);
            // The signal goes once the first temporary file exists.
            int status = 0;
            bool started = false;
            while (!started && ::waitpid(child, &status, WNOHANG) == 0) {
                if (DIR* dir = ::opendir(out.c_str())) {
                    while (dirent* entry = ::readdir(dir)) {
                        std::string name = entry->d_name;
                        if (name.size() > 2 && name[0] == '.' && name[1] != '.') started = true;
                    }
                    ::closedir(dir);
                }
            }
            if (started) {
                ::kill(child, SIGTERM);
                ASSERT_EQ(::waitpid(child, &status, 0), child);
            }
            interrupted += WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
            ToolRun left = RunShell("ls -A " + out + " | grep '^[.]' | wc -l", "batch-reopen-ls");
            EXPECT_EQ(left.out, "0\n") << "run " << run;
        }
        EXPECT_GT(interrupted, 0) << "every run ended before it could be interrupted";
    }
}

// The progress line goes to standard error only when it is a terminal (here a
// pseudo-terminal made by script(1)), and is cleared at the end; a conversion
// shorter than a second shows none.
TEST(BmpToolBatch, ProgressLineOnATerminalOnly)
{
    if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string folder = Folder("batch-progress");
    std::string files;
    for (int i = 0; i < 3; ++i) {
        WriteBytes(folder + "/p" + std::to_string(i) + ".bmp", Gray(5, 5, i));
        files += " " + folder + "/p" + std::to_string(i) + ".bmp";
    }
    const std::string tool = BMPTOOL_PATH;
    ToolRun terminal = RunShell(
        "script -qec \"" + tool + " check" + files + " 2>&1 >" + folder + "/out.txt\" /dev/null", "batch-progress-tty");
    EXPECT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_NE(terminal.out.find("\r\033[Kchecking 3/3"), std::string::npos) << terminal.out;
    const std::string clear = "\r\033[K";
    ASSERT_GE(terminal.out.size(), clear.size());
    EXPECT_EQ(terminal.out.substr(terminal.out.size() - clear.size()), clear);
    EXPECT_EQ(Lines(ReadText(folder + "/out.txt")).back(), "3 files: 3 ok, 0 failed");

    ToolRun pipe = Tool("check" + files, "progress-pipe");
    EXPECT_EQ(pipe.err, "");
    ToolRun quick =
        RunShell("script -qec \"" + tool + " convert " + folder + "/p0.bmp " + folder + "/p0.png 2>&1\" /dev/null",
                 "batch-progress-quick");
    EXPECT_EQ(quick.status, 0);
    EXPECT_EQ(quick.out, "");
}

// On several threads the progress line counts every file that is done, not only
// those done in order: here the first file, a named pipe whose writer waits 2.5 s,
// holds up the lines while the three after it are done, and the line shows 3/4 at
// every redraw (four a second) while it waits, not only on its way to 4/4 at the end.
TEST(BmpToolBatch, ProgressCountsFilesDoneOutOfOrder)
{
    if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string folder = Folder("batch-done");
    std::string rest;
    for (int i = 1; i < 4; ++i) {
        WriteBytes(folder + "/q" + std::to_string(i) + ".bmp", Gray(5, 5, i));
        rest += " " + folder + "/q" + std::to_string(i) + ".bmp";
    }
    const std::string tool = BMPTOOL_PATH;
    struct Case {
        const char* name;
        std::string args;   // before the files
        std::string shown;  // on the terminal, redrawn while the first file waits
    } cases[] = {
        {"check", "check -j 2", "\r\033[Kchecking 3/4"},
        {"convert", "convert -j 2 --out-dir " + folder + "/out --to png", "\r\033[Kconverting 3/4, "},
    };
    std::string both;
    for (const Case& c : cases) {
        const std::string at = folder + "/" + c.name;
        const std::string fifo = at + ".fifo";
        std::ofstream(at + ".sh") << "rm -f " << fifo << " && mkfifo " << fifo << " && { (sleep 2.5; cat " << folder
                                  << "/q1.bmp >" << fifo << ") & } && " << tool << " " << c.args << " " << fifo << rest
                                  << " >/dev/null\n";
        both += "(script -qec 'sh " + at + ".sh' /dev/null >" + at + ".tty; echo $? >" + at + ".rc) & ";
    }
    RunShell(both + "wait", "batch-done");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = folder + "/" + c.name;
        EXPECT_EQ(ReadText(at + ".rc"), "0\n");
        const std::string shown = ReadText(at + ".tty");
        size_t draws = 0;
        for (size_t p = shown.find(c.shown); p != std::string::npos; p = shown.find(c.shown, p + 1)) ++draws;
        EXPECT_GE(draws, 3u) << shown;
    }
}

// A single conversion that takes more than a second shows its step and the rows
// done, counted while it waits: here for the rest of a PGM from a pipe, or for a
// pipe to take its output. The line is cleared at the end.
TEST(BmpToolBatch, SingleConversionShowsItsRows)
{
    if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string folder = Folder("batch-rows");
    WriteBytes(folder + "/g.bmp", Gray(2000, 2000, 1));
    const std::string tool = BMPTOOL_PATH;
    struct Case {
        const char* name;
        std::string command;
        std::string shown;
    } cases[] = {
        {"reading",
         "(printf 'P5 100 100 255\\n'; head -c 5000 /dev/zero; sleep 2; head -c 5000 /dev/zero) | " + tool +
             " convert - " + folder + "/r.bmp",
         "\r\033[Kconverting -: reading, rows 50/100, "},
        {"writing", tool + " convert " + folder + "/g.bmp - --to pgm | (sleep 2; cat >/dev/null)",
         "\r\033[Kconverting g.bmp: writing, rows "},
    };
    // Both wait at once, each on a terminal of its own.
    std::string both;
    for (const Case& c : cases) {
        const std::string at = folder + "/" + c.name;
        std::ofstream(at + ".sh") << c.command << "\n";
        both += "(script -qec 'sh " + at + ".sh' /dev/null >" + at + ".tty; echo $? >" + at + ".rc) & ";
    }
    RunShell(both + "wait", "batch-rows");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = folder + "/" + c.name;
        EXPECT_EQ(ReadText(at + ".rc"), "0\n");
        const std::string shown = ReadText(at + ".tty");
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        const std::string clear = "\r\033[K";
        ASSERT_GE(shown.size(), clear.size());
        EXPECT_EQ(shown.substr(shown.size() - clear.size()), clear) << shown;
    }
    EXPECT_EQ(ReadText(folder + "/r.bmp").size(), 54u + 1024u + 100u * 100u);
}
