// Reading and writing PNM images through the host's image services.
#include "pnm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "alphapixels.h"
#include "image/imageservices.h"
#include "kindconversion.h"
#include "toolfiles.h"
#include "pixelrows.h"
#include "quarn/factory.h"
#include "readlimits.h"
#include "toolerror.h"
#include "toolset/strokes.h"

namespace BmpTool {
namespace {

// Packed rows are read and written this many bytes at a time, or a row at a time
// when a row is longer.
const size_t ReadBlockBytes = 64 * 1024;
const size_t WriteBlockBytes = 64 * 1024;

// Reads a PNM file as it goes: the header and plain samples a byte at a time,
// binary rows whole into one row buffer.
class CPnmParser {
public:
    CPnmParser(std::FILE* file, const std::string& path) : file(file), path(path) {}

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw CToolError("ERR_BMPTOOL_BAD_PNM", path, "not a valid PNM file: " + why);
    }

    // Skips white space and comments, then reads a decimal number; errors call it
    // `what` ("the width").
    uint32_t Number(const char* what)
    {
        SkipSpace();
        if (Peek() == '-') Fail(std::string(what) + " is negative");
        if (!std::isdigit(Peek())) Fail(std::string(what) + " is missing");
        uint64_t v = 0;
        while (std::isdigit(Peek())) {
            v = v * 10 + uint64_t(Next() - '0');
            if (v > 0xFFFFFFFFu) Fail(std::string(what) + " is too large");
        }
        return uint32_t(v);
    }

    // One plain bit of P1: digits may stand without separators.
    uint8_t Bit()
    {
        SkipSpace();
        int c = Next();
        if (c != '0' && c != '1') Fail("a pixel is missing");
        return uint8_t(c - '0');
    }

    // The single white-space byte that ends the header of a binary form. A comment
    // may stand right after the last number: its line end is that byte, as netpbm
    // reads it.
    void EndOfHeader()
    {
        int c = Next();
        if (c == '#') {
            while (c != EOF && c != '\n') c = Next();
        }
        if (c == EOF || !std::isspace(c)) Fail("the header does not end");
    }

    // What follows the image, past white space and comments: nothing, another
    // image (a PNM signature), or other bytes, from `from` on.
    enum TFollowing { Nothing, AnotherImage, OtherBytes };
    TFollowing Following(uint64_t& from)
    {
        SkipSpace();
        from = at;
        int p = Next();
        if (p == EOF) return Nothing;
        int kind = Peek();
        return p == 'P' && kind >= '1' && kind <= '7' ? AnotherImage : OtherBytes;
    }

    // The next `count` bytes, valid until the next call.
    const uint8_t* Take(size_t count)
    {
        if (row.size() < count) row.resize(count);
        if (std::fread(row.data(), 1, count, file) != count) Fail("the pixel data ends early");
        at += count;
        return row.data();
    }

    char Magic()
    {
        int p = Next();
        int kind = Next();
        if (p != 'P' || kind < '1' || kind > '7') Fail("no P1-P7 signature");
        return char(kind);
    }

    // The next word of a PAM header line, past white space and comments; "" at
    // the end of the file. Words are short: a longer one is no header.
    std::string Word()
    {
        SkipSpace();
        std::string word;
        while (Peek() != EOF && !std::isspace(Peek())) {
            if (word.size() == MaxHeaderWord) Fail("a header line is too long");
            word.push_back(char(Next()));
        }
        return word;
    }

    // The rest of a PAM header line, without the white space around it; its line
    // end is read.
    std::string RestOfLine()
    {
        std::string line;
        for (int c = Next(); c != EOF && c != '\n'; c = Next()) {
            if (line.size() == MaxHeaderWord) Fail("a header line is too long");
            line.push_back(char(c));
        }
        const size_t first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string::npos) return "";
        return line.substr(first, line.find_last_not_of(" \t\r\v\f") - first + 1);
    }

private:
    static const size_t MaxHeaderWord = 256;

