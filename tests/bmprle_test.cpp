// Run-length encoded BMP files (RLE4 and RLE8) read through the loaded module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "quarn/memory.h"
#include "quarn/string.h"
#include "support/bmpbuilder.h"
#include "support/indeximage.h"
#include "support/loadedmodule.h"
#include "support/quarnerrors.h"

using namespace Image;
using namespace TestSupport;

namespace {

// The compression field is 2 for RLE4 and 1 for RLE8. The height stays positive here and the
// orientation goes in separately, and colorsUsed is the palette's real length, so palettes shorter
// than 16 or 256 colours are described as they are.
Bytes RleFile(bool rle4, int32_t width, int32_t height, bool topDown, const std::vector<PaletteEntry>& palette,
              const Bytes& codes)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.topDown = topDown;
    d.bitCount = rle4 ? 4 : 8;
    d.compression = rle4 ? 2 : 1;
    d.palette = palette;
    d.colorsUsed = uint32_t(palette.size());
    d.pixelData = codes;
    return BuildBmpFile(d);
}

Qrn::CPtr<IImage> OpenPage(const std::string& path)
{
    Qrn::CPtr<IImageFile> file = LoadedBmpFormat()->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
    return file->OpenImagePage(0);
}

// Rows as decoded, first decoded row first: a bottom-up file shows them reversed.
struct RleSample {
    const char* name;
    bool rle4;
    int32_t width;
    Bytes codes;
    // Its number of rows is also the height written to the file.
    IndexRows decoded;
};

// The first sample's delta, 0, 2, 1, 1, is met at column 0 of row 1 in an image 5 wide: one right
// and one down is pixel 5 + 1 + 5 = 11, column 1 of row 2, where the two 15s land. In the third
// sample the delta of 255, 255 stops at the image's end, so the codes after it place no pixels.
const RleSample Samples[] = {
    {"rle8 runs, absolute runs, delta",
     false,
     5,
     {3, 4,  0, 3, 1, 2, 3, 0, 0, 0,  // run, absolute run cut at the row's end
      0, 2,  1, 1,                    // delta: next row passed over, one column in
      2, 15, 0, 0,                    // run, end of line
      0, 4,  5, 6, 7, 8, 0, 1},       // absolute run without alignment, end of bitmap
     {{4, 4, 4, 1, 2}, {0, 0, 0, 0, 0}, {0, 15, 15, 0, 0}, {5, 6, 7, 8, 0}}},
    {"rle4 runs, absolute runs, delta, no end of bitmap",
     true,
     7,
     {5, 0x12, 0,    3,    0x34, 0x50, 0, 0,  // run, absolute run cut at the row's end
      0, 2,    3,    0,    4,    0xEE,        // delta within the row, run
      0, 5,    0xAB, 0xCD, 0xE0, 0,    0, 0,  // absolute run past the full row, end of line
      2, 0xF1},                               // the data ends here
     {{1, 2, 1, 2, 1, 3, 4}, {0, 0, 0, 14, 14, 14, 14}, {15, 1, 0, 0, 0, 0, 0}}},
    {"rle8 hostile: delta far past the image, overlong absolute run",
     false,
     3,
     {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 4, 0, 2, 255, 255, 7, 7, 0, 3, 9},
     {{1, 2, 3}, {4, 0, 0}, {0, 0, 0}}},
};

// Looks a sample up by its exact name and throws when there is none, so a renamed sample fails the
// test that uses it with a clear message.
const RleSample& SampleNamed(const std::string& name)
{
    for (const RleSample& s : Samples) {
        if (s.name == name) return s;
    }
    throw std::out_of_range("no RLE sample named \"" + name + "\"");
}

IndexRows ImageRows(const IndexRows& decoded, bool topDown)
{
    IndexRows rows = decoded;
    if (!topDown) std::reverse(rows.begin(), rows.end());
    return rows;
}

}  // namespace

