// The rows of one conversion as the progress line shows them.
#include "rowprogress.h"

namespace BmpTool {
namespace {

// The state's word: the step in the top two bits, then the total and the rows
// done, 31 bits each (image heights are positive 32-bit numbers).
const int StepShift = 62;
const int TotalShift = 31;
const uint64_t RowsMask = (uint64_t(1) << 31) - 1;

}  // namespace

void CRowProgress::Begin(TStep step, int64_t rows)
{
    total = rows < 0 ? 0 : rows > int64_t(RowsMask) ? int64_t(RowsMask) : rows;
    base = uint64_t(step) << StepShift | uint64_t(total) << TotalShift;
    state.store(base, std::memory_order_relaxed);
}

std::string CRowProgress::Describe() const
{
    const uint64_t word = state.load(std::memory_order_relaxed);
    const uint64_t step = word >> StepShift;
    if (step == Idle) return "";
    std::string text = step == Reading ? "reading" : "writing";
    const uint64_t rows = (word >> TotalShift) & RowsMask;
    if (rows > 0) text += ", rows " + std::to_string(word & RowsMask) + "/" + std::to_string(rows);
    return text;
}

}  // namespace BmpTool
