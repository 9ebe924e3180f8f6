// Decoder of run-length encoded BMP pixel data (RLE4 and RLE8).
#pragma once
#include <cstdint>
#include "bmpimageinfo.h"
#include "image/image.h"
#include "image/metadata.h"
#include "quarn/array.h"
#include "toolset/commonstreams.h"

namespace Image {

// Decodes the code stream into an empty host image of the kind that the palette
// selects (black-and-white, gray or RGB), which it creates at construction. Holds
// references to the source, the colour map, the image and its writer, and one row
// buffer of palette indices reused for every row. Used once, on the stack.
class CBmpRleReader {
public:
    CBmpRleReader(CBmpImageInfo* info, CReadImageStream* source);
    ~CBmpRleReader();
    CBmpRleReader(const CBmpRleReader&) = delete;
    CBmpRleReader& operator=(const CBmpRleReader&) = delete;

    // Decodes every row and returns the image.
    Qrn::CPtr<IImage> ReadImage();

private:
    // Places `count` pixels of `value` from the current column on (RLE4: the two
    // nibbles alternately). With `advance` the run continues on the following rows,
    // emitting each row it completes, but never past the image's last pixel;
    // without it, the run stops at the row's end.
    void Fill(int64_t count, uint8_t value, bool advance);
    // Index 0 up to the image's last pixel, then emits the last row.
    void FinishImage();
    // Absolute run of `count` pixels (count >= 3); false when the data has ended.
    bool ReadAbsoluteRun(int32_t count);
    // Converts the row buffer into the image's row and moves to the next row.
    void EmitRow();
    void EmitRgbRow(int32_t target);
    void EmitGrayRow(int32_t target);
    void EmitStrokeRow(int32_t target);
    // Keeps the first reason why the data does not describe the image exactly.
    void NoteIncomplete(const wchar_t* reason);

    Qrn::CPtr<CReadImageStream> source;
    Qrn::CPtr<IRGBColorMap> colorMap;
    TBmpPixelFormat pixelFormat = BPF_None;
    bool bottomUp = false;
    int32_t outputKind = 0;  // 0 black-and-white, 1 gray, 2 RGB
    Qrn::CPtr<IImage> image;
    int32_t width = 0;
    int32_t height = 0;
    Qrn::CPtr<IRGBImageWriter> rgbWriter;
    Qrn::CPtr<IGrayImageWriter> grayWriter;
    Qrn::CPtr<IRLEImageWriter> strokeWriter;
    Qrn::CArray<uint8_t> row;  // the row being decoded, each pixel as byteOfIndex gives it

    int32_t rowsDone = 0;
    int32_t column = 0;

    // The page's metadata, where an incomplete decoding is recorded once the
    // image is done, and the first reason found, if any (a static text).
    Qrn::CPtr<IMetadata> metadata;
    const wchar_t* incompleteReason = nullptr;

    // The colour map's answers for every index a row can hold, taken once so that
    // no pixel costs a call into the host. Pixels enter the row buffer already in
    // the output kind's byte: gray darkness (255 - red) for gray, 1 for black
    // (red == 0) for black-and-white, the index itself for RGB, whose row turns
    // into colours through rgbOfIndex when emitted. So an encoded run is converted
    // once, not once per pixel, and a gray row leaves with one copy.
    CRGBColor rgbOfIndex[256];
    uint8_t byteOfIndex[256];
};

}  // namespace Image
