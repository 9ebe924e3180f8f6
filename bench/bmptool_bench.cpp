// Whole bmptool conversions of 8000 x 8000 images against memcpy of the same bytes:
// a 24-bit image BMP -> PPM and PPM -> BMP (and BMP -> PNG, PNG -> BMP), a scanned
// page as 8-bit gray BMP -> PNG, a noisy 8-bit gray page BMP -> PNG, an 8-bit
// palette page of 200 colours BMP -> BMP and BMP -> PNG (bmptool with its palette
// output and, as before it, in true colour), and three
// black-and-white images, a scanned page, a page of noise and a 1 x 10,000,000
// strip, as 1-bit BMP -> PBM, PBM -> BMP, PBM -> PNG and PNG -> PBM (the strip
// PBM -> BMP alone: no BMP reader here takes it back). Each is a run of the built
// program from a file in the page cache to a new file, with the run's peak resident
// memory beside the image's size and the output's. The same conversions through
// netpbm (bmptopnm, ppmtobmp, pnmtopng, pngtopnm) and Pillow are timed the same way, as whole
// commands on the same files, side by side; a competitor that is not installed is
// skipped. After the run a table gives, for each black-and-white conversion, the
// median times, bmptool's over netpbm's, and bmptool's peak memory against twice
// the packed image plus 16 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchimages.h"
#include "benchsupport.h"

extern char** environ;

namespace {

using namespace Bench;
typedef std::chrono::steady_clock Clock;

const int32_t Side = 8000;
const int64_t PhotoBytes = int64_t(Side) * Side * 3;
const int64_t PageBytes = int64_t(Side) * Side / 8;  // the page at 1 bit a pixel
const int64_t GrayBytes = int64_t(Side) * Side;
const int32_t StripHeight = 10000000;
const int64_t StripBytes = StripHeight;  // one byte a row

const char* const Python = "/usr/bin/python3";
// Pillow's conversion, by the output's extension, with its default settings.
const char* const PillowConvert =
    "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n";

struct CContext {
    CTempFolder* folder = nullptr;
    CMemcpyBaseline baseline;
    std::string bmp, ppm, png;  // the inputs, made once
    std::string grayBmp;        // a scanned page, 8-bit gray
    std::string noisyBmp;       // gray blocks under noise
    std::string paletteBmp;     // an 8-bit palette page of 200 colours
    // The black-and-white images by name ("page", "noise", "strip"): 1-bit BMP,
    // PBM and PNG (the strip: PBM only).
    std::map<std::string, std::string> bwBmp, bwPbm, bwPng;
    bool pillow = false;  // Python 3 with PIL importable
    // Each command's peak resident memory, from a run before this process grew:
    // the peak a child reports includes the memory of the process it was spawned from.
    std::map<std::string, long> peakKiB;
    std::map<std::string, std::vector<double>> runSeconds;  // every timed run, by command
};
CContext context;

struct CRun {
    double seconds;
    long peakKiB;
};

// Runs `argv` to its end, standard output to `output` when given; the time is the
// wall time from spawn to exit, the memory the child's own peak.
CRun Spawn(const std::vector<std::string>& args, const std::string& output = "")
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Clock::time_point start = Clock::now();
    pid_t pid = 0;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot run " + args[0]);
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
    return {seconds, usage.ru_maxrss};
}

bool Installed(const std::string& program)
{
    return access(program.c_str(), X_OK) == 0;
}

// The commands compared: program and arguments, the output file, whether the
// program writes it to standard output, the bytes of the image converted, and the
// programs it needs besides the first (those of a pipeline) and whether Pillow.
struct CCommand {
    std::vector<std::string> args;
    std::string out;
    bool toStandardOutput;
    int64_t imageBytes = PhotoBytes;
    std::vector<std::string> needs = {};
    bool pillow = false;
};

