// CBaseFile's key function and CFile, a file of the operating system over POSIX
// descriptors, with its write-behind window.
#include "quarn/file.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "quarn/errors.h"

namespace Qrn {

CBaseFile::~CBaseFile() = default;

namespace {

// The window of the last file closed, kept for the next one. A new block has its
// pages faulted in afresh by the system, which takes longer than writing 2 MiB to
// the page cache; a program saving one image after another would pay that for every
// file. One spare for the whole process, taken and given back without a lock; it is
// not freed at exit.
std::atomic<uint8_t*> spareWindow{nullptr};

}  // namespace

CFile::CFile(const CUnicodeString& name, unsigned flags) : name(name)
{
    int mode;
    if (flags == modeRead) {
        mode = O_RDONLY;
    } else if (flags == modeCreateWrite) {
        mode = O_RDWR | O_CREAT;
    } else {
        mode = O_RDWR;
    }
    std::string path = name.ToFileName();
    do {
        fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail("ERR_FILE_OPEN", errno);
    // A new file is emptied only when it holds something: truncating one that is
    // empty already (the temporary file a program has just made to write into)
    // has ext4 start writing the file back when it is closed, as it does for a
    // file rewritten in place, and the closing process pays for starting that.
    if (flags == modeCreateWrite) {
        struct stat status;
        const bool holdsBytes =
            ::fstat(fd, &status) != 0 || (S_ISREG(status.st_mode) && status.st_size > 0);
        if (holdsBytes && ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            Fail("ERR_FILE_OPEN", error);
        }
    }
    canBuffer = (mode & O_ACCMODE) != O_RDONLY;
}

CFile::CFile(int fd, const CUnicodeString& name) : name(name), fd(fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        const int error = errno;
        ::close(fd);
        Fail("ERR_FILE_OPEN", error);
    }
    canBuffer = (flags & O_ACCMODE) != O_RDONLY;
}

CFile::~CFile()
{
    try {
        Close();
    } catch (...) {
        // Nobody is left to hear of it; Close has closed the descriptor all the same.
    }
}

void CFile::Fail(const char* key, int error) const
{
    GenerateCheck(CMessage(key), name, CUnicodeString::FromUtf8(std::strerror(error)), L"");
}

uint32_t CFile::Read(void* buffer, uint32_t count)
{
    Settle();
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
    if (count == 0) return;
    if (count < WindowBytes && Buffer(buffer, count)) return;
    Settle();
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

bool CFile::Buffer(const void* buffer, uint32_t count)
{
    if (!canBuffer || fd < 0) return false;
    if (!window) {
        window = spareWindow.exchange(nullptr, std::memory_order_acquire);
        if (!window) window = static_cast<uint8_t*>(std::malloc(WindowBytes));
        if (!window) {
            canBuffer = false;
            return false;
        }
    }
    if (!ownPosition) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0) {
            canBuffer = false;  // a pipe: written as it comes
            return false;
        }
        position = at;
        ownPosition = true;
    }
    // So far out that the window's end would not fit in 64 bits: the system answers.
    if (position > INT64_MAX - int64_t(WindowBytes)) return false;
    const int64_t start = position;
    const int64_t end = start + count;
    if (!AddRun(start, end)) {
        // Bytes that lie wholly below or above those held place the new window
        // against them, so that a row written next to them in the same direction, or
        // the alignment bytes that close the gap to them, still fit.
        const int64_t low = runCount > 0 ? runs[0].start : start;
        const int64_t high = runCount > 0 ? runs[runCount - 1].end : end;
        WriteOut();
        if (end <= low) {
            const int64_t top = start >= low - int64_t(WindowBytes) ? low : end;
            windowStart = std::max<int64_t>(0, top - int64_t(WindowBytes));
        } else if (start >= high && end <= high + int64_t(WindowBytes)) {
            windowStart = high;
        } else {
            windowStart = start;
        }
        AddRun(start, end);
    }
    std::memcpy(window + (start - windowStart), buffer, count);
    position = end;
    return true;
}

