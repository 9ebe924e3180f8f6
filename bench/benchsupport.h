// Benchmark support: the temporary folder, the loaded module, the memcpy baseline
// and host images to write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "image/host.h"
#include "quarn/object.h"

namespace Bench {

// A folder under /tmp made with mkdtemp; it and everything in it are removed when
// the object goes.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    std::string Path(const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

// The built module, loaded through the host loader for the program's lifetime,
// and the format object that it registered. Unloads when destroyed; nobody may
// keep objects of the module beyond that.
class CLoadedFormat {
public:
    CLoadedFormat();
    ~CLoadedFormat();
    CLoadedFormat(const CLoadedFormat&) = delete;
    CLoadedFormat& operator=(const CLoadedFormat&) = delete;
    Image::IBmpImageFileFormat* Get() const { return format.Get(); }

private:
    Image::CLoadedModule* module;
    Qrn::CPtr<Image::IBmpImageFileFormat> format;
};

// Buffers for copying `bytes` from memory rather than from the cache: pairs of
// buffers, all touched once (so no page fault is counted), enough of them that
// together they exceed the last-level cache, copied in turn. Every path reads its
// input from memory and writes a new image, so this is the copy it is held to.
class CCopyBuffers {
public:
    explicit CCopyBuffers(size_t bytes);
    void CopyNext();  // one memcpy of `bytes`, from the next pair

private:
    size_t bytes;
    size_t pairs;
    // One block for all the pairs: a large block is a mapping of its own, returned
    // whole when freed, where many smaller ones would leave a hole in the heap that
    // later large allocations (images, floors) would be served from, warm.
    std::vector<uint8_t> block;
    size_t next = 0;
};

// Median time of one memcpy of each size (CCopyBuffers): the limit that every path
// is compared with.
class CMemcpyBaseline {
public:
    void Measure(size_t bytes);          // no-op for a size already measured
    double Seconds(size_t bytes) const;  // 0 for a size never measured
    const std::map<size_t, double>& All() const { return seconds; }

private:
    std::map<size_t, double> seconds;
};

// Host images, filled once through their writers, for the writing benchmarks.
Qrn::CPtr<Image::IImage> MakePhotoRGBImage(int32_t width, int32_t height);
Qrn::CPtr<Image::IImage> MakePhotoGrayImage(int32_t width, int32_t height);
Qrn::CPtr<Image::IImage> MakeDocumentBlackWhiteImage(int32_t width, int32_t height);

// Bytes of an image of the given type in the form the ratio uses: 3 per RGB pixel,
// 1 per gray pixel, 1 bit per black-and-white pixel (width x height / 8).
int64_t ImageBytes(Image::TImageType type, int32_t width, int32_t height);

// Text of a host exception (key or source and line) for error reports.
std::string DescribeException(const std::exception& e);

// Peak resident memory of this process so far, in KiB.
long PeakResidentKiB();

}  // namespace Bench
