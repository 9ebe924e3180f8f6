// Tests of the run-length decoder on streams in memory and on files read in chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include "bmperrorsources.h"
#include "bmpimageinfo.h"
#include "bmprlereader.h"
#include "image/imageservices.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/indeximage.h"
#include "support/poisonedmemory.h"
#include "support/quarnerrors.h"
#include "support/teststreams.h"
#include "toolset/filereadstream.h"

using namespace Image;
using namespace TestSupport;

namespace {

// Fills in by hand what the decoder needs to know of a page, so that it can be tested without a
// file header. A top-down image is marked by a negative stored height, as in the BMP header
// itself: 4 rows top-down become -4.
Qrn::CPtr<CBmpImageInfo> MakeInfo(TBmpPixelFormat format, int32_t width, int32_t height, bool topDown,
                                  const std::vector<PaletteEntry>& palette)
{
    Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
    info->width = width;
    info->storedHeight = topDown ? -height : height;
    info->pixelFormat = format;
    Qrn::CPtr<IRGBColorMap> map = info->GetColorMap();
    map->SetColorCount(int32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) {
        map->SetColor(int32_t(i), CRGBColor{palette[i].blue, palette[i].green, palette[i].red});
    }
    // The limit follows the width of an index in the codes, 4 or 8 bits, and not the palette's
    // length, so codes may name indices for which the palette has no colour.
    map->SetIndexLimit(format == BPF_Rle4 ? 16 : 256);
    return info;
}

// The reader lives only for this call, so the returned image must not depend on it.
Qrn::CPtr<IImage> Decode(CBmpImageInfo* info, CReadImageStream* stream)
{
    CBmpRleReader reader(info, stream);
    return reader.ReadImage();
}

Qrn::CPtr<IImage> DecodeBytes(TBmpPixelFormat format, int32_t width, int32_t height, bool topDown,
                              const std::vector<PaletteEntry>& palette, const Bytes& codes)
{
    Qrn::CPtr<CBmpImageInfo> info = MakeInfo(format, width, height, topDown, palette);
    Qrn::CPtr<CVectorReadStream> stream = MakeVectorStream(codes);
    return Decode(info.Get(), stream.Get());
}

// The decoding rules followed pixel by pixel, the plainest reading of them, to
// judge the decoder on data too irregular to work out by hand. The position is a
// row and a column that may stand at the row's end, where runs are dropped.
IndexRows ModelDecode(TBmpPixelFormat format, int32_t width, int32_t height, bool topDown, const Bytes& data)
{
    IndexRows decoded(size_t(height), std::vector<uint8_t>(size_t(width), 0));
    size_t at = 0;
    int32_t r = 0;
    int32_t c = 0;
    // Hands out one byte, or returns false at the end of the data and leaves b alone. Callers test
    // the result before using the byte, because their variables are declared without a value.
    auto next = [&](uint8_t& b) {
        if (at >= data.size()) return false;
        b = data[at++];
        return true;
    };
    // Drops the pixel once the row is full and never moves on to the next row by itself; only an
    // end of line or a delta changes the row.
    auto put = [&](uint8_t value) {
        if (c < width) decoded[size_t(r)][size_t(c++)] = value;
    };
    const bool rle4 = format == BPF_Rle4;
    bool ended = false;
    // Ending the last row makes r equal to height and stops the loop, so codes behind it are not
    // looked at. A full last row alone does not stop it: the column just stays at width.
    while (r < height && !ended) {
        uint8_t n, v;
        // A count without its second byte is discarded, so 2, 4, 3 places two pixels and nothing
        // for the lone 3.
        if (!next(n) || !next(v)) break;
        if (n > 0) {
            // The high nibble goes first. With n = 5 and v = 0x12 the pixels are 1, 2, 1, 2, 1.
            for (int i = 0; i < n; ++i) put(rle4 ? ((i & 1) ? v & 15 : v >> 4) : v);
        } else if (v == 0) {
            ++r;
            c = 0;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            uint8_t dx, dy;
            if (!next(dx) || !next(dy)) break;
            // The skipped pixels count in reading order, never past the image's
            // last one; a skip that ends on a row boundary leaves the position at
            // the end of the row before it, which waits for the next end of line,
            // unless it went straight down from a row's start: then it stands at
            // the start of the row it reached.
            int32_t cx = std::min<int32_t>(dx, width - c);
            // Limiting cx and cy one by one is not enough. In an image of 4 by 2 at row 0, column
            // 1, offsets of 255, 255 become cx = 3 and cy = 2, which gives 1 + 3 + 8 = 12, beyond
            // the 8 pixels there are; the later limit on the sum brings it to 8, the end of row 1.
            int32_t cy = std::min<int32_t>(dy, height - r);
            int64_t from = int64_t(r) * width + c;
            int64_t to = from + cx + int64_t(width) * cy;
            to = std::min<int64_t>(to, int64_t(height) * width);
            // This case comes first because the division below would put a skip of whole rows at
            // the end of the row above. r may reach height here, as with 0, 2, 0, 5 in an image of
            // 2 rows, and that ends the loop.
            if (c + cx == 0 && cy > 0) {
                r += cy;
                c = 0;
            } else if (to > from) {
                // Taking to - 1 keeps a boundary in the row before it. With width 2, a full row 0
                // and a delta of 0, 1, from is 2 and to is 4, so r = 3 / 2 = 1 and c = 4 - 2 = 2:
                // the position is the end of row 1, and runs are dropped until the next end of
                // line. A delta of 0, 0 skips this branch and moves nothing.
                r = int32_t((to - 1) / width);
                c = int32_t(to - int64_t(r) * width);
            }
        } else {
            // RLE4 packs two pixels in a byte, so v = 5 takes 3 bytes. The loop goes on reading
            // when the row is full, because the run's bytes must be passed over for the next code
            // to be found.
            int32_t bytes = rle4 ? (v + 1) / 2 : v;
            for (int32_t i = 0; i < bytes && !ended; ++i) {
                uint8_t b;
                if (!next(b)) {
                    ended = true;
                } else if (rle4) {
                    put(b >> 4);
                    // Leaves out the unused low nibble of an odd run: with v = 5, the last byte
                    // has i = 2, and 2 * 2 + 1 = 5 is not below 5.
                    if (2 * i + 1 < v) put(b & 15);
                } else {
                    put(b);
                }
            }
            uint8_t pad;
            // Absolute runs are filled up to an even number of bytes, so the byte count decides
            // and not the pixel count: 3 pixels of RLE4 take 2 bytes and have no filler, 5 take 3
            // bytes and have one.
            if (!ended && (bytes & 1) && !next(pad)) ended = true;
        }
    }
    // Codes describe a bottom-up image from its lowest row, so the rows are turned round to have
    // the top one first.
    if (!topDown) std::reverse(decoded.begin(), decoded.end());
    return decoded;
}

// One case of the code table: expected rows are the image's, top row first.
struct RleCase {
    const char* name;
    TBmpPixelFormat format;
    int32_t width;
    int32_t height;
    bool topDown;
    Bytes codes;
    IndexRows expected;
};

const TBmpPixelFormat R4 = BPF_Rle4;
const TBmpPixelFormat R8 = BPF_Rle8;
const bool TopDown = true;
const bool BottomUp = false;

// A worked case: in an image 4 wide, 0, 2, 2, 1 from the start skips 2 + 4 = 6 pixels and lands on
// row 1, column 2, where 2, 7 places two pixels. Top-down this shows in the second row, bottom-up
// in the first. A new case must state its rows already in image order, since both the decoder and
// ModelDecode are held to them.
const RleCase CodeTable[] = {
    {"rle8 encoded run then end of bitmap", R8, 4, 1, BottomUp, {3, 5, 0, 1}, {{5, 5, 5, 0}}},
    {"rle4 encoded run alternates nibbles", R4, 5, 1, BottomUp, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
    {"rle4 even run ends with the low nibble", R4, 5, 1, TopDown, {4, 0xAB, 0, 1}, {{10, 11, 10, 11, 0}}},
    {"rle4 run of equal nibbles", R4, 3, 1, TopDown, {3, 0x77, 0, 1}, {{7, 7, 7}}},
    {"rle8 odd absolute run has an alignment byte", R8, 4, 1, TopDown, {0, 3, 7, 8, 9, 0, 1, 6, 0, 1}, {{7, 8, 9, 6}}},
    {"rle8 absolute run of 4 has no alignment byte",
     R8,
     5,
     1,
     TopDown,
     {0, 4, 1, 2, 3, 4, 1, 6, 0, 1},
     {{1, 2, 3, 4, 6}}},
    {"rle4 absolute run in 2 bytes has no alignment byte",
     R4,
     4,
     1,
     TopDown,
     {0, 3, 0x12, 0x30, 1, 0x50, 0, 1},
     {{1, 2, 3, 5}}},
    {"rle4 absolute run in 3 bytes has an alignment byte",
     R4,
     6,
     1,
     TopDown,
     {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x60, 0, 1},
     {{1, 2, 3, 4, 5, 6}}},
    {"rle8 delta to the next row, bottom-up",
     R8,
     4,
     2,
     BottomUp,
     {0, 2, 2, 1, 2, 7, 0, 1},
     {{0, 0, 7, 7}, {0, 0, 0, 0}}},
    {"rle8 delta to the next row, top-down", R8, 4, 2, TopDown, {0, 2, 2, 1, 2, 7, 0, 1}, {{0, 0, 0, 0}, {0, 0, 7, 7}}},
    {"rle4 delta within the row", R4, 6, 1, TopDown, {1, 0x10, 0, 2, 3, 0, 1, 0x20, 0, 1}, {{1, 0, 0, 0, 2, 0}}},
    {"rle8 delta over two rows",
     R8,
     3,
     4,
     TopDown,
     {1, 1, 0, 2, 1, 2, 1, 2, 0, 1},
     {{1, 0, 0}, {0, 0, 0}, {0, 0, 2}, {0, 0, 0}}},
    {"rle8 delta far past the image is clipped",
     R8,
     4,
     2,
     TopDown,
     {1, 1, 0, 2, 255, 255, 1, 2, 0, 0, 3, 3},
     {{1, 0, 0, 0}, {0, 0, 0, 0}}},
    {"rle4 delta down from a full row stays at the row's end",
     R4,
     2,
     3,
     TopDown,
     {2, 0x45, 0, 2, 0, 1, 1, 0x60, 0, 0, 1, 0x70, 0, 1},
     {{4, 5}, {0, 0}, {7, 0}}},
    {"rle8 delta straight down from column 0 lands at the next row's start",
     R8,
     3,
     3,
     TopDown,
     {1, 1, 0, 0, 0, 2, 0, 1, 1, 2, 0, 0, 1, 3, 0, 1},
     {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}}},
    {"rle4 delta straight down two rows from column 0, bottom-up",
     R4,
     2,
     4,
     BottomUp,
     {2, 0x11, 0, 0, 0, 2, 0, 2, 1, 0x30, 0, 1},
     {{3, 0}, {0, 0}, {0, 0}, {1, 1}}},
    {"rle8 delta down to the image's end from column 0", R8, 2, 2, TopDown, {0, 2, 0, 5, 1, 9}, {{0, 0}, {0, 0}}},
    {"rle8 run cut at the row's end, end of line starts a row",
     R8,
     3,
     2,
     TopDown,
     {5, 4, 0, 0, 2, 9, 0, 1},
     {{4, 4, 4}, {9, 9, 0}}},
    {"rle4 run cut at the row's end, bottom-up",
     R4,
     3,
     2,
     BottomUp,
     {5, 0x12, 0, 0, 2, 0x99, 0, 1},
     {{9, 9, 0}, {1, 2, 1}}},
    {"rle8 runs past the row's end are dropped until end of line",
     R8,
     2,
     2,
     TopDown,
     {2, 3, 4, 5, 1, 6, 0, 0, 1, 8, 0, 1},
     {{3, 3}, {8, 0}}},
    {"rle8 absolute run longer than the row",
     R8,
     2,
     2,
     TopDown,
     {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1, 7, 0, 1},
     {{1, 2}, {7, 0}}},
    {"rle4 absolute run longer than the row",
     R4,
     3,
     2,
     TopDown,
     {0, 7, 0x12, 0x34, 0x56, 0x70, 0, 0, 2, 0x88, 0, 1},
     {{1, 2, 3}, {8, 8, 0}}},
    {"rle8 data without end of bitmap, bottom-up",
     R8,
     3,
     3,
     BottomUp,
     {2, 1, 0, 0, 1, 2},
     {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}},
    {"rle4 data without end of bitmap, top-down",
     R4,
     3,
     3,
     TopDown,
     {2, 0x11, 0, 0, 1, 0x20},
     {{1, 1, 0}, {2, 0, 0}, {0, 0, 0}}},
    {"empty data", R8, 2, 2, BottomUp, {}, {{0, 0}, {0, 0}}},
    {"data ends inside a code", R8, 3, 1, TopDown, {2, 4, 3}, {{4, 4, 0}}},
    {"data ends inside a delta", R4, 3, 2, TopDown, {1, 0x30, 0, 2, 1}, {{3, 0, 0}, {0, 0, 0}}},
    {"rle8 data ends inside an absolute run", R8, 4, 2, TopDown, {0, 5, 1, 2}, {{1, 2, 0, 0}, {0, 0, 0, 0}}},
    {"rle4 data ends inside an absolute run", R4, 4, 2, BottomUp, {0, 6, 0x12, 0x3}, {{0, 0, 0, 0}, {1, 2, 0, 3}}},
    {"rle8 data ends before the alignment byte", R8, 4, 1, TopDown, {0, 3, 5, 6, 7}, {{5, 6, 7, 0}}},
    {"codes after the last row are not decoded", R8, 2, 1, TopDown, {2, 3, 0, 0, 2, 5}, {{3, 3}}},
    {"codes after end of bitmap are not decoded", R4, 2, 2, BottomUp, {1, 0x40, 0, 1, 2, 0x55}, {{0, 0}, {4, 0}}},
    {"end of line on the last row ends the image", R8, 2, 2, TopDown, {1, 1, 0, 0, 1, 2, 0, 0, 2, 3}, {{1, 0}, {2, 0}}},
    {"rle8 indices past the palette read as black", R8, 3, 1, TopDown, {1, 200, 1, 16, 1, 15}, {{200, 16, 15}}},
    {"alternating pixels make the most strokes", R8, 5, 1, TopDown, {0, 5, 0, 1, 0, 1, 0, 0, 0, 1}, {{0, 1, 0, 1, 0}}},
    {"rle4 alternating nibbles of black and white", R4, 7, 1, TopDown, {7, 0x01, 0, 1}, {{0, 1, 0, 1, 0, 1, 0}}},
};

}  // namespace

