// Tests of the host's RGB, RGBA, gray and black-and-white images: empty images, rows
// pulled through a fetcher under the eager and the lazy loading policy, fetch
// errors, and failed allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"
#include "support/imagekinds.h"
#include "support/poisonedmemory.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::CPoisonedMemoryManager;
using TestSupport::CTestFetcher;
using TestSupport::ExpectCheck;
using TestSupport::ExpectInternalError;
using TestSupport::GrayKind;
using TestSupport::HostTest;
using TestSupport::RGBAKind;
using TestSupport::RGBKind;
using TestSupport::Services;
using TestSupport::StrokeKind;

namespace {

// Runs one set of tests over several image kinds, each kind supplying its own way to create images
// and to write and check rows. An image is either created empty and filled through a writer, or
// given a CTestFetcher whose log of calls shows which rows were asked for and in what order. The
// loading policy is set outside the image: tests that do not set it rely on eager loading, the
// others set it before they create the image. Leaks show as live blocks above the baseline or as
// extra references to the fetcher.
template <class TKind>
class ImageTest : public HostTest {
protected:
    // The image hands out a general reader; the checked cast gives the kind's own type, which the
    // row checks take.
    static CPtr<typename TKind::Reader> ReaderOf(const CPtr<IImage>& image)
    {
        return Qrn::CheckedCast<typename TKind::Reader>(image->GetImageReader());
    }
    // May be called more than once for an image; the writers then share its state, as the test of
    // begun and ended rows relies on.
    static CPtr<typename TKind::Writer> WriterOf(const CPtr<IImage>& image)
    {
        return Qrn::CheckedCast<typename TKind::Writer>(image->GetImageWriter());
    }
};

// Each typed test below is compiled once per kind, with the kind as TypeParam. The fixture is then
// a dependent base, which is why its members are reached through this->.
typedef ::testing::Types<RGBKind, RGBAKind, GrayKind, StrokeKind> ImageKinds;
TYPED_TEST_SUITE(ImageTest, ImageKinds);

TYPED_TEST(ImageTest, EmptyImageReadsWhiteUntilRowsAreWritten)
{
    const int32_t width = 9;
    const int32_t height = 5;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 72, 96);
    CPtr<IImage> image = TypeParam::CreateEmpty(info.Get());
    EXPECT_EQ(TypeParam::type, image->GetImageType());
    EXPECT_EQ(info.Get(), image->GetImageInfo().Get());
    auto reader = this->ReaderOf(image);
    auto writer = this->WriterOf(image);
    // Every row is read before any is written, so a row already read as white must still accept
    // its contents later.
    for (int32_t row = 0; row < height; ++row) EXPECT_TRUE(TypeParam::IsWhite(reader.Get(), row, width));
    // Written rows keep their contents, out of order; the others stay white.
    for (int32_t row : {3, 0, 4}) TypeParam::WriteRow(writer.Get(), row, width);
    for (int32_t row = 0; row < height; ++row) {
        if (row == 1 || row == 2) {
            EXPECT_TRUE(TypeParam::IsWhite(reader.Get(), row, width)) << row;
        } else {
            EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width)) << row;
        }
    }
    // The reader keeps the image alive.
    image.Reset();
    // The writer goes too, so that it cannot be what holds the rows.
    writer.Reset();
    EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), 3, width));
}

// The two kinds whose rows are pixel arrays, and whose empty images take options.
template <class TKind>
class PixelImageTest : public ImageTest<TKind> {
protected:
    // A byte that is white in neither kind and in no pixel of the small test
    // patterns, left in every block that the image allocates.
    static constexpr uint8_t Poison = 0xA5;
};

// These tests run in addition to those of ImageTest, on a fixture derived from it.
typedef ::testing::Types<RGBKind, RGBAKind, GrayKind> PixelImageKinds;
TYPED_TEST_SUITE(PixelImageTest, PixelImageKinds);

