// The image fetchers and the functions that build host images from streams: row
// orders, resets and skips, short streams (with the writer row closed), strokes
// from bytes, and images built through the host's services under both policies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "image/image.h"
#include "image/imageservices.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "image/packedrows.h"
#include "support/quarnerrors.h"
#include "support/strokeonly.h"
#include "support/teststreams.h"
#include "toolset/errorsources.h"
#include "toolset/imagefetcher.h"

using namespace Image;
using TestSupport::CVectorReadStream;
using TestSupport::MakeVectorStream;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {
typedef std::vector<uint8_t> Bytes;

// What a writer was asked to do: 'B' BeginRow, 'S' SetRowEnd, 'E' EndRow.
typedef std::vector<std::pair<char, int32_t>> Events;

// A writer that keeps every row it was given and the order of the calls. Row
// buffers carry guard entries past the room the host promises, to catch overruns.
template <class TInterface, class TPixel>
class CRecordingWriter : public TInterface {
public:
    // Here room is the number of entries a row may use, not a byte count. A row number outside 0
    // to height - 1 would index past rows in EndRow, so tests must size the writer to the image.
    CRecordingWriter(int32_t room, int32_t height) : room(room), rows(size_t(height)) {}

    // All rows share one buffer, which is filled afresh with poison here, so only one row can be
    // open at a time and the returned pointer serves only until the next BeginRow.
    TPixel* BeginRow(int32_t row) override
    {
        events.push_back({'B', row});
        current.assign(size_t(room + Guard), Poison());
        return current.data();
    }
    // Closes the row in three steps: look for damaged guard entries, copy the delivered entries
    // into rows, then forget the marked length. The copy lets tests inspect a row after the shared
    // buffer has been reused.
    void EndRow(int32_t row) override
    {
        events.push_back({'E', row});
        // The flag is only ever set, so one check at the end of a test covers all the rows written
        // before it.
        for (int32_t i = room; i < room + Guard; ++i) overrun |= !IsPoison(current[size_t(i)]);
        // Zero is a valid marked length, which is why -1 stands for "no end marked". Without a
        // mark the whole room is copied, as happens for RGB and gray rows.
        rows[size_t(row)].assign(current.begin(), current.begin() + (used >= 0 ? used : room));
        // Without this reset, a row closed without a mark would be cut to the length of the row
        // before it.
        used = -1;
    }
    // Not an override, because the template also serves writers that have no SetRowEnd;
    // CStrokeWriter forwards to it. The end pointer is one past the last entry and must point into
    // the current buffer.
    void MarkRowEnd(int32_t row, TPixel* end)
    {
        events.push_back({'S', row});
        used = int32_t(end - current.data());
    }

    int32_t room;
    // Indexed by row number. A row that was never closed stays empty, and a row delivered again
    // replaces its earlier contents.
    std::vector<std::vector<TPixel>> rows;
    Events events;
    bool overrun = false;

private:
    static const int32_t Guard = 8;
    static TPixel Poison()
    {
        TPixel p;
        // Fills every byte of the pixel, so the memcmp in IsPoison can compare whole objects
        // whatever the pixel type.
        std::memset(&p, 0xCD, sizeof p);
        return p;
    }
    static bool IsPoison(const TPixel& p)
    {
        TPixel q = Poison();
        return std::memcmp(&p, &q, sizeof p) == 0;
    }
    std::vector<TPixel> current;
    int32_t used = -1;
};

typedef CRecordingWriter<IRGBImageWriter, CRGBColor> CRgbWriter;
typedef CRecordingWriter<IGrayImageWriter, CGrayColor> CGrayWriter;

class CStrokeWriter : public CRecordingWriter<IRLEImageWriter, CRleStroke> {
public:
    // Strokes are separated by at least one white pixel, so a row holds at most (width + 1) / 2 of
    // them, plus one closing stroke. Width 5 gives 3 + 1 = 4 entries. A smaller room would report
    // correct rows as overruns.
    CStrokeWriter(int32_t width, int32_t height) : CRecordingWriter((width + 1) / 2 + 1, height) {}
    void SetRowEnd(int32_t row, CRleStroke* end) override { MarkRowEnd(row, end); }
};

// A stream whose reads fail with an exception foreign to the foundation library.
class CThrowingStream : public CReadImageStream {
public:
    void Reset() override {}
    // Only Read fails. Skip reports full success, so a fetch of a later row gets past the skipping
    // and meets the exception while its row is open.
    int32_t Read(void*, int32_t) override { throw std::runtime_error("device gone"); }
    int32_t Skip(int32_t count) override { return count; }
    Qrn::CUnicodeString GetFileName() override { return L"gone.bmp"; }
};

// Row y, byte x of a test image.
uint8_t Sample(int32_t x, int32_t y)
{
    // The sum wraps modulo 256: x = 2, y = 1 gives 26 + 29 + 1 = 56. As both factors are odd, a
    // step of fewer than 256 in x or in y alone changes the value, so a shifted byte or a wrong
    // row shows up in comparisons.
    return uint8_t(x * 13 + y * 29 + 1);
}

// Lays the rows top first with no padding between them, so row y begins at byte y * rowBytes. RGB
// tests pass width * 3 here, gray and stroke tests pass width.
Bytes ImageBytes(int32_t rowBytes, int32_t height)
{
    Bytes bytes;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < rowBytes; ++x) bytes.push_back(Sample(x, y));
    }
    return bytes;
}