TEST(BmpRleReader, CodeTableDecodesOnEveryImageKind)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    for (const RleCase& c : CodeTable) {
        for (TPaletteKind kind : AllPaletteKinds) {
            SCOPED_TRACE(std::string(c.name) + ", " + PaletteKindName(kind) + " palette");
            std::vector<PaletteEntry> palette = PaletteOfKind(kind);
            Qrn::CPtr<IImage> image = DecodeBytes(c.format, c.width, c.height, c.topDown, palette, c.codes);
            EXPECT_EQ(image->GetImageType(), ImageTypeOfPalette(kind));
            EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, c.expected));
            // The table's expectations and the plain model of the rules agree.
            EXPECT_EQ(ModelDecode(c.format, c.width, c.height, c.topDown, c.codes), c.expected);
        }
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

TEST(BmpRleReader, ReadsNoCodeAfterTheLastRow)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        Qrn::CPtr<CBmpImageInfo> info = MakeInfo(BPF_Rle8, 2, 2, false, PaletteOfKind(PK_Color));
        // Four codes of 2 bytes each, then 9s that must stay unread. This stream stops at its end
        // of bitmap, the one after it at the end of line that closes the second of its 2 rows.
        Qrn::CPtr<CVectorReadStream> stream = MakeVectorStream({2, 3, 0, 0, 1, 4, 0, 1, 9, 9, 9, 9});
        Decode(info.Get(), stream.Get());
        EXPECT_EQ(stream->Position(), 8);

        Qrn::CPtr<CVectorReadStream> again = MakeVectorStream({2, 3, 0, 0, 1, 4, 0, 0, 9, 9, 9, 9});
        Decode(info.Get(), again.Get());
        EXPECT_EQ(again->Position(), 8);
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

