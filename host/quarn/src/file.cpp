// CBaseFile's key function and CFile, a file of the operating system over POSIX
// descriptors.
#include "quarn/file.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "quarn/errors.h"

namespace Qrn {

CBaseFile::~CBaseFile() = default;

CFile::CFile(const CUnicodeString& name, unsigned flags) : name(name)
{
    int mode;
    if (flags == modeRead) {
        mode = O_RDONLY;
    } else if (flags == modeCreateWrite) {
        mode = O_RDWR | O_CREAT | O_TRUNC;
    } else {
        mode = O_RDWR;
    }
    std::string path = name.ToUtf8();
    do {
        fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail("ERR_FILE_OPEN", errno);
}

CFile::~CFile() { Abort(); }

void CFile::Fail(const char* key, int error) const
{
    GenerateCheck(CMessage(key), name, CUnicodeString::FromUtf8(std::strerror(error)), L"");
}

uint32_t CFile::Read(void* buffer, uint32_t count)
{
    uint8_t* target = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // The system may hand out fewer bytes than asked before the end (pipes,
    // signals); only a read of 0 means the end.
    while (done < count) {
        ssize_t n = ::read(fd, target + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("ERR_FILE_READ", errno);
        }
        if (n == 0) break;
        done += uint32_t(n);
    }
    return done;
}

void CFile::Write(const void* buffer, uint32_t count)
{
    const uint8_t* source = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, source + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("ERR_FILE_WRITE", errno);
        }
        // A write that takes nothing will never finish the job.
        if (n == 0) Fail("ERR_FILE_WRITE", ENOSPC);
        done += uint32_t(n);
    }
}

int64_t CFile::GetPosition() const
{
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) Fail("ERR_FILE_SEEK", errno);
    return position;
}

int64_t CFile::Seek(int64_t offset, TSeekPosition origin)
{
    int whence;
    switch (origin) {
    case begin: whence = SEEK_SET; break;
    case current: whence = SEEK_CUR; break;
    case end: whence = SEEK_END; break;
    default: Fail("ERR_FILE_SEEK", EINVAL);
    }
    off_t position = ::lseek(fd, off_t(offset), whence);
    if (position < 0) Fail("ERR_FILE_SEEK", errno);
    return position;
}

void CFile::SetLength(int64_t length)
{
    if (length < 0) Fail("ERR_FILE_LENGTH", EINVAL);
    int result;
    do {
        result = ::ftruncate(fd, off_t(length));
    } while (result < 0 && errno == EINTR);
    if (result < 0) Fail("ERR_FILE_LENGTH", errno);
}

int64_t CFile::GetLength() const
{
    struct stat info;
    if (::fstat(fd, &info) < 0) Fail("ERR_FILE_LENGTH", errno);
    return info.st_size;
}

void CFile::Abort()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void CFile::Flush()
{
    // Nothing is buffered here: every Write went to the system already.
}

void CFile::Close()
{
    if (fd < 0) return;
    int result = ::close(fd);
    fd = -1;
    // close is not retried on EINTR: on Linux the descriptor is gone either way.
    if (result < 0 && errno != EINTR) Fail("ERR_FILE_WRITE", errno);
}

bool CFile::IsEndOfFile() const { return GetPosition() >= GetLength(); }

}  // namespace Qrn
