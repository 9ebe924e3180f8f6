// The code bytes of a run-length DIB in memory.
#include "bmpdibcodes.h"

#include <cstring>
#include "bmperrorsources.h"
#include "quarn/errors.h"

namespace Image {

namespace {

// Serves bytes from the caller's memory by copy, by skip or by pointer, all moving one shared
// position. Available caps each request at what is left, so position never passes length and a
// read at the end gives 0. A negative count raises an internal error before position moves.
const char* const ErrorSource = BmpErrorSource::DibCodes;

}  // namespace

CBmpCodesFromMemory::CBmpCodesFromMemory(const uint8_t* codes, uint32_t length)
    : codes(codes), length(length)
{
    if (!codes) Qrn::InternalError(ErrorSource, 18);
}

int32_t CBmpCodesFromMemory::Available(int32_t count) const
{
    const int64_t left = length - position;
    // With length 10 and position 8, a count of 4 gives 2; the cast fits because left is then
    // below count.
    return left < count ? int32_t(left) : count;
}

int32_t CBmpCodesFromMemory::Read(void* buffer, int32_t count)
{
    if (count < 0 || (!buffer && count > 0)) Qrn::InternalError(ErrorSource, 29);
    const int32_t n = Available(count);
    if (n > 0) std::memcpy(buffer, codes + position, size_t(n));
    position += n;
    return n;
}

int32_t CBmpCodesFromMemory::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 38);
    const int32_t n = Available(count);
    position += n;
    return n;
}

Qrn::CUnicodeString CBmpCodesFromMemory::GetFileName()
{
    return Qrn::CUnicodeString();
}

const uint8_t* CBmpCodesFromMemory::ReadInPlace(int32_t count, int32_t& got)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 51);
    // Taken before position moves, so it points at the first of the got bytes.
    const uint8_t* at = codes + position;
    got = Available(count);
    position += got;
    return at;
}

}  // namespace Image
