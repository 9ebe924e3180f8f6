// Tests of the opened BMP file: page indices and counts, fresh page information,
// the order of the checks made before a page is decoded, and the choice between
// the run-length and the pixel path.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "bmpimagefile.h"
#include "image/host.h"
#include "quarn/errorsources.h"
#include "quarn/quarn.h"
#include "support/bmpbuilder.h"
#include "support/quarnerrors.h"
#include "support/teststreams.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::CTestFileSource;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

// Gives the tests real files on disk. The test's name keeps files of different tests apart, and
// the tag separates files within one test; repeating a tag would reuse the same path.
class BmpImageFileTest : public ::testing::Test {
protected:
    // A file of the test's own name (and `tag`) holding `bytes`, and a source over it.
    static CPtr<CTestFileSource> SourceOf(const std::string& tag, const Bytes& bytes)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string path =
            TestSupport::WriteTempFile(std::string("bmpimagefile_") + test->name() + "_" + tag + ".bmp", bytes);
        return CPtr<CTestFileSource>(new CTestFileSource(path));
    }
    // The source is passed as a plain pointer, yet some tests let their own reference to it end in
    // the same statement. The file object therefore has to keep a reference of its own.
    static CPtr<IImageFile> Open(IFileSource* source) { return CPtr<IImageFile>(new CBmpImageFile(source)); }
};

// Supplies header values without any pixel rows. Tests that expect a page to decode add the rows
// themselves; the others stop at a check or read only the information.
BmpDescription Rgb24(int32_t width, int32_t height)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = 24;
    return d;
}

// An RLE8 file of `width` x 1 pixels, all of palette index 1, over a three-colour
// palette (so the page is an RGB image).
BmpDescription Rle8Row(int32_t width)
{
    BmpDescription d;
    d.width = width;
    d.height = 1;
    d.bitCount = 8;
    d.compression = 1;
    d.colorsUsed = 3;
    d.palette = {{0, 0, 0, 0}, {10, 20, 30, 0}, {200, 100, 50, 0}};
    // One run of `width` pixels of index 1, then 00 01 as the end of the bitmap. The count is a
    // single byte, so the width must stay within 1 to 255: 256 would be cut to 0, which starts an
    // escape code instead of a run.
    d.pixelData = {uint8_t(width), 0x01, 0x00, 0x01};
    return d;
}

TEST_F(BmpImageFileTest, PageIndicesOtherThanZeroAreBadCallsAndReadNothing)
{
    CPtr<CTestFileSource> source = SourceOf("rgb", TestSupport::BuildBmpFile(Rgb24(1, 1)));
    CPtr<IImageFile> file = Open(source.Get());
    // The first index past the page, a negative one and the largest 32-bit value. The last detail
    // expected is L"0" for all three, so it does not repeat the index that was asked for.
    for (int32_t page : {1, -1, 2147483647}) {
        EXPECT_TRUE(RaisesCheck([&] { file->GetImageInfo(page); }, "ERR_IMAGE_BAD_PARAM_CALL", L"IImageFile",
                                L"GetImageInfo", L"0"))
            << page;
        EXPECT_TRUE(RaisesCheck([&] { file->OpenImagePage(page); }, "ERR_IMAGE_BAD_PARAM_CALL", L"IImageFile",
                                L"OpenImagePage", L"0"))
            << page;
    }
    // A wrong index has to be refused before the source is touched, which the count of opened
    // files proves for all six calls.
    EXPECT_EQ(0, source->OpenCalls());
}

TEST_F(BmpImageFileTest, OneReadablePageAndTheSourcesName)
{
    CPtr<CTestFileSource> source = SourceOf("rgb", TestSupport::BuildBmpFile(Rgb24(1, 1)));
    CPtr<IImageFile> file = Open(source.Get());
    EXPECT_EQ(1, file->GetPageCount());
    EXPECT_EQ(1, file->GetMaxPageCount());
    EXPECT_TRUE(file->GetFileName() == source->GetFileName());
    // Page counts and the name are answered without opening the file, so they say nothing about
    // whether its contents can be read.
    EXPECT_EQ(0, source->OpenCalls());
}

