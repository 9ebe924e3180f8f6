// RGB host images: three bytes per pixel (blue, green, red), white when unwritten.
#include "hostobjects.h"
#include "image/errorsources.h"
#include "pixelimage.h"

namespace Image {

namespace {

struct CRGBImageTraits {
    typedef CRGBColor Pixel;
    typedef IRGBImageReader Reader;
    typedef IRGBImageWriter Writer;
    typedef IRGBImageFetcher Fetcher;
    static constexpr TImageType type = IT_RGB;
    static constexpr const char* source = HostErrorSource::RgbImage;
    static constexpr uint8_t whiteByte = 255;
};

}  // namespace

Qrn::CPtr<IImage> NewRGBImage(IImageInfo* info, IRGBImageFetcher* fetcher, TImageLoadingPolicy policy,
                              bool rowsWrittenWhole)
{
    return NewPixelImage<CRGBImageTraits>(info, fetcher, policy, rowsWrittenWhole);
}

}  // namespace Image
