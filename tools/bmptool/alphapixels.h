// Alpha against white: how samples with alpha become opaque ones, for outputs and
// hosts that hold no alpha.
#pragma once
#include <cstdint>

namespace BmpTool {

// An 8-bit sample over white: `alpha` (0 transparent, 255 opaque) of it and the
// rest white, rounded to the nearest.
inline uint8_t OverWhite(uint32_t value, uint32_t alpha)
{
    return uint8_t((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace BmpTool