TEST(BmpRle, FilesDecodeForEveryPaletteAndOrientation)
{
    // Called for its side effect of loading the module before the baseline is taken; otherwise
    // blocks that stay with the module would look like leaks.
    LoadedBmpFormat();
    const int64_t baseline = Qrn::GetLiveBlockCount();
    for (const RleSample& s : Samples) {
        for (TPaletteKind kind : AllPaletteKinds) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(std::string(s.name) + ", " + PaletteKindName(kind) + " palette, " +
                             (topDown ? "top-down" : "bottom-up"));
                std::vector<PaletteEntry> palette = PaletteOfKind(kind);
                int32_t height = int32_t(s.decoded.size());
                std::string path =
                    WriteTempFile(std::string("bmprle_files_") + (s.rle4 ? "4_" : "8_") + std::to_string(s.width) +
                                      "_" + PaletteKindName(kind) + (topDown ? "_td" : "_bu") + ".bmp",
                                  RleFile(s.rle4, s.width, height, topDown, palette, s.codes));
                {
                    // The inner block releases the page before the file is removed and the live
                    // blocks are counted.
                    Qrn::CPtr<IImage> image = OpenPage(path);
                    EXPECT_EQ(image->GetImageType(), ImageTypeOfPalette(kind));
                    EXPECT_EQ(image->GetImageInfo()->GetWidth(), s.width);
                    EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, ImageRows(s.decoded, topDown)));
                }
                std::remove(path.c_str());
                EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
            }
        }
    }
}

TEST(BmpRle, TruncatedFileGivesAFullImage)
{
    LoadedBmpFormat();
    const int64_t baseline = Qrn::GetLiveBlockCount();
    const RleSample& s = SampleNamed("rle8 runs, absolute runs, delta");
    std::vector<PaletteEntry> palette = PaletteOfKind(PK_Color);
    // The codes are 26 bytes and the cut drops 26 - 12 = 14 from the end of the file, which leaves
    // 0, 2 as the last code with both offsets missing. The height of 4 is passed by hand and must
    // match the sample's row count.
    Bytes whole = RleFile(false, s.width, 4, true, palette, s.codes);
    // Cut inside the delta code: the first row stands, the rest is index 0.
    Bytes cut(whole.begin(), whole.end() - std::ptrdiff_t(s.codes.size() - 12));
    std::string path = WriteTempFile("bmprle_truncated.bmp", cut);
    {
        Qrn::CPtr<IImage> image = OpenPage(path);
        EXPECT_TRUE(ImageShowsIndices(image.Get(), palette,
                                      {{4, 4, 4, 1, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
    }
    std::remove(path.c_str());
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}

TEST(BmpRle, PixelDataOffsetBeyondTheEndIsInvalid)
{
    LoadedBmpFormat();
    const int64_t baseline = Qrn::GetLiveBlockCount();
    std::vector<PaletteEntry> palette = PaletteOfKind(PK_Gray);
    BmpDescription d;
    d.width = 4;
    d.height = 2;
    d.bitCount = 8;
    d.compression = 1;
    d.palette = palette;
    d.colorsUsed = uint32_t(palette.size());
    d.pixelData = {4, 1, 0, 0, 4, 2, 0, 1};
    // Measured while the offset is not yet overridden. An offset equal to the size is the first
    // one with no byte behind it, so the list starts there.
    const int64_t size = int64_t(BuildBmpFile(d).size());
    for (int64_t offset : {size, size + 1, size + 100000}) {
        SCOPED_TRACE("pixel data offset " + std::to_string(offset) + " in a file of " + std::to_string(size));
        d.pixelOffsetOverride = offset;
        std::string path = WriteTempFile("bmprle_offset_" + std::to_string(offset - size) + ".bmp", BuildBmpFile(d));
        Qrn::CUnicodeString name = Qrn::CUnicodeString::FromUtf8(path);
        // The expected parameter of the error is the path, in the string type that the open call
        // takes.
        EXPECT_TRUE(RaisesCheck([&] { OpenPage(path); }, "ERR_IMAGE_INVALID_IMAGE_FILE", name.c_str()));
        std::remove(path.c_str());
    }
    // The same file with its real offset opens.
    d.pixelOffsetOverride = -1;
    std::string path = WriteTempFile("bmprle_offset_valid.bmp", BuildBmpFile(d));
    {
        Qrn::CPtr<IImage> image = OpenPage(path);
        // The rows are stored bottom-up, so the first decoded row, four 1s, is the lower one.
        EXPECT_TRUE(ImageShowsIndices(image.Get(), palette, {{2, 2, 2, 2}, {1, 1, 1, 1}}));
    }
    std::remove(path.c_str());
    EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline);
}
