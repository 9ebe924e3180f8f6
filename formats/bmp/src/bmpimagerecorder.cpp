// The BMP recorder: one host image written as a complete, uncompressed BMP file.
#include "bmpimagerecorder.h"

#include <cstdint>
#include <cstring>

#include "bmp/bmplayout.h"
#include "bmp/bmpresolution.h"
#include "bmperrorsources.h"
#include "bmpimageinfo.h"
#include "bmpstatics.h"
#include "bmprowsink.h"
#include "image/imageservices.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "quarn/rational.h"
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

// Gray (1 byte per pixel) and RGB (3) rows, top row first: each row is written into
// its stored place and the file moved back to the stored row above it, so the reader
// is walked in its own order.
template <class Reader>
void WriteTopDownRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image, TImageType type,
                      int32_t bytesPerPixel, int typeLine, int sizeLine)
{
    if (!image || !sink || !file) Qrn::ThrowEmptyPointer();
    if (image->GetImageType() != type) Qrn::InternalError(ErrorSource, typeLine);
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    const int64_t rowLength = int64_t(info->GetWidth()) * bytesPerPixel;
    const int32_t height = info->GetHeight();
    if (rowLength < 1 || height < 1) Qrn::InternalError(ErrorSource, sizeLine);
    Qrn::CPtr<Reader> reader = Qrn::CheckedCast<Reader>(image->GetImageReader());
    const int64_t back =
        2 * BmpLayout::RowGeometryOf(8 * bytesPerPixel, info->GetWidth(), height).stride;
    sink->BeginImage();
    for (int32_t row = 0; row < height; ++row) {
        WithRow(reader, row, [&](const void* data) {
            sink->WriteRow(data, int32_t(rowLength));
            if (file->Seek(0, Qrn::CBaseFile::current) > back)
                file->Seek(-back, Qrn::CBaseFile::current);
        });
    }
    sink->EndImage();
}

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
    const uint32_t pixelDataOffset = uint32_t(BmpLayout::WrittenPixelDataOffset(form));
    const uint32_t fileSize = uint32_t(BmpLayout::WrittenFileBytes(form, header.width, header.height));
    const int32_t rowBytes =
        int32_t(BmpLayout::WrittenRowGeometry(form, header.width, header.height).rowBytes);

    uint8_t fileHeader[BmpLayout::FileHeaderBytes];
    uint8_t infoHeader[BmpLayout::InfoHeaderBytes];
    BmpLayout::EncodeFileHeader(fileSize, pixelDataOffset, fileHeader);
    BmpLayout::EncodeInfoHeader(header, infoHeader);
    file->SeekToBegin();
    WriteFields(file, fileHeader, BmpLayout::FileHeaderFieldBytes);
    WriteFields(file, infoHeader, BmpLayout::InfoHeaderFieldBytes);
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

void WriteGrayRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image)
{
    WriteTopDownRows<IGrayImageReader>(file, sink, image, IT_Gray, 1, 76, 81);
}

void WriteRGBRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image)
{
    WriteTopDownRows<IRGBImageReader>(file, sink, image, IT_RGB, 3, 96, 101);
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
    const int32_t rowBytes = WriteBmpHeaders(file, info.Get(), format);
    int64_t offset = BmpLayout::WrittenHeadersBytes;
    if (type != IT_RGB) offset += WriteBmpPalette(file, format);

    if (type == IT_BlackWhite) {
        // Bottom row first, from the start of the pixel data onwards.
        Qrn::CPtr<CWriteImageStream> sink(new CBmpToFileWriter(file, rowBytes, offset));
        Qrn::CPtr<CWriteImageStream> toBits(new CRLEStrokeToBits(sink.Get(), info->GetWidth()));
        Qrn::CPtr<IImageServices> services =
            Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
        Qrn::CPtr<IImage> converted = services->ConvertImage(image, IEO_Plain);
        WriteStrokeRows(converted.Get(), toBits.Get());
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
    } else {
        WriteRGBRows(file, sink.Get(), image);
    }
    file->Flush();  // as for black-and-white pages
}

}  // namespace Image
