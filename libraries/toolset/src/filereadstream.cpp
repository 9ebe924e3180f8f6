// The buffered reader of a byte range of a file.
#include "toolset/filereadstream.h"

#include <cstring>

#include "quarn/errors.h"
#include "quarn/memory.h"
#include "toolset/errorsources.h"
#include "toolset/guardedfile.h"

namespace Image {
namespace {

const char* const ErrorSource = ToolsetErrorSource::CommonStreams;

// Reads of up to this many bytes that the buffer holds are served without the
// general loop: the run-length decoder reads its codes two bytes at a time.
const int32_t SmallRead = 8;

}  // namespace

CFileReadStream::CFileReadStream(IFileSource* source, int64_t start, int64_t maximumLength)
{
    if (!source) Qrn::InternalError(ErrorSource, 709);
    if (start < 0) Qrn::InternalError(ErrorSource, 710);
    fileName = source->GetFileName();
    file.Reset(source->OpenFile());
    Qrn::CBaseFile& opened = *file;  // a source without a file fails here
    startOffset = start;
    int64_t available = opened.GetLength() - startOffset;
    length = available < maximumLength ? available : maximumLength;
    // A start offset at or past the end of the file fails in this seek.
    Reset();
    if (length < 0) Qrn::InternalError(ErrorSource, 718);
}

CFileReadStream::~CFileReadStream()
{
    Qrn::doFree(buffer);
}

void CFileReadStream::Reset()
{
    CheckedSeek(*file, Qrn::CBaseFile::begin, startOffset);
    position = 0;
    dataEnd = length;
    readIndex = 0;
    bufferedCount = 0;
    bufferSize = 0;
    Qrn::doFree(buffer);
    buffer = nullptr;
    capacity = 0;
}

void CFileReadStream::Refill()
{
    int64_t remaining = length - position;
    int32_t chunk = remaining < ChunkSize ? int32_t(remaining) : ChunkSize;
    if (chunk > capacity) {
        int32_t step = capacity / 2 > 1 ? capacity / 2 : 1;
        int32_t grown = capacity + step;
        int32_t newCapacity = chunk > grown ? chunk : grown;
        uint8_t* block = static_cast<uint8_t*>(Qrn::doAlloc(size_t(newCapacity)));
        if (!block) Qrn::ThrowMemoryException();
        Qrn::doFree(buffer);
        buffer = block;
        capacity = newCapacity;
    }
    bufferSize = chunk;
    readIndex = 0;
    bufferedCount = int32_t(file->Read(chunk > 0 ? buffer : nullptr, uint32_t(chunk)));
    // A file that gives nothing although bytes were promised has shrunk: the data
    // ends here, so that no caller asks it again and again.
    if (chunk > 0 && bufferedCount == 0) dataEnd = position;
}

int32_t CFileReadStream::Read(void* destination, int32_t count)
{
    if (!destination || count < 0) Qrn::InternalError(ErrorSource, 729);
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (count <= SmallRead && count <= bufferedCount - readIndex && count <= dataEnd - position) {
        const uint8_t* in = buffer + readIndex;
        for (int32_t i = 0; i < count; ++i) out[i] = in[i];
        readIndex += count;
        position += count;
        return count;
    }
    int32_t total = 0;
    while (total < count) {
        int64_t left = dataEnd - position;
        int32_t n = count - total;
        if (left < n) n = int32_t(left);
        if (n <= 0) break;
        int32_t available = bufferedCount - readIndex;
        if (n <= available) {
            std::memcpy(out + total, buffer + readIndex, size_t(n));
            readIndex += n;
            position += n;
            total += n;
        } else {
            if (available > 0) {
                std::memcpy(out + total, buffer + readIndex, size_t(available));
                readIndex += available;
                position += available;
                total += available;
            }
            Refill();
        }
    }
    return total;
}

int32_t CFileReadStream::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 767);
    int64_t left = dataEnd - position;
    int32_t n = left < count ? int32_t(left) : count;
    if (n <= 0) return 0;
    int32_t available = bufferedCount - readIndex;
    if (n <= available) {
        readIndex += n;
        position += n;
        return n;
    }
    // The position moves only once the seek has succeeded, so that a failed skip
    // leaves the stream consistent with its file.
    CheckedSeek(*file, Qrn::CBaseFile::current, int64_t(n) - available);
    position += n;
    readIndex = bufferedCount;
    Refill();
    return n;
}

const uint8_t* CFileReadStream::ReadInPlace(int32_t count, int32_t& got)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 729);
    got = 0;
    int64_t left = dataEnd - position;
    int32_t n = left < count ? int32_t(left) : count;
    if (n > 0 && readIndex == bufferedCount) Refill();
    const uint8_t* at = buffer + readIndex;
    // A refill that brought nothing has ended the data.
    left = dataEnd - position;
    if (n > left) n = int32_t(left);
    const int32_t available = bufferedCount - readIndex;
    if (n > available) n = available;
    // At the end of the data the result is still not null: this stream reads in place.
    static const uint8_t nothing = 0;
    if (n <= 0) return buffer ? at : &nothing;
    readIndex += n;
    position += n;
    got = n;
    return at;
}

Qrn::CUnicodeString CFileReadStream::GetFileName()
{
    return fileName;
}

}  // namespace Image
