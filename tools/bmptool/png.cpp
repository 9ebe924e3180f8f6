// Reading and writing PNG images with libpng, row by row, through the host's
// image services.
#include "png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "alphapixels.h"
#include "bmp/bmpresolution.h"
#include "image/alphaimage.h"
#include "image/imageservices.h"
#include "pixelrows.h"
#include "pngdatasize.h"
#include "pngfilter.h"
#include "pngsource.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/message.h"
#include "readlimits.h"
#include "toolerror.h"
#include "toolset/strokes.h"
#include "toolfiles.h"

namespace BmpTool {
namespace {

// What libpng reports, kept until it has returned: the text of the failure it
// jumps back from, and of the first of its warnings, with their count. When
// reading, each text has the chunk that it names, as `source` places it, and
// the last warning is kept with where the reading stood: libpng may warn of the
// detail of a failure just before it (an IHDR field, then "Invalid IHDR data").
struct CPngReport {
    char text[200] = "";
    CPngChunkPlace place;
    uint64_t failedAt = 0;
    char warning[200] = "";
    CPngChunkPlace warningPlace;
    int warnings = 0;
    char lastWarning[200] = "";
    uint64_t lastWarningAt = 0;
    const CPngSource* source = nullptr;

    void Warn(const char* message, const CPngChunkPlace& where)
    {
        if (warnings++ > 0) return;
        std::snprintf(warning, sizeof warning, "%s", message);
        warningPlace = where;
    }
    // The failure, and the warning that came with no byte read since.
    std::string Failure() const
    {
        std::string why = DescribePngMessage(text, place);
        if (warnings > 0 && lastWarningAt == failedAt)
            why += " (" + DescribePngMessage(lastWarning, CPngChunkPlace()) + ")";
        return why;
    }
};

void OnError(png_structp png, png_const_charp text)
{
    auto* report = static_cast<CPngReport*>(png_get_error_ptr(png));
    std::snprintf(report->text, sizeof report->text, "%s", text);
    if (report->source) {
        report->place = report->source->PlaceOf(text);
        report->failedAt = report->source->Position();
    }
    png_longjmp(png, 1);
}

// Only reading heeds warnings: each is damage that libpng read past (a bad CRC
// of an ancillary chunk, more image data than the rows take).
void OnWarning(png_structp png, png_const_charp text)
{
    auto* report = static_cast<CPngReport*>(png_get_error_ptr(png));
    if (!report->source) return;
    report->Warn(text, report->source->PlaceOf(text));
    std::snprintf(report->lastWarning, sizeof report->lastWarning, "%s", text);
    report->lastWarningAt = report->source->Position();
}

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
        // libpng refuses sides over a million pixels by default; the format allows
        // 2^31 - 1 each way, and bmptool's own limits are checked apart.
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    }
    ~CPngState() { Destroy(); }
    CPngState(const CPngState&) = delete;
    CPngState& operator=(const CPngState&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
    CPngReport failure;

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
                                 CRowProgress* rows, CReadDamages* damage,
                                 std::vector<Image::CRGBColor>* palette, bool keepAlpha)
{
    if (palette) palette->clear();
    const long start = std::ftell(file);
    CPngState state(true);
    png_structp png = state.png;
    png_infop info = state.info;
    CPngSource source(file);
    state.failure.source = &source;
    auto fail = [&]() {
        if (source.ReadError() != 0)
            Qrn::GenerateCheck(Qrn::CMessage("ERR_FILE_READ"), Qrn::CUnicodeString::FromFileName(path),
                               Qrn::CUnicodeString::FromUtf8(std::strerror(source.ReadError())),
                               Qrn::CUnicodeString());
        std::string why = source.EndText();
        if (why.empty()) why = state.failure.Failure();
        throw CToolError("ERR_BMPTOOL_BAD_PNG", path, "not a valid PNG file: " + why);
    };

    png_uint_32 width = 0, height = 0, xPerUnit = 0, yPerUnit = 0;
    int depth = 0, colorType = 0, interlace = 0, unit = 0, storedChannels = 0;
    bool transparency = false;
    if (!Guarded(png, [&] {
            source.Install(png);
            // Only the chunks that make the image are kept: every other is passed
            // over as it is read, so that none takes memory, whatever length it
            // declares (libpng takes a text chunk's declared length at once,
            // before its bytes are there). libpng's bound on a chunk's length would
            // only warn of chunks that are passed over anyway: it is lifted.
            png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
            png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT,
                                        reinterpret_cast<png_const_bytep>("pHYs"), 1);
            png_set_chunk_malloc_max(png, PNG_UINT_31_MAX);
            png_read_info(png, info);
            png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
            png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit);
            transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
            storedChannels = png_get_channels(png, info);
        }))
        fail();
    // Read after the header, outside libpng's jumps: the vector may raise.
    if (palette && colorType == PNG_COLOR_TYPE_PALETTE) ReadPngPalette(png, info, *palette);
    CheckReadSize(path, width, height);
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
    // Alpha, or transparency, is kept where the output holds it and the host has
    // RGBA images: gray with alpha then becomes an RGBA image of gray colours.
    Qrn::CPtr<Image::IAlphaImageServices> alphaServices =
        keepAlpha && ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparency) ? AlphaServices()
                                                                               : nullptr;
    const bool rgba = alphaServices.Get() != nullptr;
    bool gray = !blackWhite && !rgba && (colorType & PNG_COLOR_MASK_COLOR) == 0;
    // An RGBA image is written in true colour: the palette it was read with is none
    // of its own.
    if (rgba && palette) palette->clear();
    int passes = 1;
    png_size_t rowBytes = 0;
    int channels = 0;
    if (!Guarded(png, [&] {
            if (!blackWhite) {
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
        : rgba     ? alphaServices->CreateEmptyRGBAImage(imageInfo.Get(), Image::IEO_Plain)
                   : services->CreateEmptyRGBImage(imageInfo.Get(), Image::IEO_Plain);
    Qrn::CPtr<Qrn::IObject> writer = image->GetImageWriter();
    Qrn::CPtr<Image::IRLEImageWriter> rleWriter = Qrn::DynamicCast<Image::IRLEImageWriter>(writer);
    Qrn::CPtr<Image::IPackedRowWriter> packedWriter = Qrn::DynamicCast<Image::IPackedRowWriter>(writer);
    Qrn::CPtr<Image::IGrayImageWriter> grayWriter = Qrn::DynamicCast<Image::IGrayImageWriter>(writer);
    Qrn::CPtr<Image::IRGBImageWriter> rgbWriter = Qrn::DynamicCast<Image::IRGBImageWriter>(writer);
    Qrn::CPtr<Image::IRGBAImageWriter> rgbaWriter = Qrn::DynamicCast<Image::IRGBAImageWriter>(writer);
    bool alpha = channels == 2 || channels == 4;
    if (rows) rows->Begin(CRowProgress::Reading, height);

    // Black-and-white rows come packed, as stored: 0 for black.
    const size_t packedBytes = Image::PackedRowBytes(int32_t(width));
    auto store = [&](const uint8_t* row, int32_t y) {
        if (blackWhite && packedWriter) {
            uint8_t* bits = packedWriter->BeginPackedRow(y);
            for (size_t i = 0; i < packedBytes; ++i) bits[i] = uint8_t(~row[i]);
            packedWriter->EndPackedRow(y);
        } else if (blackWhite) {
            Image::EndStrokeRow(
                rleWriter.Get(), y,
                Image::BitsToStrokes(row, int32_t(width), /*blackIsOne=*/false, rleWriter->BeginRow(y)));
        } else if (gray) {
            Image::CGrayColor* pixels = grayWriter->BeginRow(y);
            for (uint32_t x = 0; x < width; ++x, row += channels)
                pixels[x].value = uint8_t(255 - (alpha ? OverWhite(row[0], row[1]) : row[0]));
            grayWriter->EndRow(y);
        } else if (rgba) {
            // Gray with alpha (two channels) or RGBA (four), as libpng expands them.
            Image::CRGBAColor* pixels = rgbaWriter->BeginRow(y);
            for (uint32_t x = 0; x < width; ++x, row += channels) {
                if (channels == 2) pixels[x] = {row[0], row[0], row[0], row[1]};
                else pixels[x] = {row[2], row[1], row[0], row[3]};
            }
            rgbaWriter->EndRow(y);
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

    // A stop for too much image data comes once the last row is whole, as libpng
    // goes on to the data past it (it has then left the last row, or pass): the
    // damage is reported as libpng's own warning of it is. A last row that takes
    // that much is no valid data.
    bool stopped = false;
    auto readFailed = [&]() {
        const bool whole = passes > 1 ? png_get_current_pass_number(png) >= 7
                                      : png_get_current_row_number(png) >= height;
        if (!source.StoppedForExtraData() || !whole) fail();
        stopped = true;
    };
    const uint64_t storedRowBytes = (uint64_t(width) * uint64_t(depth * storedChannels) + 7) / 8;
    if (passes > 1) {
        // An interlaced image comes in passes over the whole image: it is held
        // whole until the last pass.
        std::vector<uint8_t> pixels(rowBytes * height);
        // Each pass reads every row (libpng skips those the pass has no pixels
        // of): the count is of the rows read over all passes, in image rows.
        const int64_t reads = int64_t(passes) * height;
        for (int64_t read = 0; read < reads; ++read) {
            png_bytep at = pixels.data() + rowBytes * size_t(read % height);
            if (read == reads - 1) source.ReadingLastRow(storedRowBytes);
            if (!Guarded(png, [&] { png_read_row(png, at, nullptr); })) readFailed();
            if (rows) rows->SetRows(read / passes);
        }
        for (uint32_t y = 0; y < height; ++y) store(pixels.data() + rowBytes * y, int32_t(y));
        if (rows) rows->SetRows(height);
    } else {
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < height; ++y) {
            if (y == height - 1) source.ReadingLastRow(storedRowBytes);
            if (!Guarded(png, [&] { png_read_row(png, row.data(), nullptr); })) readFailed();
            store(row.data(), int32_t(y));
            if (rows) rows->SetRows(y + 1);
        }
    }
    const bool ended = !stopped && Guarded(png, [&] { png_read_end(png, nullptr); });
    if (!ended && !source.StoppedForExtraData()) fail();
    if (!ended) state.failure.Warn(state.failure.text, state.failure.place);
    if (!damage) return image;
    const CPngReport& report = state.failure;
    if (report.warnings > 0) {
        std::string why = DescribePngMessage(report.warning, report.warningPlace);
        if (report.warnings > 1) why += ", and " + std::to_string(report.warnings - 1) + " more";
        damage->push_back({"BMPTOOL_PNG_DAMAGED", "the PNG data is damaged (" + why + ")"});
    }
    // libpng reads no further than the IEND chunk; nor does the look at what follows.
    if (ended && std::fgetc(file) != EOF)
        damage->push_back({"BMPTOOL_TRAILING_DATA", "bytes follow the end of the image, from byte " +
                                                        std::to_string(source.Position())});
    return image;
}

void WritePng(Image::IImage* image, std::FILE* file, int level, const Image::CColorIndex* palette)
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
    // RGBA images whose colours are all gray are written as gray with alpha.
    const bool rgba = type == Image::IT_RGBA;
    const bool grayAlpha = rgba && IsGrayRgba(image);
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
        throw CToolError(
            "ERR_BMPTOOL_PNG_WRITE",
            "the PNG could not be written: " + DescribePngMessage(state.failure.text, CPngChunkPlace()));
    };
    // Palette rows take libpng's choice for them, no filter.
    const bool filtered = type != Image::IT_BlackWhite && !indexed;
    const int allowed = AllowedPngFilters(width, height, level);
    if (!Guarded(png, [&] {
            png_set_write_fn(png, &output, OnWrite, OnFlush);
            // Every colour type at the level asked for, under zlib's default strategy.
            // The one libpng takes for filtered rows drops short matches: it wins 10%
            // on noisy gray rows at levels 4 to 9, but on a photo-like page its files
            // are 8% larger at level 6 and, at level 4, larger than at level 1.
            png_set_compression_level(png, level);
            png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
            // Set before the first row, so that libpng keeps the row before for the
            // filters that read it.
            if (filtered) png_set_filter(png, PNG_FILTER_TYPE_BASE, allowed);
            png_set_IHDR(png, pngInfo, width, height,
                         indexed                        ? indexBits
                         : type == Image::IT_BlackWhite ? 1
                                                        : 8,
                         indexed                 ? PNG_COLOR_TYPE_PALETTE
                         : grayAlpha             ? PNG_COLOR_TYPE_GRAY_ALPHA
                         : rgba                  ? PNG_COLOR_TYPE_RGB_ALPHA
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
            if ((type == Image::IT_RGB && !indexed) || (rgba && !grayAlpha)) png_set_bgr(png);
        }))
        fail();

    std::unique_ptr<CPackedRows> bits(type == Image::IT_BlackWhite ? new CPackedRows(image) : nullptr);
    Qrn::CPtr<Image::IGrayImageReader> grayReader = Qrn::DynamicCast<Image::IGrayImageReader>(reader);
    Qrn::CPtr<Image::IRGBImageReader> rgbReader = Qrn::DynamicCast<Image::IRGBImageReader>(reader);
    Qrn::CPtr<Image::IRGBAImageReader> rgbaReader = Qrn::DynamicCast<Image::IRGBAImageReader>(reader);
    const size_t step = grayAlpha ? 2 : rgba ? 4 : type == Image::IT_RGB ? 3 : 1;
    const size_t rowBytes = size_t(width) * step;
    std::vector<uint8_t> row(indexed ? (size_t(width) * size_t(indexBits) + 7) / 8
                             : type == Image::IT_Gray || grayAlpha ? rowBytes
                                                                   : 0);
    // The row before, as libpng filters against it; zeros above the first.
    std::vector<uint8_t> above(type == Image::IT_BlackWhite || indexed ? 0 : rowBytes, 0);
    for (uint32_t y = 0; y < height; ++y) {
        int32_t at = int32_t(y);
        const uint8_t* bytes = row.data();
        if (type == Image::IT_BlackWhite) {
            // libpng copies the row before it inverts it.
            bytes = bits->Row(at);
        } else if (type == Image::IT_Gray) {
            const Image::CGrayColor* pixels = grayReader->GetRow(at);
            for (uint32_t x = 0; x < width; ++x) row[x] = uint8_t(255 - pixels[x].value);
            grayReader->ReleaseRow(at);
        } else if (grayAlpha) {
            const Image::CRGBAColor* pixels = rgbaReader->GetRow(at);
            for (uint32_t x = 0; x < width; ++x) {
                row[2 * x] = pixels[x].red;
                row[2 * x + 1] = pixels[x].alpha;
            }
            rgbaReader->ReleaseRow(at);
        } else if (rgba) {
            // As RGB rows: libpng swaps the colours of its own copy.
            bytes = reinterpret_cast<const uint8_t*>(rgbaReader->GetRow(at));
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
        // Rows of whole bytes are each given the filter that libpng's adaptive choice
        // among the allowed ones would take (see ChoosePngFilter); the first row is
        // left to libpng's own choice, and unfiltered rows need none. Palette rows
        // are not filtered: indices are no magnitudes that a neighbour predicts.
        const int filter = !filtered || y == 0 || allowed == PNG_FILTER_NONE
                               ? 0
                               : ChoosePngFilter(bytes, above.data(), rowBytes, step, allowed);
        bool written = Guarded(png, [&] {
            if (filter != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
            png_write_row(png, bytes);
        });
        if (type == Image::IT_Gray || grayAlpha) row.swap(above);
        if (type == Image::IT_RGB && !indexed) {
            std::memcpy(above.data(), bytes, rowBytes);
            rgbReader->ReleaseRow(at);
        }
        if (rgba && !grayAlpha) {
            std::memcpy(above.data(), bytes, rowBytes);
            rgbaReader->ReleaseRow(at);
        }
        if (!written) fail();
    }
    if (!Guarded(png, [&] { png_write_end(png, pngInfo); })) fail();
}

}  // namespace BmpTool
