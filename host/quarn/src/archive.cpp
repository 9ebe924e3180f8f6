// CArchive: values loaded from or stored to a CBaseFile through an inline buffer,
// in the byte forms that archive.h fixes.
#include "quarn/archive.h"
#include <cstring>
#include <string>
#include "quarn/errors.h"
#include "quarn/errorsources.h"
#include "quarn/memory.h"

namespace Qrn {

namespace {

// Moves values between memory and a CBaseFile through one buffer. While loading, cursor to limit
// holds bytes read ahead; while storing, buffer to cursor holds bytes waiting and cursor to limit
// is free room. Values and text go through Read and Write, which copy within the buffer when the
// count fits and otherwise turn to readOverBuffer and writeOverBuffer. Close must end loading if
// the file is to be used further, since it seeks back over unread bytes.
const char* const ErrorSource = QuarnErrorSource::Archive;

// Unsigned type of a given byte width, for shifting the bits of signed and floating values. With
// no general definition, other sizes fail to compile.
template <size_t N>
struct TUnsignedOfSize;
template <>
struct TUnsignedOfSize<1> {
    typedef uint8_t Type;
};
template <>
struct TUnsignedOfSize<2> {
    typedef uint16_t Type;
};
template <>
struct TUnsignedOfSize<4> {
    typedef uint32_t Type;
};
template <>
struct TUnsignedOfSize<8> {
    typedef uint64_t Type;
};

// Text is read in pieces of this size, so that a damaged length cannot make the
// archive reserve more memory than the data it actually holds.
const uint32_t TextChunk = 64 * 1024;

}  // namespace

CArchive::CArchive(CBaseFile* file, TMode mode, uint32_t bufferSize)
    : file(file), mode(mode), bufferSize(bufferSize ? bufferSize : 1)
{
    buffer = static_cast<uint8_t*>(doAlloc(this->bufferSize));
    if (!buffer) ThrowMemoryException();
    cursor = buffer;
    // Loading starts with nothing to take, so the first read fills the buffer; storing starts with
    // the whole buffer free.
    limit = mode == load ? buffer : buffer + this->bufferSize;
}

// A storing archive may still write here, so its file must outlive it; a loading one does not seek
// back.
CArchive::~CArchive()
{
    if (mode == store && !closed) {
        try {
            Flush();
        } catch (const CException&) {
            // Destructors must not raise; Close reports this error to those who ask.
        }
    }
    doFree(buffer);
}

void CArchive::CheckLoading()
{
    if (mode != load) InternalError(ErrorSource, 187);
    if (closed) InternalError(ErrorSource, 189);
}

void CArchive::CheckStoring()
{
    if (mode != store) InternalError(ErrorSource, 207);
    if (closed) InternalError(ErrorSource, 209);
}

// Hands waiting bytes to the file object without flushing that file itself.
void CArchive::Flush()
{
    if (mode != store || closed) return;
    uint32_t filled = uint32_t(cursor - buffer);
    // The buffer counts as empty before the write, so a failed write is not
    // repeated by the destructor.
    cursor = buffer;
    if (filled != 0) file->Write(buffer, filled);
}

// If Flush throws, closed stays false, yet the destructor finds no waiting bytes and writes
// nothing.
void CArchive::Close()
{
    if (closed) return;
    if (mode == store) {
        Flush();
    } else if (limit != cursor) {
        // Give back what was read ahead, so the file stands right after the
        // archive's last value.
        file->Seek(-int64_t(limit - cursor), CBaseFile::current);
        cursor = limit;
    }
    closed = true;
}

CUnicodeString CArchive::Name() const
{
    return file ? file->GetFileName() : CUnicodeString();
}

uint8_t* CArchive::BufferCursor()
{
    if (mode == load) CheckLoading();
    else CheckStoring();
    return cursor;
}

// Unread bytes when loading, free room when storing: a 16-byte buffer with 10 stored gives 6.
uint32_t CArchive::BytesInBuffer()
{
    if (mode == load) CheckLoading();
    else CheckStoring();
    return uint32_t(limit - cursor);
}

void CArchive::Fill()
{
    // Unread bytes move to the front so that new data lands right behind them; memmove, because
    // the ranges can overlap.
    uint32_t kept = uint32_t(limit - cursor);
    if (kept != 0 && cursor != buffer) std::memmove(buffer, cursor, kept);
    uint32_t got = file->Read(buffer + kept, bufferSize - kept);
    cursor = buffer;
    limit = buffer + kept + got;
}

void CArchive::Read(void* destination, uint32_t count)
{
    CheckLoading();
    if (count <= uint32_t(limit - cursor)) {
        std::memcpy(destination, cursor, count);
        cursor += count;
    } else {
        readOverBuffer(destination, count);
    }
}

// With a 16-byte buffer holding 6 unread bytes, a read of 40 takes those 6, then fetches 34
// straight from the file. Data that ends early raises ERR_BAD_ARCHIVE, with part of the target
// possibly filled.
void CArchive::readOverBuffer(void* destination, uint32_t count)
{
    CheckLoading();
    uint8_t* target = static_cast<uint8_t*>(destination);
    while (count != 0) {
        uint32_t available = uint32_t(limit - cursor);
        if (available == 0) {
            if (count >= bufferSize) {
                // Large blocks go straight from the file to their place.
                if (file->Read(target, count) != count) GenerateCheck(ERR_BAD_ARCHIVE, Name(), L"", L"");
                return;
            }
            Fill();
            available = uint32_t(limit - cursor);
            if (available == 0) GenerateCheck(ERR_BAD_ARCHIVE, Name(), L"", L"");
        }
        uint32_t n = available < count ? available : count;
        std::memcpy(target, cursor, n);
        cursor += n;
        target += n;
        count -= n;
    }
}

void CArchive::Write(const void* source, uint32_t count)
{
    CheckStoring();
    if (count <= uint32_t(limit - cursor)) {
        std::memcpy(cursor, source, count);
        cursor += count;
    } else {
        writeOverBuffer(source, count);
    }
}

// The flush comes before a direct write, which keeps the bytes in order: with 10 of 16 bytes
// waiting, a write of 40 copies 6, flushes 16 and sends the last 34 directly.
void CArchive::writeOverBuffer(const void* source, uint32_t count)
{
    CheckStoring();
    const uint8_t* from = static_cast<const uint8_t*>(source);
    while (count != 0) {
        uint32_t room = uint32_t(limit - cursor);
        if (room == 0) {
            Flush();
            if (count >= bufferSize) {
                file->Write(from, count);
                return;
            }
            room = bufferSize;
        }
        uint32_t n = room < count ? room : count;
        std::memcpy(cursor, from, n);
        cursor += n;
        from += n;
        count -= n;
    }
}

// Undoes WriteSmallValue: seven bits a byte, lowest group first, until a byte without its high
// bit. The lowest bit of the result marks a negative value: 5 gives magnitude 2, and ~2 is -3.
int64_t CArchive::ReadSmallValue()
{
    CheckLoading();
    uint64_t zigzag = 0;
    for (int i = 0; i < 10; ++i) {
        uint8_t byte;
        if (cursor < limit) {
            byte = *cursor++;
        } else {
            readOverBuffer(&byte, 1);
        }
        // The tenth byte holds only the value's top bit and ends the value.
        if (i == 9 && byte > 1) GenerateCheck(ERR_BAD_ARCHIVE, Name(), L"", L"");
        zigzag |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            uint64_t magnitude = zigzag >> 1;
            return int64_t((zigzag & 1) ? ~magnitude : magnitude);
        }
    }
    GenerateCheck(ERR_BAD_ARCHIVE, Name(), L"", L"");
}

