// The image information of a BMP page and the parser of the info header, palette
// and bit masks that fills it.
#include "bmpimageinfo.h"

#include "bmp/bmpresolution.h"
#include "bmperrorsources.h"
#include "bmpstatics.h"
#include "quarn/array.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "toolset/guardedfile.h"
#include "toolset/checkmessages.h"
#include "toolset/pagemetadata.h"

namespace Image {

namespace {

const char* const ErrorSource = BmpErrorSource::ImageInfo;

// Reads the head of the page: the file header of a file, the info header's size
// field, then the header's bytes that are read (at most 40), and no more, since a
// DIB's memory may end after them. A head that stops short of them, or an
// impossible header size, is refused with `name`.
BmpLayout::TPageHead ReadHead(Qrn::CBaseFile& file, bool hasFileHeader, const Qrn::CUnicodeString& name)
{
    uint8_t bytes[BmpLayout::FileHeaderBytes + BmpLayout::InfoHeaderBytes] = {};
    const uint32_t sizeFieldEnd = uint32_t(hasFileHeader ? BmpLayout::FileHeaderBytes : 0) + 4;
    CheckedSeek(file, 0, 0);
    uint32_t got = file.Read(bytes, sizeFieldEnd);
    BmpLayout::TPageHead head = BmpLayout::ReadPageHead(bytes, got, hasFileHeader);
    if (head.reading == BmpLayout::HR_HeaderShort) {
        got += file.Read(bytes + got, uint32_t(head.BytesNeeded()) - got);
        head = BmpLayout::ReadPageHead(bytes, got, hasFileHeader);
    }
    if (head.reading != BmpLayout::HR_Decoded)
        Qrn::GenerateCheck(MsgInvalidImageFile(), name, Qrn::CUnicodeString(), Qrn::CUnicodeString());
    return head;
}

void ReadPalette(Qrn::CBaseFile& file, int64_t offset, uint32_t entryBytes, IRGBColorMap& colorMap)
{
    CheckedSeek(file, 0, offset);
    const int32_t count = colorMap.GetColorCount();
    if (count == 0) return;
    // One read for the whole palette; the colours are stored one by one after it.
    Qrn::CArray<uint8_t> entries;
    entries.SetCount(uint32_t(count) * entryBytes);
    CheckedRead(file, entries.GetData(), entries.GetCount());
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries.GetData() + size_t(entryBytes) * size_t(i);
        colorMap.SetColor(i, CRGBColor{entry[0], entry[1], entry[2]});
    }
}

// The colour masks, then the alpha mask where the layout counts four; returns the
// alpha mask (0 where there is none).
uint32_t ReadColorMasks(Qrn::CBaseFile& file, const BmpLayout::TPageLayout& layout,
                        IRGBColorMask& colorMask)
{
    CheckedSeek(file, 0, layout.tableOffset);
    uint32_t red = ReadDword(file);
    uint32_t green = ReadDword(file);
    uint32_t blue = ReadDword(file);
    const uint32_t alpha = layout.entryCount == BmpLayout::MaskCountWithAlpha ? ReadDword(file) : 0;
    if (BmpLayout::StandsForPlainMasks(red, green, blue)) {
        red = 0xFF0000;
        green = 0x00FF00;
        blue = 0x0000FF;
    }
    colorMask.SetMasks(colorMask.GetMaskKind(), red, green, blue);
    return alpha;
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

BmpLayout::TRowGeometry CBmpImageInfo::RowGeometry() const
{
    return BmpLayout::RowGeometryOf(GetBitsPerPixel(pixelFormat), width, storedHeight);
}

int32_t CBmpImageInfo::GetHeight()
{
    // The magnitude of -2^31 does not fit the result; such a header reads as height
    // 0, which every reading path refuses.
    const int64_t height = BmpLayout::HeightOf(storedHeight);
    return height > INT32_MAX ? 0 : int32_t(height);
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
    if (horizontal <= 0) Qrn::InternalError(ErrorSource, 204);
    if (vertical <= 0) Qrn::InternalError(ErrorSource, 205);
    horizontalResolution = horizontal;
    verticalResolution = vertical;
}

int32_t GetBitsPerPixel(int32_t format)
{
    if (!BmpLayout::IsStoredForm(format)) Qrn::InternalError(ErrorSource, 282);
    return BmpLayout::StoredFormOf(format).bitsPerPixel;
}

int32_t DpiOfPelsPerMetre(int32_t pixelsPerMetre)
{
    // The quotient, below the value itself, fits 32 bits again.
    return int32_t(BmpLayout::DpiOfPelsPerMetre(pixelsPerMetre, InchesPerMetre.numerator,
                                                InchesPerMetre.denominator));
}

void ParseBmpHeaders(bool hasFileHeader, CBmpImageInfo& info, Qrn::CBaseFile& file)
{
    // The DIB path names no file in its own refusals; the guarded reads name the
    // memory file all the same.
    const Qrn::CUnicodeString name = hasFileHeader ? file.GetFileName() : Qrn::CUnicodeString();
    const BmpLayout::TPageHead head = ReadHead(file, hasFileHeader, name);
    const BmpLayout::TInfoHeader& header = head.header;

    info.width = header.width;
    info.storedHeight = header.height;
    info.horizontalResolution = DpiOfPelsPerMetre(header.xPelsPerMetre);
    info.verticalResolution = DpiOfPelsPerMetre(header.yPelsPerMetre);
    if (info.horizontalResolution < 1 || info.verticalResolution < 1) {
        info.horizontalResolution = 0;
        info.verticalResolution = 0;
    }

    const TBmpPixelFormat format = head.format;
    info.pixelFormat = format;
    info.layout = head.layout;
    const BmpLayout::TPageLayout& layout = info.layout;
    // Only the first 40 bytes of a longer header are read, but it must be there: a
    // header that reaches past the end of the file (or of the window through which a
    // DIB is read), or past a file's pixel data, is no header. Pixel data inside the
    // headers would decode header bytes as pixels.
    if (layout.headerEnd > file.GetLength() ||
        (hasFileHeader && BmpLayout::PixelsInsideHeaders(layout))) {
        Qrn::GenerateCheck(MsgInvalidImageFile(), name, Qrn::CUnicodeString(), Qrn::CUnicodeString());
    }

    const BmpLayout::TStoredForm& form = BmpLayout::StoredFormOf(format);
    if (form.colors == BmpLayout::CS_Palette) {
        // Only the run-length forms leave the bit count open.
        if (!BmpLayout::HasIndexablePalette(header.bitCount)) {
            Qrn::GenerateCheck(MsgInvalidImageFile(), file.GetFileName(), Qrn::CUnicodeString(),
                               Qrn::CUnicodeString());
        }
        Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
        colorMap->SetColorCount(int32_t(layout.entryCount));
        ReadPalette(file, layout.tableOffset, layout.entryBytes, *colorMap);
        colorMap->SetIndexLimit(int32_t(BmpLayout::PaletteLimit(header.bitCount)));
    } else if (form.colors == BmpLayout::CS_FixedMasks || form.colors == BmpLayout::CS_StoredMasks) {
        // Stored masks start from zero and are then read over.
        Qrn::CPtr<IRGBColorMask> colorMask = info.GetColorMask();
        colorMask->SetMasks(BmpLayout::MaskKindOf(form), form.red, form.green, form.blue);
        if (form.colors == BmpLayout::CS_StoredMasks)
            info.alphaMask = ReadColorMasks(file, layout, *colorMask);
    }
}

}  // namespace Image
