// Decoder of run-length encoded BMP pixel data (RLE4 and RLE8).
#pragma once
#include <cstdint>
#include "bmpimageinfo.h"
#include "image/image.h"
#include "image/metadata.h"
#include "quarn/array.h"
#include "toolset/readimagestream.h"
#include "image/colormap.h"

namespace Image {

// Escape codes: a code whose count byte is 0 is one of these, or an absolute run
// of that many pixels.
enum TRleEscape : uint8_t {
    RLE_EndOfLine = 0,
    RLE_EndOfBitmap = 1,
    RLE_Delta = 2,  // two bytes follow: columns right, rows on
};

// Decodes the code stream into an empty host image of the kind that the palette
// selects (black-and-white, gray or RGB), which it creates at construction. Each
// decoded row is written once, straight into the host's row (black-and-white: into
// one row of bytes reused for every row, which becomes strokes). Codes are read
// where the source holds them. Holds references to the source, the colour map, the
// image and its writer. Used once, on the stack.
class CBmpRleReader {
public:
    CBmpRleReader(CBmpImageInfo* info, CReadImageStream* source);
    ~CBmpRleReader();
    CBmpRleReader(const CBmpRleReader&) = delete;
    CBmpRleReader& operator=(const CBmpRleReader&) = delete;

    // Decodes every row and returns the image.
    Qrn::CPtr<IImage> ReadImage();

private:
    void Decode();
    // One-byte pixels: the encoded and absolute runs that come next among the held
    // bytes, while they fit the row (encoded runs rounded up to whole pattern
    // blocks), stored without a check per pixel.
    void PutShortRuns();
    // The next code byte; false when the data has ended.
    bool NextByte(uint8_t& byte)
    {
        if (at == end && !Refill()) return false;
        byte = *at++;
        return true;
    }
    bool Refill();
    // Places `count` pixels of `value` from the current column on (RLE4: the two
    // nibbles alternately). With `advance` the run continues on the following rows,
    // emitting each row it completes; without it, the run stops at the row's end.
    // Whatever reaches past the image's last pixel or, without advance, past the
    // row's end, is clipped (ClippedCount).
    void Fill(int64_t count, uint8_t value, bool advance);
    // The part of a run of `count` pixels that fits before `room`; the rest is
    // clipped at the image's edge.
    static int64_t ClippedCount(int64_t count, int64_t room) { return count < room ? count : room; }
    // The data ended before the end-of-bitmap code: index 0 up to the image's last
    // pixel.
    void EndedEarly()
    {
        NoteIncomplete(DataEndedEarly);
        FinishImage();
    }
    // Keeps the first reason why the data does not describe the image exactly.
    void NoteIncomplete(const wchar_t* reason)
    {
        if (!incompleteReason) incompleteReason = reason;
    }
    static const wchar_t* const DataEndedEarly;
    static const wchar_t* const ClippedAtEdge;
    // Index 0 up to the image's last pixel, then emits the last row.
    void FinishImage();
    // Absolute run of `count` pixels (count >= 3); false when the data has ended.
    bool ReadAbsoluteRun(int32_t count);
    // k pixels of the two looked-up values alternately from the current column.
    void Put(int32_t k, uint8_t highIndex, uint8_t lowIndex);
    void PutOne(uint8_t index);
    void OpenRow();
    void EmitRow();
    void CloseOpenRow();
    // The host image row of the stored row being decoded (codes run in stored order).
    int32_t Target() const { return int32_t(rows.StoredRow(rowsDone)); }

    Qrn::CPtr<CReadImageStream> source;
    Qrn::CPtr<IRGBColorMap> colorMap;
    TBmpPixelFormat pixelFormat = BPF_None;
    BmpLayout::TRowGeometry rows;  // the stored order of the rows
    TImageType outputKind = IT_RGB;
    Qrn::CPtr<IImage> image;
    int32_t width = 0;
    int32_t height = 0;
    Qrn::CPtr<IRGBImageWriter> rgbWriter;
    Qrn::CPtr<IGrayImageWriter> grayWriter;
    Qrn::CPtr<IRLEImageWriter> strokeWriter;
    Qrn::CArray<uint8_t> strokeRow;  // black-and-white: the row's bytes, 0 black

    int32_t rowsDone = 0;
    int32_t column = 0;
    uint8_t* row = nullptr;  // the open row (pixel bytes), or null
    int32_t pixelBytes = 1;  // 3 for RGB

    // The page's metadata, where an incomplete decoding is recorded once the
    // image is done, and the first reason found, if any (a static text).
    Qrn::CPtr<IMetadata> metadata;
    const wchar_t* incompleteReason = nullptr;

    // Code bytes not yet used, where the source holds them (or in `held`, one byte
    // at a time, from a source that does not read in place).
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    bool readsInPlace = true;
    uint8_t held[1];

    // The colour map's answers for every index, taken once: for gray the darkness,
    // for black-and-white 1 white and 0 black (one byte each), for RGB the colour
    // in four bytes (stored overlapping by one).
    uint8_t byteOfIndex[256];
    uint8_t rgbOfIndex[256][4];
    // One-byte pixels: the first eight pixels of an encoded run of each value byte
    // (RLE4: the two nibbles' pixels alternately); the pattern repeats every two.
    uint64_t patternOfValue[256];
};

}  // namespace Image
