// The position of a row source in the delivered rows: which row, and how much of it
// is still to come.
#pragma once
#include <cstdint>

namespace Image {

// Row bookkeeping shared by the file and memory row sources. The position is the
// current row and the bytes of it not yet delivered; a finished row is advanced
// past only when more bytes are asked for, so a source that has delivered the whole
// image stays on the last row with 0 bytes left.
class CRowCursor {
public:
    void Start(int32_t bytesPerRow, int32_t rows)
    {
        rowBytes = bytesPerRow;
        height = rows;
        Reset();
    }
    void Reset()
    {
        row = 0;
        bytesLeft = rowBytes;
    }
    // Moves to the next row when the current one is finished and another follows.
    void NextRowIfDone()
    {
        if (bytesLeft == 0 && row < height - 1) {
            ++row;
            bytesLeft = rowBytes;
        }
    }
    // Takes up to `wanted` bytes of the current row; returns how many.
    int32_t Take(int32_t wanted)
    {
        const int32_t n = wanted < bytesLeft ? wanted : bytesLeft;
        bytesLeft -= n;
        return n;
    }
    // Passes over up to `count` bytes, never beyond the last row; returns how many.
    int32_t Skip(int32_t count)
    {
        const int64_t remaining = int64_t(height - row - 1) * rowBytes + bytesLeft;
        if (count > remaining) count = int32_t(remaining);
        if (count <= bytesLeft) {
            bytesLeft -= count;
        } else {
            const int64_t rows = (int64_t(count) - bytesLeft + rowBytes - 1) / rowBytes;
            row += int32_t(rows);
            bytesLeft = int32_t(bytesLeft + rows * rowBytes - count);
        }
        return count;
    }
    int32_t Row() const { return row; }
    // Where in the current row the next byte lies.
    int32_t Offset() const { return rowBytes - bytesLeft; }

private:
    int32_t rowBytes = 0;
    int32_t height = 0;
    int32_t row = 0;
    int32_t bytesLeft = 0;
};

}  // namespace Image
