// The BMP recorder: one host image written as a complete, uncompressed BMP file.
#include "bmpimagerecorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "bmp/bmplayout.h"
#include "bmp/bmpresolution.h"
#include "bmperrorsources.h"
#include "bmpimageinfo.h"
#include "bmppalettepage.h"
#include "bmpstatics.h"
#include "bmprowsink.h"
#include "image/imageservices.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "quarn/rational.h"
#include "toolset/colorindex.h"
#include "toolset/rlestroketobits.h"

namespace Image {
namespace {

const char* const ErrorSource = BmpErrorSource::ImageRecorder;

// Writes encoded header bytes one field at a time, each field its own Write.
template <size_t FieldCount>
void WriteFields(Qrn::CBaseFile* file, const uint8_t* bytes, const uint8_t (&fieldBytes)[FieldCount])
{
    for (uint8_t width : fieldBytes) {
        file->Write(bytes, width);
        bytes += width;
    }
}

// The stored form of `format` as it is written; no header is written for the
// forms without padded rows.
const BmpLayout::TStoredForm& WrittenForm(int32_t format)
{
    if (!BmpLayout::IsStoredForm(format) || !BmpLayout::StoredFormOf(format).paddedRows)
        Qrn::InternalError(ErrorSource, 295);
    return BmpLayout::StoredFormOf(format);
}

// Gives a row back to its reader also when writing it fails.
template <class Reader, class Write>
void WithRow(Reader& reader, int32_t row, Write write)
{
    const auto* data = reader->GetRow(row);
    try {
        write(data);
    } catch (...) {
        reader->ReleaseRow(row);
        throw;
    }
    reader->ReleaseRow(row);
}

// Rows as the host holds them go to the file unchanged.
struct CRowAsItIs {
    const void* operator()(const void* data) const { return data; }
};

// Gray (1 byte per pixel) and RGB (3) rows, top row first: each row is written into
// its stored place and the file moved back to the stored row above it, so the reader
// is walked in its own order. `encode` gives the stored bytes of a row, `rowLength`
// of them, or null to stop: false is returned then, with the rows below written.
template <class Reader, class Encode = CRowAsItIs>
bool WriteTopDownRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image, TImageType type,
                      int32_t bytesPerPixel, int typeLine, int sizeLine, int32_t bitsPerPixel = 0,
                      Encode encode = Encode())
{
    if (!image || !sink || !file) Qrn::ThrowEmptyPointer();
    if (image->GetImageType() != type) Qrn::InternalError(ErrorSource, typeLine);
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    const int64_t pixelBytes = int64_t(info->GetWidth()) * bytesPerPixel;
    const int32_t height = info->GetHeight();
    if (pixelBytes < 1 || height < 1) Qrn::InternalError(ErrorSource, sizeLine);
    const BmpLayout::TRowGeometry rows = BmpLayout::RowGeometryOf(
        bitsPerPixel ? bitsPerPixel : 8 * bytesPerPixel, info->GetWidth(), height);
    const int64_t rowLength = rows.rowBytes;
    Qrn::CPtr<Reader> reader = Qrn::CheckedCast<Reader>(image->GetImageReader());
    const int64_t back = 2 * rows.stride;
    sink->BeginImage();
    for (int32_t row = 0; row < height; ++row) {
        bool stopped = false;
        WithRow(reader, row, [&](const void* data) {
            const void* bytes = encode(data);
            if (!bytes) {
                stopped = true;
                return;
            }
            sink->WriteRow(bytes, int32_t(rowLength));
            if (file->Seek(0, Qrn::CBaseFile::current) > back)
                file->Seek(-back, Qrn::CBaseFile::current);
        });
        if (stopped) return false;
    }
    sink->EndImage();
    return true;
}

// The packed indices of a row of RGB pixels, in a buffer of the host allocator
// that lives as long as the encoder; colours that the index lacks are added while
// it has fewer than `addUpTo` entries.
class CIndexRowEncoder {
public:
    CIndexRowEncoder(CColorIndex& index, int32_t width, int32_t bits, int32_t addUpTo)
        : index(index), width(width), bits(bits), addUpTo(addUpTo),
          row(static_cast<uint8_t*>(Qrn::doAlloc(size_t(BmpLayout::RowBytes(bits, width)))))
    {
        if (!row) Qrn::ThrowMemoryException();
    }
    ~CIndexRowEncoder() { Qrn::doFree(row); }
    CIndexRowEncoder(const CIndexRowEncoder&) = delete;
    CIndexRowEncoder& operator=(const CIndexRowEncoder&) = delete;

