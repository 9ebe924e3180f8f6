// Tests of CRLEStrokeToBits: strokes drawn into packed 1-bit rows and handed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include "quarn/memory.h"
#include "support/quarnerrors.h"
#include "support/writingsupport.h"
#include "toolset/errorsources.h"
#include "toolset/rlestroketobits.h"

using Image::CRleStroke;
using Image::CRLEStrokeToBits;
using Qrn::CPtr;
using TestSupport::CCaptureWriteStream;
using TestSupport::RaisesInternal;

namespace {
const CRleStroke Terminator = {32767, -1};

std::vector<CRleStroke> Row(std::vector<CRleStroke> strokes)
{
    strokes.push_back(Terminator);
    return strokes;
}

int32_t SizeOf(const std::vector<CRleStroke>& strokes)
{
    return int32_t(strokes.size() * sizeof(CRleStroke));
}

class RleStrokeToBitsTest : public ::testing::Test {
protected:
    // The bytes handed on for one row of `strokes` at `width`.
    std::vector<uint8_t> Draw(int32_t width, const std::vector<CRleStroke>& strokes)
    {
        CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
        CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), width));
        std::vector<CRleStroke> row = Row(strokes);
        toBits->WriteRow(row.data(), SizeOf(row));
        EXPECT_EQ(1u, capture->rows.size());
        return capture->rows.empty() ? std::vector<uint8_t>() : capture->rows[0];
    }
};

struct DrawCase {
    const char* name;
    int32_t width;
    std::vector<CRleStroke> strokes;
    std::vector<uint8_t> bytes;
};

TEST_F(RleStrokeToBitsTest, DrawsStrokesAsClearedBits)
{
    const std::vector<DrawCase> cases = {
        {"no strokes, width 1", 1, {}, {0xFF}},
        {"no strokes, width 9", 9, {}, {0xFF, 0xFF}},
        {"no strokes, width 16", 16, {}, {0xFF, 0xFF}},
        {"width 1, the one pixel", 1, {{0, 1}}, {0x7F}},
        {"width 9, all pixels", 9, {{0, 9}}, {0x00, 0x7F}},
        {"width 9, last pixel", 9, {{8, 9}}, {0xFF, 0x7F}},
        {"width 12, all pixels: bits beyond stay 1", 12, {{0, 12}}, {0x00, 0x0F}},
        {"width 12, middle across the byte edge", 12, {{7, 9}}, {0xFE, 0x7F}},
        {"width 16, inside one byte", 16, {{3, 5}}, {0xE7, 0xFF}},
        {"width 16, across the byte edge", 16, {{6, 10}}, {0xFC, 0x3F}},
        {"width 16, whole first byte", 16, {{0, 8}}, {0x00, 0xFF}},
        {"width 16, whole second byte", 16, {{8, 16}}, {0xFF, 0x00}},
        {"width 16, adjacent strokes in a byte", 16, {{0, 4}, {4, 8}}, {0x00, 0xFF}},
        {"width 16, adjacent across bytes", 16, {{2, 8}, {8, 11}}, {0xC0, 0x1F}},
        {"width 16, two strokes in a byte", 16, {{1, 2}, {5, 7}}, {0xB9, 0xFF}},
        {"width 16, strokes in both bytes", 16, {{0, 1}, {15, 16}}, {0x7F, 0xFE}},
        {"width 16, stroke then one sharing its last byte", 16, {{4, 10}, {12, 14}}, {0xF0, 0x33}},
        {"width 33, middle bytes in one store", 33, {{3, 30}}, {0xE0, 0x00, 0x00, 0x03, 0xFF}},
        {"width 33, all", 33, {{0, 33}}, {0x00, 0x00, 0x00, 0x00, 0x7F}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, Draw(c.width, c.strokes));
    }
}

TEST_F(RleStrokeToBitsTest, RefillsTheRowBufferForEveryRow)
{
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), 12));
    const std::vector<CRleStroke> full = Row({{0, 12}});
    const std::vector<CRleStroke> empty = Row({});
    const std::vector<CRleStroke> part = Row({{2, 3}});
    toBits->BeginImage();
    toBits->WriteRow(full.data(), SizeOf(full));
    toBits->WriteRow(empty.data(), SizeOf(empty));
    toBits->WriteRow(part.data(), SizeOf(part));
    toBits->EndImage();
    ASSERT_EQ(3u, capture->rows.size());
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x0F}), capture->rows[0]);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF}), capture->rows[1]);
    EXPECT_EQ((std::vector<uint8_t>{0xDF, 0xFF}), capture->rows[2]);
    EXPECT_EQ(1, capture->beginCalls);
    EXPECT_EQ(1, capture->endCalls);
}

