// Test doubles for the toolkit's streams: a stream over bytes and a file source.
#include "support/teststreams.h"
#include <algorithm>
#include <cstring>
#include <utility>

namespace TestSupport {

// Serves bytes from memory, and files opened from a path, to the code under test while recording
// what that code asks for. Read and Skip share one position and clamp to the deliverable length,
// so the end of the data shows as a short count and then as 0. Reset moves the position back but
// leaves the counters running until ClearCounters.
CVectorReadStream::CVectorReadStream(std::vector<uint8_t> data, int64_t deliverable,
                                     const Qrn::CUnicodeString& fileName)
    : bytes(std::move(data)), name(fileName)
{
    int64_t size = int64_t(bytes.size());
    length = deliverable < 0 ? size : std::min(deliverable, size);
}

void CVectorReadStream::Reset()
{
    ++resetCalls;
    position = 0;
}

int32_t CVectorReadStream::Read(void* buffer, int32_t count)
{
    ++readCalls;
    readRequests.push_back(count);
    // With 3 bytes deliverable, position 2 and a count of 5, n is 1. At the end, or for a negative
    // count, n is not positive and 0 goes back, with the request already logged.
    int64_t n = std::min<int64_t>(count, length - position);
    if (readLimit > 0) n = std::min<int64_t>(n, readLimit);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes.data() + position, size_t(n));
    position += n;
    bytesRead += n;
    return int32_t(n);
}

int32_t CVectorReadStream::Skip(int32_t count)
{
    ++skipCalls;
    skipRequests.push_back(count);
    int64_t n = std::min<int64_t>(count, length - position);
    if (n <= 0) return 0;
    position += n;
    bytesSkipped += n;
    return int32_t(n);
}

Qrn::CUnicodeString CVectorReadStream::GetFileName()
{
    return name;
}

void CVectorReadStream::ClearCounters()
{
    // Position and read limit stay as they are, so a test can start counting in the middle of the
    // data.
    readCalls = skipCalls = resetCalls = 0;
    bytesRead = bytesSkipped = 0;
    readRequests.clear();
    skipRequests.clear();
}

CTestFileSource::CTestFileSource(const std::string& path, bool noFile)
    : name(Qrn::CUnicodeString::FromUtf8(path)), yieldsNoFile(noFile)
{
}

Qrn::CBaseFile* CTestFileSource::OpenFile()
{
    ++openCalls;
    if (yieldsNoFile) return nullptr;
    return new Qrn::CFile(name, Qrn::CFile::modeRead);
}

Qrn::CPtr<CVectorReadStream> MakeVectorStream(std::vector<uint8_t> bytes, int64_t length,
                                              const Qrn::CUnicodeString& name)
{
    return Qrn::CPtr<CVectorReadStream>(new CVectorReadStream(std::move(bytes), length, name));
}

}  // namespace TestSupport
