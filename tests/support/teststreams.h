// Test doubles for the toolkit's streams, shared by every suite:
// - CVectorReadStream: a CReadImageStream over bytes held in the test, counting its
//   Read, Skip and Reset calls, optionally delivering fewer bytes than it holds
//   (a source that "ends early") or at most a few bytes per Read.
// - CTestFileSource: an IFileSource over a path on disk, or one that yields no file.
// Both are counted objects: create them with CPtr<T> p(new T(...)) and let the
// pointer release them; their memory counts as live blocks while they exist.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "image/filesource.h"
#include "quarn/file.h"
#include "quarn/object.h"
#include "quarn/string.h"
#include "toolset/readimagestream.h"

namespace TestSupport {

class CVectorReadStream : public Image::CReadImageStream {
public:
    // `length` < 0 delivers all bytes; otherwise only the first `length` of them
    // (clamped to the size), as if the data ended there.
    explicit CVectorReadStream(std::vector<uint8_t> bytes, int64_t length = -1,
                               const Qrn::CUnicodeString& name = Qrn::CUnicodeString());

    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

    // At most `n` bytes per Read call (0: no limit), to imitate sources that
    // deliver in pieces. Skip is not limited.
    void SetReadLimit(int32_t n) { readLimit = n; }

    int32_t ReadCalls() const { return readCalls; }
    int32_t SkipCalls() const { return skipCalls; }
    int32_t ResetCalls() const { return resetCalls; }
    int64_t BytesRead() const { return bytesRead; }  // delivered by Read since creation
    int64_t BytesSkipped() const { return bytesSkipped; }
    int64_t Position() const { return position; }
    // The count argument of every Read and Skip call, in order.
    const std::vector<int32_t>& ReadRequests() const { return readRequests; }
    const std::vector<int32_t>& SkipRequests() const { return skipRequests; }
    void ClearCounters();

private:
    std::vector<uint8_t> bytes;
    int64_t length;
    Qrn::CUnicodeString name;
    int64_t position = 0;
    int32_t readLimit = 0;
    int32_t readCalls = 0;
    int32_t skipCalls = 0;
    int32_t resetCalls = 0;
    int64_t bytesRead = 0;
    int64_t bytesSkipped = 0;
    std::vector<int32_t> readRequests;
    std::vector<int32_t> skipRequests;
};

// A file source over `path` (UTF-8). OpenFile opens a new Qrn::CFile for reading
// (flags 32) on every call, or yields null when made with `yieldsNoFile`.
class CTestFileSource : public Image::IFileSource {
public:
    explicit CTestFileSource(const std::string& path, bool yieldsNoFile = false);

    Qrn::CBaseFile* OpenFile() override;
    Qrn::CUnicodeString GetFileName() override { return name; }

    int32_t OpenCalls() const { return openCalls; }

private:
    Qrn::CUnicodeString name;
    bool yieldsNoFile;
    int32_t openCalls = 0;
};

// Shorthand: a counted vector stream over `bytes`.
Qrn::CPtr<CVectorReadStream> MakeVectorStream(std::vector<uint8_t> bytes, int64_t length = -1,
                                              const Qrn::CUnicodeString& name = Qrn::CUnicodeString());

}  // namespace TestSupport
