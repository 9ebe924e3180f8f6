// Reaching the BMP module through the host: loading it, opening files and DIBs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "image/host.h"
#include "rowprogress.h"

namespace BmpTool {

// The loaded module and its format object; unloads the module when it goes. The
// format object is stateless: any number of threads may use it at once.
class CModuleAccess {
public:
    // Loads the module at ModulePath(modulePath).
    explicit CModuleAccess(const std::string& modulePath);
    ~CModuleAccess();
    CModuleAccess(const CModuleAccess&) = delete;
    CModuleAccess& operator=(const CModuleAccess&) = delete;

    Image::IBmpImageFileFormat& Format() { return *format; }

    // Opens the BMP file open for reading at `fd` (seekable), which the caller
    // keeps open while the file and its images live; a file that is not a BMP is
    // refused. Errors name `name`. Its reads are told to `count`, as
    // NewDescriptorSource says.
    Qrn::CPtr<Image::IImageFile> OpenDescriptor(int fd, const std::string& name,
                                                CPixelBytesCount* count = nullptr);
    // Opens the `size` BMP bytes held in memory at `bytes` (standard input), which
    // the caller keeps alive, unchanged, while the file and its images live; errors
    // name `name`.
    Qrn::CPtr<Image::IImageFile> OpenBytes(const char* bytes, size_t size, const std::string& name);
    // Builds an image from the `size` bytes at `bytes` of a file holding a DIB after
    // a 14-byte file header. The image may read `memory` (filled here) when its rows
    // are pulled, so `memory` must outlive it; `bytes` need not.
    Qrn::CPtr<Image::IImage> OpenDib(const char* bytes, size_t size, const std::string& name,
                                     int32_t dpi, std::vector<uint8_t>& memory);

private:
    Qrn::CPtr<Image::IImageFile> OpenSource(Image::IFileSource* source, const std::string& name);

    std::unique_ptr<Image::CLoadedModule> module;
    Qrn::CPtr<Image::IBmpImageFileFormat> format;
};

// The module file to load for `--module GIVEN`: empty, "bmpformat.so" beside the
// running executable (or in ../lib when installed); a name without a slash, that
// file in the current folder; otherwise the path as given.
std::string ModulePath(const std::string& given);

// The number of bytes a packed DIB spans, from its own header: the header, the
// palette or masks and every row (the last one without its padding), or a
// run-length DIB's codes of the header's image size. `available` bytes are at `dib`; fewer than the
// header needs count as a truncated DIB. Returns the span, or raises CToolError.
uint64_t DibSpan(const uint8_t* dib, uint64_t available, const std::string& path);

}  // namespace BmpTool
