// Inputs by name or from standard input, opened once, and their signatures.
#include "inputsource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bmp/bmplayout.h"
#include "descriptorfile.h"
#include "quarn/errors.h"
#include "quarn/message.h"

namespace BmpTool {
namespace {

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A BMP held in memory is refused past 4 GiB (a memory file takes a 32-bit size):
// reading stops one byte after that, so that an endless device is refused too.
const uint64_t MaxHeldBytes = (uint64_t(1) << 32) + 1;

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
    // Standard input is read as it comes even when it is a file: it may stand
    // anywhere in it. A folder is no regular file: its first read says why.
    struct stat info;
    seekable = !IsStandardInput() && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

void CInput::RaiseFailure() const
{
    if (openError) Raise("ERR_FILE_OPEN", name, openError);
    if (readError) Raise("ERR_FILE_READ", name, readError);
}

void CInput::Hold(uint64_t count)
{
    char buffer[1 << 16];
    while (!ended && !readError && held.size() < count) {
        size_t want = size_t(std::min<uint64_t>(sizeof buffer, count - held.size()));
        ssize_t n = ::read(fd, buffer, want);
        if (n > 0) held.append(buffer, size_t(n));
        else if (n == 0) ended = true;
        else if (errno != EINTR) readError = errno;
    }
}

const std::string& CInput::Bytes()
{
    Open();
    RaiseFailure();
    if (seekable) {
        // Read afresh each time: only the DIB path asks, once.
        held = ReadWholeFile(*NewDescriptorSource(fd, Qrn::CUnicodeString::FromFileName(name)));
        return held;
    }
    Hold(MaxHeldBytes);
    RaiseFailure();
    return held;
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
    return held.substr(0, count);
}

uint64_t CInput::Length()
{
    Open();
    RaiseFailure();
    if (!seekable) return Bytes().size();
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
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return TContent::Pnm;
    return TContent::Unknown;
}

Qrn::CPtr<Image::IImageFile> CInput::OpenBmp(CModuleAccess& module, CPixelBytesCount* count)
{
    Open();
    RaiseFailure();
    return seekable ? module.OpenDescriptor(fd, name, count) : module.OpenBytes(Bytes(), name);
}

bool CInput::IsSeekable()
{
    Open();
    return seekable;
}

Qrn::CPtr<Image::IImage> CInput::OpenDib(CModuleAccess& module, int32_t dpi,
                                         std::vector<uint8_t>& memory)
{
    // The DIB is copied into `memory`; a file's bytes are not needed after that.
    Qrn::CPtr<Image::IImage> image = module.OpenDib(Bytes(), name, dpi, memory);
    if (seekable) std::string().swap(held);
    return image;
}

ssize_t CInput::ReadCookie(void* opaque, char* buffer, size_t size)
{
    CInput& input = *static_cast<CInput*>(opaque);
    if (input.streamAt < input.held.size()) {
        size_t n = std::min(size, input.held.size() - input.streamAt);
        std::memcpy(buffer, input.held.data() + input.streamAt, n);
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
    const std::string& bytes = Bytes();
    CInputFile file(::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
    if (!file) Raise("ERR_FILE_OPEN", name, errno);
    return file;
}

}  // namespace BmpTool
