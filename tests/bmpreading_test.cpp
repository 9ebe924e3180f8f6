// Reading every uncompressed pixel form through the loaded module, from files and
// from DIBs, under both loading policies of the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/imageservices.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"
#include "support/readingfixtures.h"

using namespace Image;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::DecodedImage;
using TestSupport::NamedFixture;

namespace {

// Only 16 and 32 bits look at the compression field: with value 3, 16 bits gives BPF_Bitfields16,
// otherwise BPF_Rgb555. The default branch takes whatever remains as 32 bits, so a fixture with a
// bit count not listed here would be judged as 32-bit.
TBmpPixelFormat ExpectedFormat(const BmpDescription& d)
{
    switch (d.bitCount) {
    case 1: return BPF_Palette1;
    case 4: return BPF_Palette4;
    case 8: return BPF_Palette8;
    case 16: return d.compression == 3 ? BPF_Bitfields16 : BPF_Rgb555;
    case 24: return BPF_Rgb24;
    default: return d.compression == 3 ? BPF_Bitfields32 : BPF_Rgb32;
    }
}

class BmpReadingTest : public ::testing::TestWithParam<TImageLoadingPolicy> {
protected:
    void SetUp() override
    {
        // The format is fetched before the baseline is taken, so that blocks allocated while the
        // module is being loaded count as already live and do not show up later as leaks.
        format = TestSupport::LoadedBmpFormat();
        SetImageLoadingPolicy(GetParam());
        baseline = Qrn::GetLiveBlockCount();
    }
    // The policy is set through a free function and outlives the fixture, so it goes back to eager
    // for the tests that follow.
    void TearDown() override { SetImageLoadingPolicy(ILP_Eager); }

    bool Lazy() const { return GetParam() == ILP_Lazy; }

    std::string WriteFixture(const BmpDescription& d, const std::string& tag)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name of a parameterised test contains a slash, as in
        // LargePagesAreDecodedAcrossBlocks/Lazy, which would be taken for a directory; the loop
        // below turns it into an underscore. The tag keeps apart the files of one test.
        std::string name = std::string("reading_") + test->name() + "_" + tag + ".bmp";
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        return TestSupport::WriteTempFile(name, TestSupport::BuildBmpFile(d));
    }

    // The file object is let go on return and only the page is kept, so the image has to stay
    // readable without the caller holding the file.
    Qrn::CPtr<IImage> OpenPage(const std::string& path)
    {
        Qrn::CPtr<IImageFile> file = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
        return file->OpenImagePage(0);
    }

    // Under the lazy policy the rows are asked for out of order: the last one first,
    // then the rest from the top.
    std::vector<int32_t> RowOrder(int32_t height) const
    {
        // For a height of 3 the lazy order is 2, 0, 1. Under the eager policy the order stays
        // empty, so no particular one is asked for.
        std::vector<int32_t> order;
        if (!Lazy()) return order;
        order.push_back(height - 1);
        for (int32_t r = 0; r + 1 < height; ++r) order.push_back(r);
        return order;
    }

    Qrn::CPtr<IBmpImageFileFormat> format;
    int64_t baseline = 0;
};

TEST_P(BmpReadingTest, EveryFormFromFilesDecodesExactly)
{
    for (bool topDown : {false, true}) {
        // At 1 bit a pixel, width 8 fills one byte exactly and width 9 needs a second. The widths
        // also vary the padding of rows to 4 bytes: 24-bit rows of 1, 2, 3 and 4 pixels need 1, 2,
        // 3 and 0 bytes of it.
        for (int32_t width = 1; width <= 9; ++width) {
            const std::vector<NamedFixture> fixtures = TestSupport::UncompressedFixtures(width, 3, topDown);
            for (size_t i = 0; i < fixtures.size(); ++i) {
                const BmpDescription& d = fixtures[i].description;
                SCOPED_TRACE(testing::Message()
                             << fixtures[i].name << ", width " << width << (topDown ? ", top-down" : ", bottom-up"));
                const std::string path = WriteFixture(d, std::to_string(i));
                Qrn::CPtr<IImageFile> file = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
                Qrn::CPtr<IBmpImageInfo> info = Qrn::CheckedCast<IBmpImageInfo>(file->GetImageInfo(0));
                EXPECT_EQ(info->GetPixelFormat(), ExpectedFormat(d));
                EXPECT_EQ(info->GetHorizontalResolution(), 96);
                Qrn::CPtr<IImage> image = file->OpenImagePage(0);
                TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get(), RowOrder(3)),
                                             TestSupport::ExpectedImage(d));
            }
        }
    }
}

