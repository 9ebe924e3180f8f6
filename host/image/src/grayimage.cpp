// Gray host images: one byte of darkness per pixel, 0 (white) when unwritten.
#include "hostobjects.h"
#include "image/errorsources.h"
#include "pixelimage.h"

namespace Image {

namespace {

struct CGrayImageTraits {
    typedef CGrayColor Pixel;
    typedef IGrayImageReader Reader;
    typedef IGrayImageWriter Writer;
    typedef IGrayImageFetcher Fetcher;
    static constexpr TImageType type = IT_Gray;
    static constexpr const char* source = HostErrorSource::GrayImage;
    static constexpr uint8_t whiteByte = 0;
};

}  // namespace

Qrn::CPtr<IImage> NewGrayImage(IImageInfo* info, IGrayImageFetcher* fetcher, TImageLoadingPolicy policy,
                               bool rowsWrittenWhole)
{
    return NewPixelImage<CGrayImageTraits>(info, fetcher, policy, rowsWrittenWhole);
}

}  // namespace Image