    int Peek()
    {
        int c = getc_unlocked(file);
        if (c != EOF) ungetc(c, file);
        return c;
    }
    int Next()
    {
        int c = getc_unlocked(file);
        if (c != EOF) ++at;
        return c;
    }

    void SkipSpace()
    {
        for (int c = Peek(); c != EOF; c = Peek()) {
            if (c == '#') {
                while (c != EOF && c != '\n') c = Next();
            } else if (std::isspace(c)) {
                Next();
            } else {
                break;
            }
        }
    }

    std::FILE* file;
    const std::string& path;
    std::vector<uint8_t> row;
    uint64_t at = 0;  // the bytes read
};

Qrn::CPtr<Image::IImageServices> Services()
{
    return Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

uint8_t Scale(uint32_t v, uint32_t maxval)
{
    return uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
}

// Scales `count` one-byte samples through `table` (256 marks a value above the
// maximum); false when one is above it. Kept free of calls so that it vectorises.
bool ScaleBytes(const uint8_t* in, size_t count, const uint16_t* table, uint8_t* out)
{
    uint16_t marks = 0;
    for (size_t i = 0; i < count; ++i) {
        uint16_t v = table[in[i]];
        marks |= v;
        out[i] = uint8_t(v);
    }
    return (marks & 256) == 0;
}

// What a PAM's tuples hold, by its TUPLTYPE and depth.
enum class TPamTuple { BlackWhite, Gray, GrayAlpha, Rgb, RgbAlpha };

// The fields of a PAM header, read after its signature up to its ENDHDR line.
struct CPamHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t maxval = 0;
    TPamTuple tuple = TPamTuple::Gray;
};

CPamHeader ReadPamHeader(CPnmParser& in, const std::string& path)
{
    CPamHeader header;
    bool width = false, height = false, depth = false, maxval = false;
    std::string tuple;
    for (;;) {
        const std::string field = in.Word();
        if (field == "ENDHDR") break;
        if (field.empty()) in.Fail("the header does not end");
        if (field == "WIDTH") {
            header.width = in.Number("the width");
            width = true;
        } else if (field == "HEIGHT") {
            header.height = in.Number("the height");
            height = true;
        } else if (field == "DEPTH") {
            header.depth = in.Number("the depth");
            depth = true;
        } else if (field == "MAXVAL") {
            header.maxval = in.Number("the maximum value");
            maxval = true;
        } else if (field == "TUPLTYPE") {
            // Several TUPLTYPE lines make one type, their words joined by a space.
            const std::string words = in.RestOfLine();
            tuple += (tuple.empty() || words.empty() ? "" : " ") + words;
        } else {
            in.Fail("the header field " + field + " is not known");
        }
    }
    if (!width) in.Fail("the width is missing");
    if (!height) in.Fail("the height is missing");
    if (!depth) in.Fail("the depth is missing");
    if (!maxval) in.Fail("the maximum value is missing");
    if (header.width == 0) in.Fail("the width is 0");
    if (header.height == 0) in.Fail("the height is 0");
    if (header.depth == 0) in.Fail("the depth is 0");
    if (header.maxval == 0 || header.maxval > 65535) in.Fail("bad maximum value");
    static const struct {
        const char* name;
        uint32_t depth;
        TPamTuple tuple;
    } types[] = {
        {"GRAYSCALE", 1, TPamTuple::Gray},
        {"GRAYSCALE_ALPHA", 2, TPamTuple::GrayAlpha},
        {"RGB", 3, TPamTuple::Rgb},
        {"RGB_ALPHA", 4, TPamTuple::RgbAlpha},
        {"BLACKANDWHITE", 1, TPamTuple::BlackWhite},
        {"BLACKANDWHITE_ALPHA", 2, TPamTuple::GrayAlpha},
    };
    // Without a type, the depth says it (1 to 4, the first four types), as netpbm
    // takes a PAM of 1 or 3 planes.
    const auto* type = std::find_if(std::begin(types), std::end(types), [&](const auto& t) {
        return tuple.empty() ? t.depth == header.depth : tuple == t.name;
    });
    if (type == std::end(types) && tuple.empty())
        in.Fail("no tuple type, and a depth of " + std::to_string(header.depth));
    if (type == std::end(types)) in.Fail("the tuple type " + tuple + " is not read");
    if (type->depth != header.depth)
        in.Fail("the depth is " + std::to_string(header.depth) + ", not the " +
                std::to_string(type->depth) + " of " + type->name);
    header.tuple = type->tuple;
    if (header.tuple == TPamTuple::BlackWhite && header.maxval != 1) in.Fail("bad maximum value");
    // Larger images than bmptool reads are refused before any memory is taken.
    CheckReadSize(path, header.width, header.height);
    in.EndOfHeader();
    return header;
}

