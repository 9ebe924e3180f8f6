// RGBA images in bmptool: the host's extension for them, and told apart when
// gray.
#include "alphapixels.h"

#include "image/imageservices.h"
#include "quarn/factory.h"

namespace BmpTool {

Qrn::CPtr<Image::IAlphaImageServices> AlphaServices()
{
    Qrn::CPtr<Image::IImageServices> services =
        Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    return Image::FindAlphaImageServices(services.Get());
}

// Stops at the first row that holds a coloured pixel. Alpha is not looked at, so a coloured pixel
// counts even when transparent, and an image without rows is gray.
bool IsGrayRgba(Image::IImage* image)
{
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    Qrn::CPtr<Image::IRGBAImageReader> reader =
        Qrn::CheckedCast<Image::IRGBAImageReader>(image->GetImageReader());
    for (int32_t y = 0; y < height; ++y) {
        const Image::CRGBAColor* row = reader->GetRow(y);
        // The verdict waits in a flag so that the row is released before an early return. A pixel
        // of 10, 10, 11 clears it, and `&=` cannot set it again.
        bool gray = true;
        for (int32_t x = 0; x < width; ++x)
            gray &= row[x].red == row[x].green && row[x].green == row[x].blue;
        reader->ReleaseRow(y);
        if (!gray) return false;
    }
    return true;
}

}  // namespace BmpTool
