// Reading and writing PNM images through the host's image services.
#include "pnm.h"

#include <cctype>
#include <vector>

#include "image/imageservices.h"
#include "moduleaccess.h"
#include "outputfile.h"
#include "pixelrows.h"
#include "quarn/factory.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

// Larger images than this are refused before any memory is taken for them.
const int64_t MaxPnmPixels = int64_t(1) << 31;

class CPnmParser {
public:
    CPnmParser(const std::string& data, const std::string& path) : data(data), path(path) {}

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw CToolError("ERR_BMPTOOL_BAD_PNM", path + " is not a valid PNM file: " + why);
    }

    // Skips white space and comments, then reads a decimal number.
    uint32_t Number()
    {
        SkipSpace();
        if (pos >= data.size() || !std::isdigit(uint8_t(data[pos]))) Fail("a number is missing");
        uint64_t v = 0;
        while (pos < data.size() && std::isdigit(uint8_t(data[pos]))) {
            v = v * 10 + uint64_t(data[pos++] - '0');
            if (v > 0xFFFFFFFFu) Fail("a number is too large");
        }
        return uint32_t(v);
    }

    // One plain bit of P1: digits may stand without separators.
    uint8_t Bit()
    {
        SkipSpace();
        if (pos >= data.size() || (data[pos] != '0' && data[pos] != '1')) Fail("a pixel is missing");
        return uint8_t(data[pos++] - '0');
    }

    // The single white-space byte that ends the header of a binary form.
    void EndOfHeader()
    {
        if (pos >= data.size() || !std::isspace(uint8_t(data[pos]))) Fail("the header does not end");
        ++pos;
    }

    const uint8_t* Take(uint64_t count)
    {
        if (data.size() - pos < count) Fail("the pixel data ends early");
        const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data()) + pos;
        pos += size_t(count);
        return p;
    }

    char Magic()
    {
        if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') Fail("no P1-P6 signature");
        pos = 2;
        return data[1];
    }

private:
    void SkipSpace()
    {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(uint8_t(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    }

    const std::string& data;
    const std::string& path;
    size_t pos = 0;
};

Qrn::CPtr<Image::IImageServices> Services()
{
    return Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

uint8_t Scale(uint32_t v, uint32_t maxval) { return uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval); }

}  // namespace