// The black-and-white images and the conversions timed on each.
const char* const BwImages[] = {"page", "noise", "strip"};
struct CBwConversion {
    const char* name;  // also the order of the table
    const char* from;  // "bmp", "pbm" or "png"
    const char* to;
    const char* netpbm;  // the netpbm program doing the same
};
const CBwConversion BwConversions[] = {{"bmp-to-pbm", "bmp", "pbm", "/usr/bin/bmptopnm"},
                                       {"pbm-to-bmp", "pbm", "bmp", "/usr/bin/ppmtobmp"},
                                       {"pbm-to-png", "pbm", "png", "/usr/bin/pnmtopng"},
                                       {"png-to-pbm", "png", "pbm", "/usr/bin/pngtopnm"}};
const char* const BwTools[] = {"bmptool", "netpbm", "pillow"};

bool StripOnly(const std::string& image, const CBwConversion& conversion)
{
    return image != "strip" || std::string(conversion.name) == "pbm-to-bmp";
}

int64_t BwImageBytes(const std::string& image)
{
    return image == "strip" ? StripBytes : PageBytes;
}

// "TOOL bw IMAGE CONVERSION", e.g. "netpbm bw noise pbm-to-bmp".
std::string BwCommandName(const std::string& tool, const std::string& image, const CBwConversion& c)
{
    return tool + " bw " + image + " " + c.name;
}

void AddBwCommands(std::map<std::string, CCommand>& commands)
{
    for (const char* image : BwImages) {
        for (const CBwConversion& c : BwConversions) {
            if (!StripOnly(image, c)) continue;
            const std::map<std::string, std::string>& inputs =
                std::string(c.from) == "bmp"   ? context.bwBmp
                : std::string(c.from) == "pbm" ? context.bwPbm
                                               : context.bwPng;
            const std::string in = inputs.at(image);
            const std::string out = context.folder->Path(std::string("bw-out.") + c.to);
            const int64_t bytes = BwImageBytes(image);
            commands[BwCommandName("bmptool", image, c)] = {
                {BMPTOOL_PATH, "convert", in, out}, out, false, bytes};
            commands[BwCommandName("netpbm", image, c)] = {{c.netpbm, "-quiet", in}, out, true, bytes};
            commands[BwCommandName("pillow", image, c)] = {
                {Python, "-c", PillowConvert, in, out}, out, false, bytes, {}, true};
        }
    }
}

