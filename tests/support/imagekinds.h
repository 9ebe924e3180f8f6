// The kinds of host image as a test sees them (RGB, RGBA, gray, black-and-white):
// their interfaces, a row pattern that depends on row and column, how to write,
// close and check a row of each, and a fetcher that writes the pattern and records
// what it was asked for.
#pragma once
#include <algorithm>
#include <vector>
#include "image/alphaimage.h"
#include "image/errorsources.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"

namespace TestSupport {

// Row contents of the test patterns: every pixel depends on row and column.
inline Image::CRGBColor RgbPixel(int32_t x, int32_t row)
{
    // The casts wrap modulo 256. Green depends on the row alone and red on the column alone, so a
    // wrong row or a shifted column shows: column 1 of row 2 is blue 3, green 7, red 7.
    return Image::CRGBColor{uint8_t(x + row), uint8_t(row * 3 + 1), uint8_t(x * 5 + 2)};
}
// Alpha takes every value over the rows and columns, 0 and 255 included.
inline Image::CRGBAColor RgbaPixel(int32_t x, int32_t row)
{
    // Pixel (0, 0) has alpha 0 but green 2 and red 7, so colour under full transparency is
    // compared as well.
    return Image::CRGBAColor{uint8_t(x * 3 + row), uint8_t(row * 5 + 2), uint8_t(x + 7), uint8_t(x * 37 + row * 11)};
}
inline uint8_t GrayPixel(int32_t x, int32_t row)
{
    // The pattern can reach 0, the value that ShowsPixels takes for unwritten pixels: column 29 of
    // row 4 gives 203 + 52 + 1 = 256, which wraps to 0.
    return uint8_t(x * 7 + row * 13 + 1);
}
// Strokes of two pixels every four, starting at row % 3; so row 0 of width 1 has
// one stroke and some rows of narrow images have none.
inline std::vector<Image::CRleStroke> RowStrokes(int32_t row, int32_t width)
{
    std::vector<Image::CRleStroke> strokes;
    // Row 1 of width 6 gives {1, 3} and {5, 6}, the second cut at the width. Row 2 of width 2
    // gives no stroke at all. Ends are exclusive and must fit in 16 bits.
    for (int32_t k = row % 3; k < width; k += 4) {
        strokes.push_back(Image::CRleStroke{int16_t(k), int16_t(std::min(k + 2, width))});
    }
    // The terminator is part of the list, so writing and comparing a row cover it too, and the
    // list is never empty.
    strokes.push_back(Image::CRleStroke{Image::RleTerminatorStart, Image::RleTerminatorEnd});
    return strokes;
}

// `got` carries no length; the terminator at the end of `expected` bounds the walk. A row with too
// few strokes differs at its own terminator, before anything past it is read, and one with too
// many differs where `expected` ends.
inline bool SameStrokes(const Image::CRleStroke* got, const std::vector<Image::CRleStroke>& expected)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        if (got[i].start != expected[i].start || got[i].end != expected[i].end) return false;
    }
    return true;
}

