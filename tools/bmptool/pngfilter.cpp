// The adaptive choice of PNG row filters: all five filters' sums in one pass.
#include "pngfilter.h"

#include <algorithm>
#include <cstdlib>

namespace BmpTool {
namespace {

// A filtered byte's weight: its magnitude as a signed byte.
inline uint32_t Weight(uint8_t v)
{
    return std::min<uint8_t>(v, uint8_t(-v));
}

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(b) - int(c), q = int(a) - int(c);
    const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

int AllowedPngFilters(uint32_t width, uint32_t height, int level)
{
    if (level == 0) return PNG_FILTER_NONE;
    int allowed = PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH;
    // libpng drops the filters that look at a missing neighbour.
    if (height == 1) allowed &= ~(PNG_FILTER_UP | PNG_FILTER_PAETH);
    if (width == 1) allowed &= ~(PNG_FILTER_SUB | PNG_FILTER_PAETH);
    return allowed;
}

int ChoosePngFilter(const uint8_t* row, const uint8_t* above, size_t bytes, size_t step, int allowed)
{
    uint32_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    // The first pixel has no left neighbour: it counts as 0.
    const size_t head = std::min(step, bytes);
    for (size_t i = 0; i < head; ++i) {
        const uint8_t x = row[i], b = above[i];
        none += Weight(x);
        sub += Weight(x);
        up += Weight(uint8_t(x - b));
        average += Weight(uint8_t(x - (b >> 1)));
        paeth += Weight(uint8_t(x - b));
    }
    // Kept free of branches and calls, so that it vectorises.
    for (size_t i = head; i < bytes; ++i) {
        const uint8_t x = row[i], a = row[i - step], b = above[i], c = above[i - step];
        none += Weight(x);
        sub += Weight(uint8_t(x - a));
        up += Weight(uint8_t(x - b));
        average += Weight(uint8_t(x - uint8_t((uint32_t(a) + b) >> 1)));
        paeth += Weight(uint8_t(x - Paeth(a, b, c)));
    }
    const struct {
        int filter;
        uint32_t sum;
    } tries[] = {{PNG_FILTER_NONE, none},
                 {PNG_FILTER_SUB, sub},
                 {PNG_FILTER_UP, up},
                 {PNG_FILTER_AVG, average},
                 {PNG_FILTER_PAETH, paeth}};
    int best = 0;
    uint32_t least = 0;
    for (const auto& t : tries) {
        if (!(allowed & t.filter) || (best != 0 && t.sum >= least)) continue;
        best = t.filter;
        least = t.sum;
    }
    return best;
}

}  // namespace BmpTool
