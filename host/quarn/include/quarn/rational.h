// Rational numbers with signed 32-bit terms.
#pragma once
#include <cstdint>

namespace Qrn {

struct rational {
    int32_t numerator = 0;
    int32_t denominator = 1;

    constexpr rational() noexcept = default;
    // constexpr, so that constants of static storage are set before any code runs.
    constexpr rational(int32_t n, int32_t d) noexcept : numerator(n), denominator(d) {}

    // The fraction n/d with both terms in 32 signed bits: divided by their greatest
    // common divisor, then, if still too large, approximated by scaling both terms
    // down. A zero denominator raises ERR_DIVIDE_ZERO.
    static rational reduce(int64_t n, int64_t d);

    // Nearest integer, halves upwards: floor((n + floor(d / 2)) / d) for d > 0.
    // A zero denominator raises ERR_DIVIDE_ZERO.
    int64_t RoundToInteger() const;

    bool operator==(const rational& o) const noexcept
    {
        return numerator == o.numerator && denominator == o.denominator;
    }
    bool operator!=(const rational& o) const noexcept { return !(*this == o); }
};

}  // namespace Qrn
