// Files over a descriptor the tool holds open: positioned reads, never a close.
#include "descriptorfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quarn/errors.h"
#include "quarn/message.h"

namespace BmpTool {
namespace {

// Reads `fd` at its own position; writes and length changes are refused as the
// host's files refuse them on a file opened for reading.
class CDescriptorFile : public Qrn::CBaseFile {
public:
    CDescriptorFile(int fd, const Qrn::CUnicodeString& name, CPixelBytesCount* taken)
        : fd(fd), name(name), taken(taken)
    {
    }

    Qrn::CUnicodeString GetFileName() const override { return name; }

    uint32_t Read(void* buffer, uint32_t count) override
    {
        uint8_t* target = static_cast<uint8_t*>(buffer);
        // Kept before the loop moves `position`: the count is told where the read began.
        const int64_t start = position;
        uint32_t done = 0;
        while (done < count) {
            // pread may give less than asked, so each turn asks for the rest: of 100 bytes, after
            // 60 arrive, the next call asks for 40 at `target + 60`.
            ssize_t n = ::pread(fd, target + done, count - done, off_t(position));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("ERR_FILE_READ", errno);
            }
            // The end of the file is no error: the caller gets a short count, or 0 when the read
            // began at or past the end.
            if (n == 0) break;
            done += uint32_t(n);
            position += n;
        }
        // Told once per call, with the bytes that really arrived; a read that fails leaves through
        // Fail before this.
        if (taken) taken->Took(start, done);
        return done;
    }
    void Write(const void*, uint32_t) override { Fail("ERR_FILE_WRITE", EBADF); }
    int64_t GetPosition() const override { return position; }
    int64_t Seek(int64_t offset, TSeekPosition origin) override
    {
        // An origin other than `begin` and `current` counts from the end, and only then is the
        // length asked for: in a file of 100 bytes, -30 gives 70.
        int64_t base = origin == begin ? 0 : origin == current ? position : GetLength();
        int64_t target = 0;
        // Both refusals come before `position` is set, so a failed seek leaves it unmoved; a
        // target past the end is accepted.
        if (__builtin_add_overflow(base, offset, &target)) Fail("ERR_FILE_SEEK", EOVERFLOW);
        if (target < 0) Fail("ERR_FILE_SEEK", EINVAL);
        position = target;
        return target;
    }
    void SetLength(int64_t) override { Fail("ERR_FILE_LENGTH", EBADF); }
    int64_t GetLength() const override
    {
        struct stat info;
        // Asked anew each time, so Seek and IsEndOfFile follow a file that grows or shrinks.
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
    CPixelBytesCount* taken;
    int64_t position = 0;
};

class CDescriptorSource : public Image::IFileSource {
public:
    CDescriptorSource(int fd, const Qrn::CUnicodeString& name, CPixelBytesCount* count)
        : fd(fd), name(name), count(count)
    {
    }
    // Each file starts at position 0 and shares the descriptor and the count with the others.
    Qrn::CBaseFile* OpenFile() override { return new CDescriptorFile(fd, name, count); }
    Qrn::CUnicodeString GetFileName() override { return name; }

private:
    int fd;
    Qrn::CUnicodeString name;
    CPixelBytesCount* count;
};

}  // namespace

Qrn::CPtr<Image::IFileSource> NewDescriptorSource(int fd, const Qrn::CUnicodeString& name,
                                                  CPixelBytesCount* count)
{
    return Qrn::CPtr<Image::IFileSource>(new CDescriptorSource(fd, name, count));
}

}  // namespace BmpTool
