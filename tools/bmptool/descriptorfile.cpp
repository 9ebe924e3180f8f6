// Files over a descriptor the tool holds open: positioned reads and writes, never a
// close.
#include "descriptorfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quarn/errors.h"
#include "quarn/message.h"

namespace BmpTool {
namespace {

// Reads `fd` at its own position, and writes it there when `writable`; otherwise
// writes and length changes are refused as the host's files refuse them on a file
// opened for reading.
class CDescriptorFile : public Qrn::CBaseFile {
public:
    CDescriptorFile(int fd, const Qrn::CUnicodeString& name, bool writable)
        : fd(fd), name(name), writable(writable)
    {
    }

    Qrn::CUnicodeString GetFileName() const override { return name; }

    uint32_t Read(void* buffer, uint32_t count) override
    {
        uint8_t* target = static_cast<uint8_t*>(buffer);
        uint32_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd, target + done, count - done, off_t(position));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("ERR_FILE_READ", errno);
            }
            if (n == 0) break;
            done += uint32_t(n);
            position += n;
        }
        return done;
    }
    void Write(const void* buffer, uint32_t count) override
    {
        if (!writable) Fail("ERR_FILE_WRITE", EBADF);
        const uint8_t* source = static_cast<const uint8_t*>(buffer);
        uint32_t done = 0;
        while (done < count) {
            ssize_t n = ::pwrite(fd, source + done, count - done, off_t(position));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("ERR_FILE_WRITE", errno);
            }
            // A write that takes nothing will never finish the job.
            if (n == 0) Fail("ERR_FILE_WRITE", ENOSPC);
            done += uint32_t(n);
            position += n;
        }
    }
    int64_t GetPosition() const override { return position; }
    int64_t Seek(int64_t offset, TSeekPosition origin) override
    {
        int64_t base = origin == begin ? 0 : origin == current ? position : GetLength();
        int64_t target = 0;
        if (__builtin_add_overflow(base, offset, &target)) Fail("ERR_FILE_SEEK", EOVERFLOW);
        if (target < 0) Fail("ERR_FILE_SEEK", EINVAL);
        position = target;
        return target;
    }
    void SetLength(int64_t length) override
    {
        if (!writable) Fail("ERR_FILE_LENGTH", EBADF);
        if (length < 0) Fail("ERR_FILE_LENGTH", EINVAL);
        int result;
        do {
            result = ::ftruncate(fd, off_t(length));
        } while (result < 0 && errno == EINTR);
        if (result < 0) Fail("ERR_FILE_LENGTH", errno);
    }
    int64_t GetLength() const override
    {
        struct stat info;
        if (::fstat(fd, &info) < 0) Fail("ERR_FILE_LENGTH", errno);
        return info.st_size;
    }
    // The descriptor is the tool's: closing this file only ends its reads.
    void Abort() override {}
    void Flush() override {}
    void Close() override {}
    bool IsEndOfFile() const override { return position >= GetLength(); }

private:
    [[noreturn]] void Fail(const char* key, int error) const
    {
        Qrn::GenerateCheck(Qrn::CMessage(key), name, Qrn::CUnicodeString::FromUtf8(std::strerror(error)),
                           Qrn::CUnicodeString());
    }

    int fd;
    Qrn::CUnicodeString name;
    bool writable;
    int64_t position = 0;
};

class CDescriptorSource : public Image::IFileSource {
public:
    CDescriptorSource(int fd, const Qrn::CUnicodeString& name) : fd(fd), name(name) {}
    Qrn::CBaseFile* OpenFile() override { return new CDescriptorFile(fd, name, false); }
    Qrn::CUnicodeString GetFileName() override { return name; }

private:
    int fd;
    Qrn::CUnicodeString name;
};

}  // namespace

std::unique_ptr<Qrn::CBaseFile> NewDescriptorWriteFile(int fd, const Qrn::CUnicodeString& name)
{
    return std::unique_ptr<Qrn::CBaseFile>(new CDescriptorFile(fd, name, true));
}

Qrn::CPtr<Image::IFileSource> NewDescriptorSource(int fd, const Qrn::CUnicodeString& name)
{
    return Qrn::CPtr<Image::IFileSource>(new CDescriptorSource(fd, name));
}

}  // namespace BmpTool
