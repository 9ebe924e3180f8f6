// Turning host images into black-and-white, gray or RGB ones, row by row.
#include "kindconversion.h"

#include <algorithm>
#include <vector>

#include "image/imageservices.h"
#include "quarn/factory.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

Qrn::CPtr<Image::IImageServices> Services()
{
    return Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

// Darkness from the host's luminance weights, rounded down as the host's
// threshold compares them.
uint8_t DarknessOf(const Image::CRGBColor& c)
{
    return uint8_t(255 -
                   (299 * uint32_t(c.red) + 587 * uint32_t(c.green) + 114 * uint32_t(c.blue)) / 1000);
}

// One row of the source as darkness per pixel (255 black, 0 white).
class CDarknessRows {
public:
    CDarknessRows(Image::IImage* image, int32_t width) : width(width), row(size_t(width))
    {
        Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
        rle = Qrn::DynamicCast<Image::IRLEImageReader>(reader);
        gray = Qrn::DynamicCast<Image::IGrayImageReader>(reader);
        rgb = Qrn::DynamicCast<Image::IRGBImageReader>(reader);
    }
    const uint8_t* Row(int32_t y)
    {
        if (rle) {
            std::fill(row.begin(), row.end(), uint8_t(0));
            for (const Image::CRleStroke* s = rle->GetRow(y); !Image::IsRleTerminator(*s); ++s) {
                int32_t start = s->start < 0 ? 0 : s->start;
                int32_t end = s->end > width ? width : s->end;
                for (int32_t x = start; x < end; ++x) row[size_t(x)] = 255;
            }
            rle->ReleaseRow(y);
        } else if (gray) {
            const Image::CGrayColor* pixels = gray->GetRow(y);
            for (int32_t x = 0; x < width; ++x) row[size_t(x)] = pixels[x].value;
            gray->ReleaseRow(y);
        } else {
            const Image::CRGBColor* pixels = rgb->GetRow(y);
            for (int32_t x = 0; x < width; ++x) row[size_t(x)] = DarknessOf(pixels[x]);
            rgb->ReleaseRow(y);
        }
        return row.data();
    }

private:
    int32_t width;
    std::vector<uint8_t> row;
    Qrn::CPtr<Image::IRLEImageReader> rle;
    Qrn::CPtr<Image::IGrayImageReader> gray;
    Qrn::CPtr<Image::IRGBImageReader> rgb;
};

[[noreturn]] void CannotConvert(Image::TImageType from, Image::TImageType to)
{
    throw CToolError("ERR_BMPTOOL_CANNOT_CONVERT", std::string("the host cannot convert a ") +
                                                       KindName(from) + " image to " + KindName(to));
}

}  // namespace

const char* KindName(Image::TImageType kind)
{
    switch (kind) {
    case Image::IT_BlackWhite: return "black-and-white";
    case Image::IT_Gray: return "gray";
    default: return "rgb";
    }
}

Qrn::CPtr<Image::IImage> ConvertToKind(Image::IImage* image, Image::TImageType kind)
{
    const Image::TImageType from = image->GetImageType();
    if (from == kind) return Qrn::CPtr<Image::IImage>(image);
    Qrn::CPtr<Image::IImageServices> services = Services();
    if (kind == Image::IT_BlackWhite) {
        Qrn::CPtr<Image::IImage> converted = services->ConvertImage(image, 4);
        if (converted->GetImageType() != Image::IT_BlackWhite) CannotConvert(from, kind);
        return converted;
    }
    Qrn::CPtr<Image::IImageInfo> original = image->GetImageInfo();
    const int32_t width = original->GetWidth();
    const int32_t height = original->GetHeight();
    Qrn::CPtr<Image::IImageInfo> info =
        Image::CreateImageInfo(width, height, original->GetHorizontalResolution(),
                               original->GetVerticalResolution(), original->GetMetadata().Get());
    if (kind == Image::IT_Gray) {
        Qrn::CPtr<Image::IImage> result = services->CreateEmptyGrayImage(info.Get(), 4);
        Qrn::CPtr<Image::IGrayImageWriter> writer =
            Qrn::CheckedCast<Image::IGrayImageWriter>(result->GetImageWriter());
        CDarknessRows rows(image, width);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* darkness = rows.Row(y);
            Image::CGrayColor* out = writer->BeginRow(y);
            for (int32_t x = 0; x < width; ++x) out[x].value = darkness[x];
            writer->EndRow(y);
        }
        return result;
    }
    if (kind != Image::IT_RGB || from == Image::IT_RGB) CannotConvert(from, kind);
    Qrn::CPtr<Image::IImage> result = services->CreateEmptyRGBImage(info.Get(), 4);
    Qrn::CPtr<Image::IRGBImageWriter> writer =
        Qrn::CheckedCast<Image::IRGBImageWriter>(result->GetImageWriter());
    CDarknessRows rows(image, width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* darkness = rows.Row(y);
        Image::CRGBColor* out = writer->BeginRow(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = uint8_t(255 - darkness[x]);
            out[x] = {v, v, v};
        }
        writer->EndRow(y);
    }
    return result;
}

}  // namespace BmpTool
