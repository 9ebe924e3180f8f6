// Inputs by name or from standard input, opened once, and their signatures.
#include "inputsource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bmp/bmplayout.h"
#include "descriptorfile.h"
#include "image/imageservices.h"
#include "pixelspan.h"
#include "quarn/errors.h"
#include "quarn/message.h"

namespace BmpTool {
namespace {

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A BMP held in memory is refused past 4 GiB (a memory file takes a 32-bit size):
// reading stops one byte after that, so that an endless device is refused too.
const uint64_t MaxHeldBytes = (uint64_t(1) << 32) + 1;

// An input that cannot seek is read into what it is held in this much at a time.
const size_t ReadPiece = size_t(1) << 20;

// The tool's readers take their bytes from 1 MiB pieces rather than a system call
// per row. The buffer is handed to the C library, which given none takes one of
// the file system's block size (4 KiB) whatever size it is asked for.
const size_t StreamBuffer = size_t(1) << 20;

CFileCloser BufferedCloser()
{
    return CFileCloser{std::unique_ptr<char[]>(new char[StreamBuffer])};
}

[[noreturn]] void Raise(const char* key, const std::string& name, int error)
{
    Qrn::GenerateCheck(Qrn::CMessage(key), Qrn::CUnicodeString::FromFileName(name),
                       Qrn::CUnicodeString::FromUtf8(std::strerror(error)), Qrn::CUnicodeString());
}

// The first `count` bytes of the regular file at `fd` (fewer when it is shorter).
std::string ReadAt(int fd, const std::string& name, uint64_t count)
{
    std::string bytes(size_t(count), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, &bytes[got], bytes.size() - got, off_t(got));
        if (n > 0) got += size_t(n);
        else if (n == 0) break;
        else if (errno != EINTR) Raise("ERR_FILE_READ", name, errno);
    }
    bytes.resize(got);
    return bytes;
}

// The host's refusal of an image of more pixels than its budget, raised where the
// tool learns of it first: before the pixels that the image would be built from
// are read.
[[noreturn]] void RaiseOverBudget(uint64_t width, uint64_t height)
{
    auto decimal = [](uint64_t value) { return Qrn::CUnicodeString::FromUtf8(std::to_string(value)); };
    Qrn::GenerateCheck(Qrn::CMessage("ERR_IMAGE_PIXEL_BUDGET"), decimal(width), decimal(height),
                       decimal(Image::GetPixelBudget()));
}

// A DIB is built in memory: one that the host's budget will refuse is refused
// before its pixels are read.
void RefuseOverBudget(const uint8_t* dib, uint64_t available)
{
    namespace Layout = Image::BmpLayout;
    const uint64_t budget = Image::GetPixelBudget();
    if (budget == 0) return;
    const Layout::TPageHead page = Layout::ReadPageHead(dib, available, false);
    if (page.reading != Layout::HR_Decoded) return;
    const uint64_t width = page.header.width > 0 ? uint64_t(page.header.width) : 0;
    if (width * uint64_t(page.height) > budget) RaiseOverBudget(width, uint64_t(page.height));
}

// A BMP file held from an input that cannot seek, whose page the host's budget
// refuses: its pixels were not read (the module would find them missing before
// the host weighed the page), so the page is refused here as the host refuses
// it. The file's headers are described as the module reads them.
class COverBudgetFile : public Image::IImageFile {
public:
    COverBudgetFile(Qrn::CPtr<Image::IImageFile> file, const TPageReach& reach)
        : file(file), width(reach.width), height(reach.height)
    {
    }
    Qrn::CUnicodeString GetFileName() override { return file->GetFileName(); }
    int32_t GetMaxPageCount() override { return file->GetMaxPageCount(); }
    int32_t GetPageCount() override { return file->GetPageCount(); }
    Qrn::CPtr<Image::IImageInfo> GetImageInfo(int32_t page) override { return file->GetImageInfo(page); }
    Qrn::CPtr<Image::IImage> OpenImagePage(int32_t page) override
    {
        // Another page is the module's to refuse.
        if (page != 0) return file->OpenImagePage(page);
        RaiseOverBudget(width, height);
    }

private:
    Qrn::CPtr<Image::IImageFile> file;
    uint64_t width, height;
};

}  // namespace

CInput::~CInput()
{
    if (ownsFd) ::close(fd);
}

