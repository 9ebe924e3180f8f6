// Chooses the conversion chain and the host image kind for stored BMP rows, and
// builds images from packed DIBs in memory.
#include "bmpimagecreator.h"

#include "bmpdibcodes.h"
#include "bmperrorsources.h"
#include "bmppagecheck.h"
#include "bmprlereader.h"
#include "bmpstreams.h"
#include "quarn/errors.h"
#include "quarn/file.h"
#include "toolset/colorstreams.h"
#include "toolset/imagefetcher.h"
#include "toolset/modulemessages.h"
#include "toolset/palettetables.h"
#include "toolset/unpackbitstream.h"

namespace Image {

namespace {

const char* const ErrorSource = BmpErrorSource::ImageCreator;

// Stroke columns are signed 16-bit, and 32767 starts the closing stroke.
const int64_t MaxBlackWhiteWidth = 32767;

[[noreturn]] void RaiseInvalid(const Qrn::CUnicodeString& name)
{
    Qrn::GenerateCheck(MsgInvalidImageFile(), name, L"", L"");
}

// The kind of host image for a pixel format; the palette decides for the palette
// formats.
TImageType ImageKindOf(CBmpImageInfo& info, TBmpPixelFormat format)
{
    if (!BmpLayout::HasPalette(format)) return IT_RGB;
    Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
    return PaletteImageKind(*colorMap);
}

// Rows of the host images are counted in 32 bits, and stroke columns in 16 bits
// (32767 starts the closing stroke). Checked before any stream is built.
void CheckRowSize(CBmpImageInfo& info, TImageType kind, const Qrn::CUnicodeString& name)
{
    const int64_t width = info.GetWidth();
    if ((kind == IT_BlackWhite && width > MaxBlackWhiteWidth) ||
        (kind == IT_RGB && width * 3 > INT32_MAX)) {
        RaiseInvalid(name);
    }
}

Qrn::CPtr<CReadImageStream> Unpacked(CReadImageStream* packed, int32_t bitsPerPixel, int32_t width)
{
    Qrn::CPtr<CReadImageStream> unpacked(new CUnpackBitStream(packed, bitsPerPixel, width));
    return unpacked;
}

// Releases the borrowed DIB memory from the memory file on every path.
class CDibAttachment {
public:
    CDibAttachment(Qrn::CMemoryFile& file, const void* dib) : file(file)
    {
        // Only read: the parse never writes to the file.
        file.Attach(const_cast<void*>(dib), BmpLayout::DibHeaderWindow, 1);
        attached = true;
        file.SetLength(BmpLayout::DibHeaderWindow);
    }
    ~CDibAttachment() { Detach(); }
    CDibAttachment(const CDibAttachment&) = delete;
    CDibAttachment& operator=(const CDibAttachment&) = delete;

