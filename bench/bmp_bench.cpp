// Throughput of every path of the BMP module against the memcpy limit.
//
// The module is loaded through the host loader and driven only through its
// interfaces, under the host's eager loading policy (every row is decoded while the
// page is opened). Each path reports bytes and pixels per second of the image it
// produces or consumes and its time as a multiple of one memcpy of that image's
// bytes (RGB: 3 per pixel, gray: 1, black-and-white: 1 bit), measured in the same
// run from memory rather than from the cache, and as a multiple of its floor
// (x_floor): for decoding, reading the input once through a 512 KiB buffer plus
// filling a fresh output block of the decoded image's size once; for writing, one
// plain write() of the same bytes to a new file. x_floor compares the least
// iteration time of the path with the least time of its floor, both measured in the
// same run, so that load from other work on the machine counts as little as it can.
// Every block of 4 MiB or more is a fresh mapping, the outputs of the paths and of
// their floors alike, as for a program that decodes one image: glibc would otherwise
// raise its mapping threshold after the first large free and serve outputs under
// 32 MiB (a 4096 x 4096 gray image) from its heap, faulted in and partly still in
// the cache, while larger outputs are mapped anew each time.
// Files are made in a temporary folder and read once before timing; writing makes a
// new file per iteration. Beside the paths: memcpy itself, and one write call of a
// whole file.
//
// Other modes, for measuring memory with /usr/bin/time:
//   bmp_bench --make-file FORM WIDTH HEIGHT PATH   write a test file of a stored form
//   bmp_bench --decode-once PATH [--header-only]  open (and decode) one file, then exit
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchfloor.h"
#include "benchformats.h"
#include "benchimages.h"
#include "benchsupport.h"
#include "quarn/string.h"

namespace {

using namespace Bench;
typedef std::chrono::steady_clock Clock;

// What the program's benchmarks share; set up in main before any benchmark runs.
struct CContext {
    CTempFolder* folder = nullptr;
    CLoadedFormat* format = nullptr;
    CMemcpyBaseline baseline;
    std::map<std::string, std::string> files;                // made on first use
    std::map<std::string, Bytes> dibs;                       // made on first use
    std::map<std::string, Qrn::CPtr<Image::IImage>> images;  // to write, made on first use
    std::map<std::string, double> floors;                    // seconds, measured on first use
};
CContext context;

// The last measurement of each benchmark, for the summary after the run.
struct CResult {
    double bytesPerSecond, pixelsPerSecond, ratio, target;
    double bytePerPixelRatio;  // black-and-white only: against one byte per pixel, else 0
    double floorRatio;         // least iteration time over the floor; 0 without a floor
};
std::vector<std::pair<std::string, CResult>> results;

void Record(const std::string& name, const CResult& result)
{
    for (auto& entry : results) {
        if (entry.first == name) {
            entry.second = result;
            return;
        }
    }
    results.push_back({name, result});
}

// Counters of one path: rates over wall time, and the ratio to memcpy of the
// image's bytes. `pixels` is 0 for memcpy itself. A black-and-white image (one bit
// per pixel) also gets its ratio to a memcpy of one byte per pixel, the form its
// pixels take inside the reading chain.
void Report(benchmark::State& state, const std::string& name, int64_t bytes, int64_t pixels,
            Clock::duration elapsed, double target, double leastSeconds = 0, double floorSeconds = 0)
{
    double seconds = std::chrono::duration<double>(elapsed).count();
    double iterations = double(state.iterations());
    if (seconds <= 0 || iterations <= 0) return;
    double perIteration = seconds / iterations;
    double limit = context.baseline.Seconds(size_t(bytes));
    CResult r{double(bytes) / perIteration,
              double(pixels) / perIteration,
              limit > 0 ? perIteration / limit : 0,
              target,
              0,
              0};
    state.SetBytesProcessed(int64_t(double(bytes) * iterations));
    if (pixels) {
        state.counters["px/s"] =
            benchmark::Counter(double(pixels) * iterations, benchmark::Counter::kIsRate);
    }
    state.counters["x_memcpy"] = r.ratio;
    if (floorSeconds > 0 && leastSeconds > 0) {
        r.floorRatio = leastSeconds / floorSeconds;
        state.counters["x_floor"] = r.floorRatio;
    }
    double byteLimit = context.baseline.Seconds(size_t(pixels));
    if (pixels > 0 && bytes * 8 == pixels && byteLimit > 0) {
        r.bytePerPixelRatio = perIteration / byteLimit;
        state.counters["x_memcpy_8bpp"] = r.bytePerPixelRatio;
    }
    Record(name, r);
}

// The least time of the iterations of a timed loop.
class CLeastTime {
public:
    void Start() { started = Clock::now(); }
    void Stop()
    {
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (least == 0 || seconds < least) least = seconds;
    }
    double Seconds() const { return least; }

private:
    Clock::time_point started;
    double least = 0;
};

// A path's floor, measured once per run: the benchmark library calls a benchmark
// more than once while it settles the iteration count.
double FloorOf(const std::string& name, const std::function<double()>& measure)
{
    auto it = context.floors.find(name);
    if (it != context.floors.end()) return it->second;
    return context.floors[name] = measure();
}

size_t FileSize(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + path);
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fclose(file);
    return size_t(size);
}