TEST(BmpRleReader, PassesOverTheBytesOfAnAbsoluteRunBeyondTheRow)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        std::vector<PaletteEntry> palette = PaletteOfKind(PK_Color);
        Qrn::CPtr<CBmpImageInfo> info = MakeInfo(BPF_Rle8, 3, 1, true, palette);
        // One pixel already placed, so 2 of the 6 run bytes fit; the other 4 are skipped.
        Qrn::CPtr<CVectorReadStream> stream = MakeVectorStream({1, 9, 0, 6, 1, 2, 3, 4, 5, 6, 0, 1});
        Qrn::CPtr<IImage> image = Decode(info.Get(), stream.Get());
        EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, {{9, 1, 2}}));
        // The part of the run that does not fit has to go as one request of 4 bytes, not byte by
        // byte. With 6 bytes in the run there is no filler, so the next code read is 0, 1 and the
        // position ends at 2 + 2 + 6 + 2 = 12.
        EXPECT_EQ(stream->SkipRequests(), std::vector<int32_t>{4});
        EXPECT_EQ(stream->Position(), 12);
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

// The image type follows from the colours themselves: in these cases black and white in either
// order give IT_BlackWhite, other palettes of greys give IT_Gray, and one true colour or an empty
// palette gives IT_RGB.
TEST(BmpRleReader, PaletteChoosesTheImageKind)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        struct {
            std::vector<PaletteEntry> palette;
            TImageType type;
        } cases[] = {
            {{{255, 255, 255, 0}, {0, 0, 0, 0}}, IT_BlackWhite},  // white first
            {{{0, 0, 0, 0}, {255, 255, 255, 0}}, IT_BlackWhite},
            {{{0, 0, 0, 0}, {128, 128, 128, 0}}, IT_Gray},  // two colours, not white
            {{{9, 9, 9, 0}}, IT_Gray},
            {{{0, 0, 0, 0}, {255, 255, 255, 0}, {1, 2, 3, 0}}, IT_RGB},
            {{}, IT_RGB},  // no colours: every index is black
        };
        for (const auto& c : cases) {
            // The codes end without an end of bitmap. Decoded first is 1, 1, 2, the lower row of a
            // bottom-up image; the second row is a single index 0, and its untouched rest is 0 as
            // well. For the palettes of one or two colours, index 2 has no entry.
            Qrn::CPtr<IImage> image = DecodeBytes(BPF_Rle8, 3, 2, false, c.palette, {2, 1, 1, 2, 0, 0, 1, 0});
            EXPECT_EQ(image->GetImageType(), c.type);
            EXPECT_TRUE(ImageShowsIndices(image.Get(), c.palette, {{0, 0, 0}, {1, 1, 2}}));
        }
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