// A PAM image from where the parser stands, past its signature. Alpha goes over
// white, or with `keepAlpha`, where the host has RGBA images, makes an RGBA image
// (of gray colours for gray with alpha).
Qrn::CPtr<Image::IImage> ReadPam(CPnmParser& in, const std::string& path, int32_t dpi,
                                 CRowProgress* rows, bool keepAlpha)
{
    const CPamHeader header = ReadPamHeader(in, path);
    const uint32_t width = header.width, height = header.height, depth = header.depth;
    const uint32_t maxval = header.maxval;
    if (rows) rows->Begin(CRowProgress::Reading, height);
    const size_t bytesPerSample = maxval > 255 ? 2 : 1;
    const size_t rowSamples = size_t(width) * depth;

    Qrn::CPtr<Image::IImageInfo> info =
        Image::CreateImageInfo(int32_t(width), int32_t(height), dpi, dpi);
    Qrn::CPtr<Image::IImageServices> services = Services();
    std::vector<uint8_t> samples(rowSamples);
    std::vector<uint16_t> byteScale(256, 256);
    for (uint32_t v = 0; v <= maxval && v < 256; ++v) byteScale[v] = Scale(v, maxval);
    // The next row's samples, each scaled to 8 bits (black-and-white ones kept as 0
    // and 1).
    auto readRow = [&]() -> const uint8_t* {
        const uint8_t* p = in.Take(rowSamples * bytesPerSample);
        if (header.tuple == TPamTuple::BlackWhite) {
            for (size_t i = 0; i < rowSamples; ++i)
                if (p[i] > 1) in.Fail("a sample is above the maximum value");
            return p;
        }
        if (bytesPerSample == 1) {
            if (!ScaleBytes(p, rowSamples, byteScale.data(), samples.data()))
                in.Fail("a sample is above the maximum value");
            return samples.data();
        }
        for (size_t i = 0; i < rowSamples; ++i, p += 2) {
            const uint32_t v = uint32_t(p[0]) << 8 | p[1];
            if (v > maxval) in.Fail("a sample is above the maximum value");
            samples[i] = Scale(v, maxval);
        }
        return samples.data();
    };

    if (header.tuple == TPamTuple::BlackWhite) {
        Qrn::CPtr<Image::IImage> image = services->CreateEmptyRLEImage(info.Get());
        Qrn::CPtr<Image::IRLEImageWriter> writer =
            Qrn::CheckedCast<Image::IRLEImageWriter>(image->GetImageWriter());
        for (uint32_t y = 0; y < height; ++y) {
            // A PAM's black is 0, as the byte form of the strokes takes it.
            const uint8_t* row = readRow();
            Image::CRleStroke* strokes = writer->BeginRow(int32_t(y));
            Image::EndStrokeRow(writer.Get(), int32_t(y),
                                Image::BytesToStrokes(row, int32_t(width), strokes));
            if (rows) rows->SetRows(y + 1);
        }
        return image;
    }
    const bool alphaTuple = header.tuple == TPamTuple::GrayAlpha || header.tuple == TPamTuple::RgbAlpha;
    Qrn::CPtr<Image::IAlphaImageServices> alphaServices =
        keepAlpha && alphaTuple ? AlphaServices() : nullptr;
    if (alphaServices) {
        Qrn::CPtr<Image::IImage> image =
            alphaServices->CreateEmptyRGBAImage(info.Get(), Image::IEO_Plain);
        Qrn::CPtr<Image::IRGBAImageWriter> writer =
            Qrn::CheckedCast<Image::IRGBAImageWriter>(image->GetImageWriter());
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* s = readRow();
            Image::CRGBAColor* row = writer->BeginRow(int32_t(y));
            for (uint32_t x = 0; x < width; ++x, s += depth) {
                if (depth == 2) row[x] = {s[0], s[0], s[0], s[1]};
                else row[x] = {s[2], s[1], s[0], s[3]};
            }
            writer->EndRow(int32_t(y));
            if (rows) rows->SetRows(y + 1);
        }
        return image;
    }
    if (header.tuple == TPamTuple::Gray || header.tuple == TPamTuple::GrayAlpha) {
        const bool alpha = header.tuple == TPamTuple::GrayAlpha;
        Qrn::CPtr<Image::IImage> image = services->CreateEmptyGrayImage(info.Get(), Image::IEO_Plain);
        Qrn::CPtr<Image::IGrayImageWriter> writer =
            Qrn::CheckedCast<Image::IGrayImageWriter>(image->GetImageWriter());
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* s = readRow();
            Image::CGrayColor* row = writer->BeginRow(int32_t(y));
            for (uint32_t x = 0; x < width; ++x, s += depth)
                row[x].value = uint8_t(255 - (alpha ? OverWhite(s[0], s[1]) : s[0]));
            writer->EndRow(int32_t(y));
            if (rows) rows->SetRows(y + 1);
        }
        return image;
    }
    const bool alpha = header.tuple == TPamTuple::RgbAlpha;
    Qrn::CPtr<Image::IImage> image = services->CreateEmptyRGBImage(info.Get(), Image::IEO_Plain);
    Qrn::CPtr<Image::IRGBImageWriter> writer =
        Qrn::CheckedCast<Image::IRGBImageWriter>(image->GetImageWriter());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = readRow();
        Image::CRGBColor* row = writer->BeginRow(int32_t(y));
        for (uint32_t x = 0; x < width; ++x, s += depth) {
            if (alpha) row[x] = {OverWhite(s[2], s[3]), OverWhite(s[1], s[3]), OverWhite(s[0], s[3])};
            else row[x] = {s[2], s[1], s[0]};
        }
        writer->EndRow(int32_t(y));
        if (rows) rows->SetRows(y + 1);
    }
    return image;
}