// Without IEO_RowsWrittenWhole a begun row starts white: what the writer leaves
// alone, up to the whole row, reads as white.
TYPED_TEST(PixelImageTest, BegunRowIsWhiteWhereTheWriterLeavesItAlone)
{
    const int32_t width = 7;
    const int32_t height = 4;
    // The predicates choose pixels by column: those chosen are written, the rest are expected
    // white. In a row of 7, even picks columns 0, 2, 4 and 6.
    auto even = [](int32_t x) { return x % 2 == 0; };
    auto none = [](int32_t) { return false; };
    auto all = [](int32_t) { return true; };
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        // Neither value contains IEO_RowsWrittenWhole, so both must give white rows.
        for (int32_t options : {0, int32_t(IEO_Plain)}) {
            SCOPED_TRACE("policy " + std::to_string(policy) + ", options " + std::to_string(options));
            SetImageLoadingPolicy(policy);
            // Declared before the image, reader and writer, so that it is destroyed after them and
            // their blocks can still be returned to it.
            CPoisonedMemoryManager poisoned(this->Poison);
            CPtr<IImage> image;
            {
                Qrn::CMemoryManagerSwitcher use(&poisoned);
                image = TypeParam::CreateEmpty(info.Get(), options);
            }
            auto reader = this->ReaderOf(image);
            auto writer = this->WriterOf(image);
            TypeParam::WritePixels(writer.Get(), 1, width, even);
            // The row is begun and ended without a pixel written; any poison left in it would
            // show.
            TypeParam::WritePixels(writer.Get(), 2, width, none);
            TypeParam::WriteRow(writer.Get(), 3, width);
            EXPECT_TRUE(TypeParam::ShowsPixels(reader.Get(), 0, width, none));
            EXPECT_TRUE(TypeParam::ShowsPixels(reader.Get(), 1, width, even));
            EXPECT_TRUE(TypeParam::ShowsPixels(reader.Get(), 2, width, none));
            EXPECT_TRUE(TypeParam::ShowsPixels(reader.Get(), 3, width, all));
        }
    }
    // The images and their handles ended with the loop, so info is the last thing to release
    // before the count can be back at the baseline.
    info.Reset();
    EXPECT_EQ(this->baseline, Qrn::GetLiveBlockCount());
}

// With IEO_RowsWrittenWhole a begun row is handed out as the memory holds it, and
// a row is never painted once begun or read; a row never begun reads as white,
// whenever it is read.
TYPED_TEST(PixelImageTest, RowsWrittenWholeAreNotPaintedAndRowsNeverBegunReadWhite)
{
    const int32_t width = 9;
    const int32_t height = 6;
    auto even = [](int32_t x) { return x % 2 == 0; };
    auto all = [](int32_t) { return true; };
    auto none = [](int32_t) { return false; };
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SCOPED_TRACE("policy " + std::to_string(policy));
        SetImageLoadingPolicy(policy);
        CPoisonedMemoryManager poisoned(this->Poison);
        CPtr<IImage> image;
        {
            // The switcher ends with creation, yet poison is expected in row 5 later on. The row
            // memory must therefore come from the manager in force when the image was created.
            Qrn::CMemoryManagerSwitcher use(&poisoned);
            image = TypeParam::CreateEmpty(info.Get(), IEO_Plain | IEO_RowsWrittenWhole);
        }
        auto reader = this->ReaderOf(image);
        auto writer = this->WriterOf(image);
        // Row 4 is read before anything is written, then written whole.
        EXPECT_TRUE(TypeParam::ShowsPixels(reader.Get(), 4, width, none));
        // Row 4 has already been read as white; writing it now must replace that.
        for (int32_t row : {3, 0, 4}) TypeParam::WriteRow(writer.Get(), row, width);
        // A row never begun or read before: its bytes are still those of the memory.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(writer->BeginRow(5));
        // Looking at the row as plain bytes lets one check serve every pixel type. White here
        // would mean that BeginRow had painted the row.
        EXPECT_EQ(this->Poison, bytes[0]);
        // From here on the row counts as begun and is no longer painted, so it has to be written
        // whole before it is read.
        writer->EndRow(5);
        TypeParam::WriteRow(writer.Get(), 5, width);
        // Begun again and written in part, it keeps what was written before.
        TypeParam::WritePixels(writer.Get(), 5, width, even);
        for (int32_t row = 0; row < height; ++row) {
            // Rows 1 and 2 were never begun. Row 5 shows every pixel: the odd columns come from
            // the whole write, the even ones were written again.
            EXPECT_TRUE(TypeParam::ShowsPixels(reader.Get(), row, width, row == 1 || row == 2 ? none : all)) << row;
        }
    }
    info.Reset();
    EXPECT_EQ(this->baseline, Qrn::GetLiveBlockCount());
}