TEST(BmpRleReader, ConstructionChecksItsArguments)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        Qrn::CPtr<CBmpImageInfo> info = MakeInfo(BPF_Rle8, 2, 2, false, PaletteOfKind(PK_Gray));
        Qrn::CPtr<CVectorReadStream> stream = MakeVectorStream({0, 1});
        EXPECT_TRUE(
            RaisesInternal([&] { CBmpRleReader r(info.Get(), nullptr); }, Image::BmpErrorSource::RleReader, 19));
        EXPECT_TRUE(
            RaisesInternal([&] { CBmpRleReader r(nullptr, stream.Get()); }, Image::BmpErrorSource::RleReader, 20));
        // With both arguments null the expected number is the one for a null stream, which fixes
        // the order of the checks: stream first, then info.
        EXPECT_TRUE(RaisesInternal([&] { CBmpRleReader r(nullptr, nullptr); }, Image::BmpErrorSource::RleReader, 19));
        for (TBmpPixelFormat format : {BPF_None, BPF_Palette4, BPF_Palette8, BPF_Rgb24, BPF_Jpeg}) {
            // Info and stream are otherwise usable, so the format alone has to cause the error.
            // BPF_Palette4 and BPF_Palette8 have the same index widths as the run-length forms and
            // must still be turned away.
            info->pixelFormat = format;
            EXPECT_TRUE(RaisesInternal([&] { CBmpRleReader r(info.Get(), stream.Get()); },
                                       Image::BmpErrorSource::RleReader, 27));
        }
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

