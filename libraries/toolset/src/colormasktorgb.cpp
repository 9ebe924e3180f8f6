// CColorMaskToRGB: 16- and 32-bit bit-field pixels to RGB or RGBA pixels, by byte
// shuffles, vector field scaling or tables, as the masks allow.
#include "toolset/colormasktorgb.h"

#include <cstring>

#include "fieldscale.h"
#include "pixelkernels.h"
#include "pullpixels.h"
#include "quarn/errors.h"
#include "quarn/memory.h"

namespace Image {

// Converts 16- or 32-bit pixels with colours in bit fields into blue, green, red bytes, plus alpha
// when an alpha mask is given. The constructor turns the masks into fields with small scale tables
// and settles which fast routes are open. Read pulls pixels through PullPixels into ConvertPixels,
// which tries byte picking, then vector scaling, then a full table for 16-bit pixels, and last
// works field by field. Read and Skip count in output bytes and check that the mask still has the
// pixel size fixed at construction.
uint8_t CColorMaskToRGB::CField::Convert(uint32_t pixel) const
{
    const uint32_t v = Value(pixel);
    return table ? table[v] : Scale(v);
}

CColorMaskToRGB::CColorMaskToRGB(CReadImageStream* from, IRGBColorMask* mask, uint32_t alphaMask)
    : source(from), colorMask(mask), kernels(&PixelKernels())
{
    if (!from || !mask) Qrn::InternalError(StreamsErrorSource, 1950);
    const int32_t kind = mask->GetMaskKind();
    if (kind != IRGBColorMask::MK_16 && kind != IRGBColorMask::MK_32)
        Qrn::InternalError(StreamsErrorSource, 1952);
    bytesPerPixel = kind == IRGBColorMask::MK_16 ? 2 : 4;
    uint32_t masks[4] = {0, 0, 0, alphaMask};
    mask->GetMasks(masks[0], masks[1], masks[2]);
    // This must be settled before the allocation below, whose size follows fieldCount.
    if (alphaMask != 0) {
        outBytes = 4;
        fieldCount = 4;
    }
    // The fields as the colour mask reads them (image/colormaskfield.h).
    fieldTables = static_cast<uint8_t*>(Qrn::doAlloc(size_t(fieldCount) * TableRoom));
    if (!fieldTables) Qrn::ThrowMemoryException();
    // One field that is not a whole byte closes the byte-picking route for the entire pixel.
    byteFields = true;
    for (int32_t f = 0; f < fieldCount; ++f) {
        CField& field = fields[f];
        field.SetMask(masks[f]);
        field.byteIndex = field.WholeByte(bytesPerPixel);
        byteFields = byteFields && field.byteIndex >= 0;
        // A field with max 31 fills 32 entries of its own slice, one for each value. A field too
        // wide for TableRoom gets no table, and Convert scales its values one at a time.
        if (field.max < TableRoom) {
            uint8_t* table = fieldTables + f * TableRoom;
            for (uint32_t v = 0; v <= field.max; ++v) table[v] = field.Scale(v);
            field.table = table;
        }
    }
    // ConvertPixelsAlpha never looks at vectorFields, so the scale is prepared for three-byte
    // output only.
    if (bytesPerPixel == 2 && !byteFields && outBytes == 3) {
        // Blue, green, red: the order of the bytes written.
        const uint32_t shifts[3] = {fields[2].shift, fields[1].shift, fields[0].shift};
        const uint32_t maxima[3] = {fields[2].max, fields[1].max, fields[0].max};
        CFieldScale16 scale;
        vectorFields = PrepareFieldScale16(shifts, maxima, scale);
        static_assert(sizeof scale == sizeof vectorScale, "the scale fits its place");
        std::memcpy(vectorScale, &scale, sizeof scale);
    }
}

CColorMaskToRGB::~CColorMaskToRGB()
{
    // The fields' table pointers lead into this one block, so they are not freed one by one.
    Qrn::doFree(fieldTables);
    Qrn::doFree(pixelTable);
}

void CColorMaskToRGB::Reset()
{
    // The tables and pixelsConverted depend on the masks and the work done, not on the position,
    // so they stay valid after a rewind.
    source->Reset();
}

void CColorMaskToRGB::BuildPixelTable()
{
    uint8_t* table = static_cast<uint8_t*>(Qrn::doAlloc(size_t(65536) * 4));
    if (!table) Qrn::ThrowMemoryException();
    // The entry of pixel p starts at byte 4 * p, so pixel 0x1234 (4660) is found at 18640. The
    // member is set only after the loop, so it never points to a half-filled table.
    for (uint32_t p = 0; p < 65536; ++p) {
        table[4 * p] = fields[2].Convert(p);
        table[4 * p + 1] = fields[1].Convert(p);
        table[4 * p + 2] = fields[0].Convert(p);
        table[4 * p + 3] = outBytes == 4 ? fields[3].Convert(p) : 0;
    }
    pixelTable = table;
}

void CColorMaskToRGB::ConvertPixels(const uint8_t* in, int32_t count, uint8_t* out)
{
    if (count <= 0) return;
    if (outBytes == 4) {
        ConvertPixelsAlpha(in, count, out);
        return;
    }
    if (byteFields) {
        // Bytes picked and reordered: blue, green, red.
        kernels->shuffleBytes(in, bytesPerPixel, fields[2].byteIndex, fields[1].byteIndex,
                              fields[0].byteIndex, count, out);
        return;
    }
    if (vectorFields) {
        CFieldScale16 scale;
        std::memcpy(&scale, vectorScale, sizeof scale);
        // The kernel reports how many pixels it converted. Both pointers move past those, and the
        // routes below finish the rest.
        const int32_t done = kernels->scaleFields16(scale, in, count, out);
        in += 2 * done;
        out += 3 * done;
        count -= done;
        if (count == 0) return;
    }
    // The table of every 16-bit pixel pays once some megapixel has passed.
    pixelsConverted += count;
    // The current piece is already counted, so the piece that reaches 1,048,576 pixels is itself
    // converted through the new table. Pixels done by the vector kernel do not count.
    if (bytesPerPixel == 2 && !pixelTable && pixelsConverted >= (int64_t(1) << 20)) BuildPixelTable();
    if (pixelTable) {
        const uint8_t(*colors)[4] = reinterpret_cast<const uint8_t(*)[4]>(pixelTable);
        kernels->pixelColors16(colors, in, count, out);
        return;
    }
    const CField &red = fields[0], &green = fields[1], &blue = fields[2];
    // With a table for each field, this loop does without the test that Convert makes per field.
    if (red.table && green.table && blue.table) {
        for (int32_t i = 0; i < count; ++i, in += bytesPerPixel, out += 3) {
            // The pixel is put together low byte first whatever the machine's byte order: bytes
            // 0x34, 0x12 give 0x1234.
            uint32_t pixel = uint32_t(in[0]) | uint32_t(in[1]) << 8;
            if (bytesPerPixel == 4) pixel |= uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
            out[0] = blue.table[blue.Value(pixel)];
            out[1] = green.table[green.Value(pixel)];
            out[2] = red.table[red.Value(pixel)];
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i, in += bytesPerPixel, out += 3) {
        uint32_t pixel = uint32_t(in[0]) | uint32_t(in[1]) << 8;
        if (bytesPerPixel == 4) pixel |= uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
        out[0] = blue.Convert(pixel);
        out[1] = green.Convert(pixel);
        out[2] = red.Convert(pixel);
    }
}

// The same with alpha, four bytes a pixel; no vector field scaling.
void CColorMaskToRGB::ConvertPixelsAlpha(const uint8_t* in, int32_t count, uint8_t* out)
{
    if (byteFields) {
        // The picks follow the output order, blue, green, red, alpha, while fields holds red
        // first.
        const int32_t picks[4] = {fields[2].byteIndex, fields[1].byteIndex, fields[0].byteIndex,
                                  fields[3].byteIndex};
        kernels->shuffleBytesAlpha(in, bytesPerPixel, picks, count, out);
        return;
    }
    pixelsConverted += count;
    if (bytesPerPixel == 2 && !pixelTable && pixelsConverted >= (int64_t(1) << 20)) BuildPixelTable();
    if (pixelTable) {
        kernels->pixelColorsAlpha16(reinterpret_cast<const uint8_t(*)[4]>(pixelTable), in, count, out);
        return;
    }
    const CField &red = fields[0], &green = fields[1], &blue = fields[2], &alpha = fields[3];
    for (int32_t i = 0; i < count; ++i, in += bytesPerPixel, out += 4) {
        uint32_t pixel = uint32_t(in[0]) | uint32_t(in[1]) << 8;
        if (bytesPerPixel == 4) pixel |= uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
        out[0] = blue.Convert(pixel);
        out[1] = green.Convert(pixel);
        out[2] = red.Convert(pixel);
        out[3] = alpha.Convert(pixel);
    }
}

int32_t CColorMaskToRGB::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsErrorSource, 1962);
    if (count % outBytes != 0) Qrn::InternalError(StreamsErrorSource, 1963);
    const int32_t kind = colorMask->GetMaskKind();
    // An unknown kind maps to 0, which matches neither pixel size and so is reported too.
    if ((kind == IRGBColorMask::MK_16 ? 2 : kind == IRGBColorMask::MK_32 ? 4 : 0) != bytesPerPixel) {
        Qrn::InternalError(StreamsErrorSource, 1976);
    }
    const int32_t got = PullPixels(
        *source, count / outBytes, bytesPerPixel, outBytes, scratch, static_cast<uint8_t*>(buffer), 1938,
        [this](const uint8_t* in, int32_t n, uint8_t* out) { ConvertPixels(in, n, out); });
    return outBytes * got;
}

