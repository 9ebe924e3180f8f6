// The bit unpacking stream: pixel values for every bit width, reading a pixel at
// a time or a row at once, skips, a source that ends early, and its errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "quarn/errors.h"
#include "quarn/memory.h"
#include "support/quarnerrors.h"
#include "support/teststreams.h"
#include "toolset/errorsources.h"
#include "toolset/unpackbitstream.h"

using namespace Image;
using TestSupport::CVectorReadStream;
using TestSupport::MakeVectorStream;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {
// Checks that CUnpackBitStream turns packed rows of 1 to 7 bits per pixel into one byte per pixel.
// Most tests make rows with SampleRows, pack them with PackRows, put the result behind a counting
// CVectorReadStream and compare what ReadInSteps gets back with the original rows. The source's
// counters show how the stream asks for data, and its deliverable length imitates files that end
// early. The last tests cover bad arguments and failed allocations, including the source's
// reference count afterwards.
typedef std::vector<uint8_t> Bytes;

// Packs values of `bits` bits, leftmost pixel in the high-order bits, each row
// starting on a byte boundary.
Bytes PackRows(const std::vector<Bytes>& rows, int bits)
{
    Bytes out;
    for (const Bytes& row : rows) {
        size_t start = out.size();
        // Rounds the row up to whole bytes and clears them, so unused bits at the end are 0: three
        // pixels of 3 bits are 9 bits and take 2 bytes.
        out.resize(start + (row.size() * bits + 7) / 8, 0);
        for (size_t i = 0; i < row.size(); ++i) {
            for (int b = 0; b < bits; ++b) {
                // Goes from the highest bit of the value down. The pixels 5, 3, 5 at 3 bits are
                // 101 011 101 and become 0xAE 0x80.
                if ((row[i] >> (bits - 1 - b)) & 1) {
                    size_t bit = i * bits + size_t(b);
                    out[start + bit / 8] |= uint8_t(0x80 >> (bit % 8));
                }
            }
        }
    }
    return out;
}

std::vector<Bytes> SampleRows(int bits, int32_t width, int32_t height)
{
    std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(static_cast<size_t>(width)));
    for (int32_t y = 0; y < height; ++y) {
        // The remainder keeps values within the bit width, and the row term makes neighbouring
        // rows differ: at 1 bit, row 0 starts 1, 0, 1 and row 1 starts 0, 1, 0. A stream that
        // returned the wrong row would be noticed.
        for (int32_t x = 0; x < width; ++x) rows[size_t(y)][size_t(x)] = uint8_t((x * 37 + y * 11 + 5) % (1 << bits));
    }
    return rows;
}

Bytes Concat(const std::vector<Bytes>& rows)
{
    Bytes out;
    for (const Bytes& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// Reads `count` pixels in calls of at most `step` pixels.
Bytes ReadInSteps(CReadImageStream& stream, int32_t count, int32_t step)
{
    Bytes out(size_t(count) + 1, 0xEE);
    int32_t done = 0;
    while (done < count) {
        int32_t n = stream.Read(out.data() + done, std::min(step, count - done));
        // A read of 0 means the data has ended; without the break the loop would never finish on a
        // short source.
        if (n == 0) break;
        done += n;
    }
    // Cut to what was delivered, so a short read shows up as a difference in length when compared.
    out.resize(size_t(done));
    return out;
}

class UnpackBitStreamTest : public ::testing::Test {};

// The height is not stored: it follows from the number of expected pixels divided by the width.
struct UnpackCase {
    int bits;
    int32_t width;
    Bytes source;
    Bytes expected;
};

TEST_F(UnpackBitStreamTest, KnownRows)
{
    const UnpackCase cases[] = {
        // The low six bits of 0xC0 are ignored; the second row starts at the next byte.
        {1, 10, {0xA5, 0xC0, 0x80, 0x40}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {4, 3, {0x12, 0x30}, {1, 2, 3}},
        {4, 3, {0x12, 0x3F, 0xAB, 0xC0}, {1, 2, 3, 10, 11, 12}},
        // The third pixel spans both bytes.
        {3, 3, {0xAE, 0x80}, {5, 3, 5}},
        {2, 5, {0x1B, 0xC0}, {0, 1, 2, 3, 3}},
        {7, 2, {0xFF, 0x00}, {127, 64}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        auto source = MakeVectorStream(c.source);
        Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), c.bits, c.width));
        // Asks for five pixels more than expected, so a stream that handed out the unused bits of
        // the last byte as pixels would fail the comparison.
        EXPECT_EQ(ReadInSteps(*stream, int32_t(c.expected.size()) + 5, 1000), c.expected);
    }
}

TEST_F(UnpackBitStreamTest, PixelAtATimeEqualsWholeRowsForEveryWidth)
{
    for (int bits = 1; bits <= 7; ++bits) {
        // The widths lie around multiples of 8, where rows end just before, on and just after a
        // byte boundary for many of the bit widths.
        for (int32_t width : {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 33, 64, 100}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
            const int32_t height = 3;
            std::vector<Bytes> rows = SampleRows(bits, width, height);
            const Bytes packed = PackRows(rows, bits);
            const Bytes expected = Concat(rows);
            // Covers single pixels, calls that stop inside a row or cross into the next, whole
            // rows, and the whole image in one call.
            for (int32_t step : {1, 3, width, width * height}) {
                auto source = MakeVectorStream(packed);
                Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), bits, width));
                ASSERT_EQ(ReadInSteps(*stream, width * height, step), expected) << "step " << step;
                // Every source byte is asked for once: only bytes not yet loaded.
                const std::vector<int32_t>& requests = source->ReadRequests();
                // Sums what was asked for, not just what arrived: a request reaching past the end
                // would be cut short by the source and leave BytesRead correct.
                EXPECT_EQ(std::accumulate(requests.begin(), requests.end(), int64_t(0)), int64_t(packed.size()));
                EXPECT_EQ(source->BytesRead(), int64_t(packed.size()));
                uint8_t more = 0;
                // Comes after the sums, because probing for another pixel may send a further
                // request to the source.
                EXPECT_EQ(stream->Read(&more, 1), 0);
            }
        }
    }
}