TEST(BmpRleReader, TruncatedDataGivesTheDecodedPartAndIndexZero)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        // Every kind of code, over 4 rows.
        struct {
            TBmpPixelFormat format;
            Bytes codes;
        } streams[] = {
            {BPF_Rle8, {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 0, 4, 5, 6, 7, 8, 2, 9, 0, 0, 5, 10, 0, 1}},
            {BPF_Rle4,
             {3, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 0, 5, 0x67, 0x89, 0xA0, 0, 2, 0xBC, 0, 0, 5, 0xDE, 0, 1}},
        };
        std::vector<PaletteEntry> palette = PaletteOfKind(PK_Color);
        for (const auto& s : streams) {
            for (bool topDown : {false, true}) {
                for (size_t length = 0; length <= s.codes.size(); ++length) {
                    SCOPED_TRACE("format " + std::to_string(s.format) + ", first " + std::to_string(length) + " bytes");
                    Bytes prefix(s.codes.begin(), s.codes.begin() + std::ptrdiff_t(length));
                    // The model is first checked against itself: a shorter input may lack pixels
                    // but must not place different ones, since the position never moves back over
                    // pixels already written. Only then does it serve to judge the decoder.
                    IndexRows model = ModelDecode(s.format, 6, 4, topDown, prefix);
                    IndexRows full = ModelDecode(s.format, 6, 4, topDown, s.codes);
                    // What was decoded stays; everything after it is index 0.
                    for (size_t r = 0; r < model.size(); ++r) {
                        for (size_t x = 0; x < model[r].size(); ++x) {
                            EXPECT_TRUE(model[r][x] == full[r][x] || model[r][x] == 0);
                        }
                    }
                    Qrn::CPtr<IImage> image = DecodeBytes(s.format, 6, 4, topDown, palette, prefix);
                    EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, model));
                }
            }
        }
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

namespace {

// `size` random bytes, or with `escapesOften` codes of which half are escapes, so
// that lines, deltas and absolute runs mix (a stray byte now and then shifts the
// codes' pairing).
Bytes RandomCodes(std::mt19937& random, size_t size, bool escapesOften)
{
    auto byte = [&] { return uint8_t(random() & 255); };
    Bytes data;
    if (!escapesOften) {
        for (size_t i = 0; i < size; ++i) data.push_back(byte());
        return data;
    }
    // Value 1, the end of bitmap, is not in this list, so an escape picked here does not end the
    // image by itself, though a 0, 1 can still arise from the random bytes. The 2 is there twice,
    // so one pick in four is a delta.
    static const uint8_t escapes[] = {0, 2, 2, 3, 4, 5, 7, 255};
    while (data.size() < size) {
        bool escape = random() % 2 == 0;
        data.push_back(escape ? 0 : byte());
        data.push_back(escape ? escapes[random() % 8] : byte());
        if (random() % 3 == 0) data.push_back(byte());
    }
    return data;
}

}  // namespace

TEST(BmpRleReader, GarbageDataDecodesLikeTheRules)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        // A fixed seed and plain remainders, with no distribution class, give the same rounds with
        // any standard library, so the round number in the trace is enough to find a failing case
        // again.
        std::mt19937 random(20240611u);
        for (int round = 0; round < 260; ++round) {
            // Mostly tiny images, where every code reaches an edge; a few wide ones
            // with long data.
            const bool large = round >= 240;
            TBmpPixelFormat format = round % 2 ? BPF_Rle4 : BPF_Rle8;
            int32_t width = int32_t(1 + random() % (large ? 600 : 9));
            int32_t height = int32_t(1 + random() % (large ? 40 : 6));
            bool topDown = random() % 2 == 0;
            TPaletteKind kind = AllPaletteKinds[round % 3];
            size_t size = random() % (large ? 4096 : 64);
            // The format changes with round % 2 and the kind of data with round % 4, so within
            // four rounds both formats get plain random bytes and data rich in escapes.
            Bytes data = RandomCodes(random, size, round % 4 >= 2);
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<PaletteEntry> palette = PaletteOfKind(kind);
            Qrn::CPtr<IImage> image = DecodeBytes(format, width, height, topDown, palette, data);
            EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, ModelDecode(format, width, height, topDown, data)));
        }
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

