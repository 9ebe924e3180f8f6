// Rational numbers: reduction of 64-bit pairs to 32-bit terms and rounding.
#include "quarn/rational.h"
#include "quarn/errors.h"

namespace Qrn {

namespace {

uint64_t Gcd(uint64_t a, uint64_t b)
{
    while (b != 0) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint64_t Magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

rational rational::reduce(int64_t n, int64_t d)
{
    if (d == 0) GenerateCheck(ERR_DIVIDE_ZERO, L"", L"", L"");
    bool negative = (n < 0) != (d < 0);
    uint64_t un = Magnitude(n);
    uint64_t ud = Magnitude(d);
    uint64_t g = Gcd(un, ud);
    un /= g;
    ud /= g;
    // Terms that still do not fit are scaled down together: the value changes
    // only in the bits shifted out. A negative numerator may reach -2^31.
    const uint64_t LargestNumerator = negative ? uint64_t(1) << 31 : 0x7FFFFFFF;
    const uint64_t LargestDenominator = 0x7FFFFFFF;
    while (un > LargestNumerator || ud > LargestDenominator) {
        un >>= 1;
        ud >>= 1;
    }
    if (ud == 0) {
        // The value is beyond every 32-bit fraction: the nearest one is the largest.
        un = 0x7FFFFFFF;
        ud = 1;
    }
    if (un == 0) return rational(0, 1);
    int64_t numerator = negative ? -int64_t(un) : int64_t(un);
    return rational(int32_t(numerator), int32_t(ud));
}

int64_t rational::RoundToInteger() const
{
    if (denominator == 0) GenerateCheck(ERR_DIVIDE_ZERO, L"", L"", L"");
    int64_t n = numerator;
    int64_t d = denominator;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    int64_t a = n + d / 2;
    int64_t q = a / d;
    if (a % d != 0 && a < 0) --q;  // floor, not truncation, for negative values
    return q;
}

}  // namespace Qrn