TEST_F(BmpImageFileTest, EachInfoIsParsedAfreshAndClosesItsFile)
{
    // Height -1 marks a top-down bitmap of one row. The information is expected to report the
    // height as 1, without the sign.
    CPtr<CTestFileSource> source = SourceOf("rgb", TestSupport::BuildBmpFile(Rgb24(5, -1)));
    CPtr<IImageFile> file = Open(source.Get());
    CPtr<IImageInfo> first = file->GetImageInfo(0);
    CPtr<IImageInfo> second = file->GetImageInfo(0);
    // Both objects are still held here, so different addresses really mean two objects and not
    // memory used again. Together with the reference count of 1 this shows that the file object
    // keeps no copy for later calls.
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(1, first->GetRefCount());
    EXPECT_EQ(2, source->OpenCalls());
    CPtr<IBmpImageInfo> info = Qrn::CheckedCast<IBmpImageInfo>(second);
    EXPECT_EQ(5, info->GetWidth());
    EXPECT_EQ(1, info->GetHeight());
    EXPECT_EQ(BPF_Rgb24, info->GetPixelFormat());
}

TEST_F(BmpImageFileTest, ASourceWithoutFileIsAnInternalError)
{
    // With true as second argument the test source hands out no file at all. The error then comes
    // from Quarn's pointer owner, before any header is read, and is an internal error instead of a
    // check about the image.
    CPtr<CTestFileSource> source(new CTestFileSource("no file", true));
    CPtr<IImageFile> file = Open(source.Get());
    EXPECT_TRUE(RaisesInternal([&] { file->GetImageInfo(0); }, Qrn::QuarnErrorSource::PtrOwner, 168));
    EXPECT_TRUE(RaisesInternal([&] { file->OpenImagePage(0); }, Qrn::QuarnErrorSource::PtrOwner, 168));
}

TEST_F(BmpImageFileTest, AFileShorterThanItsHeaderIsInvalid)
{
    Bytes bytes = TestSupport::BuildBmpFile(Rgb24(1, 1));
    // The file header takes 14 bytes and the information header 40, so 30 bytes end 16 bytes into
    // the second one. Both calls parse the headers and must report the same key with the file's
    // name.
    bytes.resize(30);
    CPtr<CTestFileSource> source = SourceOf("short", bytes);
    CPtr<IImageFile> file = Open(source.Get());
    CUnicodeString name = source->GetFileName();
    EXPECT_TRUE(RaisesCheck([&] { file->GetImageInfo(0); }, "ERR_IMAGE_INVALID_IMAGE_FILE", name.c_str()));
    EXPECT_TRUE(RaisesCheck([&] { file->OpenImagePage(0); }, "ERR_IMAGE_INVALID_IMAGE_FILE", name.c_str()));
}

TEST_F(BmpImageFileTest, AMissingFileRaisesTheHostsOpenError)
{
    CUnicodeString name = CUnicodeString::FromUtf8(std::string(TEST_TMP_DIR) + "/bmpimagefile_missing.bmp");
    CPtr<IImageServices> services = Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    // Uses the host's own file source instead of the test double. Neither creating the source nor
    // the file object may raise the error, as both happen outside the checked call; it is due when
    // the page is opened.
    CPtr<IImageFile> file = Open(services->CreateFileSource(name).Get());
    EXPECT_TRUE(RaisesCheck([&] { file->OpenImagePage(0); }, "ERR_FILE_OPEN", name.c_str()));
}

// Headers that parse but must not be decoded, and what opening their page raises.
struct RefusedCase {
    const char* tag;
    int32_t width, height;
    // Kept apart from the height, so that the table states heights as positive numbers and the
    // case of 32513 rows can be tried in both orientations.
    bool topDown;
    uint16_t bitCount;
    uint32_t compression;
    const char* key;
};

