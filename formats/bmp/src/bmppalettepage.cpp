// RGB images as palette BMPs: a pass over the rows to find the palette, then the
// headers, the palette and the rows as indices.
#include "bmppalettepage.h"

#include <algorithm>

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

// The bytes of a palette page of `bits`.
int64_t PageBytes(IImageInfo& info, int32_t bits)
{
    return BmpLayout::WrittenHeadersBytes + (int64_t(BmpLayout::PaletteEntryBytes) << bits) +
           int64_t(info.GetHeight()) * BmpLayout::RowStride(bits, info.GetWidth());
}

// Writes the page in `bits` with the pixels after room for every palette entry
// that the bits index: the rows first, as indices of `index`, which takes the colours it lacks while it
// has fewer than `addUpTo` entries, then the headers and the palette as the rows left it. False when a
// row holds a colour that could not be added: no header is written then, and the rows above it neither.
bool WriteIndexedPage(Qrn::CBaseFile* file, IImage* image, IImageInfo& info, CColorIndex& index,
                      int32_t bits, int32_t addUpTo)
{
    const int32_t room = int32_t(1) << bits;
    const int32_t rowBytes = int32_t(BmpLayout::RowBytes(bits, info.GetWidth()));
    const int64_t offset = BmpLayout::WrittenHeadersBytes + int64_t(BmpLayout::PaletteEntryBytes) * room;
    // Top row first, into the last stored row, as for 24-bit pages.
    const int64_t firstRowOffset =
        offset + (int64_t(info.GetHeight()) - 1) * BmpLayout::RowStride(int64_t(rowBytes));
    Qrn::CPtr<CWriteImageStream> sink(new CBmpToFileWriter(file, rowBytes, firstRowOffset));
    if (!WritePaletteRows(file, sink.Get(), image, index, bits, addUpTo)) return false;
    WriteBmpHeaders(file, &info, PaletteForm(bits), index.Count(), room);
    WriteColorPalette(file, index, room);
    return true;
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

bool RecordPalettePage(IBmpImageSaveParams& params, Qrn::CBaseFile* file, IImage* image,
                       int64_t& writtenEnd)
{
    if (!file || !image) Qrn::ThrowEmptyPointer();
    writtenEnd = 0;
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    CColorIndex index;
    int32_t minBits = 1;
    const int32_t given = params.GetPaletteColorCount();
    if (given > 0) {
        // A page read from a palette file holds the palette's colours, and black
        // where its indices pass the palette's end: the palette is tried at once,
        // the rows read once and not counted first. Colours the palette lacks are
        // added to it as they are met while its bits index them: each byte written
        // is then the page's own.
        for (int32_t i = 0; i < given; ++i) index.AddEntry(params.GetPaletteColors()[i]);
        const int32_t bits = CColorIndex::BmpBits(given);
        if (WriteIndexedPage(file, image, *info, index, bits, int32_t(1) << bits)) {
            // The file may hold the last rows back: a failure to write them raises here.
            file->Flush();
            return true;
        }
        // More colours than the bits index: the page is written again over the
        // same bytes, never shorter, so that none of this try outlasts it.
        minBits = bits;
        writtenEnd = PageBytes(*info, bits);
    }
    if (!ChoosePalette(params, image, index)) return false;
    const int32_t bits = std::max(CColorIndex::BmpBits(index.Count()), minBits);
    // The palette holds every colour of the image now.
    if (!WriteIndexedPage(file, image, *info, index, bits, 0)) Qrn::InternalError(ErrorSource, 190);
    file->Flush();
    return true;
}

}  // namespace Image
