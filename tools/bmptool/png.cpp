// Reading and writing PNG images with libpng, row by row, through the host's
// image services.
#include "png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "bmp/bmpresolution.h"
#include "image/imageservices.h"
#include "pixelrows.h"
#include "pngdatasize.h"
#include "pngfilter.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "toolerror.h"
#include "toolset/strokes.h"
#include "toolfiles.h"

namespace BmpTool {
namespace {

// Larger images than this are refused before any memory is taken for them; the
// width limit is that of the host's strokes.
const int64_t MaxPngPixels = int64_t(1) << 31;
const uint32_t MaxPngWidth = 32767;

// Where libpng leaves the text of a failure before it jumps back.
struct CPngFailure {
    char text[200] = "";
};

void OnError(png_structp png, png_const_charp text)
{
    auto* failure = static_cast<CPngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->text, sizeof failure->text, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The stream that libpng writes to through OnWrite and OnFlush, and the system's
// reason when a write failed, kept until libpng has returned: the callbacks run
// inside libpng's C frames, which an exception must not cross.
struct CPngOutput {
    std::FILE* file;
    int error = 0;
};

[[noreturn]] void FailedOutput(png_structp png, CPngOutput& output)
{
    output.error = errno != 0 ? errno : EIO;
    png_error(png, "the output could not be written");
}

void OnWrite(png_structp png, png_bytep data, png_size_t size)
{
    auto* output = static_cast<CPngOutput*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, size, output->file) != size) FailedOutput(png, *output);
}

void OnFlush(png_structp png)
{
    auto* output = static_cast<CPngOutput*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(output->file) != 0) FailedOutput(png, *output);
}

// Runs `step`, calls into libpng only. libpng reports a failure by a long jump back
// to here, which crosses nothing but `step` (a lambda holding references) and the
// library's C frames; the caller raises the C++ error afterwards.
template <class Step>
bool Guarded(png_structp png, const Step& step)
{
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

// The libpng read or write state; destroyed with its owner on every path.
class CPngState {
public:
    explicit CPngState(bool reading) : reading(reading)
    {
        png = reading ? png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning)
                      : png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
        if (png) info = png_create_info_struct(png);
        if (!png || !info) {
            Destroy();
            Qrn::ThrowMemoryException();
        }
    }
    ~CPngState() { Destroy(); }
    CPngState(const CPngState&) = delete;
    CPngState& operator=(const CPngState&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
    CPngFailure failure;

private:
    void Destroy()
    {
        if (!png) return;
        if (reading) png_destroy_read_struct(&png, &info, nullptr);
        else png_destroy_write_struct(&png, &info);
    }
    bool reading;
};

// Pixels per metre and dots per inch by the BMP header's rule, so that a page
// keeps its resolution through PNG and back.
int32_t DpiOf(uint32_t perMetre)
{
    return int32_t(Image::BmpLayout::DpiOfPelsPerMetre(perMetre));
}
uint32_t PerMetreOf(int32_t dpi)
{
    return uint32_t(Image::BmpLayout::PelsPerMetreOfDpi(dpi));
}

// A sample over white: `alpha` of it and the rest white, rounded.
uint8_t OverWhite(uint32_t value, uint32_t alpha)
{
    return uint8_t((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// The palette of a palette PNG, each entry over white by its transparency, as the
// pixels are: the colours of the image's pixels are then its entries.
void ReadPngPalette(png_structp png, png_infop info, std::vector<Image::CRGBColor>& palette)
{
    png_colorp entries = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &entries, &count)) return;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (!png_get_tRNS(png, info, &alpha, &alphaCount, nullptr)) alphaCount = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t a = i < alphaCount ? alpha[i] : 255;
        palette.push_back({OverWhite(entries[i].blue, a), OverWhite(entries[i].green, a),
                           OverWhite(entries[i].red, a)});
    }
}

}  // namespace

