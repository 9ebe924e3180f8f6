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
    // The height's magnitude, which for a stored -2^31 is far above the limit
    // (GetHeight reports it as 0). The message names the limit, not the image's size.
    const int64_t height = BmpLayout::HeightOf(info.GetStoredHeight());
    if (sizeLimit && !BmpLayout::WithinFileSizeLimit(info.GetWidth(), height)) ThrowImageTooBig(name);
    const BmpLayout::TStoredForm& form = BmpLayout::StoredFormOf(info.GetPixelFormat());
    if (!(sizeLimit ? form.inFile : form.inDib)) {
        Qrn::GenerateCheck(MsgUnsupportedImageFileFormat(), name, L"", L"");
    }
    // GetHeight is the magnitude: top-down pages pass; a height of 0 does not, nor a
    // DIB's -2^31, which GetHeight reports as 0.
    if (!BmpLayout::HasPositiveSides(info.GetWidth(), info.GetHeight())) {
        Qrn::GenerateCheck(MsgInvalidImageFile(), name, L"", L"");
    }
}

}  // namespace Image
