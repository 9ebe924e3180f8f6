// The choice of a PNG row filter, made ahead of libpng.
#pragma once
#include <png.h>

#include <cstddef>
#include <cstdint>

namespace BmpTool {

// The filter (PNG_FILTER_NONE, _SUB, _UP, _AVG or _PAETH) that libpng's adaptive
// choice takes for a row of `bytes` bytes of whole-byte samples, `step` bytes a
// pixel, under the row `above` (zeros for the first row): the least sum of the
// filtered bytes read as signed magnitudes, the earlier filter of the list on a
// tie. `allowed` holds the filters the image can use (libpng drops those that
// look at a missing neighbour in a one-pixel-wide or one-row image). Handing libpng
// the filter it would choose gives the same file, and spares it trying all five
// one after another.
int ChoosePngFilter(const uint8_t* row, const uint8_t* above, size_t bytes, size_t step, int allowed);

// The filters that libpng allows an image of this size: the neighbours that a
// filter reads must exist.
int AllowedPngFilters(uint32_t width, uint32_t height);

}  // namespace BmpTool
