// Row bookkeeping shared by the host's images: which row a writer has open, which
// rows have been filled, and pulling a row through a fetcher.
#pragma once
#include <cstdint>
#include "quarn/errors.h"

namespace Image {

// Internal-error lines of the image sources (each image kind raises them under its
// own source path, e.g. "image/host/rgbimage").
enum TImageErrorLine {
    IEL_BadSize = 101,         // negative width or height, or too wide for strokes
    IEL_RowOutOfRange = 102,   // a row number outside 0 .. height - 1
    IEL_RowAlreadyOpen = 103,  // BeginRow while another row is open
    IEL_RowNotBegun = 104,     // EndRow or SetRowEnd of a row that is not open
    IEL_RowNotFetched = 105,   // the fetcher returned without filling the asked row
    IEL_BadRowEnd = 106,       // SetRowEnd outside the row buffer, or no closing stroke
    IEL_NullArgument = 107,    // a null image information or fetcher
};

// One image's row state. An image has at most one open row at a time, whichever
// writer opened it. Fill tracking (one byte per row, from doAlloc) exists only while
// a fetcher may still be asked for rows.
class CRowTracker {
public:
    CRowTracker(const char* source, int32_t height) : source(source), height(height) {}
    ~CRowTracker();
    CRowTracker(const CRowTracker&) = delete;
    CRowTracker& operator=(const CRowTracker&) = delete;

    void CheckRow(int32_t row) const
    {
        if (row < 0 || row >= height) Qrn::InternalError(source, IEL_RowOutOfRange);
    }
    void Begin(int32_t row)
    {
        CheckRow(row);
        if (openRow >= 0) Qrn::InternalError(source, IEL_RowAlreadyOpen);
        openRow = row;
    }
    void CheckOpen(int32_t row) const
    {
        if (openRow < 0 || openRow != row) Qrn::InternalError(source, IEL_RowNotBegun);
    }
    void End(int32_t row)
    {
        CheckOpen(row);
        openRow = -1;
        if (filled) filled[row] = 1;
    }

    void StartFillTracking();  // all rows unfilled
    void StopFillTracking();
    bool IsFilled(int32_t row) const { return filled && filled[row]; }

    // After a fetcher failed on `row`: the row counts as not filled (a later request
    // tries again) and a row the fetcher left open is closed.
    void ForgetFailedFetch(int32_t row);

    const char* GetSource() const { return source; }

private:
    const char* source;
    int32_t height;
    int32_t openRow = -1;
    uint8_t* filled = nullptr;
};

// Fetches `row` through `fetcher` into `writer`; the fetcher must have filled it.
template <class TFetcher, class TWriter>
void FetchRowThrough(CRowTracker& rows, TFetcher* fetcher, TWriter* writer, int32_t row)
{
    try {
        fetcher->FetchRows(row, writer);
    } catch (...) {
        rows.ForgetFailedFetch(row);
        throw;
    }
    if (!rows.IsFilled(row)) Qrn::InternalError(rows.GetSource(), IEL_RowNotFetched);
}

// Eager loading: every row, in order, each one not yet filled by an earlier call.
template <class TFetcher, class TWriter>
void FetchAllRows(CRowTracker& rows, int32_t height, TFetcher* fetcher, TWriter* writer)
{
    for (int32_t row = 0; row < height; ++row) {
        if (!rows.IsFilled(row)) FetchRowThrough(rows, fetcher, writer, row);
    }
}

}  // namespace Image