TEST_F(RleStrokeToBitsTest, TheSizeArgumentHasNoEffect)
{
    const std::vector<CRleStroke> row = Row({{1, 3}, {6, 13}});
    const std::vector<int32_t> sizes = {SizeOf(row), 0, -1, 4, 1000000};
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), 16));
    for (int32_t size : sizes) toBits->WriteRow(row.data(), size);
    ASSERT_EQ(sizes.size(), capture->rows.size());
    for (const auto& bytes : capture->rows) EXPECT_EQ((std::vector<uint8_t>{0x9C, 0x07}), bytes);
}

TEST_F(RleStrokeToBitsTest, ForwardsBeginAndEndOnly)
{
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), 5));
    toBits->BeginImage();
    EXPECT_EQ(1, capture->beginCalls);
    EXPECT_EQ(0, capture->endCalls);
    toBits->EndImage();
    EXPECT_EQ(1, capture->endCalls);
    EXPECT_TRUE(capture->rows.empty());
}

TEST_F(RleStrokeToBitsTest, HoldsAReferenceToTheNextStream)
{
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    {
        CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), 5));
        EXPECT_EQ(2, capture->GetRefCount());
    }
    EXPECT_EQ(1, capture->GetRefCount());
}

TEST_F(RleStrokeToBitsTest, RefusesANullNextStreamOrAWidthBelowOne)
{
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    EXPECT_TRUE(RaisesInternal([] { CPtr<CRLEStrokeToBits> p(new CRLEStrokeToBits(nullptr, 8)); },
                               Image::ToolsetErrorSource::CommonStreams, 420));
    for (int32_t width : {0, -1, -32768}) {
        EXPECT_TRUE(RaisesInternal([&] { CPtr<CRLEStrokeToBits> p(new CRLEStrokeToBits(capture.Get(), width)); },
                                   Image::ToolsetErrorSource::CommonStreams, 420));
    }
    EXPECT_EQ(1, capture->GetRefCount());
}

TEST_F(RleStrokeToBitsTest, ConstructionOutOfMemoryReleasesTheNextStream)
{
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    bool succeeded = false;
    for (int64_t failAt = 1; !succeeded; ++failAt) {
        Qrn::CFailingMemoryManager failing(failAt);
        try {
            Qrn::CMemoryManagerSwitcher switcher(&failing);
            CPtr<CRLEStrokeToBits> p(new CRLEStrokeToBits(capture.Get(), 100));
            succeeded = !failing.HasFailed();
        } catch (const Qrn::CMemoryException&) {
            EXPECT_TRUE(failing.HasFailed());
        }
        EXPECT_EQ(1, capture->GetRefCount());
        ASSERT_LT(failAt, 10);
    }
}

// The drawing rule, pixel by pixel: each stroke's first byte must be white from the
// stroke's start on (else line 439), the stroke turns black, and when it ends in a
// later byte than it starts, the rest of that last byte turns white. Returns the
// line a row raises, or 0 with the row's bytes in `bytes`.
int DrawModel(int32_t width, const std::vector<CRleStroke>& strokes, std::vector<uint8_t>& bytes)
{
    const int32_t rowBytes = (width + 7) / 8;
    std::vector<bool> white(size_t(rowBytes) * 8, true);
    for (const CRleStroke& s : strokes) {
        if (s.start < 0 || s.end <= s.start || s.end > width) return 427;
        for (int32_t p = s.start; p < (s.start / 8 + 1) * 8; ++p) {
            if (!white[size_t(p)]) return 439;
        }
        for (int32_t p = s.start; p < s.end; ++p) white[size_t(p)] = false;
        if ((s.end - 1) / 8 != s.start / 8) {
            for (int32_t p = s.end; p < ((s.end - 1) / 8 + 1) * 8; ++p) white[size_t(p)] = true;
        }
    }
    bytes.assign(size_t(rowBytes), 0);
    for (int32_t p = 0; p < rowBytes * 8; ++p) {
        if (white[size_t(p)]) bytes[size_t(p / 8)] |= uint8_t(0x80 >> (p % 8));
    }
    return 0;
}