TEST_F(BmpImageFileTest, ChecksBeforeDecodingRunInOrder)
{
    const char* tooBig = "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG";
    const char* unsupported = "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT";
    const char* invalid = "ERR_IMAGE_INVALID_IMAGE_FILE";
    // Cases with two defects reveal the order, since the key names the check that ran first. A
    // 2-bit page 32513 wide reports its size, but a 2-bit page of width -40000 reports its format.
    // The same defects alone appear in other entries, so the order is all that these add.
    const RefusedCase cases[] = {
        // The largest sides pass the size limit and reach the format check.
        {"largest_two_bit", 32512, 32512, false, 2, 0, unsupported},
        {"largest_jpeg", 32512, 32512, false, 24, 4, unsupported},
        {"too_wide", 32513, 1, false, 24, 0, tooBig},
        {"too_tall", 1, 32513, false, 24, 0, tooBig},
        {"too_tall_top_down", 1, 32513, true, 24, 0, tooBig},
        {"both_too_big", 40000, 40000, false, 8, 1, tooBig},
        // The size limit comes before the format.
        {"too_wide_two_bit", 32513, 1, false, 2, 0, tooBig},
        {"too_tall_png", 1, 40000, false, 24, 5, tooBig},
        // A negative width passes the limit; positive sizes are checked last.
        {"negative_width", -40000, 1, false, 24, 0, invalid},
        {"negative_width_two_bit", -40000, 1, false, 2, 0, unsupported},
        {"zero_width", 0, 1, false, 24, 0, invalid},
        {"zero_height", 1, 0, false, 24, 0, invalid},
        {"zero_height_rle8", 1, 0, false, 8, 1, invalid},
        {"two_bit", 1, 1, false, 2, 0, unsupported},
        {"sixty_four_bit", 1, 1, false, 64, 0, unsupported},
        {"png", 1, 1, false, 24, 5, unsupported},
        {"bitfields24", 1, 1, false, 24, 3, unsupported},
        {"compression6", 1, 1, false, 24, 6, unsupported},
    };
    for (const RefusedCase& c : cases) {
        BmpDescription d = Rgb24(c.width, c.height);
        d.topDown = c.topDown;
        d.bitCount = c.bitCount;
        d.compression = c.compression;
        if (c.compression == 1) d.palette = TestSupport::GrayPalette(256);
        CPtr<CTestFileSource> source = SourceOf(c.tag, TestSupport::BuildBmpFile(d));
        CPtr<IImageFile> file = Open(source.Get());
        // For the size limit the detail names the largest sides allowed, not the sides of the
        // file. The keys are compared as strings because comparing the pointers would depend on
        // how literals are stored.
        const wchar_t* detail = std::string(c.key) == tooBig ? L"32512 x 32512" : L"";
        EXPECT_TRUE(RaisesCheck([&] { file->OpenImagePage(0); }, c.key, source->GetFileName().c_str(), detail, L""))
            << c.tag;
        // Only the page is refused: its information is there.
        EXPECT_EQ(c.width, file->GetImageInfo(0)->GetWidth()) << c.tag;
    }
}

TEST_F(BmpImageFileTest, JpegPageHasInformationButDoesNotOpen)
{
    BmpDescription d = Rgb24(4, 3);
    d.compression = 4;
    // Just the start and end markers of a JPEG stream, with no picture size in them. The 4 x 3
    // reported below can come from the BMP header alone.
    d.pixelData = {0xFF, 0xD8, 0xFF, 0xD9};
    CPtr<CTestFileSource> source = SourceOf("jpeg", TestSupport::BuildBmpFile(d));
    CPtr<IImageFile> file = Open(source.Get());
    CPtr<IBmpImageInfo> info = Qrn::CheckedCast<IBmpImageInfo>(file->GetImageInfo(0));
    EXPECT_EQ(BPF_Jpeg, info->GetPixelFormat());
    EXPECT_EQ(4, info->GetWidth());
    EXPECT_EQ(3, info->GetHeight());
    EXPECT_TRUE(RaisesCheck([&] { file->OpenImagePage(0); }, "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT",
                            source->GetFileName().c_str(), L"", L""));
}

