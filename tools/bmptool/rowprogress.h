// How far one conversion has got in rows, for the progress line.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace BmpTool {

// The step one conversion is in (reading its input, writing its output) and the
// rows of the image done in it, when they can be counted. The converting thread
// sets it; the progress line's timer thread reads it. The whole state is one
// atomic word, so that a row costs one relaxed store, no lock, and the reader never
// sees a count with another step's total.
class CRowProgress {
public:
    enum TStep : uint64_t { Idle = 0, Reading = 1, Writing = 2 };

    // Enters `step` with `total` rows to do, none done; a total below 1 means the
    // rows are not counted.
    void Begin(TStep step, int64_t total);
    // `rows` of the step's total are done (held within 0 and the total).
    void SetRows(int64_t rows)
    {
        const uint64_t done = uint64_t(rows < 0 ? 0 : rows > total ? total : rows);
        state.store(base | done, std::memory_order_relaxed);
    }
    int64_t Total() const { return total; }

    // "reading, rows 3000/8000", "writing" (rows not counted), "" while Idle.
    std::string Describe() const;

private:
    std::atomic<uint64_t> state{0};
    // The step and the total as they stand in `state`, and the total; the
    // converting thread's own.
    uint64_t base = 0;
    int64_t total = 0;
};

// Counts rows by the bytes a reader takes of a pixel array of fixed-size rows:
// every byte read at or past `offset` counts, `stride` bytes a row. Reads that go
// back over rows already taken count again; the progress holds the rows within
// its total.
class CPixelBytesCount {
public:
    CPixelBytesCount(CRowProgress& progress, int64_t offset, int64_t stride)
        : progress(progress), offset(offset), stride(stride)
    {
    }
    // `count` bytes were read at file position `at`.
    void Took(int64_t at, int64_t count)
    {
        const int64_t end = at + count;
        if (end <= offset) return;
        taken += end - (at > offset ? at : offset);
        progress.SetRows(taken / stride);
    }

private:
    CRowProgress& progress;
    int64_t offset;
    int64_t stride;
    int64_t taken = 0;
};

}  // namespace BmpTool
