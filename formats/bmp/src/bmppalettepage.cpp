// RGB images as palette BMPs: a pass over the rows to find the palette, then the
// headers, the palette and the rows as indices.
#include "bmppalettepage.h"

#include "bmp/bmplayout.h"
#include "bmperrorsources.h"
#include "bmpimagerecorder.h"
#include "bmprowsink.h"
#include "quarn/errors.h"

namespace Image {
namespace {

const char* const ErrorSource = BmpErrorSource::ImageRecorder;

TBmpPixelFormat PaletteForm(int32_t bits)
{
    return bits == 1 ? BPF_Palette1 : bits == 4 ? BPF_Palette4 : BPF_Palette8;
}

}  // namespace

bool WantsPalette(IBmpImageSaveParams& params)
{
    switch (params.GetPaletteOutput()) {
    case BPO_TrueColor: return false;
    case BPO_FewestBits: return true;
    default: Qrn::InternalError(ErrorSource, 176);
    }
}

bool ChoosePalette(IBmpImageSaveParams& params, IImage* image, CColorIndex& index)
{
    if (!image) Qrn::ThrowEmptyPointer();
    if (image->GetImageType() != IT_RGB) Qrn::InternalError(ErrorSource, 96);
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    if (width < 1 || height < 1) Qrn::InternalError(ErrorSource, 101);
    Qrn::CPtr<IRGBImageReader> reader = Qrn::CheckedCast<IRGBImageReader>(image->GetImageReader());
    // The given palette keeps its entries and order, so that a page read from a
    // palette file is stored with the same indices.
    return IndexImageColors(*reader, width, height, params.GetPaletteColors(),
                            params.GetPaletteColorCount(), index);
}

bool RecordPalettePage(IBmpImageSaveParams& params, Qrn::CBaseFile* file, IImage* image)
{
    if (!file) Qrn::ThrowEmptyPointer();
    CColorIndex index;
    if (!ChoosePalette(params, image, index)) return false;
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    const int32_t bits = CColorIndex::BmpBits(index.Count());
    const int32_t rowBytes = WriteBmpHeaders(file, info.Get(), PaletteForm(bits), index.Count());
    const int64_t offset = BmpLayout::WrittenHeadersBytes + WriteColorPalette(file, index);
    // Top row first, into the last stored row, as for 24-bit pages.
    const int64_t firstRowOffset =
        offset + (int64_t(info->GetHeight()) - 1) * BmpLayout::Stride(rowBytes);
    Qrn::CPtr<CWriteImageStream> sink(new CBmpToFileWriter(file, rowBytes, firstRowOffset));
    WritePaletteRows(file, sink.Get(), image, index, bits);
    // The file may hold the last rows back: a failure to write them raises here.
    file->Flush();
    return true;
}

}  // namespace Image