// The static interface that templates such as CTestFetcher are written against: the reader, writer
// and fetcher types, creation, and writing, closing and checking one row. RGBAKind and GrayKind
// have the same shape, so a member used by a template for all kinds must be added to each of them.
struct RGBKind {
    typedef Image::IRGBImageReader Reader;
    typedef Image::IRGBImageWriter Writer;
    typedef Image::IRGBImageFetcher Fetcher;
    static constexpr Image::TImageType type = Image::IT_RGB;
    static constexpr const char* source = Image::HostErrorSource::RgbImage;
    static Qrn::CPtr<Image::IImage> Create(Image::IImageInfo* info, Fetcher* fetcher)
    {
        return Services()->CreateRGBImage(info, fetcher);
    }
    static Qrn::CPtr<Image::IImage> CreateEmpty(Image::IImageInfo* info) { return CreateEmpty(info, Image::IEO_Plain); }
    static Qrn::CPtr<Image::IImage> CreateEmpty(Image::IImageInfo* info, int32_t options)
    {
        return Services()->CreateEmptyRGBImage(info, options);
    }
    // The pattern at the pixels where `written` holds; the others are left alone.
    template <class TWhere>
    static void WritePixels(Writer* writer, int32_t row, int32_t width, TWhere written)
    {
        // The buffer belongs to the writer and is filled between BeginRow and EndRow. Pixels the
        // predicate refuses are not touched, so they keep what the buffer held.
        Image::CRGBColor* pixels = writer->BeginRow(row);
        for (int32_t x = 0; x < width; ++x) {
            if (written(x)) pixels[x] = RgbPixel(x, row);
        }
        writer->EndRow(row);
    }
    static void WriteRow(Writer* writer, int32_t row, int32_t width)
    {
        WritePixels(writer, row, width, [](int32_t) { return true; });
    }
    // The pattern where `written` holds, white elsewhere.
    template <class TWhere>
    static bool ShowsPixels(Reader* reader, int32_t row, int32_t width, TWhere written)
    {
        const Image::CRGBColor* pixels = reader->GetRow(row);
        // The result is gathered in a flag, with no early return, so that a mismatch still reaches
        // ReleaseRow.
        bool same = true;
        for (int32_t x = 0; x < width; ++x) {
            Image::CRGBColor e = written(x) ? RgbPixel(x, row) : Image::CRGBColor{255, 255, 255};
            same = same && pixels[x].blue == e.blue && pixels[x].green == e.green && pixels[x].red == e.red;
        }
        reader->ReleaseRow(row);
        return same;
    }
    // The buffer parameter is unused here; it keeps the call the same as for StrokeKind, which
    // must put a terminator into it.
    static void CloseRow(Writer* writer, int32_t row, Image::CRGBColor*) { writer->EndRow(row); }
    static bool HasPattern(Reader* reader, int32_t row, int32_t width)
    {
        return ShowsPixels(reader, row, width, [](int32_t) { return true; });
    }
    static bool IsWhite(Reader* reader, int32_t row, int32_t width)
    {
        // A predicate that refuses every pixel makes ShowsPixels expect white across the whole
        // row.
        return ShowsPixels(reader, row, width, [](int32_t) { return false; });
    }
};

// The stand-in host's extension for RGBA images; every test host offers it.
inline Qrn::CPtr<Image::IAlphaImageServices> AlphaServices()
{
    // Goes through CheckedCast because the RGBA calls are on a separate interface from the one
    // Services returns.
    return Qrn::CheckedCast<Image::IAlphaImageServices>(Services());
}

// Follows RGBKind member by member, with alpha added to what is written and compared, and creates
// its images through AlphaServices instead of Services.
struct RGBAKind {
    typedef Image::IRGBAImageReader Reader;
    typedef Image::IRGBAImageWriter Writer;
    typedef Image::IRGBAImageFetcher Fetcher;
    static constexpr Image::TImageType type = Image::IT_RGBA;
    static constexpr const char* source = Image::HostErrorSource::RgbaImage;
    static Qrn::CPtr<Image::IImage> Create(Image::IImageInfo* info, Fetcher* fetcher)
    {
        return AlphaServices()->CreateRGBAImage(info, fetcher);
    }
    static Qrn::CPtr<Image::IImage> CreateEmpty(Image::IImageInfo* info) { return CreateEmpty(info, Image::IEO_Plain); }
    static Qrn::CPtr<Image::IImage> CreateEmpty(Image::IImageInfo* info, int32_t options)
    {
        return AlphaServices()->CreateEmptyRGBAImage(info, options);
    }
    template <class TWhere>
    static void WritePixels(Writer* writer, int32_t row, int32_t width, TWhere written)
    {
        Image::CRGBAColor* pixels = writer->BeginRow(row);
        for (int32_t x = 0; x < width; ++x) {
            if (written(x)) pixels[x] = RgbaPixel(x, row);
        }
        writer->EndRow(row);
    }
    static void WriteRow(Writer* writer, int32_t row, int32_t width)
    {
        WritePixels(writer, row, width, [](int32_t) { return true; });
    }
    // The pattern where `written` holds, opaque white elsewhere.
    template <class TWhere>
    static bool ShowsPixels(Reader* reader, int32_t row, int32_t width, TWhere written)
    {
        const Image::CRGBAColor* pixels = reader->GetRow(row);
        bool same = true;
        for (int32_t x = 0; x < width; ++x) {
            // Unwritten pixels must be opaque: white with alpha 0 does not pass.
            Image::CRGBAColor e = written(x) ? RgbaPixel(x, row) : Image::CRGBAColor{255, 255, 255, 255};
            same = same && pixels[x].blue == e.blue && pixels[x].green == e.green && pixels[x].red == e.red &&
                   pixels[x].alpha == e.alpha;
        }
        reader->ReleaseRow(row);
        return same;
    }
    static void CloseRow(Writer* writer, int32_t row, Image::CRGBAColor*) { writer->EndRow(row); }
    static bool HasPattern(Reader* reader, int32_t row, int32_t width)
    {
        return ShowsPixels(reader, row, width, [](int32_t) { return true; });
    }
    static bool IsWhite(Reader* reader, int32_t row, int32_t width)
    {
        return ShowsPixels(reader, row, width, [](int32_t) { return false; });
    }
};

