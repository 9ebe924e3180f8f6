// RGBA host images: four bytes per pixel (blue, green, red, alpha), opaque white
// when unwritten.
#include "hostobjects.h"
#include "image/errorsources.h"
#include "pixelimage.h"

namespace Image {

namespace {

struct CRGBAImageTraits {
    typedef CRGBAColor Pixel;
    typedef IRGBAImageReader Reader;
    typedef IRGBAImageWriter Writer;
    typedef IRGBAImageFetcher Fetcher;
    static constexpr TImageType type = IT_RGBA;
    static constexpr const char* source = HostErrorSource::RgbaImage;
    static constexpr uint8_t whiteByte = 255;  // white in every colour, and opaque
};

}  // namespace

Qrn::CPtr<IImage> NewRGBAImage(IImageInfo* info, IRGBAImageFetcher* fetcher, TImageLoadingPolicy policy,
                               bool rowsWrittenWhole)
{
    return NewPixelImage<CRGBAImageTraits>(info, fetcher, policy, rowsWrittenWhole);
}

}  // namespace Image