Qrn::CPtr<Image::IImage> ReadPng(std::FILE* file, const std::string& path, int32_t dpi,
                                 CRowProgress* rows, std::vector<Image::CRGBColor>* palette)
{
    if (palette) palette->clear();
    const long start = std::ftell(file);
    CPngState state(true);
    png_structp png = state.png;
    png_infop info = state.info;
    auto fail = [&]() {
        throw CToolError("ERR_BMPTOOL_BAD_PNG", path,
                         std::string("not a valid PNG file: ") + state.failure.text);
    };

    png_uint_32 width = 0, height = 0, xPerUnit = 0, yPerUnit = 0;
    int depth = 0, colorType = 0, interlace = 0, unit = 0, storedChannels = 0;
    bool transparency = false;
    if (!Guarded(png, [&] {
            png_init_io(png, file);
            png_read_info(png, info);
            png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
            png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit);
            transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
            storedChannels = png_get_channels(png, info);
        }))
        fail();
    // Read after the header, outside libpng's jumps: the vector may raise.
    if (palette && colorType == PNG_COLOR_TYPE_PALETTE) ReadPngPalette(png, info, *palette);
    if (width > MaxPngWidth || int64_t(width) * height > MaxPngPixels)
        throw CToolError("ERR_BMPTOOL_BAD_PNG", path,
                         "unsupported size " + std::to_string(width) + "x" + std::to_string(height));
    // A few bytes may declare a huge image: one whose compressed data cannot
    // inflate to its rows is refused before the image, or the whole-image buffer of
    // an interlaced file, takes any memory.
    uint64_t idatBytes = 0;
    const uint64_t inflated =
        PngInflatedBytes(width, height, depth * storedChannels, interlace != PNG_INTERLACE_NONE);
    if (PngDataTooShort(file, start, inflated, idatBytes))
        throw CToolError("ERR_BMPTOOL_PNG_DATA_SHORT", path,
                         "not a valid PNG file: its compressed image data (" +
                             std::to_string(idatBytes) + " bytes) is too short for the " +
                             std::to_string(width) + "x" + std::to_string(height) +
                             " image it declares");

    bool blackWhite = colorType == PNG_COLOR_TYPE_GRAY && depth == 1 && !transparency;
    bool gray = !blackWhite && (colorType & PNG_COLOR_MASK_COLOR) == 0;
    int passes = 1;
    png_size_t rowBytes = 0;
    int channels = 0;
    if (!Guarded(png, [&] {
            if (blackWhite) {
                // One byte per pixel, 0 for black, as strokes are built.
                png_set_packing(png);
            } else {
                // 8-bit gray, gray with alpha, RGB or RGBA: palettes and low depths
                // expanded, transparency as alpha, 16 bits scaled with rounding.
                png_set_expand(png);
                png_set_scale_16(png);
            }
            passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            rowBytes = png_get_rowbytes(png, info);
            channels = png_get_channels(png, info);
        }))
        fail();

    int32_t xDpi = dpi, yDpi = dpi;
    if (dpi == 0 && unit == PNG_RESOLUTION_METER) {
        xDpi = DpiOf(xPerUnit);
        yDpi = DpiOf(yPerUnit);
    }
    Qrn::CPtr<Image::IImageInfo> imageInfo =
        Image::CreateImageInfo(int32_t(width), int32_t(height), xDpi, yDpi);
    Qrn::CPtr<Image::IImageServices> services =
        Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    Qrn::CPtr<Image::IImage> image =
        blackWhite ? services->CreateEmptyRLEImage(imageInfo.Get())
        : gray     ? services->CreateEmptyGrayImage(imageInfo.Get(), Image::IEO_Plain)
                   : services->CreateEmptyRGBImage(imageInfo.Get(), Image::IEO_Plain);
    Qrn::CPtr<Qrn::IObject> writer = image->GetImageWriter();
    Qrn::CPtr<Image::IRLEImageWriter> rleWriter = Qrn::DynamicCast<Image::IRLEImageWriter>(writer);
    Qrn::CPtr<Image::IGrayImageWriter> grayWriter = Qrn::DynamicCast<Image::IGrayImageWriter>(writer);
    Qrn::CPtr<Image::IRGBImageWriter> rgbWriter = Qrn::DynamicCast<Image::IRGBImageWriter>(writer);
    bool alpha = channels == 2 || channels == 4;
    if (rows) rows->Begin(CRowProgress::Reading, height);

    auto store = [&](const uint8_t* row, int32_t y) {
        if (blackWhite) {
            Image::EndStrokeRow(rleWriter.Get(), y,
                                Image::BytesToStrokes(row, int32_t(width), rleWriter->BeginRow(y)));
        } else if (gray) {
            Image::CGrayColor* pixels = grayWriter->BeginRow(y);
            for (uint32_t x = 0; x < width; ++x, row += channels)
                pixels[x].value = uint8_t(255 - (alpha ? OverWhite(row[0], row[1]) : row[0]));
            grayWriter->EndRow(y);
        } else {
            Image::CRGBColor* pixels = rgbWriter->BeginRow(y);
            for (uint32_t x = 0; x < width; ++x, row += channels) {
                if (alpha)
                    pixels[x] = {OverWhite(row[2], row[3]), OverWhite(row[1], row[3]),
                                 OverWhite(row[0], row[3])};
                else pixels[x] = {row[2], row[1], row[0]};
            }
            rgbWriter->EndRow(y);
        }
    };

    if (passes > 1) {
        // An interlaced image comes in passes over the whole image: it is held
        // whole until the last pass.
        std::vector<uint8_t> pixels(rowBytes * height);
        // Each pass reads every row (libpng skips those the pass has no pixels
        // of): the count is of the rows read over all passes, in image rows.
        const int64_t reads = int64_t(passes) * height;
        for (int64_t read = 0; read < reads; ++read) {
            png_bytep at = pixels.data() + rowBytes * size_t(read % height);
            if (!Guarded(png, [&] { png_read_row(png, at, nullptr); })) fail();
            if (rows) rows->SetRows(read / passes);
        }
        for (uint32_t y = 0; y < height; ++y) store(pixels.data() + rowBytes * y, int32_t(y));
        if (rows) rows->SetRows(height);
    } else {
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < height; ++y) {
            if (!Guarded(png, [&] { png_read_row(png, row.data(), nullptr); })) fail();
            store(row.data(), int32_t(y));
            if (rows) rows->SetRows(y + 1);
        }
    }
    if (!Guarded(png, [&] { png_read_end(png, nullptr); })) fail();
    return image;
}

