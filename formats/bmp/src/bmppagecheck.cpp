// The checks before decoding a page, for files and DIBs alike, and the size limit of files.
#include "bmppagecheck.h"

#include "bmpstatics.h"
#include "quarn/errors.h"
#include "toolset/checkmessages.h"

namespace Image {

using BmpLayout::MaxImageSide;

void ThrowImageTooBig(const Qrn::CUnicodeString& name)
{
    // The text states the limit, never the image's own size.
    Qrn::GenerateCheck(MsgSizeOfImageTooBig(), name,
                       Qrn::CUnicodeString::Format(L"%d x %d", int(MaxImageSide), int(MaxImageSide)),
                       Qrn::CUnicodeString());
}

void CheckPageBeforeDecoding(CBmpImageInfo& info, const Qrn::CUnicodeString& name, bool sizeLimit)
{
    if (sizeLimit) {
        // A stored height of -2^31 has no signed magnitude, and GetHeight reports
        // it as 0; it is far above the limit all the same. The message names the
        // limit, not the image's size.
        const int64_t storedHeight = info.GetStoredHeight();
        const int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
        if (info.GetWidth() > MaxImageSide || height > MaxImageSide) ThrowImageTooBig(name);
    }
    const BmpLayout::TStoredForm& form = BmpLayout::StoredFormOf(info.GetPixelFormat());
    if (!(sizeLimit ? form.inFile : form.inDib)) {
        Qrn::GenerateCheck(MsgUnsupportedImageFileFormat(), name, L"", L"");
    }
    // GetHeight is the absolute stored height: top-down pages pass, a height of 0 does not.
    if (info.GetHeight() <= 0 || info.GetWidth() <= 0) {
        Qrn::GenerateCheck(MsgInvalidImageFile(), name, L"", L"");
    }
}

}  // namespace Image
