// Scaling the colour fields of 16-bit pixels eight or sixteen at a time: the
// constants of the vector kernels (scaleFields16, pixelkernels.h).
#pragma once
#include <cstdint>

namespace Image {

// Three fields (blue, green, red) of a 16-bit pixel, each (pixel >> shift) & max
// scaled to (v * 255 + max / 2) / max, in the form the vector loop uses: the
// division as a multiplication by `magic` keeping the high 16 bits, then a shift.
struct CFieldScale16 {
    uint16_t shift[3];
    uint16_t max[3];
    uint16_t half[3];
    uint16_t magic[3];
    uint16_t post[3];
};

// Works out the vector form; false when a field is wider than 8 bits or no
// multiplier gives the exact quotient for every value of it (then the caller keeps
// its own loop).
bool PrepareFieldScale16(const uint32_t shift[3], const uint32_t max[3], CFieldScale16& scale);

}  // namespace Image