TYPED_TEST(ImageTest, EagerPolicyFetchesEveryRowInOrderAndDropsTheFetcher)
{
    const int32_t width = 6;
    const int32_t height = 10;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), fetcher->calls);
    // The one reference left is the test's own: with all rows loaded, the image has let the
    // fetcher go.
    EXPECT_EQ(1, fetcher->GetRefCount());
    auto reader = this->ReaderOf(image);
    for (int32_t row = 0; row < height; ++row) EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
    // Reading the rows has added no calls.
    EXPECT_EQ(10u, fetcher->calls.size());
}

TYPED_TEST(ImageTest, EagerPolicyAsksOnlyForRowsNotYetFilled)
{
    const int32_t width = 5;
    const int32_t height = 10;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> ahead(new CTestFetcher<TypeParam>(width, height));
    // Each call fills up to three rows, so ten rows take calls for 0, 3, 6 and 9, the last with a
    // single row left to fill.
    ahead->rowsPerCall = 3;
    CPtr<IImage> image = TypeParam::Create(info.Get(), ahead.Get());
    EXPECT_EQ((std::vector<int32_t>{0, 3, 6, 9}), ahead->calls);
    CPtr<CTestFetcher<TypeParam>> fromTop(new CTestFetcher<TypeParam>(width, height));
    // Filling from the top down to the requested row never gets ahead of an eager load, so there
    // is still one call per row.
    fromTop->fromTop = true;
    CPtr<IImage> second = TypeParam::Create(info.Get(), fromTop.Get());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), fromTop->calls);
    auto reader = this->ReaderOf(image);
    auto secondReader = this->ReaderOf(second);
    for (int32_t row = 0; row < height; ++row) {
        EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
        EXPECT_TRUE(TypeParam::HasPattern(secondReader.Get(), row, width));
    }
}

TYPED_TEST(ImageTest, LazyPolicyFetchesEachRowOnFirstRequestInAnyOrder)
{
    // Set before Create, because an eager image would fetch all its rows there.
    SetImageLoadingPolicy(ILP_Lazy);
    EXPECT_EQ(ILP_Lazy, GetImageLoadingPolicy());
    const int32_t width = 7;
    const int32_t height = 12;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
    {
        CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
        EXPECT_TRUE(fetcher->calls.empty());
        // The test holds one reference and the image the other, which it needs for rows still to
        // come.
        EXPECT_EQ(2, fetcher->GetRefCount());
        auto reader = this->ReaderOf(image);
        // Six reads but four calls: the second requests for 5 and 2 are served from the image.
        for (int32_t row : {5, 2, 11, 5, 0, 2}) {
            EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width)) << row;
        }
        EXPECT_EQ((std::vector<int32_t>{5, 2, 11, 0}), fetcher->calls);
    }
    // The image and reader ended with the block, and the image's reference with them.
    EXPECT_EQ(1, fetcher->GetRefCount());
}