// The host hands the decoder its rows unpainted, so the decoder writes every pixel
// itself, those that ends of line, deltas, the end of bitmap and data that ends
// early pass over included: in memory full of a byte no palette gives, the image
// is still what the rules make of the codes, under either loading policy.
TEST(BmpRleReader, WritesEveryPixelOfRowsTheHostLeavesUnpainted)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        CPoisonedMemoryManager poisoned(0xA5);
        // Seeded afresh for each policy, so eager and lazy loading are judged on the same images
        // and codes.
        std::mt19937 random(20250307u);
        for (int round = 0; round < 90; ++round) {
            const RleCase& c = CodeTable[size_t(round) % (sizeof CodeTable / sizeof CodeTable[0])];
            TBmpPixelFormat format = c.format;
            int32_t width = c.width, height = c.height;
            bool topDown = c.topDown;
            Bytes data = c.codes;
            if (round % 2) {
                // Wider images, where the block stores run long before the row ends.
                format = round % 4 == 1 ? BPF_Rle8 : BPF_Rle4;
                width = int32_t(1 + random() % 150);
                height = int32_t(1 + random() % 6);
                topDown = random() % 2 == 0;
                data = RandomCodes(random, random() % 700, true);
            }
            // Halved first because the parity of the round already chooses between table and
            // random data; this way both sorts of round go through the palette kinds.
            TPaletteKind kind = AllPaletteKinds[size_t(round / 2) % 3];
            SCOPED_TRACE("policy " + std::to_string(policy) + ", round " + std::to_string(round));
            std::vector<PaletteEntry> palette = PaletteOfKind(kind);
            Qrn::CPtr<CBmpImageInfo> info = MakeInfo(format, width, height, topDown, palette);
            Qrn::CPtr<CVectorReadStream> stream = MakeVectorStream(data);
            Qrn::CPtr<IImage> image;
            {
                // Only the decoding call runs with the poisoned manager. Info and stream are made
                // before it, and the comparison is done with the former manager back in place.
                Qrn::CMemoryManagerSwitcher use(&poisoned);
                image = Decode(info.Get(), stream.Get());
            }
            EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, ModelDecode(format, width, height, topDown, data)));
        }
    }
    SetImageLoadingPolicy(ILP_Eager);
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

TEST(BmpRleReader, AllocationFailureRaisesAndLeaksNothing)
{
    for (TPaletteKind kind : AllPaletteKinds) {
        SCOPED_TRACE(PaletteKindName(kind));
        std::vector<PaletteEntry> palette = PaletteOfKind(kind);
        // The first decoded rows are 1 1 0 0 and 1 2 1 0. The delta 1, 1 at row 2, column 0 leads
        // to pixel 8 + 1 + 4 = 13, row 3, column 1, where the 5 goes. The image is bottom-up, so
        // the expected rows are listed in reverse.
        const Bytes codes = {2, 1, 0, 0, 0, 3, 1, 2, 1, 0, 0, 0, 0, 2, 1, 1, 1, 5, 0, 1};
        const IndexRows expected = {{0, 5, 0, 0}, {0, 0, 0, 0}, {1, 2, 1, 0}, {1, 1, 0, 0}};
        const int64_t baseline = Qrn::GetLiveBlockCount();
        bool succeeded = false;
        int failures = 0;
        for (int64_t failAt = 1; !succeeded && failAt < 200; ++failAt) {
            // Made afresh each round, since decoding uses up the stream, and before the switch of
            // managers, so that failAt counts only allocations made while decoding.
            Qrn::CPtr<CBmpImageInfo> info = MakeInfo(BPF_Rle8, 4, 4, false, palette);
            Qrn::CPtr<CVectorReadStream> stream = MakeVectorStream(codes);
            Qrn::CPtr<IImage> image;
            Qrn::CFailingMemoryManager failing(failAt);
            try {
                // Declared inside the try block so that unwinding puts the former manager back
                // before the handler runs.
                Qrn::CMemoryManagerSwitcher use(&failing);
                image = Decode(info.Get(), stream.Get());
            } catch (const Qrn::CMemoryException&) {
                ++failures;
                EXPECT_TRUE(failing.HasFailed());
                EXPECT_TRUE(image.IsEmpty());
            }
            // A round counts as the successful one only when the manager never had to fail, so the
            // loop ends once failAt is beyond the last allocation.
            if (!failing.HasFailed()) {
                succeeded = true;
                EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, expected));
            }
            // The count below is taken inside the loop body, where these references would still be
            // alive, so they are dropped by hand.
            image.Reset();
            stream.Reset();
            info.Reset();
            EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline) << "failing allocation " << failAt;
        }
        EXPECT_TRUE(succeeded);
        // Services, image, writer, row buffer and the host's rows all allocate.
        EXPECT_GE(failures, 4);
    }
}

