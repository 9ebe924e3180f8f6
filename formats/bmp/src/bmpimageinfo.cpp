// The image information of a BMP page and the parser of the info header, palette
// and bit masks that fills it.
#include "bmpimageinfo.h"

#include "bmpstatics.h"
#include "quarn/array.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/rational.h"
#include "toolset/commonservices.h"
#include "toolset/modulemessages.h"

namespace Image {

namespace {

const char* const InfoSource = "image/formats/bmp/src/bmpimageinfo";

const int64_t InfoHeaderBytes = 40;

// Compression field values.
enum : uint32_t {
    CompressionNone = 0,
    CompressionRle8 = 1,
    CompressionRle4 = 2,
    CompressionBitfields = 3,
    CompressionJpeg = 4,
    CompressionPng = 5,
};

// The fixed 40 bytes that every info header starts with, whatever its size.
struct TInfoHeader {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMetre = 0;
    int32_t yPelsPerMetre = 0;
    uint32_t colorsUsed = 0;
    uint32_t importantColors = 0;
};

TInfoHeader ReadInfoHeader(Qrn::CBaseFile& file)
{
    TInfoHeader h;
    h.headerSize = ReadDword(file);
    h.width = int32_t(ReadDword(file));
    h.height = int32_t(ReadDword(file));
    h.planes = ReadWord(file);
    h.bitCount = ReadWord(file);
    h.compression = ReadDword(file);
    h.imageSize = ReadDword(file);
    h.xPelsPerMetre = int32_t(ReadDword(file));
    h.yPelsPerMetre = int32_t(ReadDword(file));
    h.colorsUsed = ReadDword(file);
    h.importantColors = ReadDword(file);
    return h;
}

TBmpPixelFormat PixelFormatFromHeader(uint16_t bitCount, uint32_t compression)
{
    switch (compression) {
    case CompressionNone:
        switch (bitCount) {
        case 1: return BPF_Palette1;
        case 4: return BPF_Palette4;
        case 8: return BPF_Palette8;
        case 16: return BPF_Rgb555;
        case 24: return BPF_Rgb24;
        case 32: return BPF_Rgb32;
        default: return BPF_None;
        }
    case CompressionRle8: return BPF_Rle8;
    case CompressionRle4: return BPF_Rle4;
    case CompressionBitfields:
        if (bitCount == 16) return BPF_Bitfields16;
        if (bitCount == 32) return BPF_Bitfields32;
        return BPF_None;
    case CompressionJpeg: return BPF_Jpeg;
    case CompressionPng: return BPF_Png;
    default: return BPF_None;
    }
}

void ReadPalette(Qrn::CBaseFile& file, int64_t offset, IRGBColorMap& colorMap)
{
    CheckedSeek(file, 0, offset);
    const int32_t count = colorMap.GetColorCount();
    if (count == 0) return;
    // One read for the whole palette; the colours are stored one by one after it.
    Qrn::CArray<uint8_t> entries;
    entries.SetCount(uint32_t(count) * 4);
    CheckedRead(file, entries.GetData(), entries.GetCount());
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries.GetData() + 4 * i;
        colorMap.SetColor(i, CRGBColor{entry[0], entry[1], entry[2]});
    }
}

void ReadColorMasks(Qrn::CBaseFile& file, int64_t offset, IRGBColorMask& colorMask)
{
    CheckedSeek(file, 0, offset);
    uint32_t red = ReadDword(file);
    uint32_t green = ReadDword(file);
    uint32_t blue = ReadDword(file);
    // Some writers store all-ones masks; they stand for plain 8-8-8 fields.
    if (red == 0xFFFFFFFFu || green == 0xFFFFFFFFu || blue == 0xFFFFFFFFu) {
        red = 0xFF0000;
        green = 0x00FF00;
        blue = 0x0000FF;
    }
    colorMask.SetMasks(colorMask.GetMaskKind(), red, green, blue);
}

// The longer info headers (52 bytes and up) carry the three masks inside, right
// after the first 40 bytes; the 64-byte form has none there, and a 40-byte header
// is followed by them.
int64_t MasksOffset(int64_t start, uint32_t headerSize)
{
    if (headerSize >= 52 && headerSize != 64) return start + InfoHeaderBytes;
    return start + int64_t(headerSize);
}

}  // namespace

CBmpImageInfo::CBmpImageInfo()
{
    colorMap = Qrn::CheckedCast<IRGBColorMap>(Qrn::DoCreateObject("Image.RgbColorMap"));
    colorMask = Qrn::CheckedCast<IRGBColorMask>(Qrn::DoCreateObject("Image.RgbColorMask"));
    metadata = CreateRootMetadata();
}

CBmpImageInfo::~CBmpImageInfo()
{
    metadata.Reset();
    colorMask.Reset();
    colorMap.Reset();
}