TEST_F(BmpImageFileTest, PagesOfTheLargestSidesOpen)
{
    struct {
        const char* tag;
        int32_t width, height;
    } cases[] = {{"widest", 32512, 1}, {"tallest", 1, 32512}};
    for (const auto& c : cases) {
        BmpDescription d = Rgb24(c.width, c.height);
        // The widest row is 32512 x 3 = 97536 bytes, already a multiple of 4, while the rows of
        // the tallest image need a padding byte each. One file per side covers the limit without a
        // full 32512 x 32512 bitmap.
        d.rows.assign(size_t(c.height), Bytes(size_t(c.width) * 3, 0x40));
        CPtr<CTestFileSource> source = SourceOf(c.tag, TestSupport::BuildBmpFile(d));
        // The file object is a temporary that ends with this statement, so the image has to remain
        // usable without it.
        CPtr<IImage> image = Open(source.Get())->OpenImagePage(0);
        ASSERT_TRUE(image) << c.tag;
        EXPECT_EQ(1, image->GetRefCount());
        EXPECT_EQ(c.width, image->GetImageInfo()->GetWidth()) << c.tag;
        EXPECT_EQ(c.height, image->GetImageInfo()->GetHeight()) << c.tag;
    }
}

TEST_F(BmpImageFileTest, PixelPathDeliversTheTopRowFirstInBothOrientations)
{
    for (bool topDown : {false, true}) {
        BmpDescription d = Rgb24(1, 2);
        d.topDown = topDown;
        // Rows are described from the top in both runs, and the builder stores them by
        // orientation. The reader's row 0 must be {1, 2, 3} either way; ignoring the sign of the
        // height would swap the rows in one of the two runs.
        d.rows = {{1, 2, 3}, {4, 5, 6}};
        CPtr<CTestFileSource> source = SourceOf(topDown ? "top_down" : "bottom_up", TestSupport::BuildBmpFile(d));
        CPtr<IImage> image = Open(source.Get())->OpenImagePage(0);
        ASSERT_EQ(IT_RGB, image->GetImageType());
        EXPECT_EQ(2, image->GetImageInfo()->GetHeight());
        CPtr<IRGBImageReader> reader = Qrn::CheckedCast<IRGBImageReader>(image->GetImageReader());
        const CRGBColor* top = reader->GetRow(0);
        EXPECT_EQ(1, top->blue);
        EXPECT_EQ(3, top->red);
        // A row pointer is used between GetRow and ReleaseRow, and this row is given back before
        // the next one is requested.
        reader->ReleaseRow(0);
        const CRGBColor* bottom = reader->GetRow(1);
        EXPECT_EQ(4, bottom->blue);
        EXPECT_EQ(6, bottom->red);
        reader->ReleaseRow(1);
    }
}

TEST_F(BmpImageFileTest, SixteenBitFileWithoutCompressionOpens)
{
    BmpDescription d = Rgb24(2, 1);
    d.bitCount = 16;
    // As little-endian values these are 0x001F and 0x7C00, the full 5 bits of blue and of red.
    // They must widen to 255 and not to 248, which a plain shift by three would give.
    d.rows = {{0x1F, 0x00, 0x00, 0x7C}};  // blue, then red
    CPtr<CTestFileSource> source = SourceOf("rgb555", TestSupport::BuildBmpFile(d));
    CPtr<IImageFile> file = Open(source.Get());
    EXPECT_EQ(BPF_Rgb555, Qrn::CheckedCast<IBmpImageInfo>(file->GetImageInfo(0))->GetPixelFormat());
    CPtr<IImage> image = file->OpenImagePage(0);
    ASSERT_EQ(IT_RGB, image->GetImageType());
    CPtr<IRGBImageReader> reader = Qrn::CheckedCast<IRGBImageReader>(image->GetImageReader());
    const CRGBColor* row = reader->GetRow(0);
    EXPECT_EQ(255, row[0].blue);
    EXPECT_EQ(0, row[0].red);
    EXPECT_EQ(0, row[1].blue);
    EXPECT_EQ(255, row[1].red);
    reader->ReleaseRow(0);
}