// Folds the sign into the lowest bit, so values near zero stay short: -3 becomes 5, one byte; 300
// becomes 600, stored as D8 04. INT64_MIN becomes all ones and needs ten bytes.
void CArchive::WriteSmallValue(int64_t value)
{
    CheckStoring();
    uint64_t bits = uint64_t(value);
    uint64_t zigzag = (bits << 1) ^ (value < 0 ? ~uint64_t(0) : 0);
    uint8_t bytes[10];
    uint32_t n = 0;
    do {
        uint8_t group = uint8_t(zigzag & 0x7F);
        zigzag >>= 7;
        bytes[n++] = zigzag != 0 ? uint8_t(group | 0x80) : group;
    } while (zigzag != 0);
    Write(bytes, n);
}

// Shifting puts the lowest byte first whatever the machine's byte order: 0x01020304 goes out as 04
// 03 02 01. A double passes as its bit pattern.
template <class T>
CArchive& CArchive::WriteRaw(T v)
{
    typedef typename TUnsignedOfSize<sizeof(T)>::Type U;
    U bits;
    std::memcpy(&bits, &v, sizeof(T));
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(bits) >> (8 * i));
    Write(bytes, sizeof(T));
    return *this;
}

template <class T>
CArchive& CArchive::ReadRaw(T& v)
{
    typedef typename TUnsignedOfSize<sizeof(T)>::Type U;
    uint8_t bytes[sizeof(T)];
    Read(bytes, sizeof(T));
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t(bytes[i]) << (8 * i);
    U narrow = U(bits);
    std::memcpy(&v, &narrow, sizeof(T));
    return *this;
}