// The one-channel kind, used like the colour kinds. White is 0 here, where those have 255 in each
// channel.
struct GrayKind {
    typedef Image::IGrayImageReader Reader;
    typedef Image::IGrayImageWriter Writer;
    typedef Image::IGrayImageFetcher Fetcher;
    static constexpr Image::TImageType type = Image::IT_Gray;
    static constexpr const char* source = Image::HostErrorSource::GrayImage;
    static Qrn::CPtr<Image::IImage> Create(Image::IImageInfo* info, Fetcher* fetcher)
    {
        return Services()->CreateGrayImage(info, fetcher);
    }
    static Qrn::CPtr<Image::IImage> CreateEmpty(Image::IImageInfo* info) { return CreateEmpty(info, Image::IEO_Plain); }
    static Qrn::CPtr<Image::IImage> CreateEmpty(Image::IImageInfo* info, int32_t options)
    {
        return Services()->CreateEmptyGrayImage(info, options);
    }
    template <class TWhere>
    static void WritePixels(Writer* writer, int32_t row, int32_t width, TWhere written)
    {
        Image::CGrayColor* pixels = writer->BeginRow(row);
        for (int32_t x = 0; x < width; ++x) {
            if (written(x)) pixels[x].value = GrayPixel(x, row);
        }
        writer->EndRow(row);
    }
    static void WriteRow(Writer* writer, int32_t row, int32_t width)
    {
        WritePixels(writer, row, width, [](int32_t) { return true; });
    }
    template <class TWhere>
    static bool ShowsPixels(Reader* reader, int32_t row, int32_t width, TWhere written)
    {
        const Image::CGrayColor* pixels = reader->GetRow(row);
        bool same = true;
        // Once `same` is false the remaining pixels are no longer compared, but the loop still
        // runs out and the row is released.
        for (int32_t x = 0; x < width; ++x) same = same && pixels[x].value == (written(x) ? GrayPixel(x, row) : 0);
        reader->ReleaseRow(row);
        return same;
    }
    static void CloseRow(Writer* writer, int32_t row, Image::CGrayColor*) { writer->EndRow(row); }
    static bool HasPattern(Reader* reader, int32_t row, int32_t width)
    {
        return ShowsPixels(reader, row, width, [](int32_t) { return true; });
    }
    static bool IsWhite(Reader* reader, int32_t row, int32_t width)
    {
        return ShowsPixels(reader, row, width, [](int32_t) { return false; });
    }
};