TEST_F(UnpackBitStreamTest, WholeRowReadAsksTheSourceOnce)
{
    for (int bits : {1, 4}) {
        // At 1 bit a row is 80 bytes and at 4 bits 320, both without unused bits. One source call
        // per row is expected, however many bytes that is.
        const int32_t width = 640;
        std::vector<Bytes> rows = SampleRows(bits, width, 2);
        auto source = MakeVectorStream(PackRows(rows, bits));
        Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), bits, width));
        Bytes row(static_cast<size_t>(width));
        EXPECT_EQ(stream->Read(row.data(), width), width);
        EXPECT_EQ(row, rows[0]);
        EXPECT_EQ(source->ReadCalls(), 1);
        EXPECT_EQ(stream->Read(row.data(), width), width);
        EXPECT_EQ(row, rows[1]);
        EXPECT_EQ(source->ReadCalls(), 2);
    }
}

TEST_F(UnpackBitStreamTest, SkipThenReadGivesTheFollowingPixels)
{
    // At 3 bits some pixels span two bytes. With 13 pixels a row has 3, 1 or 4 unused bits at its
    // end for the three bit widths, which a skip into the next row must pass over without counting
    // them as pixels.
    for (int bits : {1, 3, 4}) {
        const int32_t width = 13;
        const int32_t height = 3;
        std::vector<Bytes> rows = SampleRows(bits, width, height);
        const Bytes packed = PackRows(rows, bits);
        const Bytes all = Concat(rows);
        // Skips of every length from every place in the first row, across rows too.
        for (int32_t before = 0; before <= width; ++before) {
            for (int32_t skip = 0; skip <= width + 2; ++skip) {
                SCOPED_TRACE(testing::Message() << bits << " bits, read " << before << ", skip " << skip);
                auto source = MakeVectorStream(packed);
                Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), bits, width));
                ASSERT_EQ(ReadInSteps(*stream, before, 1000), Bytes(all.begin(), all.begin() + before));
                ASSERT_EQ(stream->Skip(skip), skip);
                const int32_t at = before + skip;
                // At most 13 + 15 = 28 of the 39 pixels are gone here, so there are pixels left to
                // compare in each case. Steps of 4 make the reads continue from odd places.
                ASSERT_EQ(ReadInSteps(*stream, width * height - at, 4), Bytes(all.begin() + at, all.end()));
            }
        }
    }
}

TEST_F(UnpackBitStreamTest, SkipOfAWholeRowReadsTheNextRow)
{
    std::vector<Bytes> rows = SampleRows(3, 10, 3);
    auto source = MakeVectorStream(PackRows(rows, 3));
    Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), 3, 10));
    // Ten pixels of 3 bits are 30 bits, so a row takes 4 bytes and the skip has to drop two unused
    // bits as well.
    EXPECT_EQ(stream->Skip(10), 10);
    EXPECT_EQ(ReadInSteps(*stream, 10, 10), rows[1]);
    EXPECT_EQ(stream->Skip(10), 10);
    EXPECT_EQ(stream->Skip(10), 0);  // the source has ended
}

TEST_F(UnpackBitStreamTest, CountZeroTouchesNothing)
{
    // Both bytes are available, so the zeros below come from the count and not from a source
    // without data.
    auto source = MakeVectorStream({0xFF, 0xFF});
    Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), 1, 16));
    uint8_t out = 0;
    EXPECT_EQ(stream->Read(&out, 0), 0);
    EXPECT_EQ(stream->Skip(0), 0);
    EXPECT_EQ(source->ReadCalls(), 0);
    EXPECT_EQ(source->SkipCalls(), 0);
}