namespace {

// Codes placed so that they cross the read stream's first chunk boundary, with the
// rows they decode to (top-down). Each starts at the beginning of the second row.
struct StraddlingPayload {
    TBmpPixelFormat format;
    Bytes codes;
    IndexRows rowsAfterFirst;
};

// In the second payload the 7 pixels of the absolute run take 4 bytes, so no filler follows, and
// as the row is already full they are dropped. The delta 2, 0 then moves to column 2 of the last
// row, where 0x66 places two 6s.
const StraddlingPayload Payloads[] = {
    {BPF_Rle8,
     {0, 0,                                // end of the first row
      0, 3, 1,  2,  3,  0,                 // absolute run with its alignment byte
      0, 5, 10, 11, 12, 13, 14, 0,         // absolute run, 4 bytes of it passed over
      0, 0, 0,  2,  1,  0,  1,  5, 0, 1},  // end of line, delta, run, end of bitmap
     {{1, 2, 3, 10}, {0, 5, 0, 0}}},
    {BPF_Rle4,
     {0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 7, 0xAB, 0xCD, 0xEF, 0x10, 0, 0, 0, 2, 2, 0, 2, 0x66, 0, 1},
     {{1, 2, 3, 4}, {0, 0, 6, 6}}},
};

}  // namespace

TEST(BmpRleReader, CodesAcrossTheChunkBoundaryOfAFile)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        std::vector<PaletteEntry> palette = PaletteOfKind(PK_Color);
        const int32_t chunk = CFileReadStream::ChunkSize;
        const size_t junk = 3;  // bytes before the stream's start offset
        for (const StraddlingPayload& p : Payloads) {
            // Every even split: codes always start at even offsets of the data.
            for (size_t before = 2; before <= p.codes.size(); before += 2) {
                SCOPED_TRACE("format " + std::to_string(p.format) + ", " + std::to_string(before) +
                             " payload bytes in the first chunk");
                // The first row, full at once, then runs that are dropped because
                // the row is full, up to the payload.
                Bytes file(junk + size_t(chunk) - before, 1);
                // These bytes lie before the stream's start offset. If they were read as codes,
                // 0xEE would be taken for a count and an index and the first row would come out
                // wrong.
                std::fill(file.begin(), file.begin() + std::ptrdiff_t(junk), 0xEE);
                file[junk] = 4;
                file[junk + 1] = p.format == BPF_Rle4 ? 0x77 : 7;
                // The vector was filled with 1, so from junk + 2 on the pairs read 1, 9: a run of
                // one pixel of index 9. A 9 in the image would mean that a run on a full row was
                // not dropped. The filler is chunk - before bytes long, which leaves room for that
                // many payload bytes in the first chunk; its pairs come out whole only if the
                // chunk size is even.
                for (size_t i = junk + 3; i < file.size(); i += 2) file[i] = 9;
                file.insert(file.end(), p.codes.begin(), p.codes.end());
                std::string path = WriteTempFile(
                    "rlereader_chunk_" + std::to_string(p.format) + "_" + std::to_string(before) + ".bin", file);
                Qrn::CPtr<CTestFileSource> source(new CTestFileSource(path));
                Qrn::CPtr<CFileReadStream> stream(
                    new CFileReadStream(source.Get(), int64_t(junk), int64_t(file.size())));
                Qrn::CPtr<CBmpImageInfo> info = MakeInfo(p.format, 4, 3, true, palette);
                Qrn::CPtr<IImage> image = Decode(info.Get(), stream.Get());
                IndexRows expected = {{7, 7, 7, 7}};
                expected.insert(expected.end(), p.rowsAfterFirst.begin(), p.rowsAfterFirst.end());
                EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, expected));
                std::remove(path.c_str());
            }
        }
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

// Codes read where a file stream holds them take the decoder's fast loop, which
// stores whole blocks of pixels past a run's end and relies on later codes to
// overwrite them: rows of every width around the block size, short runs before
// deltas, line ends, absolute runs and early ends, judged by the rules.
TEST(BmpRleReader, CodesReadInPlaceDecodeLikeTheRules)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        std::mt19937 random(20261231u);
        for (int round = 0; round < 120; ++round) {
            TBmpPixelFormat format = round % 2 ? BPF_Rle4 : BPF_Rle8;
            int32_t width = int32_t(1 + random() % 100);
            int32_t height = int32_t(1 + random() % 8);
            bool topDown = random() % 2 == 0;
            TPaletteKind kind = AllPaletteKinds[round % 3];
            Bytes data;
            if (round % 3 == 0) {
                data = RandomCodes(random, random() % 2048, true);
            } else {
                // Mostly short encoded runs, now and then an escape of any kind.
                while (data.size() < 600) {
                    // An escape adds 3 bytes and an ordinary run 2, so an escape can shift the
                    // pairing of what follows: after an end of line the extra byte is read as the
                    // next count.
                    if (random() % 6 == 0) {
                        data.push_back(0);
                        data.push_back(uint8_t(random() % 8));
                    } else {
                        data.push_back(uint8_t(1 + random() % 40));
                    }
                    data.push_back(uint8_t(random() & 255));
                }
                // The loop left at least 600 bytes, so this only shortens the data, possibly to
                // nothing, and can end it in the middle of a code.
                data.resize(random() % 600);
            }
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string path = WriteTempFile("rlereader_inplace_" + std::to_string(round) + ".bin", data);
            Qrn::CPtr<CTestFileSource> source(new CTestFileSource(path));
            Qrn::CPtr<CFileReadStream> stream(new CFileReadStream(source.Get(), 0, int64_t(data.size())));
            std::vector<PaletteEntry> palette = PaletteOfKind(kind);
            Qrn::CPtr<CBmpImageInfo> info = MakeInfo(format, width, height, topDown, palette);
            Qrn::CPtr<IImage> image = Decode(info.Get(), stream.Get());
            EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, ModelDecode(format, width, height, topDown, data)));
            std::remove(path.c_str());
        }
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