TYPED_TEST(ImageTest, LazyPolicyKeepsRowsAFetcherFilledAhead)
{
    SetImageLoadingPolicy(ILP_Lazy);
    const int32_t width = 4;
    const int32_t height = 8;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
    fetcher->fromTop = true;
    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
    auto reader = this->ReaderOf(image);
    // The request for row 4 fills rows 0 to 4, so 1, 3 and 0 need no call. Only row 6 lies beyond
    // them and causes a second one.
    for (int32_t row : {4, 1, 3, 6, 0}) EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
    EXPECT_EQ((std::vector<int32_t>{4, 6}), fetcher->calls);
}

TYPED_TEST(ImageTest, EagerFetchErrorReachesTheCreatorAndLeaksNothing)
{
    const int32_t width = 3;
    const int32_t height = 6;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    // The outcome must be the same for both settings of the flag.
    for (bool endBeforeFailing : {true, false}) {
        CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
        fetcher->failAt = 4;
        fetcher->endBeforeFailing = endBeforeFailing;
        ExpectCheck([&] { TypeParam::Create(info.Get(), fetcher.Get()); }, "ERR_TEST_FETCH", L"fetcher");
        // The first error ends the load: row 4 is the last one asked for, and row 5 never is.
        EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4}), fetcher->calls);
        // The image that could not be completed must not keep its reference to the fetcher.
        EXPECT_EQ(1, fetcher->GetRefCount());
    }
}

TYPED_TEST(ImageTest, LazyFetchErrorReachesTheReaderAndTheRowIsAskedForAgain)
{
    SetImageLoadingPolicy(ILP_Lazy);
    const int32_t width = 3;
    const int32_t height = 6;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    for (bool endBeforeFailing : {true, false}) {
        CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
        fetcher->failAt = 2;
        fetcher->endBeforeFailing = endBeforeFailing;
        // Creation succeeds although row 2 is set to fail, since no row has been fetched yet.
        CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
        auto reader = this->ReaderOf(image);
        ExpectCheck([&] { reader->GetRow(2); }, "ERR_TEST_FETCH", L"fetcher");
        // The failure must not leave row 2 open, or beginning row 3 would raise internal error
        // 103.
        EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), 3, width));
        // No row has index -1, so the fetcher works again. The second 2 in the log shows that the
        // failed row was not taken for filled.
        fetcher->failAt = -1;
        EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), 2, width));
        EXPECT_EQ((std::vector<int32_t>{2, 3, 2}), fetcher->calls);
    }
}

TYPED_TEST(ImageTest, FetcherThatLeavesTheRowUnfilledIsAnInternalError)
{
    CPtr<IImageInfo> info = CreateImageInfo(4, 4, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(4, 4));
    // The fetcher now returns normally without filling the row, so the image itself has to notice.
    fetcher->skip = true;
    ExpectInternalError([&] { TypeParam::Create(info.Get(), fetcher.Get()); }, TypeParam::source, 105);
    // With eager loading the error came out of Create; with lazy loading Create passes and the
    // error waits for the first read of the row.
    SetImageLoadingPolicy(ILP_Lazy);
    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
    auto reader = this->ReaderOf(image);
    ExpectInternalError([&] { reader->GetRow(1); }, TypeParam::source, 105);
}

TYPED_TEST(ImageTest, RowsMustBeBegunAndEndedInPairsWithinTheImage)
{
    const int32_t height = 3;
    CPtr<IImageInfo> info = CreateImageInfo(4, height, 0, 0);
    CPtr<IImage> image = TypeParam::CreateEmpty(info.Get());
    auto writer = this->WriterOf(image);
    auto reader = this->ReaderOf(image);
    const char* source = TypeParam::source;
    // The codes tell the broken rules apart: 102 is a row outside 0 to height - 1, 103 a row begun
    // while another is open, and 104 the end of a row that is not the open one, or when none is
    // open.
    ExpectInternalError([&] { writer->EndRow(0); }, source, 104);
    ExpectInternalError([&] { writer->BeginRow(-1); }, source, 102);
    ExpectInternalError([&] { writer->BeginRow(height); }, source, 102);
    ExpectInternalError([&] { reader->GetRow(height); }, source, 102);
    ExpectInternalError([&] { reader->GetRow(-1); }, source, 102);
    // Left open for the rest of the test, as both checks below depend on it.
    writer->BeginRow(1);
    // A second writer shares the image's open row.
    auto other = this->WriterOf(image);
    ExpectInternalError([&] { other->BeginRow(2); }, source, 103);
    ExpectInternalError([&] { writer->EndRow(2); }, source, 104);
}

