// Loading the module, opening BMP files through it and building images from DIBs.
#include "moduleaccess.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bmp/bmplayout.h"
#include "descriptorfile.h"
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

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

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
        // names it once, in front. The loader takes the path as UTF-8, so a name
        // that is not is found in the reason in that form.
        std::string reason = error.GetParam(2).ToUtf8();
        const std::string named = Qrn::CUnicodeString::FromUtf8(path).ToUtf8() + ": ";
        if (reason.compare(0, named.size(), named) == 0) reason.erase(0, named.size());
        throw CToolError(error.GetKey(), "the module could not be loaded: " + reason);
    }
    Qrn::CPtr<Image::IExtensionsManager> manager =
        Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
    format =
        Qrn::DynamicCast<Image::IBmpImageFileFormat>(manager->GetFormatList()->FindByExtension(L"bmp"));
    if (!format) throw CToolError("ERR_BMPTOOL_NO_FORMAT", path, "the module registered no BMP format");
}

CModuleAccess::~CModuleAccess()
{
    format.Reset();
    module.reset();
}

Qrn::CPtr<Image::IImageFile> CModuleAccess::OpenSource(Image::IFileSource* source,
                                                       const std::string& name)
{
    if (!format->TestFile(source)) throw CToolError("ERR_BMPTOOL_NOT_BMP", name, "not a BMP file");
    return format->OpenImageFile(source);
}

Qrn::CPtr<Image::IImageFile> CModuleAccess::OpenDescriptor(int fd, const std::string& name,
                                                           CPixelBytesCount* count)
{
    Qrn::CPtr<Image::IFileSource> source =
        NewDescriptorSource(fd, Qrn::CUnicodeString::FromFileName(name), count);
    return OpenSource(source.Get(), name);
}

namespace {

// Bytes held in memory as a file source: each file it opens reads them in place.
class CBytesSource : public Image::IFileSource {
public:
    CBytesSource(const char* bytes, size_t size, const std::string& name)
        : bytes(bytes), size(size), name(Qrn::CUnicodeString::FromFileName(name))
    {
    }
    Qrn::CBaseFile* OpenFile() override
    {
        Qrn::CPtrOwner<Qrn::CMemoryFile> file(new Qrn::CMemoryFile());
        // An attached block is only read here, never written or freed.
        file->Attach(const_cast<char*>(bytes), uint32_t(size), 0);
        file->SetName(name);
        return file.Detach();
    }
    Qrn::CUnicodeString GetFileName() override { return name; }

private:
    const char* bytes;
    size_t size;
    Qrn::CUnicodeString name;
};

}  // namespace

Qrn::CPtr<Image::IImageFile> CModuleAccess::OpenBytes(const char* bytes, size_t size,
                                                      const std::string& name)
{
    // A memory file takes a 32-bit size.
    if (size > 0xFFFFFFFFu)
        throw CToolError("ERR_BMPTOOL_INPUT_TOO_LARGE", name,
                         "more than 4 GiB, too much to hold in memory");
    Qrn::CPtr<Image::IFileSource> source(new CBytesSource(bytes, size, name));
    return OpenSource(source.Get(), name);
}

uint64_t DibSpan(const uint8_t* dib, uint64_t available, const std::string& path)
{
    namespace Layout = Image::BmpLayout;
    auto truncated = [&](uint64_t needed) {
        return CToolError("ERR_BMPTOOL_DIB_TRUNCATED", path,
                          std::to_string(available) +
                              " bytes after the file header, but the DIB spans " +
                              std::to_string(needed));
    };
    const uint64_t span = Layout::DibBytesNeeded(dib, available);
    if (span > available) throw truncated(span);
    return span;
}

Qrn::CPtr<Image::IImage> CModuleAccess::OpenDib(const char* bytes, size_t size, const std::string& path,
                                                int32_t dpi, std::vector<uint8_t>& dib)
{
    const size_t fileHeader = size_t(Image::BmpLayout::FileHeaderBytes);
    if (size < fileHeader) throw CToolError("ERR_BMPTOOL_DIB_TRUNCATED", path, "no file header");
    uint64_t available = size - fileHeader;
    // The module reads a DIB's header and palette through a window of this many
    // bytes, whatever the DIB's real size: the buffer handed to it never ends before.
    const size_t window = Image::BmpLayout::DibHeaderWindow;
    dib.assign(available > window ? available : window, 0);
    std::memcpy(dib.data(), bytes + fileHeader, size_t(available));
    DibSpan(dib.data(), available, path);
    try {
        return format->CreateImageFromDIB(dib.data(), dpi);
    } catch (const Qrn::CCheckException& error) {
        // A DIB in memory has no file name, so the module's errors name none; this
        // one came from the file the tool read.
        if (!error.GetParam(1).IsEmpty()) throw;
        throw Qrn::CCheckException(error.GetKey(), Qrn::CUnicodeString::FromFileName(path),
                                   error.GetParam(2), error.GetParam(3));
    }
}

}  // namespace BmpTool