// Flattens pixels in the order blue, green, red. Comparing the result with SampleRow therefore
// also checks that the first of a pixel's three stream bytes lands in blue.
Bytes RowOf(const std::vector<CRGBColor>& row)
{
    Bytes out;
    for (const CRGBColor& c : row) out.insert(out.end(), {c.blue, c.green, c.red});
    return out;
}
Bytes RowOf(const std::vector<CGrayColor>& row)
{
    Bytes out;
    for (const CGrayColor& c : row) out.push_back(c.value);
    return out;
}
Bytes SampleRow(int32_t rowBytes, int32_t y)
{
    Bytes out;
    for (int32_t x = 0; x < rowBytes; ++x) out.push_back(Sample(x, y));
    return out;
}

typedef std::vector<std::pair<int, int>> Strokes;

// Keeps the closing stroke in the result, so expected lists must end with it too.
Strokes StrokesOf(const std::vector<CRleStroke>& row)
{
    Strokes out;
    for (const CRleStroke& s : row) out.push_back({s.start, s.end});
    return out;
}

class ImageFetcherTest : public ::testing::Test {
protected:
    // The policy is set through a free function and outlives the test object. Restoring it here
    // keeps a lazy run from changing how later tests load their images.
    void TearDown() override { SetImageLoadingPolicy(ILP_Eager); }
};