    // Null when the row holds a colour that could not be added.
    const void* Encode(const void* data) const
    {
        return index.PackIndicesAdding(static_cast<const CRGBColor*>(data), width, bits, row, addUpTo)
                   ? row
                   : nullptr;
    }

private:
    CColorIndex& index;
    int32_t width, bits, addUpTo;
    uint8_t* row;
};

// The bytes of a row of strokes, the closing stroke included. Each stroke is
// compared as one 32-bit word: rows of text hold hundreds of strokes.
int32_t StrokeRowBytes(const CRleStroke* strokes)
{
    static_assert(sizeof(CRleStroke) == 4, "a stroke is two 16-bit columns");
    const CRleStroke closingStroke{RleTerminatorStart, RleTerminatorEnd};
    uint32_t closing;
    std::memcpy(&closing, &closingStroke, 4);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(strokes);
    size_t count = 1;
    for (uint32_t word;; ++count, bytes += 4) {
        std::memcpy(&word, bytes, 4);
        if (word == closing) break;
    }
    return int32_t(4 * count);
}

// The one stored form that the recorder writes for each image type; anything else
// given in the save parameters is a broken precondition of the caller, refused
// before a byte is written so that no file is left holding headers without
// pixels. The forms that no header can describe keep their own error first.
void CheckFormatFitsImage(TImageType type, int32_t format)
{
    GetBitsPerPixel(format);
    WrittenForm(format);
    if (type == IT_RGBA) {
        if (format != BPF_Bitfields32) Qrn::InternalError(ErrorSource, 170);
        return;
    }
    switch (type) {
    case IT_BlackWhite:
        if (format != BPF_Palette1) Qrn::InternalError(ErrorSource, 149);
        break;
    case IT_Gray:
        if (format != BPF_Palette8) Qrn::InternalError(ErrorSource, 160);
        break;
    case IT_RGB:
        if (format != BPF_Rgb24) Qrn::InternalError(ErrorSource, 164);
        break;
    default: Qrn::InternalError(ErrorSource, 168);
    }
}

}  // namespace

int32_t PelsPerMetreOfDpi(int32_t dpi)
{
    // Exact in 64 bits and rounded once; only a result beyond 32 bits is clamped.
    const Qrn::rational& perMetre = InchesPerMetre;
    const int64_t ppm = BmpLayout::PelsPerMetreOfDpi(dpi, perMetre.numerator, perMetre.denominator);
    if (ppm > INT32_MAX) return INT32_MAX;
    if (ppm < INT32_MIN) return INT32_MIN;
    return int32_t(ppm);
}

int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format)
{
    return WriteBmpHeaders(file, info, format, -1, 0);
}