// One image from where the parser stands: its header, then its samples.
Qrn::CPtr<Image::IImage> ReadFirstImage(CPnmParser& in, const std::string& path, int32_t dpi,
                                        CRowProgress* rows, bool keepAlpha)
{
    char kind = in.Magic();
    if (kind == '7') return ReadPam(in, path, dpi, rows, keepAlpha);
    uint32_t width = in.Number("the width");
    uint32_t height = in.Number("the height");
    if (width == 0) in.Fail("the width is 0");
    if (height == 0) in.Fail("the height is 0");
    // Larger images than bmptool reads are refused before any memory is taken.
    CheckReadSize(path, width, height);
    bool bw = kind == '1' || kind == '4';
    uint32_t maxval = 1;
    if (!bw) {
        maxval = in.Number("the maximum value");
        if (maxval == 0 || maxval > 65535) in.Fail("bad maximum value");
    }
    bool binary = kind >= '4';
    if (binary) in.EndOfHeader();
    if (rows) rows->Begin(CRowProgress::Reading, height);
    int bytesPerSample = maxval > 255 ? 2 : 1;

    Qrn::CPtr<Image::IImageInfo> info =
        Image::CreateImageInfo(int32_t(width), int32_t(height), dpi, dpi);
    Qrn::CPtr<Image::IImageServices> services = Services();
    // One row, parsed in full before the image's row is begun.
    std::vector<uint8_t> values(width);
    std::vector<uint8_t> samples(size_t(width) * 3);
    // One-byte samples scale through a table, which marks values above the maximum
    // with 256: a division per sample would dominate the conversion.
    std::vector<uint16_t> byteScale(256, 256);
    for (uint32_t v = 0; v <= maxval && v < 256; ++v) byteScale[v] = Scale(v, maxval);
    auto plain = [&]() -> uint8_t {
        uint32_t v = in.Number("a sample");
        if (v > maxval) in.Fail("a sample is above the maximum value");
        return Scale(v, maxval);
    };
    // Two-byte samples, most significant first.
    auto sample = [&](const uint8_t*& p) -> uint8_t {
        uint32_t v = uint32_t(p[0]) << 8 | p[1];
        p += 2;
        if (v > maxval) in.Fail("a sample is above the maximum value");
        return Scale(v, maxval);
    };

    if (bw) {
        Qrn::CPtr<Image::IImage> image = services->CreateEmptyRLEImage(info.Get());
        Qrn::CPtr<Qrn::IObject> anyWriter = image->GetImageWriter();
        Qrn::CPtr<Image::IRLEImageWriter> writer = Qrn::CheckedCast<Image::IRLEImageWriter>(anyWriter);
        Qrn::CPtr<Image::IPackedRowWriter> packed = Qrn::DynamicCast<Image::IPackedRowWriter>(anyWriter);
        if (binary && packed) {
            // P4 rows are the image's own packed rows: read many at a time, so that
            // a narrow image does not cost a read call a row.
            const size_t rowBytes = Image::PackedRowBytes(int32_t(width));
            const uint32_t perRead = uint32_t(std::max<size_t>(1, ReadBlockBytes / rowBytes));
            for (uint32_t y = 0; y < height;) {
                const uint32_t count = std::min(perRead, height - y);
                const uint8_t* bits = in.Take(size_t(count) * rowBytes);
                for (uint32_t end = y + count; y < end; ++y, bits += rowBytes) {
                    std::memcpy(packed->BeginPackedRow(int32_t(y)), bits, rowBytes);
                    packed->EndPackedRow(int32_t(y));
                    if (rows) rows->SetRows(y + 1);
                }
            }
            return image;
        }
        for (uint32_t y = 0; y < height; ++y) {
            // P4 packs eight pixels a byte, the first in the high bit, 1 for black.
            // P1 digits are 1 for black too; the byte form of the strokes takes 0.
            const uint8_t* bits = nullptr;
            if (binary) {
                bits = in.Take((width + 7) / 8);
            } else {
                for (uint32_t x = 0; x < width; ++x) values[x] = in.Bit() ^ 1;
            }
            Image::CRleStroke* strokes = writer->BeginRow(int32_t(y));
            Image::CRleStroke* end =
                binary ? Image::BitsToStrokes(bits, int32_t(width), /*blackIsOne=*/true, strokes)
                       : Image::BytesToStrokes(values.data(), int32_t(width), strokes);
            Image::EndStrokeRow(writer.Get(), int32_t(y), end);
            if (rows) rows->SetRows(y + 1);
        }
        return image;
    }
    if (kind == '2' || kind == '5') {
        Qrn::CPtr<Image::IImage> image = services->CreateEmptyGrayImage(info.Get(), Image::IEO_Plain);
        Qrn::CPtr<Image::IGrayImageWriter> writer =
            Qrn::CheckedCast<Image::IGrayImageWriter>(image->GetImageWriter());
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* p = binary ? in.Take(uint64_t(width) * bytesPerSample) : nullptr;
            if (binary && bytesPerSample == 1) {
                if (!ScaleBytes(p, width, byteScale.data(), samples.data()))
                    in.Fail("a sample is above the maximum value");
                for (uint32_t x = 0; x < width; ++x) samples[x] = uint8_t(255 - samples[x]);
            } else {
                for (uint32_t x = 0; x < width; ++x)
                    samples[x] = uint8_t(255 - (binary ? sample(p) : plain()));
            }
            Image::CGrayColor* row = writer->BeginRow(int32_t(y));
            for (uint32_t x = 0; x < width; ++x) row[x].value = samples[x];
            writer->EndRow(int32_t(y));
            if (rows) rows->SetRows(y + 1);
        }
        return image;
    }
    Qrn::CPtr<Image::IImage> image = services->CreateEmptyRGBImage(info.Get(), Image::IEO_Plain);
    Qrn::CPtr<Image::IRGBImageWriter> writer =
        Qrn::CheckedCast<Image::IRGBImageWriter>(image->GetImageWriter());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = binary ? in.Take(uint64_t(width) * 3 * bytesPerSample) : nullptr;
        if (binary && bytesPerSample == 1) {
            if (!ScaleBytes(p, 3 * size_t(width), byteScale.data(), samples.data()))
                in.Fail("a sample is above the maximum value");
        } else {
            for (uint32_t x = 0; x < 3 * width; ++x) samples[x] = binary ? sample(p) : plain();
        }
        Image::CRGBColor* row = writer->BeginRow(int32_t(y));
        for (uint32_t x = 0; x < width; ++x)
            row[x] = {samples[3 * x + 2], samples[3 * x + 1], samples[3 * x]};
        writer->EndRow(int32_t(y));
        if (rows) rows->SetRows(y + 1);
    }
    return image;
}

