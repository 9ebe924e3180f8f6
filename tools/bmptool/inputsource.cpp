// Inputs by name or from standard input, and their signatures.
#include "inputsource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quarn/errors.h"
#include "quarn/message.h"

namespace BmpTool {
namespace {

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string ReadStandardInput()
{
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, size_t(n));
        } else if (n == 0) {
            return bytes;
        } else if (errno != EINTR) {
            Qrn::GenerateCheck(Qrn::CMessage("ERR_FILE_READ"), L"-",
                               Qrn::CUnicodeString::FromUtf8(std::strerror(errno)),
                               Qrn::CUnicodeString());
        }
    }
}

}  // namespace

const std::string& CInput::Bytes()
{
    if (!read) {
        bytes = IsStandardInput() ? ReadStandardInput() : ReadWholeFile(name);
        read = true;
    }
    return bytes;
}

std::string CInput::Head(size_t count)
{
    if (IsStandardInput() || read) return Bytes().substr(0, count);
    std::string head(count, '\0');
    CInputFile file(std::fopen(name.c_str(), "rb"));
    if (!file) return "";
    head.resize(std::fread(&head[0], 1, count, file.get()));
    return head;
}

TContent CInput::Content()
{
    std::string head;
    if (IsStandardInput() || read) {
        head = Head(sizeof PngSignature);
    } else {
        // A file that cannot be opened, or read (a folder opens but reads as
        // EISDIR), is no type at all: the reader it is then handed to reports why,
        // in the words every command uses.
        CInputFile file(std::fopen(name.c_str(), "rb"));
        if (!file) return TContent::Unreadable;
        head.resize(sizeof PngSignature);
        head.resize(std::fread(&head[0], 1, head.size(), file.get()));
        if (std::ferror(file.get())) return TContent::Unreadable;
    }
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return TContent::Bmp;
    if (head.size() == sizeof PngSignature &&
        std::memcmp(head.data(), PngSignature, sizeof PngSignature) == 0)
        return TContent::Png;
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return TContent::Pnm;
    return TContent::Unknown;
}

Qrn::CPtr<Image::IImageFile> CInput::OpenBmp(CModuleAccess& module)
{
    return IsStandardInput() ? module.OpenBytes(Bytes(), name) : module.OpenFile(name);
}

Qrn::CPtr<Image::IImage> CInput::OpenDib(CModuleAccess& module, int32_t dpi,
                                         std::vector<uint8_t>& memory)
{
    // The DIB is copied into `memory`; a file's bytes are not needed after that.
    Qrn::CPtr<Image::IImage> image = module.OpenDib(Bytes(), name, dpi, memory);
    if (!IsStandardInput()) {
        std::string().swap(bytes);
        read = false;
    }
    return image;
}

CInputFile CInput::OpenStream()
{
    if (!IsStandardInput()) return OpenInputFile(name);
    const std::string& all = Bytes();
    // fmemopen refuses an empty buffer; an empty input reads as such all the same.
    CInputFile file(all.empty() ? std::fopen("/dev/null", "rb")
                                : fmemopen(const_cast<char*>(all.data()), all.size(), "rb"));
    if (!file)
        Qrn::GenerateCheck(Qrn::CMessage("ERR_FILE_OPEN"), L"-",
                           Qrn::CUnicodeString::FromUtf8(std::strerror(errno)), Qrn::CUnicodeString());
    return file;
}

}  // namespace BmpTool