int32_t CBmpImageInfo::GetHeight()
{
    // -2^31 has no positive counterpart; such a header reads as height 0, which
    // every reading path refuses.
    if (storedHeight == INT32_MIN) return 0;
    return storedHeight < 0 ? -storedHeight : storedHeight;
}

Qrn::CPtr<IMetadata> CBmpImageInfo::GetMetadata()
{
    return metadata;
}

Qrn::CPtr<Qrn::IObject> CBmpImageInfo::GetAuxiliaryInfo()
{
    return Qrn::CPtr<Qrn::IObject>();
}

Qrn::CPtr<IRGBColorMap> CBmpImageInfo::GetColorMap()
{
    return colorMap;
}

Qrn::CPtr<IRGBColorMask> CBmpImageInfo::GetColorMask()
{
    return colorMask;
}

void CBmpImageInfo::SetResolution(int32_t horizontal, int32_t vertical)
{
    if (horizontal <= 0) Qrn::InternalError(InfoSource, 204);
    if (vertical <= 0) Qrn::InternalError(InfoSource, 205);
    horizontalResolution = horizontal;
    verticalResolution = vertical;
}

int32_t GetBitsPerPixel(int32_t format)
{
    static const int32_t bits[] = {-1, 1, 4, 8, 16, 16, 24, 32, 32, 4, 8, -1, -1};
    if (format < 0 || format > 12) Qrn::InternalError(InfoSource, 282);
    return bits[format];
}

int32_t PelsToDpi(int32_t pixelsPerMetre)
{
    const int64_t numerator = int64_t(pixelsPerMetre) * InchesPerMetre.denominator;
    const int32_t denominator = InchesPerMetre.numerator;
    Qrn::rational dpi(0, denominator);
    if (numerator < INT32_MIN || numerator > INT32_MAX) {
        dpi = Qrn::rational::reduce(numerator, denominator);
    } else {
        dpi.numerator = int32_t(numerator);
    }
    return int32_t(dpi.RoundToInteger());
}

int64_t ParseBmpHeaders(bool hasFileHeader, CBmpImageInfo& info, Qrn::CBaseFile& file)
{
    const int64_t start = hasFileHeader ? 14 : 0;
    CheckedSeek(file, 0, start);
    const TInfoHeader header = ReadInfoHeader(file);

    info.width = header.width;
    info.storedHeight = header.height;
    info.horizontalResolution = PelsToDpi(header.xPelsPerMetre);
    info.verticalResolution = PelsToDpi(header.yPelsPerMetre);
    if (info.horizontalResolution < 1 || info.verticalResolution < 1) {
        info.horizontalResolution = 0;
        info.verticalResolution = 0;
    }

    const TBmpPixelFormat format = PixelFormatFromHeader(header.bitCount, header.compression);
    info.pixelFormat = format;
    const int64_t afterHeader = start + int64_t(header.headerSize);

    switch (format) {
    case BPF_Rle4:
    case BPF_Rle8:
        // The run-length forms do not look at the bit count, but its palette limit
        // must fit a colour map: 2^16 colours or more cannot be indexed.
        if (header.bitCount >= 16) {
            Qrn::GenerateCheck(MsgInvalidImageFile(), file.GetFileName(), Qrn::CUnicodeString(),
                               Qrn::CUnicodeString());
        }
        [[fallthrough]];
    case BPF_Palette1:
    case BPF_Palette4:
    case BPF_Palette8: {
        const uint32_t limit = uint32_t(1) << header.bitCount;
        const uint32_t colors =
            header.colorsUsed >= 1 && header.colorsUsed < limit ? header.colorsUsed : limit;
        Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
        colorMap->SetColorCount(int32_t(colors));
        ReadPalette(file, afterHeader, *colorMap);
        colorMap->SetIndexLimit(int32_t(limit));
        break;
    }
    case BPF_Rgb555:
        info.GetColorMask()->SetMasks(IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F);
        break;
    case BPF_Bitfields16:
    case BPF_Bitfields32: {
        Qrn::CPtr<IRGBColorMask> colorMask = info.GetColorMask();
        colorMask->SetMasks(format == BPF_Bitfields16 ? IRGBColorMask::MK_16 : IRGBColorMask::MK_32,
                            0, 0, 0);
        ReadColorMasks(file, MasksOffset(start, header.headerSize), *colorMask);
        break;
    }
    case BPF_Rgb32:
        info.GetColorMask()->SetMasks(IRGBColorMask::MK_32, 0xFF0000, 0x00FF00, 0x0000FF);
        break;
    case BPF_Rgb24:
    case BPF_None:
    case BPF_Jpeg:
    case BPF_Png: break;
    }
    return file.GetPosition();
}

}  // namespace Image