// Two runs, not one: a row written downwards ends short of the rows below it by its
// alignment bytes, which its next write fills, joining the runs again.
bool CFile::AddRun(int64_t start, int64_t end)
{
    if (start < windowStart || end > windowStart + int64_t(WindowBytes)) return false;
    CRun joined = {start, end};
    CRun apart[2];
    int apartCount = 0;
    for (int i = 0; i < runCount; ++i) {
        if (runs[i].end < start || runs[i].start > end) {
            if (apartCount == 1) return false;
            apart[apartCount++] = runs[i];
        } else {
            joined.start = std::min(joined.start, runs[i].start);
            joined.end = std::max(joined.end, runs[i].end);
        }
    }
    runCount = 0;
    if (apartCount == 1 && apart[0].start < joined.start) runs[runCount++] = apart[0];
    runs[runCount++] = joined;
    if (apartCount == 1 && apart[0].start > joined.start) runs[runCount++] = apart[0];
    return true;
}

void CFile::WriteOut() const
{
    while (runCount > 0) {
        CRun& run = runs[0];
        while (run.start < run.end) {
            const ssize_t n = ::pwrite(fd, window + (run.start - windowStart),
                                       size_t(run.end - run.start), off_t(run.start));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("ERR_FILE_WRITE", errno);
            }
            if (n == 0) Fail("ERR_FILE_WRITE", ENOSPC);
            run.start += n;  // a later attempt resumes after the bytes that went out
        }
        runs[0] = runs[1];
        --runCount;
    }
}

// Writes the held bytes out and hands the position back to the system.
void CFile::Settle() const
{
    if (!ownPosition) return;
    WriteOut();
    if (::lseek(fd, off_t(position), SEEK_SET) < 0) Fail("ERR_FILE_SEEK", errno);
    ownPosition = false;
}

void CFile::DropWindow()
{
    uint8_t* none = nullptr;
    if (window && !spareWindow.compare_exchange_strong(none, window, std::memory_order_release))
        std::free(window);
    window = nullptr;
    runCount = 0;
    ownPosition = false;
}

int64_t CFile::GetPosition() const
{
    if (ownPosition) return position;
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
    if (ownPosition && origin != end) {
        int64_t target = offset;
        if (origin == current && __builtin_add_overflow(position, offset, &target)) {
            Fail("ERR_FILE_SEEK", EOVERFLOW);
        }
        if (target < 0) Fail("ERR_FILE_SEEK", EINVAL);
        position = target;
        return target;
    }
    // The system's own seek, from the end always: the end counts the held bytes, so
    // they go out first; the offset it sets replaces any held position.
    WriteOut();
    off_t position = ::lseek(fd, off_t(offset), whence);
    if (position < 0) Fail("ERR_FILE_SEEK", errno);
    ownPosition = false;
    return position;
}

void CFile::SetLength(int64_t length)
{
    if (length < 0) Fail("ERR_FILE_LENGTH", EINVAL);
    Settle();
    int result;
    do {
        result = ::ftruncate(fd, off_t(length));
    } while (result < 0 && errno == EINTR);
    if (result < 0) Fail("ERR_FILE_LENGTH", errno);
}

int64_t CFile::GetLength() const
{
    Settle();
    struct stat info;
    if (::fstat(fd, &info) < 0) Fail("ERR_FILE_LENGTH", errno);
    return info.st_size;
}

void CFile::Abort()
{
    DropWindow();
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void CFile::Flush()
{
    Settle();
}

void CFile::Close()
{
    if (fd < 0) return;
    try {
        WriteOut();
    } catch (...) {
        Abort();
        throw;
    }
    DropWindow();
    int result = ::close(fd);
    fd = -1;
    // close is not retried on EINTR: on Linux the descriptor is gone either way.
    if (result < 0 && errno != EINTR) Fail("ERR_FILE_WRITE", errno);
}

bool CFile::IsEndOfFile() const
{
    Settle();
    return GetPosition() >= GetLength();
}

}  // namespace Qrn