TEST_F(BmpImageFileTest, RunLengthPageIsDecodedFromThePixelDataOffset)
{
    // With a gap of 7 bytes the codes no longer follow the palette directly. A decoder that starts
    // behind the palette instead of at the offset in the file header would read the gap as codes.
    for (int64_t gap : {0, 7}) {
        BmpDescription d = Rle8Row(3);
        d.gapBeforePixels = uint32_t(gap);
        CPtr<CTestFileSource> source = SourceOf(gap ? "gap" : "no_gap", TestSupport::BuildBmpFile(d));
        CPtr<IImage> image = Open(source.Get())->OpenImagePage(0);
        ASSERT_EQ(IT_RGB, image->GetImageType());
        EXPECT_EQ(1, image->GetRefCount());
        EXPECT_EQ(3, image->GetImageInfo()->GetWidth());
        CPtr<IRGBImageReader> reader = Qrn::CheckedCast<IRGBImageReader>(image->GetImageReader());
        const CRGBColor* row = reader->GetRow(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(10, row[i].blue);
            EXPECT_EQ(20, row[i].green);
            EXPECT_EQ(30, row[i].red);
        }
        reader->ReleaseRow(0);
    }
}

TEST_F(BmpImageFileTest, RunLengthDataOffsetOutsideTheFileIsInvalid)
{
    // Measured on the same description without the override, so the first offset below points just
    // past the last code byte and leaves nothing to decode.
    int64_t fileLength = int64_t(TestSupport::BuildBmpFile(Rle8Row(2)).size());
    // At the end, beyond it, and so far that the signed offset is negative.
    for (int64_t offset : {fileLength, fileLength + 1000, int64_t(0x80000000u), int64_t(0xFFFFFFFFu)}) {
        BmpDescription d = Rle8Row(2);
        d.pixelOffsetOverride = offset;
        CPtr<CTestFileSource> source = SourceOf("offset_" + std::to_string(offset), TestSupport::BuildBmpFile(d));
        CPtr<IImageFile> file = Open(source.Get());
        EXPECT_TRUE(RaisesCheck([&] { file->OpenImagePage(0); }, "ERR_IMAGE_INVALID_IMAGE_FILE",
                                source->GetFileName().c_str(), L"", L""))
            << offset;
    }
}

TEST_F(BmpImageFileTest, FailuresWhileOpeningLeakNothing)
{
    BmpDescription rgb = Rgb24(2, 2);
    rgb.rows = {Bytes(6, 1), Bytes(6, 2)};
    // One file for each decoding path, pixel rows and run-length codes, since their objects are
    // built by different steps and can fail at different allocations.
    std::vector<Bytes> files = {TestSupport::BuildBmpFile(rgb), TestSupport::BuildBmpFile(Rle8Row(4))};
    for (size_t k = 0; k < files.size(); ++k) {
        CPtr<CTestFileSource> source = SourceOf("file" + std::to_string(k), files[k]);
        CPtr<IImageFile> file = Open(source.Get());
        bool opened = false;
        // Moves the failing allocation forward until the page opens. The same file object serves
        // every attempt, so a failed one must leave it able to open the page again. The bound of
        // 1000 ends a loop that makes no progress, which the check after it then reports.
        for (int64_t failAt = 1; !opened && failAt < 1000; ++failAt) {
            Qrn::CFailingMemoryManager failing(failAt);
            int64_t before = Qrn::GetLiveBlockCount();
            try {
                // Declared inside the try block so that the usual manager is back, and the image
                // released, before the blocks are counted.
                Qrn::CMemoryManagerSwitcher switcher(&failing);
                CPtr<IImage> image = file->OpenImagePage(0);
                opened = true;
            } catch (const Qrn::CMemoryException&) {
            }
            EXPECT_EQ(before, Qrn::GetLiveBlockCount()) << k << " at " << failAt;
            // If the failing allocation was not reached, there is no excuse for a page that did
            // not open.
            if (!failing.HasFailed()) {
                EXPECT_TRUE(opened) << k << " at " << failAt;
            }
        }
        EXPECT_TRUE(opened) << k;
    }
}

}  // namespace
