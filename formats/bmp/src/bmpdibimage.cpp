// Host images from packed DIBs in memory: the header parse through a window on the
// caller's memory, the checks a DIB needs beyond a file's, and the run-length or
// the row path over the memory.
#include "bmpdibimage.h"

#include "bmpdibcodes.h"
#include "bmperrorsources.h"
#include "bmpimagecreator.h"
#include "bmpimageinfo.h"
#include "bmppagecheck.h"
#include "bmprlereader.h"
#include "bmpstreams.h"
#include "quarn/errors.h"
#include "quarn/file.h"
#include "toolset/checkmessages.h"

namespace Image {

namespace {

// Internal errors name the image creator, which builds images from DIBs.
const char* const ErrorSource = BmpErrorSource::ImageCreator;

[[noreturn]] void RaiseInvalid()
{
    Qrn::GenerateCheck(MsgInvalidImageFile(), Qrn::CUnicodeString(), L"", L"");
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

    // Without the 32512 limit of files, a DIB may describe rows beyond the 32-bit
    // row limit.
    const TBmpPixelFormat format = info->GetPixelFormat();
    if (!info->RowGeometry().withinRowLimit) RaiseInvalid();

    // A colour table longer than any writer makes is no DIB's (the parse has refused
    // a header that reaches beyond the bytes it may look at).
    const BmpLayout::TPageLayout& layout = info->layout;
    if (BmpLayout::HasOverlongColorTable(layout)) RaiseInvalid();
    const uint8_t* pixels = static_cast<const uint8_t*>(dib) + layout.dibPixelsOffset;

    if (BmpLayout::IsRunLength(format)) {
        // A DIB in memory has no length of its own: the image size field is all that
        // bounds its codes, and without it they cannot be read safely.
        if (layout.imageSize == 0) RaiseInvalid();
        CheckRowSize(*info, ImageKindOf(*info, format), Qrn::CUnicodeString());
        Qrn::CPtr<CReadImageStream> codes(new CBmpCodesFromMemory(pixels, layout.imageSize));
        CBmpRleReader decoder(info.Get(), codes.Get());
        return decoder.ReadImage();
    }
    Qrn::CPtr<CReadImageStream> reader(new CBmpFromMemoryReader(*info, pixels));
    return CreateImageFromStream(*info, reader.Get());
}

}  // namespace Image
