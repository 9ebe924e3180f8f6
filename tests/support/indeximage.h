// Expectations on host images decoded from palette data: the three palettes that
// select the three image kinds (black-and-white, gray, colour), and the check that
// an image shows the palette colours of rows of expected indices.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>
#include "image/image.h"
#include "quarn/object.h"
#include "support/bmpbuilder.h"

namespace TestSupport {

// Palette indices of an image's rows, top row first.
typedef std::vector<std::vector<uint8_t>> IndexRows;

enum TPaletteKind { PK_BlackWhite, PK_Gray, PK_Color };
const TPaletteKind AllPaletteKinds[] = {PK_BlackWhite, PK_Gray, PK_Color};

inline const char* PaletteKindName(TPaletteKind kind)
{
    return kind == PK_BlackWhite ? "black-and-white" : kind == PK_Gray ? "gray" : "colour";
}

inline Image::TImageType ImageTypeOfPalette(TPaletteKind kind)
{
    return kind == PK_BlackWhite ? Image::IT_BlackWhite : kind == PK_Gray ? Image::IT_Gray : Image::IT_RGB;
}

// Black-and-white: (black, white). Gray: 16 gray levels. Colour: 16 distinct
// colours, none of them black or gray, so that every stored index is told apart
// from every other and from the black of the indices past the palette's end.
inline std::vector<PaletteEntry> PaletteOfKind(TPaletteKind kind)
{
    if (kind == PK_BlackWhite) return BlackWhitePalette();
    if (kind == PK_Gray) return GrayPalette(16);
    std::vector<PaletteEntry> p;
    for (int i = 0; i < 16; ++i) {
        p.push_back({uint8_t(17 * i), uint8_t(255 - 16 * i), uint8_t((i * 97 + 31) & 255), 0});
    }
    return p;
}

// The colour the host answers for `index`: the stored entry, black past the end.
inline PaletteEntry ColorOfIndex(const std::vector<PaletteEntry>& palette, uint8_t index)
{
    return index < palette.size() ? palette[index] : PaletteEntry{0, 0, 0, 0};
}

// Compares every pixel of `image` with the palette colour of the expected index:
// RGB pixels with the colour, gray pixels with 255 - red, black-and-white rows with
// black exactly where red is 0. Stroke rows must also be well formed: maximal,
// ascending runs inside the row, at most (width + 1) / 2 of them, then the closing
// stroke.
inline ::testing::AssertionResult ImageShowsIndices(Image::IImage* image, const std::vector<PaletteEntry>& palette,
                                                    const IndexRows& expected)
{
    using ::testing::AssertionFailure;
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    if (info->GetHeight() != int32_t(expected.size())) {
        return AssertionFailure() << "height " << info->GetHeight() << ", expected " << expected.size();
    }
    Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
    for (int32_t r = 0; r < int32_t(expected.size()); ++r) {
        const std::vector<uint8_t>& want = expected[size_t(r)];
        if (int32_t(want.size()) != width) return AssertionFailure() << "row " << r << " of the wrong width";
        if (image->GetImageType() == Image::IT_RGB) {
            Qrn::CPtr<Image::IRGBImageReader> rgb = Qrn::CheckedCast<Image::IRGBImageReader>(reader);
            const Image::CRGBColor* row = rgb->GetRow(r);
            for (int32_t x = 0; x < width; ++x) {
                PaletteEntry c = ColorOfIndex(palette, want[size_t(x)]);
                if (row[x].blue != c.blue || row[x].green != c.green || row[x].red != c.red) {
                    rgb->ReleaseRow(r);
                    return AssertionFailure()
                           << "row " << r << " column " << x << ": not the colour of index " << int(want[size_t(x)]);
                }
            }
            rgb->ReleaseRow(r);
        } else if (image->GetImageType() == Image::IT_Gray) {
            Qrn::CPtr<Image::IGrayImageReader> gray = Qrn::CheckedCast<Image::IGrayImageReader>(reader);
            const Image::CGrayColor* row = gray->GetRow(r);
            for (int32_t x = 0; x < width; ++x) {
                int expectedGray = 255 - ColorOfIndex(palette, want[size_t(x)]).red;
                if (row[x].value != expectedGray) {
                    gray->ReleaseRow(r);
                    return AssertionFailure() << "row " << r << " column " << x << ": gray " << int(row[x].value)
                                              << ", expected " << expectedGray;
                }
            }
            gray->ReleaseRow(r);
        } else {
            Qrn::CPtr<Image::IRLEImageReader> rle = Qrn::CheckedCast<Image::IRLEImageReader>(reader);
            const Image::CRleStroke* s = rle->GetRow(r);
            std::vector<bool> black(size_t(width), false);
            int32_t strokes = 0;
            int32_t lastEnd = -1;
            for (; !Image::IsRleTerminator(*s); ++s) {
                if (s->start <= lastEnd || s->start >= s->end || s->end > width || s->start < 0) {
                    rle->ReleaseRow(r);
                    return AssertionFailure() << "row " << r << ": stroke (" << s->start << ", " << s->end
                                              << ") not maximal, ascending and inside the row";
                }
                for (int32_t x = s->start; x < s->end; ++x) black[size_t(x)] = true;
                lastEnd = s->end;
                ++strokes;
            }
            rle->ReleaseRow(r);
            if (strokes > (width + 1) / 2) return AssertionFailure() << "row " << r << ": too many strokes";
            for (int32_t x = 0; x < width; ++x) {
                bool expectedBlack = ColorOfIndex(palette, want[size_t(x)]).red == 0;
                if (black[size_t(x)] != expectedBlack) {
                    return AssertionFailure()
                           << "row " << r << " column " << x << ": " << (expectedBlack ? "white" : "black")
                           << " instead of index " << int(want[size_t(x)]);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace TestSupport
