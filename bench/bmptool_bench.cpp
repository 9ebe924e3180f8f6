// Whole bmptool conversions of an 8000 x 8000 24-bit image against memcpy of the
// same bytes: BMP -> PPM and PPM -> BMP (and BMP -> PNG, PNG -> BMP), each a run of the built program
// from a file in the page cache to a new file, with the run's peak resident memory beside the image's
// size. Where netpbm's bmptopnm and ppmtobmp are installed, the same conversions through them are timed
// the same way, as whole commands on the same files, for comparison.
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

struct CContext {
    CTempFolder* folder = nullptr;
    CMemcpyBaseline baseline;
    std::string bmp, ppm, png;  // the inputs, made once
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

// The commands compared: program and arguments, the output file, and whether the
// program writes it to standard output.
struct CCommand {
    std::vector<std::string> args;
    std::string out;
    bool toStandardOutput;
};

std::map<std::string, CCommand> Commands()
{
    std::string ppm = context.folder->Path("out.ppm"), bmp = context.folder->Path("out.bmp");
    std::string png = context.folder->Path("out.png");
    return {{"bmptool-bmp-to-ppm", {{BMPTOOL_PATH, "convert", context.bmp, ppm}, ppm, false}},
            {"bmptool-ppm-to-bmp", {{BMPTOOL_PATH, "convert", context.ppm, bmp}, bmp, false}},
            {"bmptool-bmp-to-png", {{BMPTOOL_PATH, "convert", context.bmp, png}, png, false}},
            {"bmptool-png-to-bmp", {{BMPTOOL_PATH, "convert", context.png, bmp}, bmp, false}},
            {"bmptopnm", {{"/usr/bin/bmptopnm", "-quiet", context.bmp}, ppm, true}},
            {"ppmtobmp", {{"/usr/bin/ppmtobmp", "-quiet", context.ppm}, bmp, true}}};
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
    if (!Installed(command.args[0])) {
        state.SkipWithError((command.args[0] + " is not installed").c_str());
        return;
    }
    long peak = context.peakKiB[name];
    double total = 0;
    for (auto _ : state) {
        CRun run = RunOnce(command);
        state.SetIterationTime(run.seconds);
        total += run.seconds;
    }
    double limit = context.baseline.Seconds(size_t(PhotoBytes));
    state.counters["MB/s"] = PhotoBytes / 1e6 * double(state.iterations()) / total;
    state.counters["x_memcpy"] = limit > 0 ? total / double(state.iterations()) / limit : 0;
    state.counters["peak_MiB"] = double(peak) / 1024;
    state.counters["image_MiB"] = double(PhotoBytes) / (1024 * 1024);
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

}  // namespace

BENCHMARK(BM_Memcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolBmpToPpm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NetpbmBmptopnm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolPpmToBmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NetpbmPpmtobmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BmptoolBmpToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BmptoolPngToBmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
        BmpPage page;
        page.width = Side;
        page.height = Side;
        page.bitCount = 24;
        page.rows = [](int32_t row, uint8_t* out) { PhotoRow24(Side, row, out); };
        WriteBmpFile(context.bmp, page);
        Spawn({BMPTOOL_PATH, "convert", context.bmp, context.ppm});
        Spawn({BMPTOOL_PATH, "convert", context.bmp, context.png});
        ReadThrough(context.bmp);
        ReadThrough(context.ppm);
        ReadThrough(context.png);
        for (const auto& command : Commands())
            if (Installed(command.second.args[0]))
                context.peakKiB[command.first] = RunOnce(command.second).peakKiB;
        context.baseline.Measure(size_t(PhotoBytes));
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bmptool_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
