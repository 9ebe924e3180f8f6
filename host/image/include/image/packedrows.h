// Black-and-white rows as packed bits: the optional interfaces through which a
// black-and-white image hands out and takes its rows as bits, and the conversions
// between such rows and strokes.
#pragma once
#include <cstddef>
#include <cstdint>
#include "image/imagetypes.h"
#include "quarn/object.h"

namespace Image {

// A packed row holds PackedRowBytes(width) bytes, the leftmost pixel in the most
// significant bit of the first byte, 1 for black (as a P4 PBM stores it); the bits
// past the width are 0.
inline size_t PackedRowBytes(int32_t width)
{
    return (size_t(width < 0 ? 0 : width) + 7) / 8;
}

// Offered beside IRLEImageReader by the readers of black-and-white images that
// store packed rows. It is optional: a caller finds it with a dynamic cast of the
// reader (Qrn::DynamicCast) and reads strokes where there is none. GetPackedRow
// may fetch the row first, as GetRow does; the row stays valid until
// ReleasePackedRow and is not to be written through.
class IPackedRowReader : public virtual Qrn::IObject {
public:
    virtual void ReleasePackedRow(int32_t row) = 0;
    virtual const uint8_t* GetPackedRow(int32_t row) = 0;
};

// Offered beside IRLEImageWriter, as optional as the reader. BeginPackedRow gives
// the row's PackedRowBytes(width) bytes, which the caller writes whole; EndPackedRow
// stores them (the bits past the width are cleared). A row is open from
// BeginPackedRow to EndPackedRow under the same rules as BeginRow and EndRow.
class IPackedRowWriter : public virtual Qrn::IObject {
public:
    virtual void EndPackedRow(int32_t row) = 0;
    virtual uint8_t* BeginPackedRow(int32_t row) = 0;
};

// The bytes that PackStrokeRow needs at `bits` for a row of `width` pixels: whole
// 64-pixel words, one past the word of the last pixel, so that a stroke ending at
// the width has a word to end in.
inline size_t PackedRowRoom(int32_t width)
{
    return (size_t(width < 0 ? 0 : width) / 64 + 1) * 8;
}

// Draws a row of strokes (which cover the black pixels) as a packed row at `bits`,
// which holds PackedRowRoom(width) bytes; those past the row's own are written with
// anything. Strokes in any order, overlapping or reaching past the row, are drawn
// clipped to it, each over the others.
void PackStrokeRow(const CRleStroke* strokes, int32_t width, uint8_t* bits);

// The strokes of a packed row, each maximal run of black one stroke in ascending
// order, then the closing stroke; `out` holds (width + 1) / 2 + 1 strokes. Returns
// the place just past the closing stroke.
CRleStroke* StrokesOfPackedRow(const uint8_t* bits, int32_t width, CRleStroke* out);

}  // namespace Image