void WritePng(Image::IImage* image, std::FILE* file, const Image::CColorIndex* palette)
{
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    uint32_t width = uint32_t(info->GetWidth());
    uint32_t height = uint32_t(info->GetHeight());
    int32_t xDpi = info->GetHorizontalResolution();
    int32_t yDpi = info->GetVerticalResolution();
    Image::TImageType type = image->GetImageType();
    Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
    // Palette rows are indices packed to whole bytes, as black-and-white rows are.
    const bool indexed = palette && type == Image::IT_RGB;
    const int indexBits = indexed ? Image::CColorIndex::PngBits(palette->Count()) : 0;
    std::vector<png_color> entries;
    for (int32_t i = 0; indexed && i < palette->Count(); ++i) {
        const Image::CRGBColor& c = palette->Colors()[i];
        entries.push_back({c.red, c.green, c.blue});
    }

    CPngState state(false);
    png_structp png = state.png;
    png_infop pngInfo = state.info;
    CPngOutput output{file};
    auto fail = [&]() {
        // A failed write is the file's error, as for every other format; what is
        // left is libpng's own.
        if (output.error != 0) RaiseWriteFailure(output.error);
        throw CToolError("ERR_BMPTOOL_PNG_WRITE",
                         std::string("the PNG could not be written: ") + state.failure.text);
    };
    if (!Guarded(png, [&] {
            png_set_write_fn(png, &output, OnWrite, OnFlush);
            png_set_IHDR(png, pngInfo, width, height,
                         indexed                        ? indexBits
                         : type == Image::IT_BlackWhite ? 1
                                                        : 8,
                         indexed                 ? PNG_COLOR_TYPE_PALETTE
                         : type == Image::IT_RGB ? PNG_COLOR_TYPE_RGB
                                                 : PNG_COLOR_TYPE_GRAY,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            if (indexed) {
                png_set_PLTE(png, pngInfo, entries.data(), int(entries.size()));
                // zlib's largest hash table (memory level 9): its matches are
                // found with shorter chains, which takes a seventh of the time off
                // an 8000 x 8000 page of 200 colours, for a file no larger.
                png_set_compression_mem_level(png, 9);
            }
            // One direction without a resolution (a pHYs value below half a dot per
            // inch reads as 0) must not take the other's away.
            if (xDpi > 0 || yDpi > 0)
                png_set_pHYs(png, pngInfo, PerMetreOf(std::max(xDpi, 0)), PerMetreOf(std::max(yDpi, 0)),
                             PNG_RESOLUTION_METER);
            png_write_info(png, pngInfo);
            // Packed rows carry 1 for black, the host's colours come blue first.
            if (type == Image::IT_BlackWhite) png_set_invert_mono(png);
            if (type == Image::IT_RGB && !indexed) png_set_bgr(png);
        }))
        fail();

    Qrn::CPtr<Image::IRLEImageReader> rleReader = Qrn::DynamicCast<Image::IRLEImageReader>(reader);
    Qrn::CPtr<Image::IGrayImageReader> grayReader = Qrn::DynamicCast<Image::IGrayImageReader>(reader);
    Qrn::CPtr<Image::IRGBImageReader> rgbReader = Qrn::DynamicCast<Image::IRGBImageReader>(reader);
    const size_t step = type == Image::IT_RGB ? 3 : 1;
    const size_t rowBytes = size_t(width) * step;
    const int allowed = AllowedPngFilters(width, height);
    std::vector<uint8_t> row(indexed                        ? (size_t(width) * size_t(indexBits) + 7) / 8
                             : type == Image::IT_RGB        ? 0
                             : type == Image::IT_BlackWhite ? PackedRowRoom(int32_t(width))
                                                            : width);
    // The row before, as libpng filters against it; zeros above the first.
    std::vector<uint8_t> above(type == Image::IT_BlackWhite || indexed ? 0 : rowBytes, 0);
    for (uint32_t y = 0; y < height; ++y) {
        int32_t at = int32_t(y);
        const uint8_t* bytes = row.data();
        if (type == Image::IT_BlackWhite) {
            PackStrokes(rleReader->GetRow(at), int32_t(width), row.data());
            rleReader->ReleaseRow(at);
        } else if (type == Image::IT_Gray) {
            const Image::CGrayColor* pixels = grayReader->GetRow(at);
            for (uint32_t x = 0; x < width; ++x) row[x] = uint8_t(255 - pixels[x].value);
            grayReader->ReleaseRow(at);
        } else if (indexed) {
            const Image::CRGBColor* pixels = rgbReader->GetRow(at);
            try {
                // The palette was made of this image's colours.
                if (!palette->PackIndices(pixels, int32_t(width), indexBits, row.data()))
                    throw CToolError(
                        "ERR_BMPTOOL_PNG_WRITE",
                        "the PNG could not be written: its palette lacks a colour of the image");
            } catch (...) {
                rgbReader->ReleaseRow(at);
                throw;
            }
            rgbReader->ReleaseRow(at);
        } else {
            // libpng copies the row before it swaps the colours: the image's own
            // row goes in as it is. The filters' sums do not depend on the order
            // of the channels, which are filtered each on its own.
            bytes = reinterpret_cast<const uint8_t*>(rgbReader->GetRow(at));
        }
        // Rows of whole bytes are each given the filter that libpng's adaptive
        // choice would take (see ChoosePngFilter). The first row is left to libpng
        // with all the filters allowed: only then does it keep the row before for
        // the filters that need it, and take the zlib strategy of filtered images.
        // Palette rows keep libpng's choice for them, no filter: indices are no
        // magnitudes that a neighbour predicts.
        const int filter = type == Image::IT_BlackWhite || indexed || y == 0
                               ? 0
                               : ChoosePngFilter(bytes, above.data(), rowBytes, step, allowed);
        bool written = Guarded(png, [&] {
            if (filter != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
            png_write_row(png, bytes);
        });
        if (type == Image::IT_Gray) row.swap(above);
        if (type == Image::IT_RGB && !indexed) {
            std::memcpy(above.data(), bytes, rowBytes);
            rgbReader->ReleaseRow(at);
        }
        if (!written) fail();
    }
    if (!Guarded(png, [&] { png_write_end(png, pngInfo); })) fail();
}

}  // namespace BmpTool