TEST_P(BmpReadingTest, EveryFormFromDibsDecodesExactly)
{
    for (bool topDown : {false, true}) {
        for (int32_t width : {1, 2, 3, 4, 5, 8, 9}) {
            for (const NamedFixture& f : TestSupport::UncompressedFixtures(width, 3, topDown)) {
                SCOPED_TRACE(testing::Message()
                             << f.name << ", width " << width << (topDown ? ", top-down" : ", bottom-up"));
                // Declared outside the inner block so that it outlives the DIB: the resolution
                // check after the block reads the image info when the pixel memory is already
                // gone.
                Qrn::CPtr<IImage> image;
                {
                    // The image keeps no hold on the memory once its rows are in; under
                    // the lazy policy the caller keeps the DIB alive while rows are read.
                    const Bytes dib = TestSupport::BuildDib(f.description);
                    image = format->CreateImageFromDIB(dib.data(), 0);
                    TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get(), RowOrder(3)),
                                                 TestSupport::ExpectedImage(f.description));
                }
                EXPECT_EQ(image->GetImageInfo()->GetHorizontalResolution(), 96);
            }
        }
    }
}

TEST_P(BmpReadingTest, LargePagesAreDecodedAcrossBlocks)
{
    // 3001 pixels a row: 58 rows of 24 bits or 348 rows of 4 bits to a 512 KiB block.
    const std::vector<std::string> chosen = {"4-bit colour, 5 colours used", "24-bit"};
    for (bool topDown : {false, true}) {
        for (size_t i = 0; i < chosen.size(); ++i) {
            const BmpDescription d = TestSupport::UncompressedFixture(chosen[i], 3001, 400, topDown);
            SCOPED_TRACE(testing::Message() << chosen[i] << (topDown ? ", top-down" : ", bottom-up"));
            Qrn::CPtr<IImage> image = OpenPage(WriteFixture(d, std::to_string(i)));
            // Stays empty under the eager policy. In the lazy order the scattered rows are asked
            // for a second time in the full pass, so a row has to come out the same after other
            // blocks were read.
            std::vector<int32_t> order;
            if (Lazy()) {
                // A few rows scattered over the blocks, then all of them from the top.
                for (int32_t r : {390, 3, 200, 399, 58, 0}) order.push_back(r);
                for (int32_t r = 0; r < 400; ++r) order.push_back(r);
            }
            TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get(), order), TestSupport::ExpectedImage(d));
        }
    }
}

TEST_P(BmpReadingTest, AllocationFailuresWhileOpeningAPageLeakNothing)
{
    const std::vector<NamedFixture> fixtures = TestSupport::UncompressedFixtures(5, 3, false);
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const BmpDescription& d = fixtures[i].description;
        SCOPED_TRACE(fixtures[i].name);
        const std::string path = WriteFixture(d, std::to_string(i));
        DecodedImage decoded;
        bool succeeded = false;
        // Moves the failing allocation one further each round, until a complete open and decode
        // gets through without reaching it. The limit of 300 keeps the loop from running for ever
        // if that never happens.
        for (int64_t failAt = 1; !succeeded; ++failAt) {
            ASSERT_LT(failAt, 300);
            Qrn::CFailingMemoryManager manager(failAt);
            {
                // The switcher's block ends before the counts are looked at, and the image is
                // released inside the try block, while the failing manager is still in use.
                Qrn::CMemoryManagerSwitcher use(&manager);
                try {
                    Qrn::CPtr<IImage> image = OpenPage(path);
                    decoded = TestSupport::DecodeImage(image.Get(), RowOrder(3));
                } catch (const Qrn::CMemoryException&) {
                }
            }
            // Success is judged by the manager and not by the lack of an exception, so a failure
            // that was swallowed on the way leads to another round.
            succeeded = !manager.HasFailed();
            ASSERT_EQ(Qrn::GetLiveBlockCount(), baseline) << "failing allocation " << failAt;
        }
        TestSupport::ExpectSameImage(decoded, TestSupport::ExpectedImage(d));
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, BmpReadingTest, ::testing::Values(ILP_Eager, ILP_Lazy),
                         [](const ::testing::TestParamInfo<TImageLoadingPolicy>& p) {
                             return std::string(p.param == ILP_Eager ? "Eager" : "Lazy");
                         });

}  // namespace
