// Tests of the host's pixel budget: images over it are refused when created.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/quarnerrors.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::RaisesCheck;

namespace {

// Fetchers that are never asked for a row: the images they would fill are refused.
class CNoRgbRows : public IRGBImageFetcher {
public:
    // Records a failure without stopping the test. Lazy images within the budget are also created
    // with these fetchers, and they must not ask for a row at creation either.
    void FetchRows(int32_t, IRGBImageWriter*) override { ADD_FAILURE() << "row fetched"; }
};
class CNoGrayRows : public IGrayImageFetcher {
public:
    void FetchRows(int32_t, IGrayImageWriter*) override { ADD_FAILURE() << "row fetched"; }
};
class CNoStrokeRows : public IRLEImageFetcher {
public:
    void FetchRows(int32_t, IRLEImageWriter*) override { ADD_FAILURE() << "row fetched"; }
};

// Every way of creating an image through the services.
std::vector<std::pair<const char*, std::function<CPtr<IImage>(IImageServices&, IImageInfo*)>>> Creators()
{
    // The names of creators that take no fetcher begin with "empty", and
    // ImagesOverTheBudgetAreRefusedAtCreation picks them out by that prefix, so a new entry has to
    // follow it. The temporary CPtr holds a fetcher only for the length of the call.
    return {
        {"rgb", [](IImageServices& s,
                   IImageInfo* i) { return s.CreateRGBImage(i, CPtr<CNoRgbRows>(new CNoRgbRows()).Get()); }},
        {"gray", [](IImageServices& s,
                    IImageInfo* i) { return s.CreateGrayImage(i, CPtr<CNoGrayRows>(new CNoGrayRows()).Get()); }},
        {"strokes", [](IImageServices& s,
                       IImageInfo* i) { return s.CreateRLEImage(i, CPtr<CNoStrokeRows>(new CNoStrokeRows()).Get()); }},
        {"empty rgb", [](IImageServices& s, IImageInfo* i) { return s.CreateEmptyRGBImage(i, Image::IEO_Plain); }},
        {"empty gray", [](IImageServices& s, IImageInfo* i) { return s.CreateEmptyGrayImage(i, Image::IEO_Plain); }},
        {"empty strokes", [](IImageServices& s, IImageInfo* i) { return s.CreateEmptyRLEImage(i); }},
    };
}

class PixelBudgetTest : public ::testing::Test {
protected:
    // The budget and the policy outlive a test, so both are put back here, even after a failed
    // assertion. A budget of 0 means no limit, which NoLimitByDefault expects to find.
    void TearDown() override
    {
        SetPixelBudget(0);
        SetImageLoadingPolicy(ILP_Eager);
    }
};

TEST_F(PixelBudgetTest, NoLimitByDefault)
{
    EXPECT_EQ(GetPixelBudget(), 0u);
    SetPixelBudget(12345);
    EXPECT_EQ(GetPixelBudget(), 12345u);
}

TEST_F(PixelBudgetTest, ImagesOverTheBudgetAreRefusedAtCreation)
{
    CPtr<IImageServices> services = Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    SetPixelBudget(100);
    // The limit applies to width times height and is inclusive: 10x10 and 100x1 make exactly 100
    // pixels and pass, while 10x11 makes 110 and 101x1 makes 101, and both are refused.
    struct {
        int32_t width, height;
        bool refused;
    } sizes[] = {{10, 10, false}, {100, 1, false}, {1, 100, false}, {10, 11, true}, {101, 1, true}, {1, 101, true}};
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        for (auto& creator : Creators()) {
            for (auto& size : sizes) {
                // Names the creator, size and policy in a failure message, since the checks below
                // run for many combinations.
                SCOPED_TRACE(std::string(creator.first) + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + (policy == ILP_Lazy ? ", lazy" : ", eager"));
                CPtr<IImageInfo> info = CreateImageInfo(size.width, size.height, 0, 0);
                if (size.refused) {
                    // The error carries the width, the height and the budget as text, in that
                    // order.
                    EXPECT_TRUE(RaisesCheck([&] { creator.second(*services, info.Get()); }, "ERR_IMAGE_PIXEL_BUDGET",
                                            std::to_wstring(size.width).c_str(), std::to_wstring(size.height).c_str(),
                                            L"100"));
                } else if (policy == ILP_Lazy || std::string(creator.first).find("empty") == 0) {
                    // Eager fetching images would pull rows; those only take the size.
                    EXPECT_TRUE(creator.second(*services, info.Get()));
                }
            }
        }
    }
}

TEST_F(PixelBudgetTest, RefusalComesBeforeAnyPixelMemory)
{
    // Terabytes of pixels: only a refusal before allocating gives the check error.
    CPtr<IImageServices> services = Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    SetPixelBudget(uint64_t(1) << 28);
    // 2^30 times 2^30 is 2^60 pixels. In 32 bits that product would wrap to 0 and pass the budget
    // of 2^28, so this also shows that the count is made in a wider type.
    CPtr<IImageInfo> info = CreateImageInfo(1 << 30, 1 << 30, 0, 0);
    for (auto& creator : Creators()) {
        SCOPED_TRACE(creator.first);
        EXPECT_TRUE(RaisesCheck([&] { creator.second(*services, info.Get()); }, "ERR_IMAGE_PIXEL_BUDGET", L"1073741824",
                                L"1073741824", L"268435456"));
    }
}

TEST_F(PixelBudgetTest, ThresholdingIsBoundToo)
{
    CPtr<IImageServices> services = Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    CPtr<IImageInfo> info = CreateImageInfo(20, 20, 0, 0);
    // The gray image is created before the budget is set, so the refusal below can come only from
    // the conversion.
    CPtr<IImage> gray = services->CreateEmptyGrayImage(info.Get(), Image::IEO_Plain);
    SetPixelBudget(399);
    EXPECT_TRUE(RaisesCheck([&] { services->ConvertImage(gray.Get(), IEO_Plain); }, "ERR_IMAGE_PIXEL_BUDGET"));
    // 20x20 is exactly 400 pixels: one less is refused above, and the exact number is enough. The
    // same gray image is used again, so the refused conversion left it usable.
    SetPixelBudget(400);
    EXPECT_TRUE(services->ConvertImage(gray.Get(), IEO_Plain));
}

}  // namespace