// The rows of an RGB image as PNM and PAM store them: red, green, blue a pixel.
void WriteRgbSamples(Image::IImage* image, std::FILE* file, int32_t width, int32_t height)
{
    Qrn::CPtr<Image::IRGBImageReader> reader =
        Qrn::CheckedCast<Image::IRGBImageReader>(image->GetImageReader());
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        const Image::CRGBColor* pixels = reader->GetRow(y);
        uint8_t* out = row.data();
        for (int32_t x = 0; x < width; ++x, out += 3) {
            out[0] = pixels[x].red;
            out[1] = pixels[x].green;
            out[2] = pixels[x].blue;
        }
        reader->ReleaseRow(y);
        WriteBytes(file, row.data(), row.size());
    }
}

}  // namespace

Qrn::CPtr<Image::IImage> ReadPnm(std::FILE* file, const std::string& path, int32_t dpi, bool* moreImages,
                                 CRowProgress* rows, CReadDamages* damage, bool keepAlpha)
{
    CPnmParser in(file, path);
    Qrn::CPtr<Image::IImage> image = ReadFirstImage(in, path, dpi, rows, keepAlpha);
    if (!moreImages && !damage) return image;
    uint64_t from = 0;
    const CPnmParser::TFollowing following = in.Following(from);
    if (moreImages) *moreImages = following == CPnmParser::AnotherImage;
    if (damage && following == CPnmParser::OtherBytes)
        damage->push_back({"BMPTOOL_TRAILING_DATA",
                           "bytes follow the end of the image, from byte " + std::to_string(from)});
    return image;
}

