// The image services ("Image.ImageServices") and the process-wide loading policy.
#include <atomic>
#include "hostobjects.h"
#include "quarn/errors.h"

namespace Image {

namespace {

const char* const ImageServicesSource = "image/host/imageservices";
enum {
    ImageServicesLineNullFetcher = 60,  // Create*Image without a fetcher
    ImageServicesLineNullImage = 61,    // ConvertImage of no image
};

std::atomic<int> loadingPolicy{ILP_Eager};

// Stateless: every operation hands its work to the image kinds.
class CImageServices : public IImageServices {
public:
    Qrn::CPtr<IFileSource> CreateFileSource(const Qrn::CUnicodeString& name) override
    {
        return NewFileSource(name);
    }
    Qrn::CPtr<IImage> CreateRGBImage(IImageInfo* info, IRGBImageFetcher* fetcher) override
    {
        CheckFetcher(fetcher);
        return NewRGBImage(info, fetcher, GetImageLoadingPolicy());
    }
    Qrn::CPtr<IImage> CreateGrayImage(IImageInfo* info, IGrayImageFetcher* fetcher) override
    {
        CheckFetcher(fetcher);
        return NewGrayImage(info, fetcher, GetImageLoadingPolicy());
    }
    Qrn::CPtr<IImage> CreateRLEImage(IImageInfo* info, IRLEImageFetcher* fetcher) override
    {
        CheckFetcher(fetcher);
        return NewRLEImage(info, fetcher, GetImageLoadingPolicy());
    }
    // The options value (4 from format modules) asks for nothing beyond a plain image.
    Qrn::CPtr<IImage> CreateEmptyRGBImage(IImageInfo* info, int32_t) override
    {
        return NewRGBImage(info, nullptr, ILP_Eager);
    }
    Qrn::CPtr<IImage> CreateEmptyGrayImage(IImageInfo* info, int32_t) override
    {
        return NewGrayImage(info, nullptr, ILP_Eager);
    }
    Qrn::CPtr<IImage> CreateEmptyRLEImage(IImageInfo* info) override
    {
        return NewRLEImage(info, nullptr, ILP_Eager);
    }
    Qrn::CPtr<IImage> ConvertImage(IImage* image, int32_t) override
    {
        if (!image) Qrn::InternalError(ImageServicesSource, ImageServicesLineNullImage);
        if (image->GetImageType() == IT_BlackWhite) return Qrn::CPtr<IImage>(image);
        return ConvertToBlackWhite(image);
    }

private:
    static void CheckFetcher(const void* fetcher)
    {
        if (!fetcher) Qrn::InternalError(ImageServicesSource, ImageServicesLineNullFetcher);
    }
};

}  // namespace

Qrn::IObject* CreateImageServicesObject()
{
    return new CImageServices();
}

void SetImageLoadingPolicy(TImageLoadingPolicy policy)
{
    loadingPolicy.store(policy, std::memory_order_relaxed);
}

TImageLoadingPolicy GetImageLoadingPolicy()
{
    return TImageLoadingPolicy(loadingPolicy.load(std::memory_order_relaxed));
}

}  // namespace Image