int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format, int32_t paletteColors,
                        int32_t paletteRoom)
{
    if (!file || !info) Qrn::ThrowEmptyPointer();
    BmpLayout::TInfoHeader header;
    header.headerSize = BmpLayout::InfoHeaderBytes;
    header.width = info->GetWidth();
    header.height = info->GetHeight();  // positive: bottom row first
    header.planes = 1;
    header.bitCount = uint16_t(GetBitsPerPixel(format));
    header.compression = BmpLayout::CompressionNone;  // image size 0: not needed without compression
    header.xPelsPerMetre = PelsPerMetreOfDpi(info->GetHorizontalResolution());
    header.yPelsPerMetre = PelsPerMetreOfDpi(info->GetVerticalResolution());

    const BmpLayout::TStoredForm& form = WrittenForm(format);
    const bool alphaHeader = BmpLayout::WritesAlphaHeader(form);
    if (alphaHeader) {
        header.headerSize = BmpLayout::V4HeaderBytes;
        header.compression = BmpLayout::CompressionBitfields;
    }
    uint32_t paletteBytes = uint32_t(BmpLayout::WrittenPaletteBytes(form));
    if (paletteColors >= 0) {
        // A palette shorter than the bits can index says its length in the colours
        // used field; a full one leaves it 0, as the one-form palettes do.
        if (!BmpLayout::HasPalette(TBmpPixelFormat(format)) ||
            paletteColors > (int32_t(1) << header.bitCount) || paletteColors == 0 ||
            paletteRoom > int32_t(BmpLayout::MaxPaletteColors))
            Qrn::InternalError(ErrorSource, 300);
        paletteBytes = BmpLayout::PaletteEntryBytes * uint32_t(std::max(paletteColors, paletteRoom));
        if (paletteColors < (int32_t(1) << header.bitCount)) header.colorsUsed = uint32_t(paletteColors);
    }
    const uint32_t pixelDataOffset = uint32_t(BmpLayout::WrittenHeadersBytesOf(form) + paletteBytes);
    const BmpLayout::TRowGeometry rows =
        BmpLayout::WrittenRowGeometry(form, header.width, header.height);
    const int32_t rowBytes = int32_t(rows.rowBytes);
    const uint32_t fileSize = uint32_t(pixelDataOffset + int64_t(header.height) * rows.stride);
    // Bit fields are compressed pixels for some readers, which want their bytes.
    if (alphaHeader) header.imageSize = uint32_t(int64_t(header.height) * rows.stride);

    uint8_t fileHeader[BmpLayout::FileHeaderBytes];
    uint8_t infoHeader[BmpLayout::InfoHeaderBytes];
    BmpLayout::EncodeFileHeader(fileSize, pixelDataOffset, fileHeader);
    BmpLayout::EncodeInfoHeader(header, infoHeader);
    file->SeekToBegin();
    WriteFields(file, fileHeader, BmpLayout::FileHeaderFieldBytes);
    WriteFields(file, infoHeader, BmpLayout::InfoHeaderFieldBytes);
    if (alphaHeader) {
        // The masks, the colour space, and the endpoints, gamma and (none) of the
        // v4 header as 0.
        uint8_t rest[BmpLayout::V4HeaderBytes - BmpLayout::InfoHeaderBytes] = {};
        for (uint32_t m = 0; m < BmpLayout::MaskCountWithAlpha; ++m)
            BmpLayout::PutLittleEndian32(rest + BmpLayout::MaskBytes * m,
                                         BmpLayout::WrittenAlphaMasks[m]);
        BmpLayout::PutLittleEndian32(rest + (BmpLayout::ColorSpaceField - BmpLayout::InfoHeaderBytes),
                                     BmpLayout::ColorSpaceSrgb);
        file->Write(rest, sizeof rest);
    }
    return rowBytes;
}

