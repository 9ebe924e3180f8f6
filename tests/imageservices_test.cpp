// Tests of the host's image services: the process-wide loading policy, and the
// query for the extension of RGBA images.
#include <gtest/gtest.h>

#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"
#include "support/imagekinds.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::HostTest;
using TestSupport::Services;

namespace {

// Sets and reads back the loading policy through free functions, then asks services objects
// whether they can also create RGBA images. The host behind Services() answers with the extension
// interface, while CPlainServices, which implements IImageServices alone, gets a null pointer. The
// last test moves the pixel budget across the exact size of one small image and then calls the
// creator that needs a fetcher without one.
typedef HostTest PolicyTest;

TEST_F(PolicyTest, LoadingPolicyIsEagerByDefaultAndProcessWide)
{
    EXPECT_EQ(ILP_Eager, GetImageLoadingPolicy());
    SetImageLoadingPolicy(ILP_Lazy);
    EXPECT_EQ(ILP_Lazy, GetImageLoadingPolicy());
    // The policy belongs to the process, not to this test, so the default is put back for whatever
    // runs next.
    SetImageLoadingPolicy(ILP_Eager);
    EXPECT_EQ(ILP_Eager, GetImageLoadingPolicy());
}

typedef HostTest AlphaQueryTest;

// Image services of the plain interfaces alone, as a host without RGBA images has
// them: none of its operations is called.
class CPlainServices : public IImageServices {
public:
    // Null results are enough: the overrides are there to make the class concrete, and the test
    // hands the object to the query alone.
    CPtr<IFileSource> CreateFileSource(const Qrn::CUnicodeString&) override { return CPtr<IFileSource>(); }
    CPtr<IImage> CreateRGBImage(IImageInfo*, IRGBImageFetcher*) override { return CPtr<IImage>(); }
    CPtr<IImage> CreateGrayImage(IImageInfo*, IGrayImageFetcher*) override { return CPtr<IImage>(); }
    CPtr<IImage> CreateRLEImage(IImageInfo*, IRLEImageFetcher*) override { return CPtr<IImage>(); }
    CPtr<IImage> CreateEmptyRGBImage(IImageInfo*, int32_t) override { return CPtr<IImage>(); }
    CPtr<IImage> CreateEmptyGrayImage(IImageInfo*, int32_t) override { return CPtr<IImage>(); }
    CPtr<IImage> CreateEmptyRLEImage(IImageInfo*) override { return CPtr<IImage>(); }
    CPtr<IImage> ConvertImage(IImage*, int32_t) override { return CPtr<IImage>(); }
};

TEST_F(AlphaQueryTest, TheStandInHostOffersRgbaImagesAndAPlainHostDoesNot)
{
    CPtr<IImageServices> services = Services();
    CPtr<IAlphaImageServices> alpha = FindAlphaImageServices(services.Get());
    ASSERT_TRUE(alpha);
    CPtr<IImageInfo> info = CreateImageInfo(3, 2, 0, 0);
    CPtr<IImage> image = alpha->CreateEmptyRGBAImage(info.Get(), IEO_Plain);
    EXPECT_EQ(IT_RGBA, image->GetImageType());
    EXPECT_TRUE(Qrn::DynamicCast<IRGBAImageReader>(image->GetImageReader()));
    EXPECT_TRUE(Qrn::DynamicCast<IRGBAImageWriter>(image->GetImageWriter()));
    // An RGBA image is none of the plain kinds' readers.
    EXPECT_FALSE(Qrn::DynamicCast<IRGBImageReader>(image->GetImageReader()));

    CPtr<CPlainServices> plain(new CPlainServices());
    EXPECT_FALSE(FindAlphaImageServices(plain.Get()));
    // No services at all gives a null answer, not an error.
    EXPECT_FALSE(FindAlphaImageServices(nullptr));
}

TEST_F(AlphaQueryTest, RgbaCreatorsKeepThePixelBudgetAndNeedAFetcher)
{
    CPtr<IAlphaImageServices> alpha = FindAlphaImageServices(Services().Get());
    ASSERT_TRUE(alpha);
    CPtr<IImageInfo> info = CreateImageInfo(4, 3, 0, 0);
    // The image has 4 x 3 = 12 pixels. A budget of 11 is one short and raises the check, while a
    // budget of exactly 12 is enough, so the limit is inclusive.
    SetPixelBudget(11);
    TestSupport::ExpectCheck([&] { alpha->CreateEmptyRGBAImage(info.Get(), IEO_Plain); }, "ERR_IMAGE_PIXEL_BUDGET",
                             L"4");
    SetPixelBudget(12);
    EXPECT_TRUE(alpha->CreateEmptyRGBAImage(info.Get(), IEO_Plain));
    SetPixelBudget(0);
    TestSupport::ExpectInternalError([&] { alpha->CreateRGBAImage(info.Get(), nullptr); },
                                     HostErrorSource::ImageServices, 60);
}

}  // namespace
