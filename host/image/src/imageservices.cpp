// The image services ("Image.ImageServices") and the process-wide loading policy.
#include <atomic>
#include <string>
#include "hostobjects.h"
#include "image/errorsources.h"
#include "quarn/errors.h"
#include "quarn/message.h"

namespace Image {

namespace {

// Hands image creation and conversion to the builders of the image kinds and keeps two
// process-wide settings, the loading policy and the pixel budget. An image made with a fetcher
// gets the policy in force at that moment; a later change does not reach it. The RGB, RGBA and
// black-and-white builders call CheckPixelBudget before they allocate pixels, so a size over the
// budget is refused first. The settings live outside the service objects, which therefore share
// them.
const char* const ErrorSource = HostErrorSource::ImageServices;
enum {
    ImageServicesLineNullFetcher = 60,  // Create*Image without a fetcher
    ImageServicesLineNullImage = 61,    // ConvertImage of no image
};

std::atomic<int> loadingPolicy{ILP_Eager};
std::atomic<uint64_t> pixelBudget{0};

Qrn::CUnicodeString Decimal(uint64_t value)
{
    return Qrn::CUnicodeString::FromUtf8(std::to_string(value));
}

// Stateless: every operation hands its work to the image kinds. RGBA images are
// the extension that callers find by a dynamic cast to IAlphaImageServices.
class CImageServices : public IImageServices, public IAlphaImageServices {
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
    // Of the options only IEO_RowsWrittenWhole changes anything.
    Qrn::CPtr<IImage> CreateEmptyRGBImage(IImageInfo* info, int32_t options) override
    {
        // The null fetcher is what asks for an empty image. With the flag set, BeginRow hands out
        // the row unpainted, holding whatever the block held, so the caller must write all its
        // pixels.
        return NewRGBImage(info, nullptr, ILP_Eager, (options & IEO_RowsWrittenWhole) != 0);
    }
    Qrn::CPtr<IImage> CreateEmptyGrayImage(IImageInfo* info, int32_t options) override
    {
        return NewGrayImage(info, nullptr, ILP_Eager, (options & IEO_RowsWrittenWhole) != 0);
    }
    Qrn::CPtr<IImage> CreateEmptyRLEImage(IImageInfo* info) override
    {
        return NewRLEImage(info, nullptr, ILP_Eager);
    }
    Qrn::CPtr<IImage> CreateRGBAImage(IImageInfo* info, IRGBAImageFetcher* fetcher) override
    {
        CheckFetcher(fetcher);
        return NewRGBAImage(info, fetcher, GetImageLoadingPolicy());
    }
    Qrn::CPtr<IImage> CreateEmptyRGBAImage(IImageInfo* info, int32_t options) override
    {
        return NewRGBAImage(info, nullptr, ILP_Eager, (options & IEO_RowsWrittenWhole) != 0);
    }
    Qrn::CPtr<IImage> ConvertImage(IImage* image, int32_t) override
    {
        if (!image) Qrn::InternalError(ErrorSource, ImageServicesLineNullImage);
        // A black-and-white image comes back as the same object, not a copy: writing to the result
        // changes the source.
        if (image->GetImageType() == IT_BlackWhite) return Qrn::CPtr<IImage>(image);
        return ConvertToBlackWhite(image);
    }

private:
    // Null has to stop here, because the builders read a null fetcher as a request for an empty
    // image and would return a white one without complaint.
    static void CheckFetcher(const void* fetcher)
    {
        if (!fetcher) Qrn::InternalError(ErrorSource, ImageServicesLineNullFetcher);
    }
};

}  // namespace

Qrn::IObject* CreateImageServicesObject()
{
    return new CImageServices();
}

void SetImageLoadingPolicy(TImageLoadingPolicy policy)
{
    // Relaxed order is enough: the value stands alone and no other data is published through it.
    loadingPolicy.store(policy, std::memory_order_relaxed);
}

TImageLoadingPolicy GetImageLoadingPolicy()
{
    return TImageLoadingPolicy(loadingPolicy.load(std::memory_order_relaxed));
}

// A budget of 0, the initial value, means no limit.
void SetPixelBudget(uint64_t pixels)
{
    pixelBudget.store(pixels, std::memory_order_relaxed);
}

uint64_t GetPixelBudget()
{
    return pixelBudget.load(std::memory_order_relaxed);
}

void CheckPixelBudget(IImageInfo& info)
{
    const uint64_t budget = GetPixelBudget();
    if (budget == 0) return;
    // Sizes below 1 make images without pixels; they are never over budget.
    const uint64_t width = info.GetWidth() > 0 ? uint64_t(info.GetWidth()) : 0;
    const uint64_t height = info.GetHeight() > 0 ? uint64_t(info.GetHeight()) : 0;
    // Images hold their sides as int32_t, so the 64-bit product cannot wrap. With a budget of
    // 1000000, 1000 x 1000 passes and 1001 x 1000 raises the error.
    if (width * height <= budget) return;
    Qrn::GenerateCheck(Qrn::CMessage("ERR_IMAGE_PIXEL_BUDGET"), Decimal(width), Decimal(height),
                       Decimal(budget));
}

}  // namespace Image
