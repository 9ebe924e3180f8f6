// Floors of the decode and write paths: reading the input once, filling the output
// once.
#include "benchfloor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "image/alphaimage.h"
#include "quarn/errors.h"

namespace Bench {

namespace {

// Times the least memory work that a decode or a file write can cost. DecodedBytes sizes the
// decoded output; given such a size, the two FloorSeconds functions time one read of the input
// plus one FillFreshBlock, repeated under LeastOf. WriteFloorSeconds runs the same kind of loop
// itself, because deleting its file must stay outside the timing. A failed open, create or write,
// or a lack of memory, raises std::runtime_error.
typedef std::chrono::steady_clock Clock;

const size_t ReadBuffer = size_t(512) << 10;
const uintptr_t HugePage = uintptr_t(2) << 20;
// The host advises blocks from this size on, and only the huge pages inside them.
const size_t HintFrom = size_t(4) << 20;

void FillFreshBlock(size_t bytes)
{
    // malloc(0) may return null, which the next line would take for a lack of memory.
    void* block = malloc(bytes ? bytes : 1);
    if (!block) throw std::runtime_error("no memory for the floor's output");
    if (bytes >= HintFrom) {
        // Start rounds up and end rounds down to 2 MiB: a 5 MiB block at address 3 MiB gives 4 to
        // 8 MiB, two whole huge pages.
        uintptr_t start = (uintptr_t(block) + HugePage - 1) & ~(HugePage - 1);
        uintptr_t end = (uintptr_t(block) + bytes) & ~(HugePage - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    // Not zero: a compiler may merge malloc and a zero memset into calloc, which can leave the
    // pages untouched.
    memset(block, 1, bytes);
    // Claims to read the block, so the fill before free is not dropped as dead.
    asm volatile("" : : "r"(block) : "memory");
    free(block);
}

double LeastOf(const std::function<void()>& pass)
{
    double least = 0;
    int runs = 0;
    Clock::time_point start = Clock::now();
    // Both limits must be met: passes of 60 ms run 5 times although 4 already take 240 ms.
    while (runs < 5 || Clock::now() - start < std::chrono::milliseconds(200)) {
        Clock::time_point before = Clock::now();
        pass();
        double seconds = std::chrono::duration<double>(Clock::now() - before).count();
        if (runs == 0 || seconds < least) least = seconds;
        ++runs;
    }
    return least;
}

}  // namespace

size_t DecodedBytes(Image::IImage* image)
{
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const size_t pixels = size_t(info->GetWidth()) * size_t(info->GetHeight());
    if (image->GetImageType() == Image::IT_RGBA) return pixels * 4;
    switch (image->GetImageType()) {
    case Image::IT_RGB: return pixels * 3;
    case Image::IT_Gray: return pixels;
    case Image::IT_BlackWhite: break;
    }
    Qrn::CPtr<Image::IRLEImageReader> reader =
        Qrn::CheckedCast<Image::IRLEImageReader>(image->GetImageReader());
    size_t bytes = 0;
    for (int32_t row = 0; row < info->GetHeight(); ++row) {
        const Image::CRleStroke* stroke = reader->GetRow(row);
        // Starts at 1 to count the closing stroke, so a row of two strokes gives 3.
        size_t count = 1;
        while (!Image::IsRleTerminator(stroke[count - 1])) ++count;
        bytes += count * sizeof(Image::CRleStroke);
        reader->ReleaseRow(row);
    }
    return bytes;
}

double FloorSecondsOfFile(const std::string& path, size_t outputBytes)
{
    std::vector<uint8_t> buffer(ReadBuffer);
    return LeastOf([&] {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
        FillFreshBlock(outputBytes);
    });
}

double FloorSecondsOfMemory(const std::vector<uint8_t>& data, size_t outputBytes)
{
    std::vector<uint8_t> buffer(ReadBuffer);
    return LeastOf([&] {
        for (size_t at = 0; at < data.size(); at += ReadBuffer) {
            // The last piece is shorter: 1200000 bytes go as 524288, 524288 and 151424.
            size_t n = data.size() - at < ReadBuffer ? data.size() - at : ReadBuffer;
            memcpy(buffer.data(), data.data() + at, n);
            asm volatile("" : : "r"(buffer.data()) : "memory");
        }
        FillFreshBlock(outputBytes);
    });
}

double WriteFloorSeconds(const std::string& folder, size_t bytes)
{
    std::vector<uint8_t> data(bytes, 7);
    double least = 0;
    int runs = 0;
    Clock::time_point start = Clock::now();
    while (runs < 5 || Clock::now() - start < std::chrono::milliseconds(200)) {
        // A new file each time, as a writer makes one; removed outside the timing,
        // as the writing benchmark removes each of its files after its timing.
        const std::string path = folder + "/write-floor-" + std::to_string(runs) + ".bin";
        Clock::time_point before = Clock::now();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path);
        size_t done = 0;
        while (done < bytes) {
            // write may take fewer bytes than asked, so the next call goes on from done.
            ssize_t n = write(fd, data.data() + done, bytes - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fd);
        double seconds = std::chrono::duration<double>(Clock::now() - before).count();
        unlink(path.c_str());
        // Checked only after close and unlink, so a short write leaves neither an open descriptor
        // nor a file behind.
        if (done != bytes) throw std::runtime_error("cannot write " + path);
        if (runs == 0 || seconds < least) least = seconds;
        ++runs;
    }
    return least;
}

}  // namespace Bench
