// Reaching the BMP module through the host: loading it, opening files and DIBs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "image/host.h"

namespace BmpTool {

// The loaded module and its format object; unloads the module when it goes.
class CModuleAccess {
public:
    // Loads the module at ModulePath(modulePath).
    explicit CModuleAccess(const std::string& modulePath);
    ~CModuleAccess();
    CModuleAccess(const CModuleAccess&) = delete;
    CModuleAccess& operator=(const CModuleAccess&) = delete;

    Image::IBmpImageFileFormat& Format() { return *format; }

    // Opens a BMP file through the format; a file that is not a BMP is refused.
    Qrn::CPtr<Image::IImageFile> OpenFile(const std::string& path);
    // Builds an image from a file holding a DIB after a 14-byte file header.
    Qrn::CPtr<Image::IImage> OpenDib(const std::string& path, int32_t dpi);
    // Frees the DIBs read so far; every image built from them must be gone.
    void ReleaseDibs() { dibs.clear(); }

private:
    std::unique_ptr<Image::CLoadedModule> module;
    // An image built from a DIB may read the DIB's memory when its rows are pulled
    // (the host's lazy policy), so every DIB lives until ReleaseDibs.
    std::vector<std::vector<uint8_t>> dibs;
    Qrn::CPtr<Image::IBmpImageFileFormat> format;
};

// The module file to load for `--module GIVEN`: empty, "bmpformat.so" beside the
// running executable (or in ../lib when installed); a name without a slash, that
// file in the current folder; otherwise the path as given.
std::string ModulePath(const std::string& given);

// The bytes of a whole file (errors raise the host's file check errors).
std::string ReadWholeFile(const std::string& path);

// The number of bytes a packed DIB spans, from its own header: the header, the
// palette or masks and every row. `available` bytes are at `dib`; fewer than the
// header needs count as a truncated DIB. Returns the span, or raises CToolError.
uint64_t DibSpan(const uint8_t* dib, uint64_t available, const std::string& path);

}  // namespace BmpTool
