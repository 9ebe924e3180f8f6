// Whole bmptool conversions of 8000 x 8000 images against memcpy of the same bytes:
// a 24-bit image BMP -> PPM and PPM -> BMP (and BMP -> PNG, PNG -> BMP), and a
// scanned page as 1-bit BMP -> PBM, PBM -> BMP and as 8-bit gray BMP -> PNG, and an
// 8-bit palette page of 200 colours BMP -> BMP and BMP -> PNG (bmptool with its
// palette output and, as before it, in true colour), each a
// run of the built program from a file in the page cache to a new file, with the
// run's peak resident memory beside the image's size. The same conversions through
// netpbm (bmptopnm, ppmtobmp, pnmtopng) and Pillow are timed the same way, as whole
// commands on the same files, side by side; a competitor that is not installed is
// skipped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

const char* const Python = "/usr/bin/python3";
// Pillow's conversion, by the output's extension, with its default settings.
const char* const PillowConvert =
    "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n";

struct CContext {
    CTempFolder* folder = nullptr;
    CMemcpyBaseline baseline;
    std::string bmp, ppm, png;              // the inputs, made once
    std::string pageBmp, pagePbm, grayBmp;  // a scanned page: 1-bit BMP and PBM, gray BMP
    std::string paletteBmp;                 // an 8-bit palette page of 200 colours
    bool pillow = false;                    // Python 3 with PIL importable
    // Each command's peak resident memory, from a run before this process grew:
    // the peak a child reports includes the memory of the process it was spawned from.
    std::map<std::string, long> peakKiB;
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

std::map<std::string, CCommand> Commands()
{
    std::string ppm = context.folder->Path("out.ppm"), bmp = context.folder->Path("out.bmp");
    std::string png = context.folder->Path("out.png"), pbm = context.folder->Path("out.pbm");
    const std::string& page = context.pageBmp;
    const std::string& pagePbm = context.pagePbm;
    const std::string& gray = context.grayBmp;
    const std::string& palette = context.paletteBmp;
    return {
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
        {"bmptopnm", {{"/usr/bin/bmptopnm", "-quiet", context.bmp}, ppm, true}},
        {"ppmtobmp", {{"/usr/bin/ppmtobmp", "-quiet", context.ppm}, bmp, true}},
        // The scanned page, through each program.
        {"bmptool-page-bmp-to-pbm", {{BMPTOOL_PATH, "convert", page, pbm}, pbm, false, PageBytes}},
        {"bmptopnm-page", {{"/usr/bin/bmptopnm", "-quiet", page}, pbm, true, PageBytes}},
        {"pillow-page-bmp-to-pbm",
         {{Python, "-c", PillowConvert, page, pbm}, pbm, false, PageBytes, {}, true}},
        {"bmptool-page-pbm-to-bmp", {{BMPTOOL_PATH, "convert", pagePbm, bmp}, bmp, false, PageBytes}},
        {"ppmtobmp-page", {{"/usr/bin/ppmtobmp", "-quiet", pagePbm}, bmp, true, PageBytes}},
        {"pillow-page-pbm-to-bmp",
         {{Python, "-c", PillowConvert, pagePbm, bmp}, bmp, false, PageBytes, {}, true}},
        {"bmptool-gray-bmp-to-png", {{BMPTOOL_PATH, "convert", gray, png}, png, false, GrayBytes}},
        {"netpbm-gray-bmp-to-png",
         {{"/bin/sh", "-c", "/usr/bin/bmptopnm -quiet '" + gray + "' | /usr/bin/pnmtopng -quiet"},
          png,
          true,
          GrayBytes,
          {"/usr/bin/bmptopnm", "/usr/bin/pnmtopng"}}},
        {"pillow-gray-bmp-to-png",
         {{Python, "-c", PillowConvert, gray, png}, png, false, GrayBytes, {}, true}}};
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
    }
    const int64_t bytes = command.imageBytes;
    double limit = context.baseline.Seconds(size_t(bytes));
    state.counters["MB/s"] = double(bytes) / 1e6 * double(state.iterations()) / total;
    state.counters["x_memcpy"] = limit > 0 ? total / double(state.iterations()) / limit : 0;
    state.counters["peak_MiB"] = double(peak) / 1024;
    state.counters["image_MiB"] = double(bytes) / (1024 * 1024);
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

// The scanned page, each conversion through bmptool and then through the others.
void BM_PageBmpToPbm_Bmptool(benchmark::State& state)
{
    Convert(state, "bmptool-page-bmp-to-pbm");
}
void BM_PageBmpToPbm_Netpbm(benchmark::State& state)
{
    Convert(state, "bmptopnm-page");
}
void BM_PageBmpToPbm_Pillow(benchmark::State& state)
{
    Convert(state, "pillow-page-bmp-to-pbm");
}
void BM_PagePbmToBmp_Bmptool(benchmark::State& state)
{
    Convert(state, "bmptool-page-pbm-to-bmp");
}
void BM_PagePbmToBmp_Netpbm(benchmark::State& state)
{
    Convert(state, "ppmtobmp-page");
}
void BM_PagePbmToBmp_Pillow(benchmark::State& state)
{
    Convert(state, "pillow-page-pbm-to-bmp");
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

}  // namespace

BENCHMARK(BM_Memcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolBmpToPpm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NetpbmBmptopnm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolPpmToBmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NetpbmPpmtobmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolBmpToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BmptoolPngToBmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageBmpToPbm_Bmptool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PageBmpToPbm_Netpbm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PageBmpToPbm_Pillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PagePbmToBmp_Bmptool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PagePbmToBmp_Netpbm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PagePbmToBmp_Pillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_GrayPageBmpToPng_Bmptool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrayPageBmpToPng_Netpbm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrayPageBmpToPng_Pillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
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
        context.pageBmp = folder.Path("page.bmp");
        context.pagePbm = folder.Path("page.pbm");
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
        WriteBmpFile(context.pageBmp, bw);
        Spawn({BMPTOOL_PATH, "convert", context.pageBmp, context.pagePbm});
        BmpPage gray;
        gray.width = Side;
        gray.height = Side;
        gray.bitCount = 8;
        gray.palette = GrayPalette(256);
        gray.rows = [&page](int32_t row, uint8_t* out) { page.Row(row, out); };
        WriteBmpFile(context.grayBmp, gray);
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
        for (const std::string& input : {context.bmp, context.ppm, context.png, context.pageBmp,
                                         context.pagePbm, context.grayBmp, context.paletteBmp})
            ReadThrough(input);
        for (const auto& command : Commands())
            if (Available(command.second))
                context.peakKiB[command.first] = RunOnce(command.second).peakKiB;
        for (int64_t bytes : {PhotoBytes, PageBytes, GrayBytes}) context.baseline.Measure(size_t(bytes));
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bmptool_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