std::map<std::string, CCommand> Commands()
{
    std::string ppm = context.folder->Path("out.ppm"), bmp = context.folder->Path("out.bmp");
    std::string png = context.folder->Path("out.png");
    const std::string& gray = context.grayBmp;
    const std::string& noisy = context.noisyBmp;
    const std::string& palette = context.paletteBmp;
    // bmptopnm's output through pnmtopng, with each program's default settings.
    auto netpbmPng = [](const std::string& bmp) {
        return std::vector<std::string>{
            "/bin/sh", "-c", "/usr/bin/bmptopnm -quiet '" + bmp + "' | /usr/bin/pnmtopng -quiet"};
    };
    const std::vector<std::string> netpbmPngNeeds = {"/usr/bin/bmptopnm", "/usr/bin/pnmtopng"};
    std::map<std::string, CCommand> commands = {
        // The palette page: written as a palette BMP or PNG, and in true colour as
        // before palette outputs.
        {"bmptool-palette-bmp-to-bmp", {{BMPTOOL_PATH, "convert", palette, bmp}, bmp, false, GrayBytes}},
        {"bmptool-palette-bmp-to-bmp-truecolor",
         {{BMPTOOL_PATH, "convert", "--truecolor", palette, bmp}, bmp, false, GrayBytes}},
        {"netpbm-palette-bmp-to-bmp",
         {{"/bin/sh", "-c", "/usr/bin/bmptopnm -quiet '" + palette + "' | /usr/bin/ppmtobmp -quiet"},
          bmp,
          true,
          GrayBytes,
          {"/usr/bin/bmptopnm", "/usr/bin/ppmtobmp"}}},
        {"pillow-palette-bmp-to-bmp",
         {{Python, "-c", PillowConvert, palette, bmp}, bmp, false, GrayBytes, {}, true}},
        {"bmptool-palette-bmp-to-png", {{BMPTOOL_PATH, "convert", palette, png}, png, false, GrayBytes}},
        {"bmptool-palette-bmp-to-png-truecolor",
         {{BMPTOOL_PATH, "convert", "--truecolor", palette, png}, png, false, GrayBytes}},
        {"netpbm-palette-bmp-to-png",
         {{"/bin/sh", "-c", "/usr/bin/bmptopnm -quiet '" + palette + "' | /usr/bin/pnmtopng -quiet"},
          png,
          true,
          GrayBytes,
          {"/usr/bin/bmptopnm", "/usr/bin/pnmtopng"}}},
        {"pillow-palette-bmp-to-png",
         {{Python, "-c", PillowConvert, palette, png}, png, false, GrayBytes, {}, true}},
        {"bmptool-bmp-to-ppm", {{BMPTOOL_PATH, "convert", context.bmp, ppm}, ppm, false}},
        {"bmptool-ppm-to-bmp", {{BMPTOOL_PATH, "convert", context.ppm, bmp}, bmp, false}},
        {"bmptool-bmp-to-png", {{BMPTOOL_PATH, "convert", context.bmp, png}, png, false}},
        {"bmptool-png-to-bmp", {{BMPTOOL_PATH, "convert", context.png, bmp}, bmp, false}},
        {"netpbm-bmp-to-png", {netpbmPng(context.bmp), png, true, PhotoBytes, netpbmPngNeeds}},
        {"pillow-bmp-to-png",
         {{Python, "-c", PillowConvert, context.bmp, png}, png, false, PhotoBytes, {}, true}},
        {"bmptopnm", {{"/usr/bin/bmptopnm", "-quiet", context.bmp}, ppm, true}},
        {"ppmtobmp", {{"/usr/bin/ppmtobmp", "-quiet", context.ppm}, bmp, true}},
        {"bmptool-gray-bmp-to-png", {{BMPTOOL_PATH, "convert", gray, png}, png, false, GrayBytes}},
        {"netpbm-gray-bmp-to-png", {netpbmPng(gray), png, true, GrayBytes, netpbmPngNeeds}},
        {"pillow-gray-bmp-to-png",
         {{Python, "-c", PillowConvert, gray, png}, png, false, GrayBytes, {}, true}},
        // The noisy gray page.
        {"bmptool-noisy-bmp-to-png", {{BMPTOOL_PATH, "convert", noisy, png}, png, false, GrayBytes}},
        {"netpbm-noisy-bmp-to-png", {netpbmPng(noisy), png, true, GrayBytes, netpbmPngNeeds}},
        {"pillow-noisy-bmp-to-png",
         {{Python, "-c", PillowConvert, noisy, png}, png, false, GrayBytes, {}, true}}};
    AddBwCommands(commands);
    return commands;
}

// Whether the command's programs are there (and Pillow, for Pillow's).
bool Available(const CCommand& command)
{
    if (command.pillow && !context.pillow) return false;
    if (!Installed(command.args[0])) return false;
    for (const std::string& program : command.needs)
        if (!Installed(program)) return false;
    return true;
}

// One run into a fresh file (the old one is removed first, outside the timing, so
// that no run pays for truncating its predecessor's pages).
CRun RunOnce(const CCommand& command)
{
    std::remove(command.out.c_str());
    return command.toStandardOutput ? Spawn(command.args, command.out) : Spawn(command.args);
}

void Convert(benchmark::State& state, const std::string& name)
{
    CCommand command = Commands().at(name);
    if (!Available(command)) {
        state.SkipWithError(command.pillow ? "Pillow is not installed"
                                           : (command.args[0] + " is not installed").c_str());
        return;
    }
    long peak = context.peakKiB[name];
    double total = 0;
    for (auto _ : state) {
        CRun run = RunOnce(command);
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        context.runSeconds[name].push_back(run.seconds);
    }
    const int64_t bytes = command.imageBytes;
    double limit = context.baseline.Seconds(size_t(bytes));
    state.counters["MB/s"] = double(bytes) / 1e6 * double(state.iterations()) / total;
    state.counters["x_memcpy"] = limit > 0 ? total / double(state.iterations()) / limit : 0;
    state.counters["peak_MiB"] = double(peak) / 1024;
    state.counters["image_MiB"] = double(bytes) / (1024 * 1024);
    // The size of what was written, which the PNG writers trade against their time.
    struct stat written = {};
    if (::stat(command.out.c_str(), &written) == 0)
        state.counters["out_MB"] = double(written.st_size) / 1e6;
}

