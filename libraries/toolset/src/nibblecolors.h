// Colours of packed 4-bit palette indices looked up with byte shuffles, 64 pixels
// at a time.
#pragma once
#include <cstdint>

namespace Image {

// Writes the colours of the two pixels of each of `count` bytes (high nibble
// first) to `out`, 3 bytes a pixel: channel c of a pixel of index i is
// channels[c][i]. Only whole blocks of 32 bytes are taken, and only where the
// processor has AVX2; returns the bytes taken, whose 6 bytes of output each are
// all that is written.
int32_t NibbleColors(const uint8_t* bytes, int32_t count, const uint8_t (*channels)[16], uint8_t* out);

}  // namespace Image
