// Temporary folder, module loading, memcpy baseline and images to write.
#include "benchsupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "benchimages.h"
#include "quarn/errors.h"
#include "quarn/factory.h"

namespace Bench {

// Supplies what benchmarks need around their timed code: a temporary folder that lives as long as
// its object, the loaded BMP module with its format, a memcpy baseline per size, images filled
// with generated content, and short reports on errors and memory. CMemcpyBaseline times its copies
// through CCopyBuffers and must have measured a size before Seconds can give it. The image makers
// create an empty image and fill it from the top row down, each row between BeginRow and EndRow.
CTempFolder::CTempFolder()
{
    char pattern[] = "/tmp/bmp_bench.XXXXXX";
    // mkdtemp writes the real name over the Xs, so pattern must be a writable array.
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a temporary folder");
    folder = pattern;
}

CTempFolder::~CTempFolder()
{
    // The error_code overload reports a failure instead of throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

CLoadedFormat::CLoadedFormat() : module(Image::LoadFormatModule(BMP_MODULE_PATH))
{
    Qrn::CPtr<Image::IExtensionsManager> manager =
        Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
    format =
        Qrn::CheckedCast<Image::IBmpImageFileFormat>(manager->GetFormatList()->FindByExtension(L"bmp"));
}

CLoadedFormat::~CLoadedFormat()
{
    // Members are destroyed only after this body, so format has to let go here, before the module
    // is deleted.
    format = nullptr;
    delete module;
}

CCopyBuffers::CCopyBuffers(size_t bytes) : bytes(bytes)
{
    // 256 MiB in all: several times any last-level cache of today.
    const size_t total = size_t(256) << 20;
    // Rounds up so that all pairs together cover at least 256 MiB: 1 MiB gives 128 pairs, 100 MiB
    // gives 2. Zero bytes would divide by zero, hence the fixed 1.
    pairs = bytes ? (total + 2 * bytes - 1) / (2 * bytes) : 1;
    if (pairs < 1) pairs = 1;
    // Writing the whole block now keeps its first page faults out of the timed copies.
    block.assign(2 * pairs * bytes, uint8_t(1));
}

void CCopyBuffers::CopyNext()
{
    // Pair k has its target at 2 * k * bytes and its source right behind it.
    uint8_t* to = block.data() + 2 * next * bytes;
    memcpy(to, to + bytes, bytes);
    // Keep the copy from being optimised away.
    asm volatile("" : : "r"(to) : "memory");
    next = (next + 1) % pairs;
}

void CMemcpyBaseline::Measure(size_t bytes)
{
    if (seconds.count(bytes)) return;
    CCopyBuffers buffers(bytes);
    typedef std::chrono::steady_clock Clock;
    buffers.CopyNext();
    // The median of single copies over at least 0.2 s: steadier than the mean on a
    // shared machine.
    std::vector<double> times;
    Clock::time_point start = Clock::now();
    while (times.size() < 5 || Clock::now() - start < std::chrono::milliseconds(200)) {
        Clock::time_point before = Clock::now();
        buffers.CopyNext();
        times.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    }
    // Only the middle element is sure to be in place; of 6 times it is the fourth smallest.
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    seconds[bytes] = times[times.size() / 2];
}

double CMemcpyBaseline::Seconds(size_t bytes) const
{
    auto it = seconds.find(bytes);
    // 0 means not measured, so a caller must not divide by it untested.
    return it == seconds.end() ? 0 : it->second;
}

namespace {

Qrn::CPtr<Image::IImageServices> Services()
{
    return Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

}  // namespace

Qrn::CPtr<Image::IImage> MakePhotoRGBImage(int32_t width, int32_t height)
{
    Qrn::CPtr<Image::IImageInfo> info = Image::CreateImageInfo(width, height, 300, 300);
    Qrn::CPtr<Image::IImage> image = Services()->CreateEmptyRGBImage(info.Get(), 4);
    Qrn::CPtr<Image::IRGBImageWriter> writer =
        Qrn::CheckedCast<Image::IRGBImageWriter>(image->GetImageWriter());
    for (int32_t row = 0; row < height; ++row) {
        PhotoRow24(width, row, reinterpret_cast<uint8_t*>(writer->BeginRow(row)));
        writer->EndRow(row);
    }
    return image;
}

Qrn::CPtr<Image::IImage> MakePhotoGrayImage(int32_t width, int32_t height)
{
    Qrn::CPtr<Image::IImageInfo> info = Image::CreateImageInfo(width, height, 300, 300);
    Qrn::CPtr<Image::IImage> image = Services()->CreateEmptyGrayImage(info.Get(), 4);
    Qrn::CPtr<Image::IGrayImageWriter> writer =
        Qrn::CheckedCast<Image::IGrayImageWriter>(image->GetImageWriter());
    for (int32_t row = 0; row < height; ++row) {
        PhotoRowGray(width, row, reinterpret_cast<uint8_t*>(writer->BeginRow(row)));
        writer->EndRow(row);
    }
    return image;
}

Qrn::CPtr<Image::IImage> MakeDocumentBlackWhiteImage(int32_t width, int32_t height)
{
    Qrn::CPtr<Image::IImageInfo> info = Image::CreateImageInfo(width, height, 300, 300);
    Qrn::CPtr<Image::IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    Qrn::CPtr<Image::IRLEImageWriter> writer =
        Qrn::CheckedCast<Image::IRLEImageWriter>(image->GetImageWriter());
    CDocumentModel page(width, height);
    std::vector<uint8_t> brightness(size_t(width), 0);
    for (int32_t row = 0; row < height; ++row) {
        page.Row(row, brightness.data());
        Image::CRleStroke* strokes = writer->BeginRow(row);
        Image::CRleStroke* at = strokes;
        // Dark pixels become strokes with an exclusive end: 255 90 0 0 255 150 gives one stroke, 1
        // to 4, then the terminator. Columns must fit int16_t.
        for (int32_t x = 0; x < width;) {
            while (x < width && brightness[size_t(x)] >= 128) ++x;
            if (x == width) break;
            int32_t start = x;
            while (x < width && brightness[size_t(x)] < 128) ++x;
            *at++ = Image::CRleStroke{int16_t(start), int16_t(x)};
        }
        *at++ = Image::CRleStroke{Image::RleTerminatorStart, Image::RleTerminatorEnd};
        // Here at points past the terminator, so an all-white row still has one entry.
        writer->SetRowEnd(row, at);
        writer->EndRow(row);
    }
    return image;
}

int64_t ImageBytes(Image::TImageType type, int32_t width, int32_t height)
{
    int64_t pixels = int64_t(width) * height;
    if (type == Image::IT_RGBA) return pixels * 4;
    switch (type) {
    case Image::IT_RGB: return pixels * 3;
    case Image::IT_Gray: return pixels;
    // One bit per pixel, rounded down over the whole image, unlike DecodedBytes, which counts the
    // strokes held.
    case Image::IT_BlackWhite: return pixels / 8;
    }
    return 0;
}

std::string DescribeException(const std::exception& e)
{
    if (const Qrn::CCheckException* check = dynamic_cast<const Qrn::CCheckException*>(&e)) {
        return check->GetKey() + ": " + e.what();
    }
    if (const Qrn::CInternalError* internal = dynamic_cast<const Qrn::CInternalError*>(&e)) {
        return "internal " + internal->GetFile() + ":" + std::to_string(internal->GetLine());
    }
    return e.what();
}

long PeakResidentKiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Kibibytes on Linux, and a peak of the whole process that never falls, so a small job after a
    // large one still shows the larger figure.
    return usage.ru_maxrss;
}

}  // namespace Bench
