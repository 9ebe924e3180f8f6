// Files opened with the C library, failures raised as the host's file errors.
#include "toolfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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

// Opens `path` for writing, made when missing, emptied when it holds something:
// truncating a file that is empty already (the temporary file made for the output)
// has ext4 start writing the file back when it is closed, and the closing process
// pays for starting that.
std::FILE* OpenForWriting(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) Raise("ERR_FILE_OPEN", path, errno);
    struct stat status;
    std::FILE* file = nullptr;
    if (::fstat(fd, &status) != 0 ||
        (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(fd, 0) != 0) ||
        !(file = ::fdopen(fd, "wb"))) {
        const int error = errno;
        ::close(fd);
        Raise("ERR_FILE_OPEN", path, error);
    }
    return file;
}

}  // namespace

COutputStream::COutputStream(const std::string& path)
    : path(path), buffer(new char[FileBuffer]), file(OpenForWriting(path))
{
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