int64_t WriteBmpPalette(Qrn::CBaseFile* file, int32_t format)
{
    if (!file) Qrn::ThrowEmptyPointer();
    if (format == BPF_Palette1) {
        // Entry 0 black, entry 1 white: the stroke converter clears the bits of black pixels.
        static const uint8_t BlackWhite[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
        file->Write(BlackWhite, sizeof(BlackWhite));
        return sizeof(BlackWhite);
    }
    if (format == BPF_Palette8) {
        // Gray values count darkness, so index i shows the brightness 255 - i.
        const uint32_t Length = BmpLayout::WrittenPaletteBytes(BmpLayout::StoredFormOf(BPF_Palette8));
        uint8_t* palette = static_cast<uint8_t*>(Qrn::doAlloc(Length));
        if (!palette) Qrn::ThrowMemoryException();
        for (uint32_t i = 0; i < BmpLayout::MaxPaletteColors; ++i) {
            const uint8_t level = uint8_t(255 - i);
            palette[4 * i] = level;
            palette[4 * i + 1] = level;
            palette[4 * i + 2] = level;
            palette[4 * i + 3] = 0;
        }
        try {
            file->Write(palette, Length);
        } catch (...) {
            Qrn::doFree(palette);
            throw;
        }
        Qrn::doFree(palette);
        return Length;
    }
    // The other forms carry no palette of ours; they end in the recorder's format checks.
    return 0;
}

void WriteStrokeRows(IImage* image, CWriteImageStream* toBits)
{
    if (!image || !toBits) Qrn::ThrowEmptyPointer();
    if (image->GetImageType() != IT_BlackWhite) Qrn::InternalError(ErrorSource, 56);
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    if (width < 1 || height < 1) Qrn::InternalError(ErrorSource, 61);
    Qrn::CPtr<IRLEImageReader> reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
    toBits->BeginImage();
    for (int32_t row = height - 1; row >= 0; --row) {
        WithRow(reader, row, [&](const CRleStroke* strokes) {
            toBits->WriteRow(strokes, strokes ? StrokeRowBytes(strokes) : 0);
        });
    }
    toBits->EndImage();
}

void WritePackedRows(IImage* image, IPackedRowReader* reader, CBmpToFileWriter* sink)
{
    if (!image || !reader || !sink) Qrn::ThrowEmptyPointer();
    if (image->GetImageType() != IT_BlackWhite) Qrn::InternalError(ErrorSource, 56);
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    if (width < 1 || height < 1) Qrn::InternalError(ErrorSource, 61);
    const size_t rowBytes = PackedRowBytes(width);
    const size_t stride = size_t(BmpLayout::RowStride(int64_t(rowBytes)));
    // Each row goes out with its alignment bytes in one write.
    std::unique_ptr<uint8_t, Qrn::CFreeBlock> stored(static_cast<uint8_t*>(Qrn::doAllocOrThrow(stride)));
    uint8_t* out = stored.get();
    std::memset(out + rowBytes, 0, stride - rowBytes);
    sink->BeginImage();
    for (int32_t row = height - 1; row >= 0; --row) {
        const uint8_t* bits = reader->GetPackedRow(row);
        // The host's rows have 1 for black and 0 past the width; the palette has
        // black first, so the bits are turned over and those past the width come out
        // 1, as the stroke drawing leaves them.
        for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(~bits[i]);
        reader->ReleasePackedRow(row);
        sink->WriteStoredRows(out, 1);
    }
    sink->EndImage();
}

void WriteGrayRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image)
{
    WriteTopDownRows<IGrayImageReader>(file, sink, image, IT_Gray, 1, 76, 81);
}

void WriteRGBRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image)
{
    WriteTopDownRows<IRGBImageReader>(file, sink, image, IT_RGB, 3, 96, 101);
}

void WriteRGBARows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image)
{
    WriteTopDownRows<IRGBAImageReader>(file, sink, image, IT_RGBA, 4, 97, 102);
}

bool WritePaletteRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image, CColorIndex& index,
                      int32_t bits, int32_t addUpTo)
{
    if (!image) Qrn::ThrowEmptyPointer();
    const CIndexRowEncoder encoder(index, image->GetImageInfo()->GetWidth(), bits, addUpTo);
    return WriteTopDownRows<IRGBImageReader>(file, sink, image, IT_RGB, 3, 96, 101, bits,
                                             [&](const void* data) { return encoder.Encode(data); });
}