std::string Key(const CStoredForm& form, int32_t side)
{
    return std::string(form.name) + "/" + std::to_string(side);
}

const std::string& PreparedFile(const CStoredForm& form, int32_t side)
{
    std::string key = Key(form, side);
    auto it = context.files.find(key);
    if (it != context.files.end()) return it->second;
    std::string path =
        context.folder->Path(std::string(form.name) + "-" + std::to_string(side) + ".bmp");
    WriteBmpFile(path, MakePage(form, side, side));
    ReadThrough(path);
    return context.files[key] = path;
}

const Bytes& PreparedDib(const CStoredForm& form, int32_t side)
{
    std::string key = Key(form, side);
    auto it = context.dibs.find(key);
    if (it != context.dibs.end()) return it->second;
    return context.dibs[key] = BuildDib(MakePage(form, side, side));
}

// The image must be of the kind and size that the stored form promises.
void CheckImage(Image::IImage* image, Image::TImageType type, int32_t side)
{
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    if (image->GetImageType() != type || info->GetWidth() != side || info->GetHeight() != side) {
        throw std::runtime_error("decoded image of an unexpected kind or size");
    }
}

// Where a decoding benchmark takes its page from: a file or a DIB in memory. Both
// are prepared before timing; `open` builds the image, `floor` measures the floor of
// reading the input once and filling an output of `decodedBytes`.
struct CDecodeSource {
    const char* prefix;  // of the benchmark's name
    std::function<Qrn::CPtr<Image::IImage>(Image::IBmpImageFileFormat&)> open;
    std::function<double(size_t decodedBytes)> floor;
};

CDecodeSource FileSource(const CStoredForm& form, int32_t side)
{
    const std::string& path = PreparedFile(form, side);
    const Qrn::CUnicodeString name = Qrn::CUnicodeString::FromUtf8(path);
    return {"decode/",
            [name](Image::IBmpImageFileFormat& format) {
                Qrn::CPtr<Image::IImageFile> file = format.OpenImageFileByName(name);
                return file->OpenImagePage(0);
            },
            [&path](size_t decodedBytes) { return FloorSecondsOfFile(path, decodedBytes); }};
}

CDecodeSource DibSource(const CStoredForm& form, int32_t side)
{
    const Bytes& dib = PreparedDib(form, side);
    return {
        "dib/",
        [&dib](Image::IBmpImageFileFormat& format) { return format.CreateImageFromDIB(dib.data(), 0); },
        [&dib](size_t decodedBytes) { return FloorSecondsOfMemory(dib, decodedBytes); }};
}

void Decode(benchmark::State& state, const CStoredForm* form, int32_t side, double target,
            CDecodeSource (*sourceOf)(const CStoredForm&, int32_t))
{
    std::string name = Key(*form, side);
    try {
        const CDecodeSource source = sourceOf(*form, side);
        name = source.prefix + name;
        Image::IBmpImageFileFormat* format = context.format->Get();
        double floor = 0;
        {
            Qrn::CPtr<Image::IImage> image = source.open(*format);
            CheckImage(image.Get(), form->output, side);
            floor = FloorOf(name, [&] { return source.floor(DecodedBytes(image.Get())); });
        }
        CLeastTime least;
        Clock::time_point start = Clock::now();
        for (auto _ : state) {
            least.Start();
            Qrn::CPtr<Image::IImage> image = source.open(*format);
            benchmark::DoNotOptimize(image.Get());
            image.Reset();
            least.Stop();
        }
        Report(state, name, ImageBytes(form->output, side, side), int64_t(side) * side,
               Clock::now() - start, target, least.Seconds(), floor);
    } catch (const std::exception& e) {
        state.SkipWithError(DescribeException(e).c_str());
    }
}