void WritePnm(Image::IImage* source, std::FILE* file, Image::TImageType kind)
{
    Qrn::CPtr<Image::IImage> image =
        kind == Image::IT_BlackWhite ? ToBlackWhite(source) : Qrn::CPtr<Image::IImage>(source);
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    int32_t width = info->GetWidth();
    int32_t height = info->GetHeight();
    Image::TImageType type = image->GetImageType();
    std::string header = std::string(kind == Image::IT_BlackWhite ? "P4"
                                     : kind == Image::IT_Gray     ? "P5"
                                                                  : "P6") +
                         "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                         (kind == Image::IT_BlackWhite ? "" : "255\n");
    WriteBytes(file, header.data(), header.size());
    // Each row goes out as soon as it is built: one row of memory beside the image.
    if (kind == Image::IT_BlackWhite) {
        // P4 rows are packed rows; narrow ones are gathered, so that a tall image does
        // not cost a write call a row.
        CPackedRows bits(image.Get());
        const size_t rowBytes = Image::PackedRowBytes(width);
        std::vector<uint8_t> block(
            std::max(rowBytes, WriteBlockBytes / std::max<size_t>(rowBytes, 1) * rowBytes));
        size_t filled = 0;
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(block.data() + filled, bits.Row(y), rowBytes);
            filled += rowBytes;
            if (filled == block.size()) {
                WriteBytes(file, block.data(), filled);
                filled = 0;
            }
        }
        WriteBytes(file, block.data(), filled);
    } else if (kind == type && type == Image::IT_Gray) {
        Qrn::CPtr<Image::IGrayImageReader> reader =
            Qrn::CheckedCast<Image::IGrayImageReader>(image->GetImageReader());
        std::vector<uint8_t> row = std::vector<uint8_t>(size_t(width));
        for (int32_t y = 0; y < height; ++y) {
            const Image::CGrayColor* pixels = reader->GetRow(y);
            for (int32_t x = 0; x < width; ++x) row[size_t(x)] = uint8_t(255 - pixels[x].value);
            reader->ReleaseRow(y);
            WriteBytes(file, row.data(), row.size());
        }
    } else if (kind == type) {
        WriteRgbSamples(image.Get(), file, width, height);
    } else {
        // Gray of RGB or black-and-white, RGB of gray or black-and-white: brightness
        // once per pixel, or three times.
        const size_t samples = kind == Image::IT_RGB ? 3 : 1;
        CDarknessRows rows(image.Get());
        std::vector<uint8_t> row(size_t(width) * samples);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* darkness = rows.Row(y);
            for (size_t x = 0; x < size_t(width); ++x)
                std::fill_n(&row[x * samples], samples, uint8_t(255 - darkness[x]));
            WriteBytes(file, row.data(), row.size());
        }
    }
}