int64_t WriteColorPalette(Qrn::CBaseFile* file, const CColorIndex& index, int32_t room)
{
    if (!file) Qrn::ThrowEmptyPointer();
    if (room > int32_t(BmpLayout::MaxPaletteColors)) Qrn::InternalError(ErrorSource, 301);
    uint8_t palette[BmpLayout::PaletteEntryBytes * BmpLayout::MaxPaletteColors] = {};
    const int32_t count = index.Count();
    for (int32_t i = 0; i < count; ++i) {
        const CRGBColor& color = index.Colors()[i];
        palette[4 * i] = color.blue;
        palette[4 * i + 1] = color.green;
        palette[4 * i + 2] = color.red;
        palette[4 * i + 3] = 0;
    }
    const uint32_t length = BmpLayout::PaletteEntryBytes * uint32_t(std::max(count, room));
    file->Write(palette, length);
    return length;
}

void ClearAfter(Qrn::CBaseFile* file, int64_t from, int64_t to)
{
    if (!file) Qrn::ThrowEmptyPointer();
    if (to <= from) return;
    static const uint8_t Zeros[4096] = {};
    file->Seek(from, Qrn::CBaseFile::begin);
    for (int64_t left = to - from; left > 0; left -= int64_t(sizeof(Zeros)))
        file->Write(Zeros, uint32_t(std::min<int64_t>(left, sizeof(Zeros))));
}

void RecordBmpPage(IBmpImageSaveParams* params, Qrn::CBaseFile* file, IImage* image)
{
    if (!image) Qrn::InternalError(ErrorSource, 123);
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    const TImageType type = image->GetImageType();
    int32_t format;
    if (params) {
        format = params->GetPixelFormat();
    } else {
        format = BmpLayout::WrittenFormOf(type);
        if (format == BPF_None) Qrn::InternalError(ErrorSource, 49);
    }

    CheckFormatFitsImage(type, format);
    // A palette of the image's colours where the parameters ask for one and the
    // colours fit; 24 bits otherwise.
    int64_t writtenEnd = 0;
    if (params && WantsPalette(*params) && type == IT_RGB &&
        RecordPalettePage(*params, file, image, writtenEnd))
        return;
    const int32_t rowBytes = WriteBmpHeaders(file, info.Get(), format);
    int64_t offset = BmpLayout::WrittenHeadersBytesOf(WrittenForm(format));
    if (type != IT_RGB) offset += WriteBmpPalette(file, format);

    if (type == IT_BlackWhite) {
        // Bottom row first, from the start of the pixel data onwards.
        Qrn::CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(file, rowBytes, offset));
        Qrn::CPtr<IImageServices> services =
            Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
        Qrn::CPtr<IImage> converted = services->ConvertImage(image, IEO_Plain);
        // Packed rows where the host offers them, else strokes drawn into bits.
        Qrn::CPtr<IPackedRowReader> packed =
            Qrn::DynamicCast<IPackedRowReader>(converted->GetImageReader());
        if (packed) {
            WritePackedRows(converted.Get(), packed.Get(), sink.Get());
        } else {
            Qrn::CPtr<CWriteImageStream> toBits(new CRLEStrokeToBits(sink.Get(), info->GetWidth()));
            WriteStrokeRows(converted.Get(), toBits.Get());
        }
        // The file may hold the last rows back: a failure to write them raises here,
        // from the page, and not where the file is closed, perhaps in a destructor.
        file->Flush();
        return;
    }

    // Top row first, into the last stored row.
    const BmpLayout::TRowGeometry rows =
        BmpLayout::WrittenRowGeometry(WrittenForm(format), info->GetWidth(), info->GetHeight());
    const int64_t firstRowOffset = offset + rows.StoredOffset(0);
    Qrn::CPtr<CWriteImageStream> sink(new CBmpToFileWriter(file, rowBytes, firstRowOffset));
    if (type == IT_Gray) {
        WriteGrayRows(file, sink.Get(), image);
    } else if (type == IT_RGBA) {
        WriteRGBARows(file, sink.Get(), image);
    } else {
        WriteRGBRows(file, sink.Get(), image);
    }
    // A palette page given up for 24 bits may have reached further than this
    // file ends: those bytes of it are cleared.
    ClearAfter(file, offset + int64_t(info->GetHeight()) * rows.stride, writtenEnd);
    file->Flush();  // as for black-and-white pages
}

}  // namespace Image
