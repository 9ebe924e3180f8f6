// Buffered reader of a byte range of a file, in chunks of 512 KiB.
#pragma once
#include <cstdint>
#include "image/filesource.h"
#include "quarn/array.h"
#include "quarn/file.h"
#include "quarn/object.h"
#include "quarn/ptrowner.h"
#include "toolset/readimagestream.h"

namespace Image {

// Delivers the bytes of a file from a start offset on, at most a maximum length
// and never past the end of the file. Owns the file it opens from the source and
// one chunk buffer, reused for every refill until the next Reset. When the file
// holds fewer bytes than its length promised (it shrank after opening), the data
// ends where the file ends: Read returns what there was, then 0.
class CFileReadStream : public CReadImageStream {
public:
    static const int32_t ChunkSize = 0x80000;

    CFileReadStream(IFileSource* source, int64_t startOffset, int64_t maximumLength);
    ~CFileReadStream() override;

    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;
    // The bytes of the buffered chunk, refilled when it is used up.
    const uint8_t* ReadInPlace(int32_t count, int32_t& got) override;

    int64_t GetLength() const { return length; }

private:
    void Refill();

    Qrn::CPtrOwner<Qrn::CBaseFile> file;
    Qrn::CUnicodeString fileName;
    int64_t startOffset = 0;
    int64_t length = 0;
    int64_t dataEnd = 0;  // length, or less once the file has run dry; back to length on Reset
    int64_t position = 0;
    uint8_t* buffer = nullptr;  // doAlloc block of `capacity` bytes
    int32_t bufferSize = 0;
    int32_t capacity = 0;
    int32_t readIndex = 0;
    int32_t bufferedCount = 0;
};

}  // namespace Image
