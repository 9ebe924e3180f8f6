// Tests of turning rows of bytes and rows of packed bits into strokes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quarn/memory.h"
#include "pixelkernels.h"
#include "support/simdlevelcap.h"
#include "toolset/strokes.h"

using namespace Image;

namespace {

typedef std::vector<std::pair<int32_t, int32_t>> Strokes;

Strokes Collect(const CRleStroke* first, const CRleStroke* end)
{
    Strokes strokes;
    for (const CRleStroke* s = first; s != end; ++s) strokes.push_back({s->start, s->end});
    return strokes;
}

TEST(Strokes, BytesBecomeOneStrokePerRunOfZeros)
{
    const std::vector<uint8_t> row = {0, 0, 1, 0, 7, 7, 0};
    std::vector<CRleStroke> out(8);
    CRleStroke* end = BytesToStrokes(row.data(), int32_t(row.size()), out.data());
    EXPECT_EQ(Collect(out.data(), end), (Strokes{{0, 2}, {3, 4}, {6, 7}, {32767, -1}}));
}

// The vector levels this processor offers, the portable one first.
std::vector<TSimdLevel> Levels()
{
    std::vector<TSimdLevel> levels;
    for (int level = SL_Portable; level <= SupportedSimdLevel(); ++level) levels.push_back(TSimdLevel(level));
    return levels;
}

// Bits give the strokes that the same pixels give as bytes, at each vector level
// this processor offers, for widths around the 64-pixel words, the 256-pixel
// blocks and the 4096-pixel steps of the wide loop, either bit value black, and
// bits past the width set to anything.
TEST(Strokes, BitsGiveTheStrokesOfTheSamePixelsAsBytes)
{
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const int32_t widths[] = {1,   2,   7,   8,   9,   63,  64,   65,   127,  128,  129,  200,
                              255, 256, 257, 511, 512, 513, 1000, 4095, 4096, 4097, 4352, 8192};
    for (int32_t width : widths) {
        for (int round = 0; round < 48; ++round) {
            const bool blackIsOne = round % 2 == 0;
            // Long runs in some rounds, single pixels in others, all black or all
            // white in the first ones, runs of hundreds in the last ones (of whole
            // words, starting on a word, in the very last).
            const uint32_t runLength = round < 4 ? 100000u : round >= 40 ? 700u : 1u + uint32_t(round % 5) * 9u;
            const bool wholeWords = round >= 44;
            std::vector<uint8_t> bits(size_t((width + 7) / 8), 0);
            std::vector<uint8_t> bytes(size_t(width), 0);
            bool black = round == 0 || round == 3 || (next() & 1);
            // (The first run is one shorter than `left`, the others as long.)
            uint32_t left = wholeWords ? 64 * (1 + next() % 9) + 1 : runLength;
            for (int32_t x = 0; x < width; ++x) {
                if (--left == 0) {
                    black = wholeWords ? !black : (next() & 1) != 0;
                    left = wholeWords ? 64 * (1 + next() % 9) : 1 + next() % runLength;
                }
                const bool one = black == blackIsOne;
                if (one) bits[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                bytes[size_t(x)] = black ? 0 : 1;
            }
            // The bits past the width are noise.
            for (int32_t x = width; x < (width + 7) / 8 * 8; ++x) {
                if (next() & 1) bits[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
            // Exactly the room the most broken row needs, so that a form writing
            // past it shows under the address sanitizer.
            const size_t room = size_t((width + 1) / 2 + 1);
            std::vector<CRleStroke> fromBytes(room);
            CRleStroke* bytesEnd = BytesToStrokes(bytes.data(), width, fromBytes.data());
            const Strokes expected = Collect(fromBytes.data(), bytesEnd);
            for (TSimdLevel level : Levels()) {
                const TestSupport::CSimdLevelCap cap{level};
                std::vector<CRleStroke> fromBits(room);
                CRleStroke* bitsEnd = BitsToStrokes(bits.data(), width, blackIsOne, fromBits.data());
                ASSERT_EQ(Collect(fromBits.data(), bitsEnd), expected)
                    << "level " << level << " width " << width << " round " << round;
            }
        }
    }
}

// The most broken rows, every other pixel black, fill the room to the last stroke.
TEST(Strokes, AlternatingPixelsFillTheWholeRoom)
{
    for (int32_t width : {1, 2, 3, 63, 64, 65, 255, 256, 257, 4096, 4097, 32767}) {
        for (const bool blackFirst : {true, false}) {
            std::vector<uint8_t> bits(size_t((width + 7) / 8), blackFirst ? 0xAA : 0x55);
            Strokes expected;
            for (int32_t x = blackFirst ? 0 : 1; x < width; x += 2) expected.push_back({x, x + 1});
            expected.push_back({32767, -1});
            for (TSimdLevel level : Levels()) {
                const TestSupport::CSimdLevelCap cap{level};
                std::vector<CRleStroke> out(size_t((width + 1) / 2 + 1));
                CRleStroke* end = BitsToStrokes(bits.data(), width, /*blackIsOne=*/true, out.data());
                ASSERT_EQ(Collect(out.data(), end), expected) << "level " << level << " width " << width;
            }
        }
    }
}

}  // namespace