    void Detach()
    {
        if (attached) file.Detach();
        attached = false;
    }

private:
    Qrn::CMemoryFile& file;
    bool attached = false;
};

}  // namespace

TImageType PaletteImageKind(IRGBColorMap& colorMap)
{
    if (colorMap.IsBlackWhitePalette()) return IT_BlackWhite;
    if (colorMap.IsGrayPalette()) return IT_Gray;
    return IT_RGB;
}

Qrn::CPtr<IImage> CreateImageFromStream(CBmpImageInfo& info, CReadImageStream* stream)
{
    const TBmpPixelFormat format = info.GetPixelFormat();
    if (!BmpLayout::IsStoredForm(format) || !BmpLayout::StoredFormOf(format).paddedRows)
        Qrn::InternalError(ErrorSource, 146);
    if (!stream) Qrn::ThrowEmptyPointer();
    const TImageType kind = ImageKindOf(info, format);
    CheckRowSize(info, kind, stream->GetFileName());

    if (format == BPF_Palette1 && kind == IT_BlackWhite) {
        // Strokes straight from the stored bits, without a byte per pixel.
        Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
        const CPaletteTables tables(*colorMap);
        return CreateStrokeImageFromBits(&info, stream, tables.white[1] == 0);
    }
    if (format == BPF_Palette4 && kind == IT_RGB) {
        // Two pixels per lookup, straight from the stored bytes.
        Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
        Qrn::CPtr<CReadImageStream> rgb(new CColorMapToRGB(stream, colorMap.Get(), info.GetWidth()));
        return CreateRGBImageFromStream(&info, rgb.Get());
    }
    const bool packed = format == BPF_Palette1 || format == BPF_Palette4;
    Qrn::CPtr<CReadImageStream> source = packed
                                             ? Unpacked(stream, GetBitsPerPixel(format), info.GetWidth())
                                             : Qrn::CPtr<CReadImageStream>(stream);
    if (format == BPF_Rgb24) return CreateRGBImageFromStream(&info, source.Get());
    if (BmpLayout::HasColorMask(format)) {
        // 16- and 32-bit pixels, plain or bit fields: the mask set by the parser
        // says how to read them.
        Qrn::CPtr<IRGBColorMask> colorMask = info.GetColorMask();
        Qrn::CPtr<CReadImageStream> rgb(new CColorMaskToRGB(source.Get(), colorMask.Get()));
        return CreateRGBImageFromStream(&info, rgb.Get());
    }
    Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
    if (kind == IT_BlackWhite) {
        Qrn::CPtr<CReadImageStream> bw(new CColorMapToBW(source.Get(), colorMap.Get()));
        return CreateRLEImageFromStream(&info, bw.Get());
    }
    if (kind == IT_Gray) {
        Qrn::CPtr<CReadImageStream> gray(new CColorMapToGray(source.Get(), colorMap.Get()));
        return CreateGrayImageFromStream(&info, gray.Get());
    }
    Qrn::CPtr<CReadImageStream> rgb(new CColorMapToRGB(source.Get(), colorMap.Get()));
    return CreateRGBImageFromStream(&info, rgb.Get());
}

Qrn::CPtr<IImage> BuildImageFromDIB(const void* dib, int32_t horizontalDpi, int32_t verticalDpi)
{
    if (!dib) Qrn::InternalError(ErrorSource, 82);
    if (horizontalDpi < 0) Qrn::InternalError(ErrorSource, 83);
    if (verticalDpi < 0) Qrn::InternalError(ErrorSource, 84);

    Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
    {
        Qrn::CMemoryFile memory(1024);
        CDibAttachment attachment(memory, dib);
        ParseBmpHeaders(false, *info, memory);
        attachment.Detach();
    }
    if (horizontalDpi != 0 && verticalDpi != 0) info->SetResolution(horizontalDpi, verticalDpi);

    CheckPageBeforeDecoding(*info, Qrn::CUnicodeString(), false);

    // Without the 32512 limit of files, a DIB may describe rows that 32-bit row
    // arithmetic cannot hold: the bits of a row must fit, which also keeps the
    // strides and the unpacked rows in range.
    const TBmpPixelFormat format = info->GetPixelFormat();
    const int64_t rowBits = int64_t(GetBitsPerPixel(format)) * info->GetWidth();
    if (rowBits > INT32_MAX) RaiseInvalid(Qrn::CUnicodeString());

    // A colour table longer than any writer makes is no DIB's (the parse has refused
    // a header that reaches beyond the bytes it may look at).
    const BmpLayout::TBmpLayout& layout = info->layout;
    if (BmpLayout::HasOverlongColorTable(layout)) RaiseInvalid(Qrn::CUnicodeString());
    const uint8_t* pixels = static_cast<const uint8_t*>(dib) + layout.dibPixelsOffset;

    if (BmpLayout::IsRunLength(format)) {
        // A DIB in memory has no length of its own: the image size field is all that
        // bounds its codes, and without it they cannot be read safely.
        if (layout.imageSize == 0) RaiseInvalid(Qrn::CUnicodeString());
        CheckRowSize(*info, ImageKindOf(*info, format), Qrn::CUnicodeString());
        Qrn::CPtr<CReadImageStream> codes(new CBmpCodesFromMemory(pixels, layout.imageSize));
        CBmpRleReader decoder(info.Get(), codes.Get());
        return decoder.ReadImage();
    }
    Qrn::CPtr<CReadImageStream> reader(new CBmpFromMemoryReader(*info, pixels));
    return CreateImageFromStream(*info, reader.Get());
}

}  // namespace Image