// Rows asked for in order need one Read each and no positioning. The fetcher resets the stream
// right after the last row, so starting over at row 0 costs only another Read.
TEST_F(ImageFetcherTest, RgbRowsInOrderReadTheStreamOnce)
{
    const int32_t width = 3, height = 4;
    auto info = CreateImageInfo(width, height, 0, 0);
    auto stream = MakeVectorStream(ImageBytes(width * 3, height));
    Qrn::CPtr<CRGBImageFetcher> fetcher(new CRGBImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CRgbWriter> writer(new CRgbWriter(width, height));
    for (int32_t row = 0; row < height; ++row) fetcher->FetchRows(row, writer.Get());
    for (int32_t row = 0; row < height; ++row) EXPECT_EQ(RowOf(writer->rows[size_t(row)]), SampleRow(9, row));
    EXPECT_EQ(stream->ReadCalls(), height);
    EXPECT_EQ(stream->SkipCalls(), 0);
    EXPECT_EQ(stream->ResetCalls(), 1);  // after the last row
    // Row 0 again: read at once, no further reset.
    fetcher->FetchRows(0, writer.Get());
    EXPECT_EQ(stream->ResetCalls(), 1);
    EXPECT_EQ(stream->ReadCalls(), height + 1);
    EXPECT_EQ(RowOf(writer->rows[0]), SampleRow(9, 0));
    EXPECT_FALSE(writer->overrun);
}

// The fetcher keeps its place between calls. Skipped rows cost one Skip each, here five requests
// of 6 bytes and not one of 30, and the writer never hears of them.
TEST_F(ImageFetcherTest, RgbRowFiveFirstSkipsFiveRows)
{
    const int32_t width = 2, height = 8;
    auto info = CreateImageInfo(width, height, 0, 0);
    auto stream = MakeVectorStream(ImageBytes(width * 3, height));
    Qrn::CPtr<CRGBImageFetcher> fetcher(new CRGBImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CRgbWriter> writer(new CRgbWriter(width, height));
    fetcher->FetchRows(5, writer.Get());
    EXPECT_EQ(stream->SkipRequests(), std::vector<int32_t>(5, width * 3));
    EXPECT_EQ(writer->events, (Events{{'B', 5}, {'E', 5}}));
    EXPECT_EQ(RowOf(writer->rows[5]), SampleRow(6, 5));
    fetcher->FetchRows(6, writer.Get());  // the next row: neither skip nor reset
    EXPECT_EQ(stream->SkipCalls(), 5);
    EXPECT_EQ(stream->ResetCalls(), 0);
    fetcher->FetchRows(2, writer.Get());  // an earlier row: reset, two skips
    EXPECT_EQ(stream->ResetCalls(), 1);
    // Going back to row 2 skips rows 0 and 1 after the reset, which brings the total from 5 to 7.
    EXPECT_EQ(stream->SkipCalls(), 7);
    EXPECT_EQ(RowOf(writer->rows[6]), SampleRow(6, 6));
    EXPECT_EQ(RowOf(writer->rows[2]), SampleRow(6, 2));
}

TEST_F(ImageFetcherTest, GrayRowsOutOfOrder)
{
    const int32_t width = 5, height = 6;
    auto info = CreateImageInfo(width, height, 0, 0);
    auto stream = MakeVectorStream(ImageBytes(width, height));
    Qrn::CPtr<CGrayImageFetcher> fetcher(new CGrayImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CGrayWriter> writer(new CGrayWriter(width, height));
    // Covers a forward jump, steps back, the last row in mid-sequence and the same row twice
    // running. The repeat needs a reset because the stream already stands at row 3.
    const int32_t order[] = {3, 1, 5, 0, 4, 2, 2};
    for (int32_t row : order) {
        fetcher->FetchRows(row, writer.Get());
        EXPECT_EQ(RowOf(writer->rows[size_t(row)]), SampleRow(width, row)) << "row " << row;
    }
    // Resets: 1 after 3; after 5, the last row; 2 after 4; 2 again after 2.
    EXPECT_EQ(stream->ResetCalls(), 4);
    // Seven fetches give 14 events, one BeginRow and one EndRow each. Opening skipped rows as well
    // would raise the count.
    EXPECT_EQ(writer->events.size(), 2 * sizeof order / sizeof order[0]);
}

TEST_F(ImageFetcherTest, ShortStreamRaisesAndClosesTheRow)
{
    const int32_t width = 4, height = 3;
    auto info = CreateImageInfo(width, height, 0, 0);
    // The stream ends after 12 * 2 + 5 = 29 bytes: rows 0 and 1 are whole, and row 2 has only 5 of
    // its 12 bytes.
    auto stream = MakeVectorStream(ImageBytes(width * 3, height), width * 3 * 2 + 5, L"cut.bmp");
    Qrn::CPtr<CRGBImageFetcher> fetcher(new CRGBImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CRgbWriter> writer(new CRgbWriter(width, height));
    fetcher->FetchRows(1, writer.Get());
    EXPECT_TRUE(RaisesCheck([&] { fetcher->FetchRows(2, writer.Get()); }, "ERR_IMAGE_INVALID_IMAGE_FILE", L"cut.bmp",
                            L"", L""));
    // Row 2 is opened before its bytes are read, so the fetcher has to close it even though the
    // read fails. Otherwise the host would be left with an open row.
    EXPECT_EQ(writer->events, (Events{{'B', 1}, {'E', 1}, {'B', 2}, {'E', 2}}));
    EXPECT_EQ(RowOf(writer->rows[1]), SampleRow(12, 1));  // rows delivered stay
    // Row 2 is the last row, but the reset that follows a last row happens only when the fetch
    // succeeds.
    EXPECT_EQ(stream->ResetCalls(), 0);
}

TEST_F(ImageFetcherTest, ForeignExceptionPassesUnchangedAfterEndRow)
{
    auto info = CreateImageInfo(2, 2, 0, 0);
    Qrn::CPtr<CThrowingStream> stream(new CThrowingStream());
    Qrn::CPtr<CGrayImageFetcher> fetcher(new CGrayImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CGrayWriter> writer(new CGrayWriter(2, 2));
    // Fetching row 1 first skips row 0, then Read throws with row 1 open. The row must be closed,
    // and the exception must arrive with its own type, not turned into a library error.
    EXPECT_THROW(fetcher->FetchRows(1, writer.Get()), std::runtime_error);
    EXPECT_EQ(writer->events, (Events{{'B', 1}, {'E', 1}}));
}

TEST_F(ImageFetcherTest, ConstructionAndCallErrors)
{
    auto stream = MakeVectorStream(Bytes(100));
    auto noWidth = CreateImageInfo(0, 5, 0, 0);
    auto noHeight = CreateImageInfo(5, 0, 0, 0);
    // All three constructors tried here report a missing width as 387 and a missing height as 388.
    EXPECT_TRUE(
        RaisesInternal([&] { Qrn::CPtr<CRGBImageFetcher> f(new CRGBImageFetcher(noWidth.Get(), stream.Get())); },
                       Image::ToolsetErrorSource::CommonServices, 387));
    EXPECT_TRUE(
        RaisesInternal([&] { Qrn::CPtr<CStrokeImageFetcher> f(new CStrokeImageFetcher(noHeight.Get(), stream.Get())); },
                       Image::ToolsetErrorSource::CommonServices, 388));
    EXPECT_TRUE(RaisesInternal(
        [&] { Qrn::CPtr<CBitsImageFetcher> f(new CBitsImageFetcher(noWidth.Get(), stream.Get(), true)); },
        Image::ToolsetErrorSource::CommonServices, 387));
    EXPECT_TRUE(RaisesInternal(
        [&] { Qrn::CPtr<CBitsImageFetcher> f(new CBitsImageFetcher(noHeight.Get(), stream.Get(), true)); },
        Image::ToolsetErrorSource::CommonServices, 388));
    // A constructor that raises must give back any reference it took to the stream, leaving only
    // the one held by this test.
    EXPECT_EQ(stream->GetRefCount(), 1);  // released by the failed constructions

    auto info = CreateImageInfo(2, 3, 0, 0);
    Qrn::CPtr<CRGBImageFetcher> rgb(new CRGBImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CGrayImageFetcher> gray(new CGrayImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CStrokeImageFetcher> rle(new CStrokeImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CRgbWriter> rgbWriter(new CRgbWriter(2, 3));
    Qrn::CPtr<CGrayWriter> grayWriter(new CGrayWriter(2, 3));
    Qrn::CPtr<CBitsImageFetcher> bits(new CBitsImageFetcher(info.Get(), stream.Get(), false));
    Qrn::CPtr<CStrokeWriter> strokeWriter(new CStrokeWriter(2, 3));
    // These are the nearest invalid rows on either side of the range 0 to 2. RGB and gray fetchers
    // report 405, stroke and bit fetchers 469.
    for (int32_t row : {-1, 3}) {
        EXPECT_TRUE(RaisesInternal([&] { rgb->FetchRows(row, rgbWriter.Get()); },
                                   Image::ToolsetErrorSource::CommonServices, 405));
        EXPECT_TRUE(RaisesInternal([&] { gray->FetchRows(row, grayWriter.Get()); },
                                   Image::ToolsetErrorSource::CommonServices, 405));
        EXPECT_TRUE(RaisesInternal([&] { rle->FetchRows(row, strokeWriter.Get()); },
                                   Image::ToolsetErrorSource::CommonServices, 469));
        EXPECT_TRUE(RaisesInternal([&] { bits->FetchRows(row, strokeWriter.Get()); },
                                   Image::ToolsetErrorSource::CommonServices, 469));
    }
    // Row 0 is valid, so the missing writer alone causes the error: 406 for RGB and gray, 470 for
    // strokes and bits.
    EXPECT_TRUE(RaisesInternal([&] { rgb->FetchRows(0, nullptr); }, Image::ToolsetErrorSource::CommonServices, 406));
    EXPECT_TRUE(RaisesInternal([&] { gray->FetchRows(0, nullptr); }, Image::ToolsetErrorSource::CommonServices, 406));
    EXPECT_TRUE(RaisesInternal([&] { rle->FetchRows(0, nullptr); }, Image::ToolsetErrorSource::CommonServices, 470));
    EXPECT_TRUE(RaisesInternal([&] { bits->FetchRows(0, nullptr); }, Image::ToolsetErrorSource::CommonServices, 470));
    // Every bad call above is refused before the stream is touched, so the stream's position is
    // not disturbed.
    EXPECT_EQ(stream->ReadCalls(), 0);
}

// Bit rows of a 1-bit file go to a host that takes packed rows as bits, turned over
// when the palette has black first, and as strokes to one that does not; both
// hosts then hold the same pixels.
TEST_F(ImageFetcherTest, BitRowsGoPackedWhereTheHostTakesThemAndAsStrokesElsewhere)
{
    // Width 13: two bytes a row; the bits past the width are set, and not pixels.
    const std::vector<uint8_t> bytes = {0xF0, 0x0F, 0x00, 0x00, 0xFF, 0xFF, 0x81, 0x80};
    // Width 13 leaves five pixels in the second byte, so its low three bits must be cleared: 0x0F
    // & 0xF8 = 0x08 and 0xFF & 0xF8 = 0xF8.
    const std::vector<std::vector<uint8_t>> blackIsOneRows = {{0xF0, 0x08}, {0x00, 0x00}, {0xFF, 0xF8}, {0x81, 0x80}};
    for (bool blackIsOne : {true, false}) {
        SCOPED_TRACE(blackIsOne);
        auto info = CreateImageInfo(13, 4, 0, 0);
        Qrn::CPtr<IImageServices> services =
            Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
        Qrn::CPtr<IImage> packedHost = services->CreateEmptyRLEImage(info.Get());
        Qrn::CPtr<IImage> strokeHost = services->CreateEmptyRLEImage(info.Get());
        auto packedWriter = Qrn::CheckedCast<IRLEImageWriter>(packedHost->GetImageWriter());
        // Without this interface on the host's own writer, both hosts would be filled by strokes
        // and the comparison would prove nothing about packed rows.
        ASSERT_TRUE(Qrn::DynamicCast<IPackedRowWriter>(packedWriter));
        // Wraps the second host's writer so that the fetcher finds no packed interface and has to
        // draw strokes into the same kind of image.
        Qrn::CPtr<IRLEImageWriter> strokeWriter(
            new TestSupport::CStrokeOnlyWriter(Qrn::CheckedCast<IRLEImageWriter>(strokeHost->GetImageWriter()).Get()));
        auto stream = MakeVectorStream(bytes);
        Qrn::CPtr<CBitsImageFetcher> fetcher(new CBitsImageFetcher(info.Get(), stream.Get(), blackIsOne));
        // One fetcher serves both hosts. This call delivers rows 0 to 3; the next must go back to
        // the top for row 0, and the last continues with rows 1 to 3, so the stroke host is filled
        // across two calls.
        fetcher->FetchRows(3, packedWriter.Get());
        fetcher->FetchRows(0, strokeWriter.Get());
        fetcher->FetchRows(3, strokeWriter.Get());
        auto packedRows = Qrn::CheckedCast<IPackedRowReader>(packedHost->GetImageReader());
        auto strokeRows = Qrn::CheckedCast<IPackedRowReader>(strokeHost->GetImageReader());
        for (int32_t row = 0; row < 4; ++row) {
            std::vector<uint8_t> expected = blackIsOneRows[size_t(row)];
            if (!blackIsOne) {
                // The other palette order: every pixel of the row the other colour.
                expected = {uint8_t(~bytes[size_t(2 * row)]), uint8_t(~bytes[size_t(2 * row + 1)] & 0xF8)};
            }
            const uint8_t* packed = packedRows->GetPackedRow(row);
            const uint8_t* drawn = strokeRows->GetPackedRow(row);
            EXPECT_EQ(expected, std::vector<uint8_t>(packed, packed + 2)) << row;
            EXPECT_EQ(expected, std::vector<uint8_t>(drawn, drawn + 2)) << row;
        }
    }
}

// The row has one byte per pixel, and its length is the image width. Zero is black and any other
// value is white; strokes are half-open ranges of black pixels.
struct StrokeCase {
    Bytes row;
    Strokes expected;  // without the closing stroke
};

TEST_F(ImageFetcherTest, StrokesFromBytes)
{
    // In the first case pixels 0, 1 and 3 are black, giving {0, 2} and {3, 4}. The second stroke
    // is ended by the edge of the row, not by a white pixel. An all-white row yields no strokes.
    const StrokeCase cases[] = {
        {{0, 0, 1, 0}, {{0, 2}, {3, 4}}},
        {{1, 2, 255}, {}},
        {{0, 0, 0, 0, 0}, {{0, 5}}},
        {{0, 1, 0, 1, 0}, {{0, 1}, {2, 3}, {4, 5}}},  // the most strokes a width allows
        {{1, 0, 1, 0}, {{1, 2}, {3, 4}}},
        {{0}, {{0, 1}}},
        {{7}, {}},
        {{9, 0, 0, 9, 9, 0, 9}, {{1, 3}, {5, 6}}},
    };
    for (const StrokeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.row.size());
        const int32_t width = int32_t(c.row.size());
        auto info = CreateImageInfo(width, 1, 0, 0);
        auto stream = MakeVectorStream(c.row);
        Qrn::CPtr<CStrokeImageFetcher> fetcher(new CStrokeImageFetcher(info.Get(), stream.Get()));
        Qrn::CPtr<CStrokeWriter> writer(new CStrokeWriter(width, 1));
        fetcher->FetchRows(0, writer.Get());
        Strokes expected = c.expected;
        // The closing stroke is written for every row, even an all-white one, which then holds
        // exactly one entry.
        expected.push_back({RleTerminatorStart, RleTerminatorEnd});
        EXPECT_EQ(StrokesOf(writer->rows[0]), expected);
        EXPECT_EQ(writer->events, (Events{{'B', 0}, {'S', 0}, {'E', 0}}));
        // The five-pixel alternating case fills the room exactly, with three strokes and the
        // closing one, so a single extra stroke would hit the guard entries.
        EXPECT_FALSE(writer->overrun);
    }
}

// Unlike RGB and gray fetchers, the stroke fetcher hands the writer each row it passes on the way
// to the wanted one, so it never skips.
TEST_F(ImageFetcherTest, StrokeRowsAreAllDeliveredUpToTheWantedOne)
{
    const int32_t width = 6, height = 8;
    Bytes bytes;
    for (int32_t y = 0; y < height; ++y) {
        // The black pixel moves one place right per row and wraps at width 6: row 5 has it at x =
        // 5, row 6 at x = 0. Neighbouring rows thus differ, and a misplaced row is noticed.
        for (int32_t x = 0; x < width; ++x) bytes.push_back(x == y % width ? 0 : 1);  // one black pixel a row
    }
    auto info = CreateImageInfo(width, height, 0, 0);
    auto stream = MakeVectorStream(bytes);
    Qrn::CPtr<CStrokeImageFetcher> fetcher(new CStrokeImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CStrokeWriter> writer(new CStrokeWriter(width, height));
    fetcher->FetchRows(5, writer.Get());
    Events expected;
    for (int32_t y = 0; y <= 5; ++y) expected.insert(expected.end(), {{'B', y}, {'S', y}, {'E', y}});
    EXPECT_EQ(writer->events, expected);
    for (int32_t y = 0; y <= 5; ++y) {
        // The closing stroke is spelled out in numbers here, which pins its values;
        // StrokesFromBytes uses the named constants.
        EXPECT_EQ(StrokesOf(writer->rows[size_t(y)]), (Strokes{{y % width, y % width + 1}, {32767, -1}}));
    }
    EXPECT_EQ(stream->SkipCalls(), 0);
    writer->events.clear();
    fetcher->FetchRows(7, writer.Get());  // rows 6 and 7; the last row does not reset
    EXPECT_EQ(writer->events, (Events{{'B', 6}, {'S', 6}, {'E', 6}, {'B', 7}, {'S', 7}, {'E', 7}}));
    EXPECT_EQ(stream->ResetCalls(), 0);
    writer->events.clear();
    fetcher->FetchRows(1, writer.Get());  // an earlier row: reset, rows 0 and 1
    EXPECT_EQ(stream->ResetCalls(), 1);
    EXPECT_EQ(writer->events, (Events{{'B', 0}, {'S', 0}, {'E', 0}, {'B', 1}, {'S', 1}, {'E', 1}}));
    EXPECT_EQ(StrokesOf(writer->rows[1]), (Strokes{{1, 2}, {32767, -1}}));
}

// The row buffer is allocated once per FetchRows call, not once per row: six rows, one allocation.
// The writer's own vectors also grow during the fetch but do not count, as they do not use this
// memory manager.
TEST_F(ImageFetcherTest, StrokeFetchTakesOneBufferPerCall)
{
    const int32_t width = 10, height = 6;
    auto info = CreateImageInfo(width, height, 0, 0);
    auto stream = MakeVectorStream(Bytes(size_t(width * height), 0));
    Qrn::CPtr<CStrokeImageFetcher> fetcher(new CStrokeImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CStrokeWriter> writer(new CStrokeWriter(width, height));
    Qrn::CFailingMemoryManager counting(0);
    {
        // The inner block limits the replaced memory manager to the fetch itself.
        Qrn::CMemoryManagerSwitcher switcher(&counting);
        fetcher->FetchRows(5, writer.Get());
    }
    EXPECT_EQ(counting.AllocationCount(), 1);
    Qrn::CFailingMemoryManager refusing(1);
    {
        Qrn::CMemoryManagerSwitcher switcher(&refusing);
        // Refusing the first allocation hits the row buffer, and the failure must reach the caller
        // as an out-of-memory error.
        EXPECT_TRUE(TestSupport::RaisesOutOfMemory([&] { fetcher->FetchRows(0, writer.Get()); }));
    }
}

TEST_F(ImageFetcherTest, ShortStreamOfStrokesRaisesBeforeOpeningTheRow)
{
    const int32_t width = 4, height = 3;
    auto info = CreateImageInfo(width, height, 0, 0);
    // Six bytes make one whole row of 4 and half of the next, so the fetch of row 2 already fails
    // at row 1.
    auto stream = MakeVectorStream(Bytes(12, 0), 6, L"bw.bmp");
    Qrn::CPtr<CStrokeImageFetcher> fetcher(new CStrokeImageFetcher(info.Get(), stream.Get()));
    Qrn::CPtr<CStrokeWriter> writer(new CStrokeWriter(width, height));
    EXPECT_TRUE(
        RaisesCheck([&] { fetcher->FetchRows(2, writer.Get()); }, "ERR_IMAGE_INVALID_IMAGE_FILE", L"bw.bmp", L"", L""));
    // Stroke rows are read into the fetcher's buffer before BeginRow, so the failing row 1 leaves
    // no events at all, where an RGB row would leave a BeginRow and EndRow pair.
    EXPECT_EQ(writer->events, (Events{{'B', 0}, {'S', 0}, {'E', 0}}));
}

// Images built through the host's services, fetched during the call or on demand.
class ImageFromStreamTest : public ImageFetcherTest, public ::testing::WithParamInterface<TImageLoadingPolicy> {};

TEST_P(ImageFromStreamTest, RgbGrayAndStrokeImages)
{
    // Must come before the images are created, since the policy decides whether their rows are
    // read during creation or on demand.
    SetImageLoadingPolicy(GetParam());
    const int32_t width = 5, height = 4;
    auto info = CreateImageInfo(width, height, 0, 0);
    auto rgbStream = MakeVectorStream(ImageBytes(width * 3, height));
    auto grayStream = MakeVectorStream(ImageBytes(width, height));
    Bytes bwBytes = ImageBytes(width, height);
    // Reduces the bytes to 0 for black and 1 for white, so that they can be compared directly with
    // the row rebuilt from strokes below.
    for (uint8_t& b : bwBytes) b = b % 3 == 0 ? 0 : 1;
    auto bwStream = MakeVectorStream(bwBytes);
    {
        Qrn::CPtr<IImage> rgb = CreateRGBImageFromStream(info.Get(), rgbStream.Get());
        Qrn::CPtr<IImage> gray = CreateGrayImageFromStream(info.Get(), grayStream.Get());
        Qrn::CPtr<IImage> bw = CreateRLEImageFromStream(info.Get(), bwStream.Get());
        EXPECT_EQ(rgb->GetImageType(), IT_RGB);
        EXPECT_EQ(gray->GetImageType(), IT_Gray);
        EXPECT_EQ(bw->GetImageType(), IT_BlackWhite);
        auto rgbReader = Qrn::CheckedCast<IRGBImageReader>(rgb->GetImageReader());
        auto grayReader = Qrn::CheckedCast<IGrayImageReader>(gray->GetImageReader());
        auto bwReader = Qrn::CheckedCast<IRLEImageReader>(bw->GetImageReader());
        for (int32_t y = height - 1; y >= 0; --y) {  // bottom first: out of order under the lazy policy
            const CRGBColor* rgbRow = rgbReader->GetRow(y);
            EXPECT_EQ(RowOf(std::vector<CRGBColor>(rgbRow, rgbRow + width)), SampleRow(width * 3, y)) << y;
            rgbReader->ReleaseRow(y);
            const CGrayColor* grayRow = grayReader->GetRow(y);
            EXPECT_EQ(RowOf(std::vector<CGrayColor>(grayRow, grayRow + width)), SampleRow(width, y)) << y;
            grayReader->ReleaseRow(y);
            const CRleStroke* strokes = bwReader->GetRow(y);
            // Starts with a white row and paints each stroke black. The stroke row carries no
            // count; only the closing stroke ends the loop.
            Bytes black(size_t(width), 1);
            for (; !IsRleTerminator(*strokes); ++strokes) {
                for (int x = strokes->start; x < strokes->end; ++x) black[size_t(x)] = 0;
            }
            EXPECT_EQ(black, Bytes(bwBytes.begin() + y * width, bwBytes.begin() + (y + 1) * width)) << y;
            bwReader->ReleaseRow(y);
        }
    }
    // The images and fetchers are gone: only our references remain.
    EXPECT_EQ(rgbStream->GetRefCount(), 1);
    EXPECT_EQ(grayStream->GetRefCount(), 1);
    EXPECT_EQ(bwStream->GetRefCount(), 1);
}

TEST_P(ImageFromStreamTest, ShortStreamFailsWhenTheRowIsFetched)
{
    SetImageLoadingPolicy(GetParam());
    auto info = CreateImageInfo(3, 3, 0, 0);
    // Seven of nine bytes: rows 0 and 1 are whole, and row 2 has a single byte.
    auto stream = MakeVectorStream(ImageBytes(3, 3), 7, L"short.bmp");
    // Creation and reading are both inside the lambda because the error comes from creation under
    // the eager policy and from GetRow under the lazy one.
    auto fetchAll = [&] {
        Qrn::CPtr<IImage> image = CreateGrayImageFromStream(info.Get(), stream.Get());
        auto reader = Qrn::CheckedCast<IGrayImageReader>(image->GetImageReader());
        for (int32_t y = 0; y < 3; ++y) {
            reader->GetRow(y);
            reader->ReleaseRow(y);
        }
    };
    EXPECT_TRUE(RaisesCheck(fetchAll, "ERR_IMAGE_INVALID_IMAGE_FILE", L"short.bmp", L"", L""));
    // Leaving through the exception must still release the image and its fetcher, so no reference
    // to the stream is left behind.
    EXPECT_EQ(stream->GetRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Policies, ImageFromStreamTest, ::testing::Values(ILP_Eager, ILP_Lazy));

}  // namespace