void CInput::Open()
{
    if (opened) return;
    opened = true;
    if (IsStandardInput()) {
        fd = STDIN_FILENO;
    } else {
        // Opening a named pipe waits for its writer, as any reader of one does.
        do {
            fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            openError = errno;
            return;
        }
        ownsFd = true;
    }
    // Standard input that is a file is read as one when it stands at its start;
    // elsewhere (a script has read some of it), from where it stands, as it comes.
    // A folder is no regular file: its first read says why.
    struct stat info;
    seekable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               (!IsStandardInput() || ::lseek(fd, 0, SEEK_CUR) == 0);
}

void CInput::RaiseFailure() const
{
    if (openError) Raise("ERR_FILE_OPEN", name, openError);
    if (readError) Raise("ERR_FILE_READ", name, readError);
}

void CInput::Hold(uint64_t count)
{
    count = std::min(count, MaxHeldBytes);
    while (!ended && !dropped && !readError && held.Size() < count) {
        const size_t want = size_t(std::min<uint64_t>(ReadPiece, count - held.Size()));
        ssize_t n = ::read(fd, held.Room(want), want);
        if (n > 0) held.Added(size_t(n));
        else if (n == 0) ended = true;
        else if (errno != EINTR) readError = errno;
    }
}

TPageReach CInput::HoldBmpPage()
{
    // What is no BMP is refused by its signature, before anything else is waited for.
    Hold(sizeof Image::BmpLayout::Signature);
    const std::string signature = held.Part(0, sizeof Image::BmpLayout::Signature);
    if (signature.size() < sizeof Image::BmpLayout::Signature ||
        !Image::BmpLayout::IsSignature(reinterpret_cast<const uint8_t*>(signature.data())))
        return TPageReach();
    Hold(PixelSpanHeadBytes);
    const TPageReach reach = BmpPageReach(held.Part(0, PixelSpanHeadBytes), Image::GetPixelBudget());
    Hold(reach.bytes);
    return reach;
}

std::string CInput::Head(size_t count)
{
    Open();
    if (openError) return "";
    if (seekable) {
        std::string head(count, '\0');
        size_t got = 0;
        while (got < count) {
            ssize_t n = ::pread(fd, &head[got], count - got, off_t(got));
            if (n > 0) got += size_t(n);
            else if (n == 0) break;
            else if (errno != EINTR) {
                readError = errno;
                return "";
            }
        }
        head.resize(got);
        return head;
    }
    Hold(count);
    return held.Part(0, count);
}

uint64_t CInput::Length()
{
    Open();
    RaiseFailure();
    if (!seekable) {
        HoldBmpPage();
        RaiseFailure();
        return ended ? held.Size() : UINT64_MAX;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) Raise("ERR_FILE_READ", name, errno);
    return uint64_t(info.st_size);
}

TContent CInput::Content()
{
    // A file that cannot be opened, or read (a folder opens but reads as EISDIR), is
    // no type at all: the reader it is then handed to reports why, in the words
    // every command uses.
    const std::string head = Head(sizeof PngSignature);
    if (openError || readError) return TContent::Unreadable;
    if (head.size() >= 2 && Image::BmpLayout::IsSignature(reinterpret_cast<const uint8_t*>(head.data())))
        return TContent::Bmp;
    if (head.size() == sizeof PngSignature &&
        std::memcmp(head.data(), PngSignature, sizeof PngSignature) == 0)
        return TContent::Png;
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7') return TContent::Pnm;
    return TContent::Unknown;
}

Qrn::CPtr<Image::IImageFile> CInput::OpenBmp(CModuleAccess& module, CPixelBytesCount* count)
{
    Open();
    RaiseFailure();
    if (seekable) return module.OpenDescriptor(fd, name, count);
    const TPageReach reach = HoldBmpPage();
    RaiseFailure();
    Qrn::CPtr<Image::IImageFile> file = module.OpenBytes(held.Data(), held.Size(), name);
    if (reach.overBudget) return Qrn::CPtr<Image::IImageFile>(new COverBudgetFile(file, reach));
    return file;
}

bool CInput::IsSeekable()
{
    Open();
    return seekable;
}