void BM_Memcpy(benchmark::State& state)
{
    CCopyBuffers buffers{size_t(PhotoBytes)};
    double total = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        buffers.CopyNext();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["MB/s"] = PhotoBytes / 1e6 * double(state.iterations()) / total;
}

void BM_BmptoolBmpToPpm(benchmark::State& state)
{
    Convert(state, "bmptool-bmp-to-ppm");
}
void BM_BmptoolPpmToBmp(benchmark::State& state)
{
    Convert(state, "bmptool-ppm-to-bmp");
}
void BM_NetpbmBmptopnm(benchmark::State& state)
{
    Convert(state, "bmptopnm");
}
void BM_NetpbmPpmtobmp(benchmark::State& state)
{
    Convert(state, "ppmtobmp");
}
void BM_BmptoolBmpToPng(benchmark::State& state)
{
    Convert(state, "bmptool-bmp-to-png");
}
void BM_BmptoolPngToBmp(benchmark::State& state)
{
    Convert(state, "bmptool-png-to-bmp");
}
void BM_NetpbmBmpToPng(benchmark::State& state)
{
    Convert(state, "netpbm-bmp-to-png");
}
void BM_PillowBmpToPng(benchmark::State& state)
{
    Convert(state, "pillow-bmp-to-png");
}

void BM_GrayPageBmpToPng_Bmptool(benchmark::State& state)
{
    Convert(state, "bmptool-gray-bmp-to-png");
}
void BM_GrayPageBmpToPng_Netpbm(benchmark::State& state)
{
    Convert(state, "netpbm-gray-bmp-to-png");
}
void BM_GrayPageBmpToPng_Pillow(benchmark::State& state)
{
    Convert(state, "pillow-gray-bmp-to-png");
}
void BM_NoisyGrayBmpToPng_Bmptool(benchmark::State& state)
{
    Convert(state, "bmptool-noisy-bmp-to-png");
}
void BM_NoisyGrayBmpToPng_Netpbm(benchmark::State& state)
{
    Convert(state, "netpbm-noisy-bmp-to-png");
}
void BM_NoisyGrayBmpToPng_Pillow(benchmark::State& state)
{
    Convert(state, "pillow-noisy-bmp-to-png");
}

// The palette page, each conversion through bmptool (palette output, then true
// colour as before) and then through the others.
void BM_PaletteBmpToBmp_Bmptool(benchmark::State& state)
{
    Convert(state, "bmptool-palette-bmp-to-bmp");
}
void BM_PaletteBmpToBmp_BmptoolTrueColor(benchmark::State& state)
{
    Convert(state, "bmptool-palette-bmp-to-bmp-truecolor");
}
void BM_PaletteBmpToBmp_Netpbm(benchmark::State& state)
{
    Convert(state, "netpbm-palette-bmp-to-bmp");
}
void BM_PaletteBmpToBmp_Pillow(benchmark::State& state)
{
    Convert(state, "pillow-palette-bmp-to-bmp");
}
void BM_PaletteBmpToPng_Bmptool(benchmark::State& state)
{
    Convert(state, "bmptool-palette-bmp-to-png");
}
void BM_PaletteBmpToPng_BmptoolTrueColor(benchmark::State& state)
{
    Convert(state, "bmptool-palette-bmp-to-png-truecolor");
}
void BM_PaletteBmpToPng_Netpbm(benchmark::State& state)
{
    Convert(state, "netpbm-palette-bmp-to-png");
}
void BM_PaletteBmpToPng_Pillow(benchmark::State& state)
{
    Convert(state, "pillow-palette-bmp-to-png");
}