Qrn::CPtr<Image::IImage> PreparedImage(Image::TImageType type, int32_t side)
{
    std::string key = std::to_string(int(type)) + "/" + std::to_string(side);
    auto it = context.images.find(key);
    if (it != context.images.end()) return it->second;
    Qrn::CPtr<Image::IImage> image;
    if (type == Image::IT_RGB) {
        image = MakePhotoRGBImage(side, side);
    } else if (type == Image::IT_Gray) {
        image = MakePhotoGrayImage(side, side);
    } else {
        image = MakeDocumentBlackWhiteImage(side, side);
    }
    return context.images[key] = image;
}

// Each iteration writes a new file, as saving an image usually does, and removes it
// after its timing, as the floor does with its own files: files kept to the end of
// the loop would have every iteration take pages that nothing has used for a
// while, which in a virtual machine that hands free pages back to its host cost
// the page cache twice as much as the floor's. (Rewriting one file instead would
// time the file system's handling of a truncated file, on ext4 a flush to disk at
// every close.)
void Write(benchmark::State& state, Image::TImageType type, const char* kind, int32_t side,
           double target)
{
    std::string name = std::string("write/") + kind + "/" + std::to_string(side);
    std::vector<std::string> written;
    try {
        Qrn::CPtr<Image::IImage> image = PreparedImage(type, side);
        Image::IBmpImageFileFormat* format = context.format->Get();
        std::vector<Qrn::CUnicodeString> paths;
        for (int64_t i = 0; i < int64_t(state.max_iterations); ++i) {
            written.push_back(
                context.folder->Path(std::string("written-") + kind + "-" + std::to_string(i) + ".bmp"));
            paths.push_back(Qrn::CUnicodeString::FromUtf8(written.back()));
        }
        size_t next = 0, fileBytes = 0;
        CLeastTime least;
        Clock::time_point start = Clock::now();
        for (auto _ : state) {
            // Releasing the writer closes the file: part of writing it.
            least.Start();
            Qrn::CPtr<Image::IImageFileWriter> writer = format->CreateWriterByName(paths[next++]);
            writer->AddImagePage(image.Get(), nullptr);
            writer.Reset();
            least.Stop();
            if (fileBytes == 0) fileBytes = FileSize(written[next - 1]);
            std::remove(written[next - 1].c_str());
        }
        Clock::duration elapsed = Clock::now() - start;
        double floor =
            FloorOf(name, [&] { return WriteFloorSeconds(context.folder->Path(""), fileBytes); });
        Report(state, name, ImageBytes(type, side, side), int64_t(side) * side, elapsed, target,
               least.Seconds(), floor);
    } catch (const std::exception& e) {
        state.SkipWithError(DescribeException(e).c_str());
    }
    for (const std::string& path : written) std::remove(path.c_str());
}

// What the system allows for writing a new file of `bytes`: one write call, no
// module. Writing paths that miss their target are measured against it as well.
void FileWriteFloor(benchmark::State& state, size_t bytes)
{
    std::vector<uint8_t> data(bytes, 7);
    std::vector<std::string> written;
    for (int64_t i = 0; i < int64_t(state.max_iterations); ++i) {
        written.push_back(
            context.folder->Path("floor-" + std::to_string(bytes) + "-" + std::to_string(i) + ".bin"));
    }
    size_t next = 0;
    bool ok = true;
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        FILE* file = fopen(written[next++].c_str(), "wb");
        ok = ok && file && setvbuf(file, nullptr, _IONBF, 0) == 0 &&
             fwrite(data.data(), 1, bytes, file) == bytes;
        if (file) ok = fclose(file) == 0 && ok;
    }
    Clock::duration elapsed = Clock::now() - start;
    for (const std::string& path : written) std::remove(path.c_str());
    if (!ok) {
        state.SkipWithError("cannot write the floor file");
        return;
    }
    Report(state, "file-write/" + std::to_string(bytes), int64_t(bytes), 0, elapsed, 0);
}

