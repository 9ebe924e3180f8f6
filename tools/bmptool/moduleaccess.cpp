// Loading the module, opening BMP files through it and building images from DIBs.
#include "moduleaccess.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/ptrowner.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

std::string ExecutableFolder()
{
    std::vector<char> path(4096);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    std::string exe(path.data(), size_t(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The module reads a DIB's header and palette through a view of this many bytes,
// whatever the DIB's real size: the buffer handed to it never ends before.
const size_t ModuleHeaderView = 1064;

const size_t MaxFilePiece = size_t(1) << 30;

}  // namespace

std::string ModulePath(const std::string& given)
{
    if (given.empty()) {
        // Beside the program in a build or copied folder; in lib/ beside bin/ when installed.
        std::string folder = ExecutableFolder();
        std::string beside = folder + "/bmpformat.so";
        std::string installed = folder + "/../lib/bmpformat.so";
        return !Exists(beside) && Exists(installed) ? installed : beside;
    }
    // A bare name is a file in the current folder, not a search of the library path.
    return given.find('/') == std::string::npos ? "./" + given : given;
}

CModuleAccess::CModuleAccess(const std::string& modulePath)
{
    std::string path = ModulePath(modulePath);
    try {
        module.reset(Image::LoadFormatModule(path));
    } catch (const Qrn::CCheckException& error) {
        // The loader's text and the dynamic linker's both name the path; the report
        // names it once, in front.
        std::string reason = error.GetParam(2).ToUtf8();
        if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
        throw CToolError(error.GetKey(), "the module could not be loaded: " + reason);
    }
    Qrn::CPtr<Image::IExtensionsManager> manager =
        Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
    format = Qrn::DynamicCast<Image::IBmpImageFileFormat>(
        manager->GetFormatList()->FindByExtension(L"bmp"));
    if (!format) throw CToolError("ERR_BMPTOOL_NO_FORMAT", path + " registered no BMP format");
}

CModuleAccess::~CModuleAccess()
{
    format.Reset();
    module.reset();
    dibs.clear();
}

Qrn::CPtr<Image::IImageFile> CModuleAccess::OpenFile(const std::string& path)
{
    Qrn::CUnicodeString name = Qrn::CUnicodeString::FromUtf8(path);
    if (!format->TestFileByName(name))
        throw CToolError("ERR_BMPTOOL_NOT_BMP", path + " is not a BMP file");
    return format->OpenImageFileByName(name);
}

std::string ReadWholeFile(const std::string& path)
{
    Qrn::CPtrOwner<Qrn::CFile> file(new Qrn::CFile(Qrn::CUnicodeString::FromUtf8(path), Qrn::CFile::modeRead));
    int64_t length = file->GetLength();
    std::string bytes(size_t(length), '\0');
    // Reads take 32-bit counts: a file of 4 GiB or more comes in pieces.
    size_t got = 0;
    while (got < bytes.size()) {
        uint32_t piece = uint32_t(std::min<size_t>(bytes.size() - got, MaxFilePiece));
        uint32_t n = file->Read(&bytes[got], piece);
        got += n;
        if (n < piece) break;
    }
    bytes.resize(got);
    return bytes;
}

uint64_t DibSpan(const uint8_t* dib, uint64_t available, const std::string& path)
{
    auto truncated = [&](uint64_t needed) {
        return CToolError("ERR_BMPTOOL_DIB_TRUNCATED",
                          path + " holds " + std::to_string(available) +
                              " bytes after its file header, but its DIB spans " +
                              std::to_string(needed));
    };
    if (available < 40) throw truncated(40);
    uint64_t headerSize = Le32(dib);
    int64_t width = int32_t(Le32(dib + 4));
    int64_t height = int32_t(Le32(dib + 8));
    uint32_t bitCount = Le16(dib + 14);
    uint32_t compression = Le32(dib + 16);
    uint32_t colorsUsed = Le32(dib + 32);
    uint64_t headerEnd = headerSize > 40 ? headerSize : 40;

    bool rle = compression == 1 || compression == 2;
    bool palette = (compression == 0 && (bitCount == 1 || bitCount == 4 || bitCount == 8)) ||
                   (rle && bitCount < 16);
    bool bitFields = compression == 3 && (bitCount == 16 || bitCount == 32);
    uint64_t tables = 0;
    uint64_t span = headerEnd;
    if (palette) {
        uint64_t limit = uint64_t(1) << bitCount;
        uint64_t colors = colorsUsed >= 1 && colorsUsed < limit ? colorsUsed : limit;
        tables = 4 * colors;
        if (headerSize + tables > span) span = headerSize + tables;
    } else if (bitFields) {
        bool masksInHeader = headerSize >= 52 && headerSize != 64;
        if (!masksInHeader) tables = 12;
        if (headerSize + tables > span) span = headerSize + tables;
    }
    bool rows = (compression == 0 && (bitCount == 1 || bitCount == 4 || bitCount == 8 ||
                                      bitCount == 16 || bitCount == 24 || bitCount == 32)) ||
                bitFields;
    if (rows && width > 0 && height != 0) {
        uint64_t stride = (uint64_t(bitCount) * uint64_t(width) + 31) / 32 * 4;
        uint64_t pixelsEnd = headerEnd + tables + stride * uint64_t(height < 0 ? -height : height);
        if (pixelsEnd > span) span = pixelsEnd;
    }
    if (span > available) throw truncated(span);
    return span;
}

Qrn::CPtr<Image::IImage> CModuleAccess::OpenDib(const std::string& path, int32_t dpi)
{
    std::string bytes = ReadWholeFile(path);
    if (bytes.size() < 14) throw CToolError("ERR_BMPTOOL_DIB_TRUNCATED", path + " has no file header");
    uint64_t available = bytes.size() - 14;
    std::vector<uint8_t> dib(available > ModuleHeaderView ? available : ModuleHeaderView, 0);
    std::memcpy(dib.data(), bytes.data() + 14, size_t(available));
    DibSpan(dib.data(), available, path);
    dibs.push_back(std::move(dib));
    return format->CreateImageFromDIB(dibs.back().data(), dpi);
}

}  // namespace BmpTool
