// The vector form of the scaling of 16-bit pixels' colour fields, worked out once
// per colour mask.
#include "fieldscale.h"

#include "image/colormaskfield.h"

namespace Image {

bool PrepareFieldScale16(const uint32_t shift[3], const uint32_t max[3], CFieldScale16& scale)
{
    for (int f = 0; f < 3; ++f) {
        if (max[f] > 255 || shift[f] > 15) return false;
        scale.shift[f] = uint16_t(shift[f]);
        scale.max[f] = uint16_t(max[f]);
        scale.half[f] = uint16_t(max[f] / 2);
        bool found = max[f] == 0;
        scale.magic[f] = 0;
        scale.post[f] = 0;
        // The smallest shift whose rounded-up multiplier fits 16 bits and gives the
        // exact quotient for every field value: tried, not derived.
        for (uint32_t s = 0; !found && s < 16; ++s) {
            const uint64_t magic = ((uint64_t(1) << (16 + s)) + max[f] - 1) / max[f];
            if (magic > 0xFFFF) break;
            bool exact = true;
            for (uint32_t v = 0; v <= max[f] && exact; ++v) {
                const uint32_t x = v * 255 + max[f] / 2;
                exact = uint32_t((uint64_t(x) * magic) >> (16 + s)) ==
                        CColorMaskField::ScaleValue(v, max[f]);
            }
            if (exact) {
                scale.magic[f] = uint16_t(magic);
                scale.post[f] = uint16_t(s);
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace Image