// The template bodies are in this source file, so other sources can link only to the types
// instantiated here; a new type needs a line for writing and one for reading.
template CArchive& CArchive::WriteRaw<int8_t>(int8_t);
template CArchive& CArchive::WriteRaw<uint8_t>(uint8_t);
template CArchive& CArchive::WriteRaw<int16_t>(int16_t);
template CArchive& CArchive::WriteRaw<uint16_t>(uint16_t);
template CArchive& CArchive::WriteRaw<int32_t>(int32_t);
template CArchive& CArchive::WriteRaw<uint32_t>(uint32_t);
template CArchive& CArchive::WriteRaw<int64_t>(int64_t);
template CArchive& CArchive::WriteRaw<uint64_t>(uint64_t);
template CArchive& CArchive::WriteRaw<double>(double);
template CArchive& CArchive::ReadRaw<int8_t>(int8_t&);
template CArchive& CArchive::ReadRaw<uint8_t>(uint8_t&);
template CArchive& CArchive::ReadRaw<int16_t>(int16_t&);
template CArchive& CArchive::ReadRaw<uint16_t>(uint16_t&);
template CArchive& CArchive::ReadRaw<int32_t>(int32_t&);
template CArchive& CArchive::ReadRaw<uint32_t>(uint32_t&);
template CArchive& CArchive::ReadRaw<int64_t>(int64_t&);
template CArchive& CArchive::ReadRaw<uint64_t>(uint64_t&);
template CArchive& CArchive::ReadRaw<double>(double&);

// The length counts UTF-8 bytes, not characters; an empty text is stored as a single zero byte.
CArchive& operator<<(CArchive& archive, const CUnicodeString& text)
{
    std::string utf8 = text.ToUtf8();
    archive.WriteSmallValue(int64_t(utf8.size()));
    // Text beyond 4 GiB cannot exist in an archive's 32-bit writes; store it in pieces.
    size_t done = 0;
    while (done < utf8.size()) {
        size_t left = utf8.size() - done;
        uint32_t n = left > TextChunk ? TextChunk : uint32_t(left);
        archive.Write(utf8.data() + done, n);
        done += n;
    }
    return archive;
}

// The target is assigned only after all bytes have arrived, so a failed read leaves it unchanged.
// A length of 70000 is read as 65536 and then 4464 bytes.
CArchive& operator>>(CArchive& archive, CUnicodeString& text)
{
    int64_t length = archive.ReadSmallValue();
    if (length < 0) GenerateCheck(ERR_BAD_ARCHIVE, archive.Name(), L"", L"");
    std::string utf8;
    while (uint64_t(utf8.size()) < uint64_t(length)) {
        uint64_t left = uint64_t(length) - utf8.size();
        uint32_t n = left > TextChunk ? TextChunk : uint32_t(left);
        size_t at = utf8.size();
        utf8.resize(at + n);
        archive.Read(&utf8[at], n);
    }
    text = CUnicodeString::FromUtf8(utf8);
    return archive;
}

CArchive& operator<<(CArchive& archive, const rational& value)
{
    return archive << value.numerator << value.denominator;
}

CArchive& operator>>(CArchive& archive, rational& value)
{
    // Loaded aside, so a failure between the two terms leaves the target unchanged. The terms are
    // kept as stored, not reduced.
    rational loaded;
    archive >> loaded.numerator >> loaded.denominator;
    value = loaded;
    return archive;
}

}  // namespace Qrn
