// Picking the colour bytes out of stored pixels whose fields are whole bytes.
#pragma once
#include <cstdint>

namespace Image {

// Writes `count` colours of 3 bytes (blue, green, red) to `out`, each byte taken
// from the byte of its pixel (`inBytes` bytes each) that `blue`, `green` and `red`
// name. Four-byte pixels go through SSSE3 or AVX2 where the processor has them
// (SimdLevel, simdlevel.h); a portable loop does the rest.
void ShuffleBytes(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
                  int32_t count, uint8_t* out);

}  // namespace Image
