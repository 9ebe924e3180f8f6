// Chooses the conversion chain and the host image kind for stored BMP rows.
#include "bmpimagecreator.h"

#include "bmperrorsources.h"
#include "image/alphaimage.h"
#include "image/colormaskfield.h"
#include "quarn/errors.h"
#include "toolset/colormaptobw.h"
#include "toolset/colormaptogray.h"
#include "toolset/colormaptorgb.h"
#include "toolset/colormasktorgb.h"
#include "toolset/imagefetcher.h"
#include "toolset/checkmessages.h"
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

Qrn::CPtr<CReadImageStream> Unpacked(CReadImageStream* packed, int32_t bitsPerPixel, int32_t width)
{
    Qrn::CPtr<CReadImageStream> unpacked(new CUnpackBitStream(packed, bitsPerPixel, width));
    return unpacked;
}

// Whether any pixel of the page's stored rows has an alpha that scales to more than
// 0. The whole page is read for it when none has, and the stream is then back at
// its start: a page whose alpha is 0 everywhere is read as opaque, as browsers show
// it, which a decoder that delivers rows as they are asked for can only know once
// every row has been seen. Pages with alpha mostly show it in their first pixels.
bool ShowsAlpha(CReadImageStream& stream, int32_t bytesPerPixel, uint32_t alphaMask, int64_t pixels)
{
    CColorMaskField field;
    field.SetMask(alphaMask);
    // The least field value that scales to 1 or more: (v 255 + max / 2) / max >= 1.
    const uint64_t least = (uint64_t(field.max) - field.max / 2 + 254) / 255;
    uint8_t buffer[4096];
    const int64_t total = pixels * bytesPerPixel;
    int64_t done = 0;
    bool shows = false;
    while (!shows && done < total) {
        const int32_t piece =
            total - done < int64_t(sizeof buffer) ? int32_t(total - done) : int32_t(sizeof buffer);
        const int32_t got = stream.Read(buffer, piece) / bytesPerPixel * bytesPerPixel;
        for (int32_t i = 0; i < got && !shows; i += bytesPerPixel) {
            uint32_t pixel = uint32_t(buffer[i]) | uint32_t(buffer[i + 1]) << 8;
            if (bytesPerPixel == 4)
                pixel |= uint32_t(buffer[i + 2]) << 16 | uint32_t(buffer[i + 3]) << 24;
            shows = field.Value(pixel) >= least;
        }
        done += got;
        if (got < piece) break;
    }
    stream.Reset();
    return shows;
}

}  // namespace

TImageType ImageKindOf(CBmpImageInfo& info, TBmpPixelFormat format)
{
    if (!BmpLayout::HasPalette(format)) return IT_RGB;
    Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
    return PaletteImageKind(*colorMap);
}

void CheckRowSize(CBmpImageInfo& info, TImageType kind, const Qrn::CUnicodeString& name)
{
    const int64_t width = info.GetWidth();
    if ((kind == IT_BlackWhite && width > MaxBlackWhiteWidth) ||
        (kind == IT_RGB && width * 3 > INT32_MAX) || (kind == IT_RGBA && width * 4 > INT32_MAX)) {
        RaiseInvalid(name);
    }
}

Qrn::CPtr<IImage> CreateImageFromStream(CBmpImageInfo& info, CReadImageStream* stream)
{
    const TBmpPixelFormat format = info.GetPixelFormat();
    if (!BmpLayout::IsStoredForm(format) || !BmpLayout::StoredFormOf(format).paddedRows)
        Qrn::InternalError(ErrorSource, 146);
    if (!stream) Qrn::ThrowEmptyPointer();
    const TImageType kind = ImageKindOf(info, format);
    CheckRowSize(info, kind, stream->GetFileName());

    const BmpLayout::TStoredForm& form = BmpLayout::StoredFormOf(format);
    if (form.bitsPerPixel == 1 && kind == IT_BlackWhite) {
        // Strokes straight from the stored bits, without a byte per pixel.
        Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
        const CPaletteTables tables(*colorMap);
        return CreateStrokeImageFromBits(&info, stream, tables.white[1] == 0);
    }
    if (form.bitsPerPixel == 4 && kind == IT_RGB) {
        // Two pixels per lookup, straight from the stored bytes.
        Qrn::CPtr<IRGBColorMap> colorMap = info.GetColorMap();
        Qrn::CPtr<CReadImageStream> rgb(new CColorMapToRGB(stream, colorMap.Get(), info.GetWidth()));
        return CreateRGBImageFromStream(&info, rgb.Get());
    }
    Qrn::CPtr<CReadImageStream> source = BmpLayout::HasPackedPixels(form)
                                             ? Unpacked(stream, form.bitsPerPixel, info.GetWidth())
                                             : Qrn::CPtr<CReadImageStream>(stream);
    // Neither palette nor masks: the stored bytes are the colours.
    if (form.colors == BmpLayout::CS_None) return CreateRGBImageFromStream(&info, source.Get());
    if (BmpLayout::HasColorMask(format)) {
        // 16- and 32-bit pixels, plain or bit fields: the mask set by the parser
        // says how to read them.
        Qrn::CPtr<IRGBColorMask> colorMask = info.GetColorMask();
        // With alpha only where the host has images for it, and the page shows
        // some; else read as every host reads it.
        const uint32_t alphaMask = info.GetAlphaMask();
        Qrn::CPtr<IAlphaImageServices> alpha = alphaMask != 0 ? HostAlphaImageServices() : nullptr;
        if (alpha && ShowsAlpha(*source, form.bitsPerPixel / 8, alphaMask,
                                int64_t(info.GetWidth()) * int64_t(info.GetHeight()))) {
            CheckRowSize(info, IT_RGBA, stream->GetFileName());
            Qrn::CPtr<CReadImageStream> rgba(
                new CColorMaskToRGB(source.Get(), colorMask.Get(), alphaMask));
            return CreateRGBAImageFromStream(&info, rgba.Get(), alpha.Get());
        }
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

}  // namespace Image