TYPED_TEST(ImageTest, NegativeSizeIsAnInternalError)
{
    for (auto size : {std::make_pair(-1, 4), std::make_pair(4, -1)}) {
        // The info object accepts a negative size; it is the creation of the image that refuses
        // it.
        CPtr<IImageInfo> info = CreateImageInfo(size.first, size.second, 0, 0);
        ExpectInternalError([&] { TypeParam::CreateEmpty(info.Get()); }, TypeParam::source, 101);
    }
}

TYPED_TEST(ImageTest, FailedAllocationWhileBuildingRaisesAndLeaksNothing)
{
    const int32_t width = 5;
    const int32_t height = 4;
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        bool succeeded = false;
        // Fails the first allocation, then the second, and so on until a run meets no failure, so
        // each allocation on the way is made to fail in turn.
        for (int64_t failAt = 1; !succeeded; ++failAt) {
            // Ends the test if no run ever gets through, where the loop would otherwise go on for
            // ever.
            ASSERT_LT(failAt, 200) << "never succeeded";
            Qrn::CFailingMemoryManager manager(failAt);
            {
                Qrn::CMemoryManagerSwitcher switcher(&manager);
                try {
                    // The info and the fetcher are created inside the try as well, so their
                    // allocations are among those that fail, and they are gone before the blocks
                    // are counted.
                    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
                    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
                    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
                    auto reader = this->ReaderOf(image);
                    // Under the lazy policy the rows are fetched here, so a failure during a fetch
                    // comes out of the reader and not out of Create.
                    for (int32_t row = height - 1; row >= 0; --row) {
                        ASSERT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
                    }
                    // Asks the manager instead of trusting that this line was reached: a failure
                    // swallowed on the way must not count as a clean run.
                    succeeded = !manager.HasFailed();
                } catch (const Qrn::CMemoryException&) {
                    EXPECT_TRUE(manager.HasFailed());
                }
            }
            EXPECT_EQ(this->baseline, Qrn::GetLiveBlockCount()) << "allocation " << failAt;
        }
    }
}

TYPED_TEST(ImageTest, LazyImageRecoversFromAFailedAllocationDuringAFetch)
{
    SetImageLoadingPolicy(ILP_Lazy);
    const int32_t width = 5;
    const int32_t height = 4;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    bool succeeded = false;
    for (int64_t failAt = 1; !succeeded; ++failAt) {
        ASSERT_LT(failAt, 200) << "never succeeded";
        // A fetcher that fills every row up to the one asked for, so a failure can
        // hit a row other than the one asked for.
        CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
        // With height 4, the single request for row 3 below has rows 0 to 3 to fill.
        fetcher->fromTop = true;
        CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
        auto reader = this->ReaderOf(image);
        Qrn::CFailingMemoryManager manager(failAt);
        try {
            // Only this one GetRow runs under the failing manager; the fetcher, image and reader
            // were built before it, so their creation cannot fail here.
            Qrn::CMemoryManagerSwitcher switcher(&manager);
            reader->GetRow(height - 1);
        } catch (const Qrn::CMemoryException&) {
        }
        // Read from the manager, so it holds whether or not GetRow raised.
        succeeded = !manager.HasFailed();
        // Whatever failed is fetched again; nothing reads as filled that was not.
        for (int32_t row = 0; row < height; ++row) {
            // The failing manager is no longer in force, so rows lost to the failure can be
            // fetched now, while those completed before it must have kept their contents.
            EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width)) << "allocation " << failAt << " row " << row;
        }
    }
}

}  // namespace
