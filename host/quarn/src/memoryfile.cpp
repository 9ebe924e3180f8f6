// CMemoryFile: a file over a block of memory, owned (growing in steps) or
// borrowed through Attach (never freed, reallocated or overrun).
#include <cstring>
#include "quarn/errors.h"
#include "quarn/file.h"
#include "quarn/memory.h"

namespace Qrn {

namespace {

[[noreturn]] void Fail(const CUnicodeString& name, const char* key, const wchar_t* reason)
{
    GenerateCheck(CMessage(key), name, reason, L"");
}

}  // namespace

CMemoryFile::CMemoryFile(uint32_t growBy) : name(L"memory"), growBy(growBy ? growBy : 1024) {}

CMemoryFile::~CMemoryFile()
{
    if (owned) doFree(buffer);
}

void CMemoryFile::Attach(void* block, uint32_t blockSize, uint32_t grow)
{
    if (owned) doFree(buffer);
    buffer = static_cast<uint8_t*>(block);
    size = block ? blockSize : 0;
    // The third argument says what the block holds. 0: the block is the file's
    // contents, and the length is the block's size. Any other value: the block is
    // empty room, the length starts at 0, and a caller whose block already holds
    // data sets the length itself (SetLength). Either way the file never grows the
    // block.
    length = grow == 0 ? int64_t(size) : 0;
    position = 0;
    owned = false;
}

void* CMemoryFile::Detach()
{
    void* block = buffer;
    buffer = nullptr;
    size = 0;
    length = 0;
    position = 0;
    owned = true;
    return block;
}

void CMemoryFile::EnsureSize(uint64_t needed)
{
    if (needed <= size) return;
    uint64_t newSize = (needed + growBy - 1) / growBy * growBy;
    if (newSize > SIZE_MAX || newSize < needed) ThrowMemoryException();
    uint8_t* block = static_cast<uint8_t*>(doAlloc(size_t(newSize)));
    if (!block) ThrowMemoryException();
    if (length > 0) std::memcpy(block, buffer, size_t(length));
    doFree(buffer);
    buffer = block;
    size = newSize;
}

uint32_t CMemoryFile::Read(void* target, uint32_t count)
{
    if (position >= length || count == 0) return 0;
    int64_t left = length - position;
    uint32_t n = left < int64_t(count) ? uint32_t(left) : count;
    std::memcpy(target, buffer + position, n);
    position += n;
    return n;
}

void CMemoryFile::Write(const void* source, uint32_t count)
{
    if (count == 0) return;
    uint64_t end = uint64_t(position) + count;
    if (end > size) {
        if (!owned) Fail(name, "ERR_FILE_WRITE", L"the memory block is full");
        EnsureSize(end);
    }
    // Bytes between the old end and a position set beyond it read as zeros in an
    // owned block; a borrowed block keeps whatever its owner put there.
    if (owned && position > length) std::memset(buffer + length, 0, size_t(position - length));
    std::memcpy(buffer + position, source, count);
    position = int64_t(end);
    if (position > length) length = position;
}

int64_t CMemoryFile::Seek(int64_t offset, TSeekPosition origin)
{
    int64_t base;
    switch (origin) {
    case begin: base = 0; break;
    case current: base = position; break;
    case end: base = length; break;
    default: Fail(name, "ERR_FILE_SEEK", L"unknown origin");
    }
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        Fail(name, "ERR_FILE_SEEK", L"the position is outside the file");
    }
    position = base + offset;
    return position;
}

void CMemoryFile::SetLength(int64_t newLength)
{
    if (newLength < 0) Fail(name, "ERR_FILE_LENGTH", L"negative length");
    if (uint64_t(newLength) > size) {
        if (!owned) Fail(name, "ERR_FILE_LENGTH", L"longer than the memory block");
        EnsureSize(uint64_t(newLength));
    }
    // A borrowed block already holds its owner's data (a DIB handed over whole);
    // only an owned block's new bytes are cleared.
    if (owned && newLength > length) std::memset(buffer + length, 0, size_t(newLength - length));
    length = newLength;
}

}  // namespace Qrn