void Memcpy(benchmark::State& state, size_t bytes)
{
    CCopyBuffers buffers(bytes);
    Clock::time_point start = Clock::now();
    for (auto _ : state) buffers.CopyNext();
    Report(state, "memcpy/" + std::to_string(bytes), int64_t(bytes), 0, Clock::now() - start, 0);
}

// The paths, their sizes and their goals as a multiple of their floor (x_floor).
struct CDecodeCase {
    const char* form;
    int32_t side;
    double target;
};
const CDecodeCase decodeCases[] = {
    {"rgb24", 4096, 1.1},           {"rgb24", 16384, 1.1},
    {"rgb32", 4096, 1.3},           {"rgb32", 16384, 1.3},
    {"bitfields32", 4096, 1.3},     {"bitfields32", 16384, 1.3},
    {"bgra32", 4096, 1.3},          {"bgra32", 16384, 1.3},
    {"rgb555", 4096, 1.3},          {"rgb555", 16384, 1.3},
    {"bitfields565", 4096, 1.3},    {"bitfields565", 16384, 1.3},
    {"palette8-color", 4096, 1.3},  {"palette8-color", 16384, 1.3},
    {"palette8-random", 4096, 1.3}, {"palette8-random", 16384, 1.3},
    {"palette8-gray", 4096, 1.2},   {"palette8-gray", 16384, 1.2},
    {"palette4-color", 4096, 1.3},  {"palette4-color", 16384, 1.3},
    {"palette1-bw", 4096, 1.5},     {"palette1-bw", 16384, 1.5},
    {"rle8-doc", 4096, 2.0},        {"rle8-doc", 16384, 2.0},
    {"rle4-doc", 4096, 2.0},        {"rle4-doc", 16384, 2.0},
};
const CDecodeCase dibCases[] = {
    {"rgb24", 4096, 1.1}, {"palette8-color", 4096, 1.3}, {"bgra32", 4096, 1.3}};
struct CWriteCase {
    Image::TImageType type;
    const char* kind;
    int32_t side;
    double target;
};
const CWriteCase writeCases[] = {
    {Image::IT_RGB, "rgb", 4096, 1.5},
    {Image::IT_Gray, "gray", 4096, 1.5},
    {Image::IT_BlackWhite, "bw", 4096, 1.5},
};

