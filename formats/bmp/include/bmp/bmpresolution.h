// The resolution rule of BMP headers: pixels per metre and dots per inch are
// converted with 3937/100 inches per metre, rounded to the nearest integer, halves
// upwards. Reading and writing headers, bmptool's --dpi bound and its PNG pHYs
// chunks all use these. Pure values and functions, no state.
#pragma once
#include <cstdint>

namespace Image {
namespace BmpLayout {

const int64_t InchesPerMetreNumerator = 3937;
const int64_t InchesPerMetreDenominator = 100;

// numerator / denominator (above 0) rounded to nearest, halves upwards; floor, also
// below 0.
constexpr int64_t DivideRoundingHalfUp(int64_t numerator, int64_t denominator)
{
    const int64_t shifted = numerator + denominator / 2;
    const int64_t quotient = shifted / denominator;
    return quotient * denominator > shifted ? quotient - 1 : quotient;
}

// Exact in 64 bits for any 32-bit value: its product with either term fits, and
// the quotient is rounded once. The terms are the module's inches per metre unless
// given.
constexpr int64_t DpiOfPelsPerMetre(int64_t pelsPerMetre, int64_t numerator = InchesPerMetreNumerator,
                                    int64_t denominator = InchesPerMetreDenominator)
{
    return DivideRoundingHalfUp(pelsPerMetre * denominator, numerator);
}

constexpr int64_t PelsPerMetreOfDpi(int64_t dpi, int64_t numerator = InchesPerMetreNumerator,
                                    int64_t denominator = InchesPerMetreDenominator)
{
    return DivideRoundingHalfUp(dpi * numerator, denominator);
}

// The largest resolution whose pixels per metre still fit the header's signed
// 32-bit field.
constexpr int64_t MaxHeaderDpi =
    ((int64_t(INT32_MAX) + 1) * InchesPerMetreDenominator - InchesPerMetreDenominator / 2 - 1) /
    InchesPerMetreNumerator;
static_assert(PelsPerMetreOfDpi(MaxHeaderDpi) <= INT32_MAX, "the largest resolution fits");
static_assert(PelsPerMetreOfDpi(MaxHeaderDpi + 1) > INT32_MAX, "and is the largest");

}  // namespace BmpLayout
}  // namespace Image