// Rows here are stroke lists ended by a terminator, not pixel arrays. The kind therefore has no
// WritePixels, ShowsPixels or creation with options, and a template that needs those cannot take
// it.
struct StrokeKind {
    typedef Image::IRLEImageReader Reader;
    typedef Image::IRLEImageWriter Writer;
    typedef Image::IRLEImageFetcher Fetcher;
    static constexpr Image::TImageType type = Image::IT_BlackWhite;
    static constexpr const char* source = Image::HostErrorSource::RleImage;
    static Qrn::CPtr<Image::IImage> Create(Image::IImageInfo* info, Fetcher* fetcher)
    {
        return Services()->CreateRLEImage(info, fetcher);
    }
    static Qrn::CPtr<Image::IImage> CreateEmpty(Image::IImageInfo* info)
    {
        return Services()->CreateEmptyRLEImage(info);
    }
    static void WriteRow(Writer* writer, int32_t row, int32_t width)
    {
        std::vector<Image::CRleStroke> strokes = RowStrokes(row, width);
        Image::CRleStroke* buffer = writer->BeginRow(row);
        for (size_t i = 0; i < strokes.size(); ++i) buffer[i] = strokes[i];
        // The end passed is one past the terminator, and it is set before EndRow. Row 0 of width 1
        // holds {0, 1} and the terminator, so its end is buffer + 2.
        writer->SetRowEnd(row, buffer + strokes.size());
        writer->EndRow(row);
    }
    // A stroke row is closed by marking its end, here just a terminator.
    static void CloseRow(Writer* writer, int32_t row, Image::CRleStroke* buffer)
    {
        // The terminator alone makes a valid row without strokes, which IsWhite accepts.
        buffer[0] = {Image::RleTerminatorStart, Image::RleTerminatorEnd};
        writer->SetRowEnd(row, buffer + 1);
        writer->EndRow(row);
    }
    static bool HasPattern(Reader* reader, int32_t row, int32_t width)
    {
        // The strokes are compared before ReleaseRow, while the pointer from GetRow may still be
        // read.
        bool same = SameStrokes(reader->GetRow(row), RowStrokes(row, width));
        reader->ReleaseRow(row);
        return same;
    }
    static bool IsWhite(Reader* reader, int32_t row, int32_t)
    {
        // A white row has no strokes, so its first element is already the terminator. Narrow
        // pattern rows can pass too: row 1 of width 1 has no stroke, and both HasPattern and
        // IsWhite hold for it.
        bool white = Image::IsRleTerminator(reader->GetRow(row)[0]);
        reader->ReleaseRow(row);
        return white;
    }
};

// A fetcher that writes the kind's pattern and records what it was asked for.
template <class TKind>
class CTestFetcher : public TKind::Fetcher {
public:
    // The size should be that of the image being fetched: `width` sets how much of each row is
    // written and `height` stops a call at the last row.
    explicit CTestFetcher(int32_t width, int32_t height) : width(width), height(height) {}

    void FetchRows(int32_t row, typename TKind::Writer* writer) override
    {
        // Recorded before anything else, so calls that fail or fill nothing are counted too.
        calls.push_back(row);
        if (row == failAt) {
            // The row is opened before the error is raised, so the failure comes in the middle of
            // writing. The type is `auto` because each kind has its own buffer element.
            auto* buffer = writer->BeginRow(row);
            if (endBeforeFailing) TKind::CloseRow(writer, row, buffer);
            Qrn::GenerateCheck(Qrn::CMessage("ERR_TEST_FETCH"), L"fetcher", L"", L"");
        }
        // Returns normally without touching the writer, so the caller gets neither the row nor an
        // error.
        if (skip) return;
        int32_t first = fromTop ? 0 : row;
        // Cut at the last row: with height 7 and four rows per call, a request for row 5 writes
        // rows 5 and 6. With `fromTop` only the start changes, so `rowsPerCall` above 1 still
        // reaches past `row`.
        int32_t last = std::min(height - 1, row + rowsPerCall - 1);
        for (int32_t r = first; r <= last; ++r) TKind::WriteRow(writer, r, width);
    }

    int32_t width;
    int32_t height;
    int32_t rowsPerCall = 1;  // rows row .. row + rowsPerCall - 1
    bool fromTop = false;     // rows 0 .. row instead
    bool skip = false;        // fills nothing at all
    // The default matches no valid row, so by default nothing fails.
    int32_t failAt = -1;      // raises ERR_TEST_FETCH when asked for this row
    // When false, the error leaves FetchRows with the row begun but not ended.
    bool endBeforeFailing = true;
    // Rows in the order they were asked for, repeats included, so a test can check both the order
    // and the number of fetches.
    std::vector<int32_t> calls;
};

}  // namespace TestSupport
