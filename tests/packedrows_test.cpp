// Tests of black-and-white rows as packed bits: the host's conversions between bits
// and strokes, and its black-and-white images read and written both ways.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include "image/errorsources.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::ExpectInternalError;
using TestSupport::HostTest;
using TestSupport::Services;

namespace {

// Compares the two forms of a black-and-white row: packed bits, leftmost pixel in the high bit,
// and strokes, which are half-open pixel ranges ended by a closing stroke. PackByHand and
// StrokesByHand work out the expected values pixel by pixel, independently of the host's
// StrokesOfPackedRow and PackStrokeRow. The image tests then write rows in one form and read them
// in the other, through interfaces cast from one writer and one reader. A written row is begun,
// filled and ended in the same form before the next is begun, and a stroke row that was read stays
// valid until it is released.
typedef HostTest PackedRowsTest;
typedef std::vector<uint8_t> Bytes;
typedef std::vector<std::pair<int, int>> Strokes;  // without the closing stroke

// One byte per pixel, 1 for black, packed by hand: eight to a byte, the first high.
Bytes PackByHand(const std::vector<uint8_t>& pixels)
{
    // Rounds up to whole bytes: 9 pixels need (9 + 7) / 8 = 2 bytes, and the ninth pixel is bit
    // 0x80 of the second.
    Bytes bits((pixels.size() + 7) / 8, 0);
    for (size_t x = 0; x < pixels.size(); ++x)
        if (pixels[x]) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

// The second number of a pair is the first white pixel after the run, so the pixels 0 1 1 0 1 give
// {1, 3} and {4, 5}. A run that reaches the last pixel ends at the width.
Strokes StrokesByHand(const std::vector<uint8_t>& pixels)
{
    Strokes strokes;
    for (size_t x = 0; x < pixels.size();) {
        if (!pixels[x]) {
            ++x;
            continue;
        }
        size_t end = x;
        while (end < pixels.size() && pixels[end]) ++end;
        strokes.push_back({int(x), int(end)});
        x = end;
    }
    return strokes;
}

// The strokes up to the closing one, which must be there.
Strokes StrokesOf(const CRleStroke* s)
{
    Strokes out;
    for (; !IsRleTerminator(*s); ++s) out.push_back({s->start, s->end});
    return out;
}

// Adds the closing stroke that marks the end of the list. Positions are narrowed to 16 bits, so
// the values passed in have to fit that range.
std::vector<CRleStroke> Closed(const Strokes& strokes)
{
    std::vector<CRleStroke> out;
    for (const auto& s : strokes) out.push_back({int16_t(s.first), int16_t(s.second)});
    out.push_back({RleTerminatorStart, RleTerminatorEnd});
    return out;
}

Bytes Packed(const Strokes& strokes, int32_t width)
{
    std::vector<CRleStroke> closed = Closed(strokes);
    // The filler 0xAA makes a byte that PackStrokeRow leaves unwritten show up as a wrong one. The
    // room may be larger than the row, so only the first PackedRowBytes(width) bytes are returned.
    Bytes room(PackedRowRoom(width), 0xAA);
    PackStrokeRow(closed.data(), width, room.data());
    return Bytes(room.begin(), room.begin() + PackedRowBytes(width));
}

TEST_F(PackedRowsTest, BitsAndStrokesAgreeWithRowsMadeByHand)
{
    std::mt19937 random(7);
    // The widths sit on and next to multiples of 8 and 64, where a row ends exactly at, just
    // before or just after a whole byte or a larger block of bits.
    for (int32_t width : {1, 2, 7, 8, 9, 31, 63, 64, 65, 127, 128, 129, 200, 1000}) {
        std::vector<std::vector<uint8_t>> rows = {std::vector<uint8_t>(size_t(width), 0),
                                                  std::vector<uint8_t>(size_t(width), 1)};
        std::vector<uint8_t> alternate(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) alternate[size_t(x)] = uint8_t(x % 2 == 0);
        rows.push_back(alternate);
        for (int k = 0; k < 20; ++k) {
            // Noise, and long runs with short gaps.
            std::vector<uint8_t> row(static_cast<size_t>(width));
            for (auto& p : row) p = uint8_t(k < 10 ? random() % 2 : random() % 16 != 0);
            rows.push_back(row);
        }
        for (const auto& row : rows) {
            const Bytes bits = PackByHand(row);
            // Room for the worst case, every other pixel black, plus the closing stroke: width 7
            // gives at most 4 strokes, and (7 + 1) / 2 + 1 = 5.
            std::vector<CRleStroke> out(size_t((width + 1) / 2 + 1));
            CRleStroke* end = StrokesOfPackedRow(bits.data(), width, out.data());
            EXPECT_EQ(StrokesByHand(row), StrokesOf(out.data())) << width;
            // The returned pointer is one past the closing stroke, the same position that
            // SetRowEnd is given when strokes are written to an image.
            EXPECT_TRUE(IsRleTerminator(end[-1])) << width;
            EXPECT_EQ(bits, Packed(StrokesByHand(row), width)) << width;
        }
    }
}

TEST_F(PackedRowsTest, BitsPastTheWidthAreNotStrokes)
{
    // Width 12: the last four bits of the second byte lie past the row.
    const Bytes bits = {0x0F, 0xFF};
    std::vector<CRleStroke> out(7);
    StrokesOfPackedRow(bits.data(), 12, out.data());
    // The run starts at pixel 4 in the first byte, goes on across the byte border and is cut at
    // 12. It comes out as one stroke, not one per byte.
    EXPECT_EQ((Strokes{{4, 12}}), StrokesOf(out.data()));
}

TEST_F(PackedRowsTest, StrokesOfAnyShapeAreDrawnClippedToTheRow)
{
    // Strokes may be unsorted, overlap or reach outside the row. For example, {-3, 2} blackens
    // pixels 0 and 1, giving 0xC0, and {14, 40} blackens pixels 14 and 15, giving 0x03 in the
    // second byte.
    struct {
        const char* what;
        Strokes strokes;
        Bytes expected;  // width 16
    } cases[] = {
        {"no strokes", {}, {0x00, 0x00}},
        {"touching", {{0, 4}, {4, 8}}, {0xFF, 0x00}},
        {"overlapping", {{0, 5}, {4, 8}}, {0xFF, 0x00}},
        {"out of order", {{10, 12}, {2, 4}}, {0x30, 0x30}},
        {"before the row", {{-3, 2}}, {0xC0, 0x00}},
        {"past the row", {{14, 40}}, {0x00, 0x03}},
        {"empty", {{4, 4}, {9, 10}}, {0x00, 0x40}},
        {"the whole row", {{0, 16}}, {0xFF, 0xFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Packed(c.strokes, 16)) << c.what;
}

CPtr<IImage> EmptyImage(int32_t width, int32_t height)
{
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    return Services()->CreateEmptyRLEImage(info.Get());
}

TEST_F(PackedRowsTest, PackedRowsWrittenAreStrokesReadAndTheOtherWayRound)
{
    CPtr<IImage> image = EmptyImage(12, 3);
    CPtr<Qrn::IObject> anyWriter = image->GetImageWriter();
    auto packedWriter = Qrn::CheckedCast<IPackedRowWriter>(anyWriter);
    auto strokeWriter = Qrn::CheckedCast<IRLEImageWriter>(anyWriter);
    // Row 0 packed, with bits set past the width; row 1 as strokes; row 2 never.
    uint8_t* bits = packedWriter->BeginPackedRow(0);
    bits[0] = 0xF0;
    // With width 12 only the high four bits of this byte belong to the row. 0x3F is therefore read
    // back as 0x30, which is pixels 10 and 11.
    bits[1] = 0x3F;
    packedWriter->EndPackedRow(0);
    CRleStroke* strokes = strokeWriter->BeginRow(1);
    strokes[0] = {1, 3};
    strokes[1] = {9, 12};
    strokes[2] = {RleTerminatorStart, RleTerminatorEnd};
    // The end is one past the closing stroke and is set before EndRow.
    strokeWriter->SetRowEnd(1, strokes + 3);
    strokeWriter->EndRow(1);

    CPtr<Qrn::IObject> anyReader = image->GetImageReader();
    auto packedReader = Qrn::CheckedCast<IPackedRowReader>(anyReader);
    auto strokeReader = Qrn::CheckedCast<IRLEImageReader>(anyReader);
    // Row 1 was written as {1, 3} and {9, 12}, which pack to 0x60 and 0x70. Row 2, which was not
    // written, reads as white: zero bits and no strokes.
    const struct {
        Bytes bits;
        Strokes strokes;
    } expected[] = {{{0xF0, 0x30}, {{0, 4}, {10, 12}}}, {{0x60, 0x70}, {{1, 3}, {9, 12}}}, {{0x00, 0x00}, {}}};
    for (int32_t row = 0; row < 3; ++row) {
        const uint8_t* got = packedReader->GetPackedRow(row);
        EXPECT_EQ(expected[row].bits, Bytes(got, got + 2)) << row;
        packedReader->ReleasePackedRow(row);
        EXPECT_EQ(expected[row].strokes, StrokesOf(strokeReader->GetRow(row))) << row;
        strokeReader->ReleaseRow(row);
    }
}

TEST_F(PackedRowsTest, StrokeRowsStayValidUntilTheyAreReleased)
{
    CPtr<IImage> image = EmptyImage(16, 3);
    auto writer = Qrn::CheckedCast<IPackedRowWriter>(image->GetImageWriter());
    for (int32_t row = 0; row < 3; ++row) {
        uint8_t* bits = writer->BeginPackedRow(row);
        // Each row gets one black pixel in a different column (0x80, 0x40, 0x20), so strokes
        // overwritten by another row's would be noticed.
        bits[0] = uint8_t(0x80 >> row);
        bits[1] = 0;
        writer->EndPackedRow(row);
    }
    auto reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
    const CRleStroke* first = reader->GetRow(0);
    const CRleStroke* second = reader->GetRow(1);
    // This is a second hold on row 0. It gives the same pointer and needs its own release.
    const CRleStroke* again = reader->GetRow(0);
    EXPECT_EQ((Strokes{{0, 1}}), StrokesOf(first));
    EXPECT_EQ((Strokes{{1, 2}}), StrokesOf(second));
    EXPECT_EQ(first, again);
    reader->ReleaseRow(0);
    reader->ReleaseRow(1);
    // Row 0 is still held once: its strokes stand while another row is read.
    EXPECT_EQ((Strokes{{2, 3}}), StrokesOf(reader->GetRow(2)));
    EXPECT_EQ((Strokes{{0, 1}}), StrokesOf(first));
    reader->ReleaseRow(2);
    reader->ReleaseRow(0);
}

TEST_F(PackedRowsTest, RowsMustBeEndedAsTheyWereBegun)
{
    CPtr<IImage> image = EmptyImage(8, 2);
    CPtr<Qrn::IObject> anyWriter = image->GetImageWriter();
    auto packed = Qrn::CheckedCast<IPackedRowWriter>(anyWriter);
    auto strokes = Qrn::CheckedCast<IRLEImageWriter>(anyWriter);
    auto reader = Qrn::CheckedCast<IPackedRowReader>(image->GetImageReader());
    packed->BeginPackedRow(0)[0] = 0xFF;
    ExpectInternalError([&] { packed->BeginPackedRow(1); }, HostErrorSource::RleImage, 103);
    // Row 0 was begun packed, so ending it as strokes is refused. Row 1 can be begun right
    // afterwards, so the refusals leave no row open.
    ExpectInternalError([&] { strokes->EndRow(0); }, HostErrorSource::RleImage, 106);
    CRleStroke* buffer = strokes->BeginRow(1);
    buffer[0] = {0, 8};
    buffer[1] = {RleTerminatorStart, RleTerminatorEnd};
    strokes->SetRowEnd(1, buffer + 2);
    ExpectInternalError([&] { packed->EndPackedRow(1); }, HostErrorSource::RleImage, 104);
    // Each failed row was closed; the one begun as strokes kept what it had.
    EXPECT_EQ(0, reader->GetPackedRow(1)[0]);
    // Height 2 allows rows 0 and 1. A row past the end and a negative one raise the same error.
    ExpectInternalError([&] { packed->BeginPackedRow(2); }, HostErrorSource::RleImage, 102);
    ExpectInternalError([&] { reader->GetPackedRow(-1); }, HostErrorSource::RleImage, 102);
}

// A fetcher that writes each asked row packed when the writer takes packed rows.
class CPackedFetcher : public IRLEImageFetcher {
public:
    void FetchRows(int32_t row, IRLEImageWriter* writer) override
    {
        auto* packed = dynamic_cast<IPackedRowWriter*>(writer);
        // A failed ASSERT returns from this function, so a null pointer is not used below.
        ASSERT_NE(nullptr, packed);
        uint8_t* bits = packed->BeginPackedRow(row);
        bits[0] = uint8_t(row * 37 + 1);
        bits[1] = 0xFF;
        packed->EndPackedRow(row);
        ++calls;
    }
    int calls = 0;
};

TEST_F(PackedRowsTest, FetchedImagesTakePackedRowsUnderEitherPolicy)
{
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        CPtr<CPackedFetcher> fetcher(new CPackedFetcher);
        CPtr<IImageInfo> info = CreateImageInfo(10, 4, 0, 0);
        CPtr<IImage> image = Services()->CreateRLEImage(info.Get(), fetcher.Get());
        // Eager loading pulls all four rows while the image is created; lazy loading asks for none
        // until a row is read.
        EXPECT_EQ(policy == ILP_Eager ? 4 : 0, fetcher->calls);
        auto reader = Qrn::CheckedCast<IPackedRowReader>(image->GetImageReader());
        // Rows are read from last to first, so a lazy image has to fetch the row asked for and
        // cannot count on rising order.
        for (int32_t row = 3; row >= 0; --row) {
            const uint8_t* bits = reader->GetPackedRow(row);
            EXPECT_EQ(uint8_t(row * 37 + 1), bits[0]) << row;
            EXPECT_EQ(0xC0, bits[1]) << row;  // two pixels of the second byte in the row
            reader->ReleasePackedRow(row);
        }
        // Four under both policies: reading an eager image fetches nothing more, and a lazy one
        // fetches each row once.
        EXPECT_EQ(4, fetcher->calls);
    }
}

}  // namespace