// Registers every benchmark and returns the image sizes that need a memcpy baseline.
std::vector<size_t> RegisterAll()
{
    std::vector<size_t> sizes, writeSizes;
    auto addSize = [&](int64_t bytes) {
        for (size_t s : sizes) {
            if (s == size_t(bytes)) return;
        }
        sizes.push_back(size_t(bytes));
    };
    for (const CDecodeCase& c : decodeCases) {
        const CStoredForm* form = FindStoredForm(c.form);
        benchmark::RegisterBenchmark(("decode/" + Key(*form, c.side)).c_str(), Decode, form, c.side,
                                     c.target, FileSource)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        addSize(ImageBytes(form->output, c.side, c.side));
        if (form->output == Image::IT_BlackWhite) addSize(int64_t(c.side) * c.side);
    }
    for (const CDecodeCase& c : dibCases) {
        const CStoredForm* form = FindStoredForm(c.form);
        benchmark::RegisterBenchmark(("dib/" + Key(*form, c.side)).c_str(), Decode, form, c.side,
                                     c.target, DibSource)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        addSize(ImageBytes(form->output, c.side, c.side));
    }
    for (const CWriteCase& c : writeCases) {
        benchmark::RegisterBenchmark(
            (std::string("write/") + c.kind + "/" + std::to_string(c.side)).c_str(), Write, c.type,
            c.kind, c.side, c.target)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        addSize(ImageBytes(c.type, c.side, c.side));
        if (c.type == Image::IT_BlackWhite) addSize(int64_t(c.side) * c.side);
        writeSizes.push_back(size_t(ImageBytes(c.type, c.side, c.side)));
    }
    for (size_t bytes : writeSizes) {
        benchmark::RegisterBenchmark(("file-write/" + std::to_string(bytes)).c_str(), FileWriteFloor,
                                     bytes)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    std::sort(sizes.begin(), sizes.end());
    for (size_t bytes : sizes) {
        benchmark::RegisterBenchmark(("memcpy/" + std::to_string(bytes)).c_str(), Memcpy, bytes)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return sizes;
}

void PrintSummary()
{
    printf("\n%-28s %10s %10s %10s %8s %6s %6s %12s\n", "path", "MB/s", "Mpixel/s", "x memcpy",
           "x floor", "goal", "", "x memcpy 8bpp");
    for (const auto& entry : results) {
        const CResult& r = entry.second;
        char target[16] = "-";
        if (r.target > 0) snprintf(target, sizeof target, "%.1f", r.target);
        char floor[16] = "-";
        if (r.floorRatio > 0) snprintf(floor, sizeof floor, "%.2f", r.floorRatio);
        const char* verdict = r.target <= 0 || r.floorRatio <= 0 ? ""
                              : r.floorRatio <= r.target         ? "ok"
                                                                 : "MISS";
        char perByte[16] = "";
        if (r.bytePerPixelRatio > 0) snprintf(perByte, sizeof perByte, "%.2f", r.bytePerPixelRatio);
        printf("%-28s %10.0f %10.1f %10.2f %8s %6s %6s %12s\n", entry.first.c_str(),
               r.bytesPerSecond / 1e6, r.pixelsPerSecond / 1e6, r.ratio, floor, target, verdict,
               perByte);
    }
    printf(
        "(bytes: RGBA 4 per pixel, RGB 3 per pixel, gray 1 per pixel, black-and-white 1 bit per pixel;"
        " MB = 10^6 bytes;\n x floor: least iteration over the least floor pass, goal and"
        " verdict on it;\n x memcpy 8bpp: black-and-white against a memcpy of one byte"
        " per pixel)\n");
}

int MakeFile(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: bmp_bench --make-file FORM WIDTH HEIGHT PATH\n");
        return 2;
    }
    const CStoredForm* form = FindStoredForm(argv[2]);
    int32_t width = int32_t(atoi(argv[3])), height = int32_t(atoi(argv[4]));
    if (!form || width <= 0 || height <= 0) {
        fprintf(stderr, "bmp_bench: unknown form or bad size\n");
        return 2;
    }
    WriteBmpFile(argv[5], MakePage(*form, width, height));
    return 0;
}

// Opens one file under the eager policy and decodes its page (or only reads its
// header), then reports the image and this process's peak memory.
int DecodeOnce(int argc, char** argv)
{
    bool headerOnly = argc == 4 && std::string(argv[3]) == "--header-only";
    if (argc != 3 && !headerOnly) {
        fprintf(stderr, "usage: bmp_bench --decode-once PATH [--header-only]\n");
        return 2;
    }
    Image::SetImageLoadingPolicy(Image::ILP_Eager);
    CLoadedFormat format;
    Qrn::CPtr<Image::IImageFile> file =
        format.Get()->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(argv[2]));
    long before = PeakResidentKiB();
    if (headerOnly) {
        Qrn::CPtr<Image::IImageInfo> info = file->GetImageInfo(0);
        printf("header %dx%d, peak %ld KiB\n", info->GetWidth(), info->GetHeight(), before);
        return 0;
    }
    Qrn::CPtr<Image::IImage> image = file->OpenImagePage(0);
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    int64_t bytes = ImageBytes(image->GetImageType(), info->GetWidth(), info->GetHeight());
    printf("image type %d %dx%d, %lld image bytes; peak %ld KiB before decoding, %ld KiB after\n",
           int(image->GetImageType()), info->GetWidth(), info->GetHeight(), (long long)bytes, before,
           PeakResidentKiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc >= 2 && std::string(argv[1]) == "--make-file") return MakeFile(argc, argv);
        if (argc >= 2 && std::string(argv[1]) == "--decode-once") return DecodeOnce(argc, argv);
        // A fixed threshold also stops glibc from moving it.
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
        Image::SetImageLoadingPolicy(Image::ILP_Eager);
        CTempFolder folder;
        CLoadedFormat format;
        context.folder = &folder;
        context.format = &format;
        for (size_t bytes : RegisterAll()) context.baseline.Measure(bytes);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        PrintSummary();
        // Nothing of the module may outlive its unloading.
        context.images.clear();
        context.format = nullptr;
    } catch (const std::exception& e) {
        fprintf(stderr, "bmp_bench: %s\n", DescribeException(e).c_str());
        return 1;
    }
    return 0;
}
