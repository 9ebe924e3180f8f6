// What each palette index becomes in each kind of host image.
#pragma once
#include <cstdint>
#include "image/colormap.h"
#include "image/imagetypes.h"

namespace Image {

// The kind of host image that a palette calls for: black-and-white for a palette
// of one black and one white colour, gray for a palette of grays, RGB otherwise.
TImageType PaletteImageKind(IRGBColorMap& colorMap);

// The colour map's answers for every index a byte can hold, taken once so that no
// pixel costs a call into the host. Indices past the stored colours are black, as
// the colour map itself answers them, so no lookup can leave a table.
struct CPaletteTables {
    explicit CPaletteTables(IRGBColorMap& colorMap);

    // Blue, green, red and a 0: four bytes, so that a row of colours is stored one
    // pixel per four-byte store, each store overlapping the next pixel by a byte.
    uint8_t rgb[256][4];
    uint8_t gray[256];   // darkness: 255 minus the red byte
    uint8_t white[256];  // 1 for white, 0 for black (a red byte of 0)
};

}  // namespace Image
