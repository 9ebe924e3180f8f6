// The choice of a PNG row filter, made ahead of libpng.
#pragma once
#include <png.h>

#include <cstddef>
#include <cstdint>

namespace BmpTool {

// The filter (PNG_FILTER_NONE, _SUB, _UP, _AVG or _PAETH) that libpng's adaptive
// choice takes among `allowed` for a row of `bytes` bytes of whole-byte samples,
// `step` bytes a pixel, under the row `above` (zeros for the first row): the least
// sum of the filtered bytes read as signed magnitudes, the earlier filter of the
// list on a tie. Handing libpng the filter it would choose gives the same file, and
// spares it trying each filter one after another.
int ChoosePngFilter(const uint8_t* row, const uint8_t* above, size_t bytes, size_t step, int allowed);

// The filters that rows of whole-byte samples choose from when written at zlib
// `level` (0 to 9). Stored rows (level 0) are not filtered: no filter makes them
// smaller. Otherwise none, sub, up and Paeth, those whose neighbours exist in an
// image of this size. The average filter is left out: on noisy rows its sums are
// often the least, yet what it leaves deflates worse than up or sub (on a
// photo-like page, files 9 to 13% larger at levels 1 to 6).
int AllowedPngFilters(uint32_t width, uint32_t height, int level);

}  // namespace BmpTool