TEST_F(UnpackBitStreamTest, SourceEndingInsideARowGivesTheWholePixelsThere)
{
    // Three bits per pixel, width 8: three bytes a row, only two delivered.
    std::vector<Bytes> rows = SampleRows(3, 8, 1);
    auto source = MakeVectorStream(PackRows(rows, 3), 2);
    Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), 3, 8));
    Bytes out(8);
    EXPECT_EQ(stream->Read(out.data(), 8), 5);  // 16 bits hold five whole pixels
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), Bytes(rows[0].begin(), rows[0].begin() + 5));
    // The one bit left over after five pixels is not delivered as a pixel; the stream reports its
    // end instead.
    EXPECT_EQ(stream->Read(out.data(), 8), 0);
}

TEST_F(UnpackBitStreamTest, SkipThatCannotLoadItsByteRaises)
{
    // Width 8 at 3 bits: skipping 6 pixels lands inside the third byte, which
    // the source no longer has.
    auto source = MakeVectorStream({0x11, 0x22, 0x33}, 2, L"short.bmp");
    Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), 3, 8));
    // Six pixels are 18 bits, two bits into the third byte, so the stream needs that byte to go
    // on. The error names the file that the source reports.
    EXPECT_TRUE(RaisesCheck([&] { stream->Skip(6); }, "ERR_IMAGE_INVALID_IMAGE_FILE", L"short.bmp", L"", L""));
}

TEST_F(UnpackBitStreamTest, SkipOverASourceThatEndsStopsEarly)
{
    // Width 16 at 1 bit: two bytes a row, one and a half rows there.
    auto source = MakeVectorStream({0xFF, 0x00, 0xAA, 0x55}, 3);
    Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), 1, 16));
    // The skip would end on a row boundary, with no byte to be loaded halfway, so the shortage
    // shows as a count: 3 bytes of 8 pixels are 24.
    EXPECT_EQ(stream->Skip(32), 24);
    uint8_t out = 0;
    EXPECT_EQ(stream->Read(&out, 1), 0);
}

TEST_F(UnpackBitStreamTest, ResetRestartsTheSourceAndTheRow)
{
    std::vector<Bytes> rows = SampleRows(4, 5, 2);
    auto source = MakeVectorStream(PackRows(rows, 4), -1, L"rows.bmp");
    Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), 4, 5));
    // Three pixels of 4 bits stop in the middle of the second byte, so Reset has to drop the
    // loaded part of the row as well as restart the source.
    EXPECT_EQ(ReadInSteps(*stream, 3, 3), Bytes(rows[0].begin(), rows[0].begin() + 3));
    stream->Reset();
    EXPECT_EQ(source->ResetCalls(), 1);
    EXPECT_EQ(ReadInSteps(*stream, 10, 10), Concat(rows));
    EXPECT_EQ(stream->GetFileName(), L"rows.bmp");
}

TEST_F(UnpackBitStreamTest, Errors)
{
    auto source = MakeVectorStream({1, 2, 3});
    EXPECT_TRUE(
        RaisesInternal([] { CUnpackBitStream s(nullptr, 1, 8); }, Image::ToolsetErrorSource::CommonStreams, 167));
    // Checks the values on both sides of the accepted range of 1 to 7, and a negative one.
    for (int bits : {0, 8, -1}) {
        EXPECT_TRUE(RaisesInternal([&] { CUnpackBitStream s(source.Get(), bits, 8); },
                                   Image::ToolsetErrorSource::CommonStreams, 168));
    }
    // The one reference left is the test's own pointer; a constructor that raised while still
    // holding the source would leave 2.
    EXPECT_EQ(source->GetRefCount(), 1);  // the failed constructions let go of it
    Qrn::CPtr<CUnpackBitStream> stream(new CUnpackBitStream(source.Get(), 1, 8));
    uint8_t out[4];
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(nullptr, 1); }, Image::ToolsetErrorSource::CommonStreams, 183));
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(out, -1); }, Image::ToolsetErrorSource::CommonStreams, 183));
    EXPECT_TRUE(RaisesInternal([&] { stream->Skip(-1); }, Image::ToolsetErrorSource::CommonStreams, 200));
}

TEST_F(UnpackBitStreamTest, OutOfMemoryForTheRowBuffer)
{
    // Made before the memory manager is switched, so the source's own allocations do not count
    // towards failAt.
    auto source = MakeVectorStream({1});
    for (int64_t failAt : {1, 2}) {  // the object's own block, then the row buffer
        Qrn::CFailingMemoryManager manager(failAt);
        // Declared after the manager, so it is destroyed first and the failing manager is no
        // longer in use when it goes away.
        Qrn::CMemoryManagerSwitcher switcher(&manager);
        EXPECT_TRUE(TestSupport::RaisesOutOfMemory(
            [&] { Qrn::CPtr<CUnpackBitStream> s(new CUnpackBitStream(source.Get(), 1, 8)); }));
        // Shows that the construction really got as far as allocation number failAt, and that the
        // exception came from there.
        EXPECT_TRUE(manager.HasFailed());
        EXPECT_EQ(source->GetRefCount(), 1);
    }
}

}  // namespace
