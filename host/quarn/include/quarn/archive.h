// Archives: loading or storing values through an inline buffer over a CBaseFile.
//
// Byte forms (fixed by this library, the same for storing and loading):
// - raw values (Read/Write, operator<< / >> of integers and doubles): their bytes,
//   least significant byte first; doubles as IEEE 754 binary64.
// - small value: a signed 64-bit value, zig-zag mapped ((v << 1) ^ (v >> 63)) and
//   then written in 7-bit groups, least significant group first, the high bit of
//   each byte set when another byte follows (1 to 10 bytes). 0 is the byte 00,
//   -1 is 01, 1 is 02, 63 is 7E, 64 is 80 01.
// - CUnicodeString: a small value holding the number of UTF-8 bytes, then those
//   bytes. The empty string is the single byte 00.
// - rational: numerator then denominator, each 4 bytes, signed, least significant
//   byte first.
//
// An archive that is closed or in the other direction raises internal errors
// "quarnobjects/inc/archive" 187 (reading while storing), 189 (reading after
// Close), 207 (writing while loading) and 209 (writing after Close). Data that ends
// early raises ERR_BAD_ARCHIVE with the archive's name.
#pragma once
#include <cstdint>
#include "quarn/file.h"
#include "quarn/rational.h"
#include "quarn/string.h"

namespace Qrn {

class CArchive {
public:
    enum TMode { load = 1, store = 2 };

    // The archive uses `file` (which the caller keeps owning) from its current
    // position. Its name is the file's name unless one is given.
    CArchive(CBaseFile* file, TMode mode, uint32_t bufferSize = 4096);
    ~CArchive();  // a storing archive flushes, swallowing errors: call Close to see them
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return mode == load; }
    bool IsStoring() const { return mode == store; }

    // Writes what the buffer holds (storing); no-op when loading.
    void Flush();
    // Flushes and closes; later reads or writes raise internal errors.
    void Close();

    CUnicodeString Name() const;
    CUnicodeString UnicodeName() const { return Name(); }

    // Raw bytes.
    void Read(void* destination, uint32_t count);
    void Write(const void* source, uint32_t count);

    int64_t ReadSmallValue();
    void WriteSmallValue(int64_t value);

    // The inline buffer, for callers that copy small raw fields straight in or out.
    // Loading: the next BytesInBuffer() bytes from BufferCursor() are unread data.
    // Storing: BytesInBuffer() bytes of room from BufferCursor(). Advance(n) marks
    // n bytes as consumed or filled. Both check the archive's state first.
    uint8_t* BufferCursor();
    uint32_t BytesInBuffer();
    void Advance(uint32_t count) { cursor += count; }

    // Bytes that do not fit the buffer's remaining part.
    void readOverBuffer(void* destination, uint32_t count);
    void writeOverBuffer(const void* source, uint32_t count);

    CArchive& operator<<(int8_t v) { return WriteRaw(v); }
    CArchive& operator<<(uint8_t v) { return WriteRaw(v); }
    CArchive& operator<<(int16_t v) { return WriteRaw(v); }
    CArchive& operator<<(uint16_t v) { return WriteRaw(v); }
    CArchive& operator<<(int32_t v) { return WriteRaw(v); }
    CArchive& operator<<(uint32_t v) { return WriteRaw(v); }
    CArchive& operator<<(int64_t v) { return WriteRaw(v); }
    CArchive& operator<<(uint64_t v) { return WriteRaw(v); }
    CArchive& operator<<(double v) { return WriteRaw(v); }
    CArchive& operator>>(int8_t& v) { return ReadRaw(v); }
    CArchive& operator>>(uint8_t& v) { return ReadRaw(v); }
    CArchive& operator>>(int16_t& v) { return ReadRaw(v); }
    CArchive& operator>>(uint16_t& v) { return ReadRaw(v); }
    CArchive& operator>>(int32_t& v) { return ReadRaw(v); }
    CArchive& operator>>(uint32_t& v) { return ReadRaw(v); }
    CArchive& operator>>(int64_t& v) { return ReadRaw(v); }
    CArchive& operator>>(uint64_t& v) { return ReadRaw(v); }
    CArchive& operator>>(double& v) { return ReadRaw(v); }

private:
    template <class T>
    CArchive& WriteRaw(T v);  // defined in the source for each type above
    template <class T>
    CArchive& ReadRaw(T& v);
    void CheckLoading();
    void CheckStoring();
    void Fill();

    CBaseFile* file;
    TMode mode;
    bool closed = false;
    uint8_t* buffer;
    uint32_t bufferSize;
    uint8_t* cursor;  // next byte to read or to fill
    uint8_t* limit;   // loading: end of valid data; storing: end of the buffer
};

CArchive& operator<<(CArchive& archive, const CUnicodeString& text);
CArchive& operator>>(CArchive& archive, CUnicodeString& text);
CArchive& operator<<(CArchive& archive, const rational& value);
CArchive& operator>>(CArchive& archive, rational& value);

}  // namespace Qrn