// Rows of random strokes: mostly ascending with short gaps, as a page of text gives,
// some long ones crossing 64-pixel words, and now and then one placed anywhere (out
// of order, overlapping, or reaching past the width). One converter draws them all,
// so every row also starts from the leftovers of the one before.
TEST_F(RleStrokeToBitsTest, DrawsRandomStrokesAsThePixelRuleSays)
{
    std::mt19937 random(20261231u);
    int drawn = 0, refused = 0;
    for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 127, 200, 513, 4000}) {
        SCOPED_TRACE(width);
        CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
        CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), width));
        for (int round = 0; round < 300; ++round) {
            std::vector<CRleStroke> strokes;
            const int wild = int(random() % 4);  // 0: only ascending strokes
            int32_t at = int32_t(random() % 12);
            while (at < width) {
                const int32_t length = random() % 8 == 0 ? 1 + int32_t(random() % 150) : 1 + int32_t(random() % 6);
                CRleStroke s = {int16_t(at), int16_t(std::min(width, at + length))};
                if (wild > 0 && random() % 16 == 0) {
                    const int32_t start = int32_t(random() % uint32_t(width + 2)) - 1;
                    s = {int16_t(start), int16_t(start + 1 + int32_t(random() % 70))};
                }
                strokes.push_back(s);
                at = std::max<int32_t>(at, s.end) + int32_t(random() % 20);
            }
            std::vector<uint8_t> expected;
            const int line = DrawModel(width, strokes, expected);
            std::vector<CRleStroke> row = Row(strokes);
            if (line != 0) {
                EXPECT_TRUE(RaisesInternal([&] { toBits->WriteRow(row.data(), SizeOf(row)); },
                                           Image::ToolsetErrorSource::CommonStreams, line));
                ++refused;
                continue;
            }
            const size_t before = capture->rows.size();
            toBits->WriteRow(row.data(), SizeOf(row));
            ASSERT_EQ(before + 1, capture->rows.size());
            ASSERT_EQ(expected, capture->rows.back()) << "round " << round;
            ++drawn;
        }
    }
    // Both outcomes are exercised in earnest.
    EXPECT_GT(drawn, 1000);
    EXPECT_GT(refused, 200);
}

struct BadRowCase {
    const char* name;
    int32_t width;
    std::vector<CRleStroke> strokes;
    int line;
};

TEST_F(RleStrokeToBitsTest, RefusesMalformedAndOverlappingStrokes)
{
    const std::vector<BadRowCase> cases = {
        {"end equals start", 16, {{4, 4}}, 427},
        {"end before start", 16, {{5, 2}}, 427},
        {"negative start", 16, {{-1, 3}}, 427},
        {"negative end", 16, {{0, -2}}, 427},
        {"end beyond the width", 12, {{0, 13}}, 427},
        {"start beyond the width", 12, {{20, 24}}, 427},
        {"far beyond the buffer", 9, {{32000, 32766}}, 427},
        {"only the terminator's start", 16, {{32767, 0}}, 427},
        {"bad stroke after good ones", 16, {{0, 2}, {3, 3}}, 427},
        {"overlap in the second's first byte", 16, {{0, 5}, {4, 8}}, 439},
        {"same stroke twice", 16, {{2, 3}, {2, 3}}, 439},
        {"overlap across a byte", 16, {{2, 12}, {9, 10}}, 439},
        {"out of order in one byte", 16, {{5, 6}, {1, 2}}, 439},
    };
    for (const BadRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
        CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), c.width));
        std::vector<CRleStroke> row = Row(c.strokes);
        EXPECT_TRUE(RaisesInternal([&] { toBits->WriteRow(row.data(), SizeOf(row)); },
                                   Image::ToolsetErrorSource::CommonStreams, c.line));
        EXPECT_TRUE(capture->rows.empty());  // nothing handed on for a failed row
    }
}

TEST_F(RleStrokeToBitsTest, RefusesANullRowAndKeepsEarlierRows)
{
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CPtr<CRLEStrokeToBits> toBits(new CRLEStrokeToBits(capture.Get(), 8));
    const std::vector<CRleStroke> row = Row({{0, 8}});
    toBits->WriteRow(row.data(), SizeOf(row));
    EXPECT_TRUE(RaisesInternal([&] { toBits->WriteRow(nullptr, 4); }, Image::ToolsetErrorSource::CommonStreams, 460));
    ASSERT_EQ(1u, capture->rows.size());
    EXPECT_EQ(std::vector<uint8_t>{0x00}, capture->rows[0]);
    // The converter stays usable after a failed row.
    const std::vector<CRleStroke> next = Row({{7, 8}});
    toBits->WriteRow(next.data(), SizeOf(next));
    ASSERT_EQ(2u, capture->rows.size());
    EXPECT_EQ(std::vector<uint8_t>{0xFE}, capture->rows[1]);
}

}  // namespace