namespace {

const char* const NoReason = "";
const char* const EndedEarly = "data ended early";
const char* const Clipped = "clipped at the image's edge";

// The page's record of an incomplete decoding, or "" when there is none.
std::string IncompleteReason(IImage& image)
{
    // An absent entry stands for a complete decoding. When the entry is there, it must be readable
    // as text and have the ASCII type; a mismatch is reported but does not stop the test, so the
    // reason is still compared by the caller.
    Qrn::CPtr<IMetadataEntry> entry = image.GetImageInfo()->GetMetadata()->GetEntry(L"bmp/incomplete");
    if (!entry) return NoReason;
    Qrn::CUnicodeString text;
    EXPECT_TRUE(entry->GetString(text));
    EXPECT_EQ(entry->GetValueType(), MET_Ascii);
    return text.ToUtf8();
}

struct IncompleteCase {
    const char* name;
    TBmpPixelFormat format;
    int32_t width;
    int32_t height;
    Bytes codes;
    const char* reason;
};

// Reaching an edge is not clipping, passing it is. In an image of 4 by 2, the delta 4, 1 from the
// start leads to pixel 4 + 4 = 8, the end, and leaves no record. From column 1, offsets 0, 2 lead
// to 1 + 8 = 9, past the 8 pixels, and count as clipped, while the same offsets from column 0
// would end exactly at the image's end.
const IncompleteCase IncompleteCases[] = {
    {"runs that fill rows exactly, end of bitmap", R8, 3, 2, {3, 1, 0, 0, 3, 2, 0, 1}, NoReason},
    {"end of line on the last row, no end of bitmap", R8, 2, 2, {1, 1, 0, 0, 1, 2, 0, 0}, NoReason},
    {"delta to the end of the last row", R8, 4, 2, {0, 2, 4, 1, 0, 1}, NoReason},
    {"delta down to the image's end from column 0", R8, 2, 2, {0, 2, 0, 2, 0, 1}, NoReason},
    {"absolute run that fills the row", R4, 3, 1, {0, 3, 0x12, 0x30, 0, 1}, NoReason},
    {"empty data", R8, 2, 2, {}, EndedEarly},
    {"data ends before end of bitmap", R8, 3, 3, {2, 1, 0, 0, 1, 2}, EndedEarly},
    {"data ends inside a code", R8, 3, 1, {2, 4, 3}, EndedEarly},
    {"data ends inside a delta", R4, 3, 2, {1, 0x30, 0, 2, 1}, EndedEarly},
    {"data ends inside an absolute run", R8, 6, 2, {0, 5, 1, 2}, EndedEarly},
    {"data ends before the alignment byte", R8, 4, 1, {0, 3, 5, 6, 7}, EndedEarly},
    {"encoded run past the row's end", R8, 3, 2, {5, 4, 0, 0, 2, 9, 0, 1}, Clipped},
    {"encoded run on a full row", R4, 2, 1, {2, 0x11, 1, 0x22, 0, 1}, Clipped},
    {"absolute run past the row's end", R4, 3, 2, {0, 7, 0x12, 0x34, 0x56, 0x70, 0, 1}, Clipped},
    {"delta past the row's end", R8, 4, 2, {1, 1, 0, 2, 4, 0, 0, 1}, Clipped},
    {"delta below the last row", R8, 4, 2, {0, 2, 0, 3, 0, 1}, Clipped},
    {"delta from mid-row down past the last row", R8, 4, 2, {1, 1, 0, 2, 0, 2, 0, 1}, Clipped},
    {"clipped first, then the data ends", R8, 2, 2, {3, 1}, Clipped},
};

}  // namespace

TEST(BmpRleReader, RecordsTheFirstReasonWhyTheDataIsIncomplete)
{
    const int64_t baseline = Qrn::GetLiveBlockCount();
    for (const IncompleteCase& c : IncompleteCases) {
        SCOPED_TRACE(c.name);
        std::vector<PaletteEntry> palette = PaletteOfKind(PK_Color);
        Qrn::CPtr<IImage> image = DecodeBytes(c.format, c.width, c.height, true, palette, c.codes);
        // The earlier of two reasons wins: in the last case a run of 3 is cut in a row of 2 before
        // the data gives out, so the record must say clipped and not be overwritten.
        EXPECT_EQ(IncompleteReason(*image), c.reason);
        // The decoding is the same whatever is recorded, and the page's other
        // entries stay.
        EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, ModelDecode(c.format, c.width, c.height, true, c.codes)));
        EXPECT_TRUE(image->GetImageInfo()->GetMetadata()->GetEntry(L"img/sourceFileFormat"));
    }
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}