Qrn::CPtr<Image::IImage> ReadPnm(const std::string& path, int32_t dpi)
{
    std::string data = ReadWholeFile(path);
    CPnmParser in(data, path);
    char kind = in.Magic();
    uint32_t width = in.Number();
    uint32_t height = in.Number();
    if (width == 0 || height == 0 || width > 32767 || height > 0x7FFFFFFF ||
        int64_t(width) * height > MaxPnmPixels)
        in.Fail("unsupported size " + std::to_string(width) + "x" + std::to_string(height));
    bool bw = kind == '1' || kind == '4';
    uint32_t maxval = 1;
    if (!bw) {
        maxval = in.Number();
        if (maxval == 0 || maxval > 65535) in.Fail("bad maximum value");
    }
    bool binary = kind >= '4';
    if (binary) in.EndOfHeader();
    int bytesPerSample = maxval > 255 ? 2 : 1;

    Qrn::CPtr<Image::IImageInfo> info =
        Image::CreateImageInfo(int32_t(width), int32_t(height), dpi, dpi);
    Qrn::CPtr<Image::IImageServices> services = Services();
    // One row, parsed in full before the image's row is begun.
    std::vector<uint8_t> values(width);
    std::vector<uint8_t> samples(size_t(width) * 3);
    auto plain = [&]() -> uint32_t {
        uint32_t v = in.Number();
        if (v > maxval) in.Fail("a sample is above the maximum value");
        return v;
    };
    auto sample = [&](const uint8_t*& p) -> uint32_t {
        uint32_t v = bytesPerSample == 2 ? uint32_t(p[0]) << 8 | p[1] : p[0];
        p += bytesPerSample;
        if (v > maxval) in.Fail("a sample is above the maximum value");
        return v;
    };

    if (bw) {
        Qrn::CPtr<Image::IImage> image = services->CreateEmptyRLEImage(info.Get());
        Qrn::CPtr<Image::IRLEImageWriter> writer =
            Qrn::CheckedCast<Image::IRLEImageWriter>(image->GetImageWriter());
        for (uint32_t y = 0; y < height; ++y) {
            if (binary) {
                const uint8_t* p = in.Take((width + 7) / 8);
                for (uint32_t x = 0; x < width; ++x) values[x] = (p[x / 8] >> (7 - x % 8)) & 1;
            } else {
                for (uint32_t x = 0; x < width; ++x) values[x] = in.Bit();
            }
            writer->SetRowEnd(int32_t(y), StrokesOf(values.data(), width, writer->BeginRow(int32_t(y))));
            writer->EndRow(int32_t(y));
        }
        return image;
    }
    if (kind == '2' || kind == '5') {
        Qrn::CPtr<Image::IImage> image = services->CreateEmptyGrayImage(info.Get(), 4);
        Qrn::CPtr<Image::IGrayImageWriter> writer =
            Qrn::CheckedCast<Image::IGrayImageWriter>(image->GetImageWriter());
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* p = binary ? in.Take(uint64_t(width) * bytesPerSample) : nullptr;
            for (uint32_t x = 0; x < width; ++x)
                samples[x] = uint8_t(255 - Scale(binary ? sample(p) : plain(), maxval));
            Image::CGrayColor* row = writer->BeginRow(int32_t(y));
            for (uint32_t x = 0; x < width; ++x) row[x].value = samples[x];
            writer->EndRow(int32_t(y));
        }
        return image;
    }
    Qrn::CPtr<Image::IImage> image = services->CreateEmptyRGBImage(info.Get(), 4);
    Qrn::CPtr<Image::IRGBImageWriter> writer =
        Qrn::CheckedCast<Image::IRGBImageWriter>(image->GetImageWriter());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = binary ? in.Take(uint64_t(width) * 3 * bytesPerSample) : nullptr;
        for (uint32_t x = 0; x < 3 * width; ++x) samples[x] = Scale(binary ? sample(p) : plain(), maxval);
        Image::CRGBColor* row = writer->BeginRow(int32_t(y));
        for (uint32_t x = 0; x < width; ++x)
            row[x] = {samples[3 * x + 2], samples[3 * x + 1], samples[3 * x]};
        writer->EndRow(int32_t(y));
    }
    return image;
}

void WritePnm(Image::IImage* image, std::FILE* file)
{
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    int32_t width = info->GetWidth();
    int32_t height = info->GetHeight();
    Image::TImageType type = image->GetImageType();
    std::string header = std::string(type == Image::IT_BlackWhite ? "P4" : type == Image::IT_Gray ? "P5" : "P6") +
                         "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                         (type == Image::IT_BlackWhite ? "" : "255\n");
    WriteBytes(file, header.data(), header.size());
    // Each row goes out as soon as it is built: one row of memory beside the image.
    if (type == Image::IT_BlackWhite) {
        Qrn::CPtr<Image::IRLEImageReader> reader =
            Qrn::CheckedCast<Image::IRLEImageReader>(image->GetImageReader());
        std::vector<uint8_t> row(size_t(width + 7) / 8);
        for (int32_t y = 0; y < height; ++y) {
            PackStrokes(reader->GetRow(y), width, row.data());
            reader->ReleaseRow(y);
            WriteBytes(file, row.data(), row.size());
        }
    } else if (type == Image::IT_Gray) {
        Qrn::CPtr<Image::IGrayImageReader> reader =
            Qrn::CheckedCast<Image::IGrayImageReader>(image->GetImageReader());
        std::vector<uint8_t> row = std::vector<uint8_t>(size_t(width));
        for (int32_t y = 0; y < height; ++y) {
            const Image::CGrayColor* pixels = reader->GetRow(y);
            for (int32_t x = 0; x < width; ++x) row[size_t(x)] = uint8_t(255 - pixels[x].value);
            reader->ReleaseRow(y);
            WriteBytes(file, row.data(), row.size());
        }
    } else {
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
}

}  // namespace BmpTool