int32_t CColorMaskToRGB::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(StreamsErrorSource, 1983);
    if (count % outBytes != 0) Qrn::InternalError(StreamsErrorSource, 1984);
    const int32_t kind = colorMask->GetMaskKind();
    if ((kind == IRGBColorMask::MK_16 ? 2 : kind == IRGBColorMask::MK_32 ? 4 : 0) != bytesPerPixel) {
        Qrn::InternalError(StreamsErrorSource, 1996);
    }
    // The product needs 64 bits: 2,100,000,000 output bytes at three a pixel are 700,000,000
    // pixels, or 2,800,000,000 source bytes at four each.
    const int64_t wanted = int64_t(count / outBytes) * bytesPerPixel;
    const int32_t largest = LargestPiece(bytesPerPixel);
    int64_t passed = 0;
    while (passed < wanted) {
        int32_t piece = wanted - passed < largest ? int32_t(wanted - passed) : largest;
        int32_t skipped = source->Skip(piece);
        // Stopping inside a pixel would leave the source off a pixel boundary for the next Read.
        if (skipped % bytesPerPixel != 0) Qrn::InternalError(StreamsErrorSource, 2002);
        passed += skipped;
        if (skipped < piece) break;
    }
    // Pixels passed never exceed those asked for, so the result is at most count and fits 32 bits.
    return int32_t(passed / bytesPerPixel * outBytes);
}

Qrn::CUnicodeString CColorMaskToRGB::GetFileName()
{
    return source->GetFileName();
}

}  // namespace Image
