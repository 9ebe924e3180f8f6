// Streams of the C library, failures raised as the host's file errors.
#include "toolfiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quarn/errors.h"
#include "quarn/message.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

[[noreturn]] void Raise(const char* key, const std::string& path, int error)
{
    Qrn::GenerateCheck(Qrn::CMessage(key), Qrn::CUnicodeString::FromFileName(path),
                       Qrn::CUnicodeString::FromUtf8(std::strerror(error)), Qrn::CUnicodeString());
}

// Reads and writes in 1 MiB pieces rather than one system call per row. The
// buffer is handed to the C library: given none, it takes one of the file
// system's block size (4 KiB), whatever size it is asked for.
const size_t FileBuffer = size_t(1) << 20;

}  // namespace

COutputStream::COutputStream(int fd, const std::string& path)
    : path(path), buffer(new char[FileBuffer]), file(nullptr)
{
    file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        Raise("ERR_FILE_OPEN", path, error);
    }
    std::setvbuf(file, buffer.get(), _IOFBF, FileBuffer);
}

COutputStream::~COutputStream()
{
    if (file) std::fclose(file);
}

void COutputStream::Close()
{
    std::FILE* closing = file;
    file = nullptr;
    bool failed = std::ferror(closing) != 0;
    int error = failed ? EIO : 0;
    if (std::fclose(closing) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) Raise("ERR_FILE_WRITE", path, error);
}

void WriteBytes(std::FILE* file, const void* data, size_t size)
{
    if (std::fwrite(data, 1, size, file) != size) RaiseWriteFailure(errno);
}

void RaiseWriteFailure(int error)
{
    // The stream knows no name: the caller puts the file's name in.
    Raise("ERR_FILE_WRITE", std::string(), error);
}

}  // namespace BmpTool
