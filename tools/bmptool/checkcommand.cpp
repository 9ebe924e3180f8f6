// bmptool check: decodes every page in full and says how each file fared.
#include <chrono>
#include <cstdio>

#include "commands.h"
#include "image/alphaimage.h"
#include "image/packedrows.h"
#include "incompletepage.h"
#include "inputsource.h"
#include "kindconversion.h"
#include "orderedjobs.h"
#include "toolerror.h"
#include "truncation.h"

namespace BmpTool {
namespace {

// Asks for every row, so that an image the host fills lazily is decoded too.
void ReadEveryRow(Image::IImage& image)
{
    int32_t height = image.GetImageInfo()->GetHeight();
    Qrn::CPtr<Qrn::IObject> reader = image.GetImageReader();
    // The loop is chosen by the interface the reader offers, not by the image's type, since
    // black-and-white rows may come packed or as strokes. The packed reader is tried before the
    // stroke reader, so a reader offering both is read packed. Each row is released before the
    // next is asked for.
    if (auto* rgb = dynamic_cast<Image::IRGBImageReader*>(reader.Get())) {
        for (int32_t y = 0; y < height; ++y) {
            rgb->GetRow(y);
            rgb->ReleaseRow(y);
        }
    } else if (auto* rgba = dynamic_cast<Image::IRGBAImageReader*>(reader.Get())) {
        for (int32_t y = 0; y < height; ++y) {
            rgba->GetRow(y);
            rgba->ReleaseRow(y);
        }
    } else if (auto* gray = dynamic_cast<Image::IGrayImageReader*>(reader.Get())) {
        for (int32_t y = 0; y < height; ++y) {
            gray->GetRow(y);
            gray->ReleaseRow(y);
        }
    } else if (auto* packed = dynamic_cast<Image::IPackedRowReader*>(reader.Get())) {
        // Black-and-white rows as the host holds them, not made into strokes.
        for (int32_t y = 0; y < height; ++y) {
            packed->GetPackedRow(y);
            packed->ReleasePackedRow(y);
        }
    } else if (auto* rle = dynamic_cast<Image::IRLEImageReader*>(reader.Get())) {
        for (int32_t y = 0; y < height; ++y) {
            rle->GetRow(y);
            rle->ReleaseRow(y);
        }
    }
}

// The bytes of the decoded image in its plainest form: four per RGBA pixel, three
// per RGB pixel, one per gray pixel, a bit per black-and-white pixel (rows in whole
// bytes).
uint64_t ImageBytes(Image::TImageType kind, int32_t width, int32_t height)
{
    // Widened before multiplying, so that the product is formed in 64 bits: 40000x40000 in RGBA is
    // 6,400,000,000 bytes, too many for 32.
    uint64_t w = uint64_t(width), h = uint64_t(height);
    if (kind == Image::IT_RGBA) return 4 * w * h;
    if (kind == Image::IT_RGB) return 3 * w * h;
    if (kind == Image::IT_Gray) return w * h;
    // Each row is rounded up to whole bytes before it is multiplied by the height: 10x3 pixels
    // take (10 + 7) / 8 = 2 bytes a row, 6 in all.
    return (w + 7) / 8 * h;
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// " T ms R MB/s" for `bytes` decoded in `seconds`.
std::string Timing(double seconds, uint64_t bytes)
{
    // A megabyte is 1,000,000 bytes here. 3,000,000 bytes in 0.002 seconds give " 2.000 ms 1500.0
    // MB/s"; a time of zero gives a rate of 0 instead of a division by zero.
    double rate = seconds > 0 ? double(bytes) / seconds / 1e6 : 0;
    return " " + Fixed(seconds * 1e3, 3) + " ms " + Fixed(rate, 1) + " MB/s";
}

// One file's share of the totals. It stays zero for a skipped file or when no timing is asked for,
// so it can be added without a test.
struct CCheckResult {
    double seconds = 0;
    uint64_t bytes = 0;
};

}  // namespace

int RunCheck(CModuleAccess& module, const COptions& options, const std::vector<CFileEntry>& files)
{
    // Sized before the jobs start: each job writes only the element of its own index, so the
    // vector never grows while threads use it.
    std::vector<CCheckResult> timings(files.size());
    auto work = [&](size_t i) {
        CJobResult result;
        const CFileEntry& file = files[i];
        CInput input(file.path);
        try {
            // What a walk finds that is no BMP is passed over, not failed.
            const TContent content = file.walked ? input.Content() : TContent::Bmp;
            // An unreadable input goes on to be opened, so that the failure is reported with its
            // reason instead of being passed over.
            if (content != TContent::Bmp && content != TContent::Unreadable) {
                result.out = file.path + ": skipped (not a BMP file)\n";
                result.skipped = true;
                return result;
            }
            std::vector<uint8_t> dib;
            // The clock starts after the content check and stops after the last row, so it covers
            // opening and decoding, both for hosts that decode at once and for those that wait for
            // the rows.
            auto start = std::chrono::steady_clock::now();
            Qrn::CPtr<Image::IImage> image = options.dib ? input.OpenDib(module, options.dpi, dib)
                                                         : input.OpenBmp(module)->OpenImagePage(0);
            ReadEveryRow(*image);
            std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
            result.out = file.path + ": ok " + KindName(image->GetImageType()) + " " +
                         std::to_string(info->GetWidth()) + "x" + std::to_string(info->GetHeight());
            std::string reason = IncompleteReason(*info);
            if (!reason.empty()) result.out += " (incomplete: " + reason + ")";
            if (options.time) {
                timings[i].seconds = seconds.count();
                timings[i].bytes =
                    ImageBytes(image->GetImageType(), info->GetWidth(), info->GetHeight());
                result.out += Timing(timings[i].seconds, timings[i].bytes);
            }
            result.out += "\n";
            // An incomplete page keeps its "ok" line with the reason added; with --strict it still
            // counts as failed in the summary and the exit code.
            result.ok = reason.empty() || !options.strict;
        } catch (const std::exception& error) {
            // Assigned, not appended, so the error replaces any text begun for the file. The
            // exception ends here, and the other files are still checked.
            result.out = file.path + ": error: " + DescribeReadError(error, input, options.dib) + "\n";
        }
        return result;
    };

    size_t ok = 0, skipped = 0;
    CCheckResult total;
    auto started = std::chrono::steady_clock::now();
    {
        // Lives in a block of its own, so that the progress display is gone before the summary is
        // printed.
        CProgress progress("checking", files.size(), files.size() > 1);
        auto counted = [&](size_t i) {
            CJobResult result = work(i);
            progress.FileDone();
            return result;
        };
        // The sums below take no lock, so this second callback must run for one file at a time,
        // and only after that file's job has filled its timing.
        RunInOrder(files.size(), options.jobs, counted, [&](size_t i, CJobResult& result) {
            ok += result.ok;
            skipped += result.skipped;
            // Adds up the time of each decode, also of those that ran side by side: four decodes
            // of one second on four threads make 4 s of decoding in about 1 s of wall time.
            total.seconds += timings[i].seconds;
            total.bytes += timings[i].bytes;
            progress.Print(stdout, result.out);
        });
    }
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    // A file is never both ok and skipped, since a skipped one returns before `ok` is set, so the
    // unsigned difference cannot wrap. With 10 files, 7 ok and 1 skipped, 2 failed.
    size_t failed = files.size() - ok - skipped;
    std::string summary = std::to_string(files.size()) + " files: " + std::to_string(ok) + " ok, " +
                          std::to_string(failed) + " failed";
    if (skipped) summary += ", " + std::to_string(skipped) + " skipped";
    if (options.time)
        summary += "," + Timing(total.seconds, total.bytes) + " decode, " +
                   Fixed(wall.count() * 1e3, 3) + " ms wall";
    std::printf("%s\n", summary.c_str());
    // Skipped files do not count against the run: one in which every file was skipped returns 0.
    return failed == 0 ? 0 : 1;
}

}  // namespace BmpTool
