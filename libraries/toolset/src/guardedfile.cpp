// Guarded file access: seeks inside the file, exact reads, little-endian values.
#include "toolset/guardedfile.h"

#include "quarn/errors.h"
#include "toolset/checkfailures.h"
#include "toolset/errorsources.h"

namespace Image {
namespace {

const char* const ErrorSource = ToolsetErrorSource::CommonServices;

}  // namespace

// The target must lie in [0, length), so the end itself is refused: in a 100-byte file, origin end
// with offset -1 gives 99 and passes, while offset 0 gives 100 and fails. In an empty file no
// target passes.
bool IsValidSeekTarget(Qrn::CBaseFile& file, int origin, int64_t offset)
{
    int64_t base = 0;
    switch (origin) {
    case Qrn::CBaseFile::begin: base = 0; break;
    case Qrn::CBaseFile::current: base = file.GetPosition(); break;
    case Qrn::CBaseFile::end: base = file.GetLength(); break;
    default: Qrn::InternalError(ErrorSource, 47);
    }
    int64_t target = 0;
    // A sum that does not fit in 64 bits lies outside any file.
    if (__builtin_add_overflow(base, offset, &target)) return false;
    return target >= 0 && target < file.GetLength();
}

void CheckedSeek(Qrn::CBaseFile& file, int origin, int64_t offset)
{
    Qrn::CUnicodeString name = file.GetFileName();
    // The test only asks for position and length, so a refused seek leaves the file where it was.
    if (!IsValidSeekTarget(file, origin, offset)) ThrowInvalidFile(name);
    file.Seek(offset, static_cast<Qrn::CBaseFile::TSeekPosition>(origin));
}

void CheckedRead(Qrn::CBaseFile& file, void* buffer, uint32_t size)
{
    Qrn::CUnicodeString name = file.GetFileName();
    if (file.Read(buffer, size) != size) ThrowInvalidFile(name);
}

uint16_t ReadWord(Qrn::CBaseFile& file)
{
    Qrn::CUnicodeString name = file.GetFileName();
    uint8_t bytes[2] = {0, 0};
    if (file.Read(bytes, 2) != 2) ThrowInvalidFile(name);
    // Put together by shifts, so the result does not depend on the machine's byte order: bytes
    // 0x34, 0x12 give 0x1234.
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

uint32_t ReadDword(Qrn::CBaseFile& file)
{
    Qrn::CUnicodeString name = file.GetFileName();
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (file.Read(bytes, 4) != 4) ThrowInvalidFile(name);
    // Each byte is widened to unsigned first; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

}  // namespace Image