// Pillow is there when Python imports it.
bool PillowInstalled()
{
    if (!Installed(Python)) return false;
    try {
        Spawn({Python, "-c", "import PIL"});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BwConvert(benchmark::State& state, std::string name)
{
    Convert(state, name);
}

// Every black-and-white conversion through each program, one after the other.
void RegisterBwBenchmarks()
{
    for (const char* image : BwImages) {
        for (const CBwConversion& c : BwConversions) {
            if (!StripOnly(image, c)) continue;
            for (const char* tool : BwTools) {
                const std::string name = BwCommandName(tool, image, c);
                benchmark::RegisterBenchmark(name.c_str(), BwConvert, name)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(std::string(image) == "strip" ? 5 : 9);
            }
        }
    }
}

// The table of black-and-white conversions: median seconds of each program, the
// ratios of bmptool's to the others', bmptool's peak against its bound, and
// netpbm's peak.
void PrintBwSummary()
{
    std::printf("\n%-22s %9s %9s %9s %8s %8s %9s %9s\n", "black-and-white", "bmptool", "netpbm",
                "Pillow", "x netpbm", "x Pillow", "peak MiB", "bound MiB");
    for (const char* image : BwImages) {
        for (const CBwConversion& c : BwConversions) {
            if (!StripOnly(image, c)) continue;
            double seconds[3];
            for (int t = 0; t < 3; ++t)
                seconds[t] = Median(context.runSeconds[BwCommandName(BwTools[t], image, c)]);
            if (seconds[0] <= 0) continue;
            auto ratio = [&](int t) { return seconds[t] > 0 ? seconds[0] / seconds[t] : 0.0; };
            const double peak = double(context.peakKiB[BwCommandName("bmptool", image, c)]) / 1024;
            const double netpbmPeak = double(context.peakKiB[BwCommandName("netpbm", image, c)]) / 1024;
            const double bound = (2.0 * double(BwImageBytes(image)) + 16e6) / (1024 * 1024);
            std::printf("%-22s %9.4f %9.4f %9.4f %8.2f %8.2f %9.1f %9.1f %9.1f\n",
                        (std::string(image) + " " + c.name).c_str(), seconds[0], seconds[1], seconds[2],
                        ratio(1), ratio(2), peak, bound, netpbmPeak);
        }
    }
    std::printf(
        "(median seconds of whole runs; 0: not run or not installed; bound: twice the packed image"
        " plus 16 MB)\n");
}

// Noise: every pixel black or white at random, the same each run.
void NoiseRow(int32_t row, uint8_t* out)
{
    uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(row + 1);
    for (int32_t i = 0; i < Side / 8; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out[i] = uint8_t(state >> 24);
    }
}

// A PBM of one pixel a row, `rows` tall, each pixel black or white at random. It is
// written a block at a time: this process stays small, since the peak memory that a
// child reports includes that of the process it was spawned from.
void WriteStripPbm(const std::string& path, int32_t rows)
{
    std::ofstream out(path, std::ios::binary);
    out << "P4\n1 " << rows << "\n";
    std::vector<char> block(64 * 1024);
    uint64_t state = 88172645463325252ull;
    for (int32_t done = 0; done < rows;) {
        const size_t count = std::min(block.size(), size_t(rows - done));
        for (size_t i = 0; i < count; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            block[i] = char(state & 0x80);
        }
        out.write(block.data(), std::streamsize(count));
        done += int32_t(count);
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

BENCHMARK(BM_Memcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolBmpToPpm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NetpbmBmptopnm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolPpmToBmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NetpbmPpmtobmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolBmpToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetpbmBmpToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PillowBmpToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BmptoolPngToBmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrayPageBmpToPng_Bmptool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrayPageBmpToPng_Netpbm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrayPageBmpToPng_Pillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoisyGrayBmpToPng_Bmptool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoisyGrayBmpToPng_Netpbm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoisyGrayBmpToPng_Pillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PaletteBmpToBmp_Bmptool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PaletteBmpToBmp_BmptoolTrueColor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_PaletteBmpToBmp_Netpbm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PaletteBmpToBmp_Pillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PaletteBmpToPng_Bmptool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PaletteBmpToPng_BmptoolTrueColor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PaletteBmpToPng_Netpbm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PaletteBmpToPng_Pillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    try {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
        CTempFolder folder;
        context.folder = &folder;
        context.bmp = folder.Path("photo.bmp");
        context.ppm = folder.Path("photo.ppm");
        context.png = folder.Path("photo.png");
        BmpPage photo;
        photo.width = Side;
        photo.height = Side;
        photo.bitCount = 24;
        photo.rows = [](int32_t row, uint8_t* out) { PhotoRow24(Side, row, out); };
        WriteBmpFile(context.bmp, photo);
        Spawn({BMPTOOL_PATH, "convert", context.bmp, context.ppm});
        Spawn({BMPTOOL_PATH, "convert", context.bmp, context.png});
        // A scanned text page: ink below half brightness is black in the 1-bit form.
        context.grayBmp = folder.Path("graypage.bmp");
        const CDocumentModel page(Side, Side);
        BmpPage bw;
        bw.width = Side;
        bw.height = Side;
        bw.bitCount = 1;
        bw.palette = BlackWhitePalette();
        bw.rows = [&page](int32_t row, uint8_t* out) {
            std::vector<uint8_t> values(Side);
            page.Row(row, values.data());
            for (uint8_t& v : values) v = v < 128 ? 0 : 1;
            PackRow(values.data(), Side, 1, out);
        };
        context.bwBmp["page"] = folder.Path("page.bmp");
        WriteBmpFile(context.bwBmp["page"], bw);
        bw.rows = NoiseRow;
        context.bwBmp["noise"] = folder.Path("noise.bmp");
        WriteBmpFile(context.bwBmp["noise"], bw);
        for (const char* image : {"page", "noise"}) {
            context.bwPbm[image] = folder.Path(std::string(image) + ".pbm");
            context.bwPng[image] = folder.Path(std::string(image) + ".png");
            Spawn({BMPTOOL_PATH, "convert", context.bwBmp[image], context.bwPbm[image]});
            Spawn({BMPTOOL_PATH, "convert", context.bwBmp[image], context.bwPng[image]});
        }
        context.bwPbm["strip"] = folder.Path("strip.pbm");
        WriteStripPbm(context.bwPbm["strip"], StripHeight);
        BmpPage gray;
        gray.width = Side;
        gray.height = Side;
        gray.bitCount = 8;
        gray.palette = GrayPalette(256);
        gray.rows = [&page](int32_t row, uint8_t* out) { page.Row(row, out); };
        WriteBmpFile(context.grayBmp, gray);
        context.noisyBmp = folder.Path("noisygray.bmp");
        gray.rows = [](int32_t row, uint8_t* out) { NoisyBlocksRowGray(Side, row, out); };
        WriteBmpFile(context.noisyBmp, gray);
        // A photo-like page of 200 colours in an 8-bit palette: blocks of 32 pixels
        // whose indices step by one, with noise of 0-3.
        context.paletteBmp = folder.Path("palettepage.bmp");
        BmpPage palette;
        palette.width = Side;
        palette.height = Side;
        palette.bitCount = 8;
        palette.palette = ColorPalette(200);
        palette.rows = [](int32_t row, uint8_t* out) {
            PhotoRowIndex(Side, row, 8, out);
            for (int32_t x = 0; x < Side; ++x) out[x] = uint8_t(out[x] % 200);
        };
        WriteBmpFile(context.paletteBmp, palette);
        context.pillow = PillowInstalled();
        std::vector<std::string> inputs = {context.bmp,     context.ppm,      context.png,
                                           context.grayBmp, context.noisyBmp, context.paletteBmp};
        for (const auto* files : {&context.bwBmp, &context.bwPbm, &context.bwPng})
            for (const auto& file : *files) inputs.push_back(file.second);
        for (const std::string& input : inputs) ReadThrough(input);
        for (const auto& command : Commands())
            if (Available(command.second))
                context.peakKiB[command.first] = RunOnce(command.second).peakKiB;
        for (int64_t bytes : {PhotoBytes, PageBytes, GrayBytes, StripBytes})
            context.baseline.Measure(size_t(bytes));
        RegisterBwBenchmarks();
        benchmark::RunSpecifiedBenchmarks();
        PrintBwSummary();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bmptool_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