void WritePam(Image::IImage* image, std::FILE* file)
{
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    const Image::TImageType type = image->GetImageType();
    const bool grayAlpha = type == Image::IT_RGBA && IsGrayRgba(image);
    const size_t depth = grayAlpha ? 2 : type == Image::IT_RGBA ? 4 : type == Image::IT_RGB ? 3 : 1;
    const char* tuple = grayAlpha                ? "GRAYSCALE_ALPHA"
                        : type == Image::IT_RGBA ? "RGB_ALPHA"
                        : type == Image::IT_RGB  ? "RGB"
                        : type == Image::IT_Gray ? "GRAYSCALE"
                                                 : "BLACKANDWHITE";
    const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                               std::to_string(height) + "\nDEPTH " + std::to_string(depth) +
                               "\nMAXVAL " + (type == Image::IT_BlackWhite ? "1" : "255") +
                               "\nTUPLTYPE " + tuple + "\nENDHDR\n";
    WriteBytes(file, header.data(), header.size());
    std::vector<uint8_t> row(size_t(width) * depth);
    if (type == Image::IT_RGBA) {
        Qrn::CPtr<Image::IRGBAImageReader> reader =
            Qrn::CheckedCast<Image::IRGBAImageReader>(image->GetImageReader());
        for (int32_t y = 0; y < height; ++y) {
            const Image::CRGBAColor* pixels = reader->GetRow(y);
            uint8_t* out = row.data();
            for (int32_t x = 0; x < width; ++x, out += depth) {
                out[0] = pixels[x].red;
                if (grayAlpha) {
                    out[1] = pixels[x].alpha;
                } else {
                    out[1] = pixels[x].green;
                    out[2] = pixels[x].blue;
                    out[3] = pixels[x].alpha;
                }
            }
            reader->ReleaseRow(y);
            WriteBytes(file, row.data(), row.size());
        }
    } else if (type == Image::IT_RGB) {
        WriteRgbSamples(image, file, width, height);
    } else {
        // Gray and black-and-white by their darkness; a BLACKANDWHITE sample is 1
        // for white.
        CDarknessRows rows(image);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* darkness = rows.Row(y);
            for (size_t x = 0; x < size_t(width); ++x)
                row[x] = type == Image::IT_BlackWhite ? uint8_t(darkness[x] < 128)
                                                      : uint8_t(255 - darkness[x]);
            WriteBytes(file, row.data(), row.size());
        }
    }
}

}  // namespace BmpTool