Qrn::CPtr<Image::IImage> CInput::OpenDib(CModuleAccess& module, int32_t dpi,
                                         std::vector<uint8_t>& memory)
{
    namespace Layout = Image::BmpLayout;
    const size_t fileHeader = size_t(Layout::FileHeaderBytes);
    const std::string head = Head(fileHeader + Layout::DibHeaderWindow);
    RaiseFailure();
    uint64_t reach = head.size();
    if (head.size() > fileHeader) {
        const uint8_t* dib = reinterpret_cast<const uint8_t*>(head.data()) + fileHeader;
        const uint64_t available = head.size() - fileHeader;
        reach = fileHeader + Layout::DibBytesNeeded(dib, available);
        RefuseOverBudget(dib, available);
    }
    if (seekable) {
        const std::string bytes = ReadAt(fd, name, std::min<uint64_t>(reach, MaxHeldBytes));
        return module.OpenDib(bytes.data(), bytes.size(), name, dpi, memory);
    }
    Hold(reach);
    RaiseFailure();
    // The DIB is copied into `memory`; of the bytes held only the head is asked for
    // again, and nothing past them is read.
    Qrn::CPtr<Image::IImage> image = module.OpenDib(held.Data(), held.Size(), name, dpi, memory);
    held.Keep(head.size());
    dropped = true;
    return image;
}

ssize_t CInput::ReadCookie(void* opaque, char* buffer, size_t size)
{
    CInput& input = *static_cast<CInput*>(opaque);
    if (input.streamAt < input.held.Size()) {
        size_t n = std::min(size, input.held.Size() - input.streamAt);
        std::memcpy(buffer, input.held.Data() + input.streamAt, n);
        input.streamAt += n;
        return ssize_t(n);
    }
    if (input.ended) return 0;
    // Past the bytes held, the stream reads the input itself.
    for (;;) {
        ssize_t n = ::read(input.fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

CInputFile CInput::OpenStream()
{
    Open();
    RaiseFailure();
    if (seekable) {
        // A stream of its own over the same open file, from its start.
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0 || ::lseek(copy, 0, SEEK_SET) < 0) {
            int error = errno;
            if (copy >= 0) ::close(copy);
            Raise("ERR_FILE_OPEN", name, error);
        }
        CInputFile file(::fdopen(copy, "rb"), BufferedCloser());
        if (!file) {
            int error = errno;
            ::close(copy);
            Raise("ERR_FILE_OPEN", name, error);
        }
        std::setvbuf(file.get(), file.get_deleter().buffer.get(), _IOFBF, StreamBuffer);
        return file;
    }
    // The bytes held first (the signature, or all of a BMP), then the rest as it
    // comes: a PNM from a pipe is read as it is decoded.
    cookie_io_functions_t functions = {&CInput::ReadCookie, nullptr, nullptr, nullptr};
    CInputFile file(::fopencookie(this, "rb", functions), BufferedCloser());
    if (!file) Raise("ERR_FILE_OPEN", name, errno);
    std::setvbuf(file.get(), file.get_deleter().buffer.get(), _IOFBF, StreamBuffer);
    return file;
}

CInputFile CInput::OpenSeekableStream()
{
    Open();
    RaiseFailure();
    if (seekable) return OpenStream();
    cookie_io_functions_t functions = {&CInput::ReadHeldCookie, nullptr, &CInput::SeekHeldCookie,
                                       nullptr};
    CInputFile file(::fopencookie(this, "rb", functions), BufferedCloser());
    if (!file) Raise("ERR_FILE_OPEN", name, errno);
    std::setvbuf(file.get(), file.get_deleter().buffer.get(), _IOFBF, StreamBuffer);
    return file;
}

ssize_t CInput::ReadHeldCookie(void* opaque, char* buffer, size_t size)
{
    CInput& input = *static_cast<CInput*>(opaque);
    input.Hold(input.seekAt + size);
    if (input.seekAt >= input.held.Size()) {
        if (input.readError == 0) return 0;
        errno = input.readError;
        return -1;
    }
    const size_t n = std::min<uint64_t>(size, input.held.Size() - input.seekAt);
    std::memcpy(buffer, input.held.Data() + input.seekAt, n);
    input.seekAt += n;
    return ssize_t(n);
}

int CInput::SeekHeldCookie(void* opaque, off64_t* offset, int whence)
{
    CInput& input = *static_cast<CInput*>(opaque);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = int64_t(input.seekAt);
    if (whence == SEEK_END) {
        // The end is known only once all of it is held.
        input.Hold(MaxHeldBytes);
        base = int64_t(input.held.Size());
    }
    const int64_t at = base + *offset;
    if (at < 0) {
        errno = EINVAL;
        return -1;
    }
    // A place past what is held is reached by reading up to it, as a later seek
    // may come back.
    input.seekAt = uint64_t(at);
    input.Hold(input.seekAt);
    *offset = at;
    return 0;
}

}  // namespace BmpTool
