// Turning host images into black-and-white through the host, and reading any
// image's rows as darkness.
#include "kindconversion.h"

#include <algorithm>

#include "alphapixels.h"
#include "image/imageservices.h"
#include "quarn/factory.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

// Darkness from the host's luminance weights, rounded down as the host's
// threshold compares them.
uint8_t DarknessOf(const Image::CRGBColor& c)
{
    // The weights add up to 1000, so white gives 255 - 255 = 0 and black 255. Pure red gives 255 -
    // 76245 / 1000 = 255 - 76 = 179. The sum is at most 255000, well inside 32 bits.
    return uint8_t(255 -
                   (299 * uint32_t(c.red) + 587 * uint32_t(c.green) + 114 * uint32_t(c.blue)) / 1000);
}

}  // namespace

CDarknessRows::CDarknessRows(Image::IImage* image)
    : width(image->GetImageInfo()->GetWidth()), row(size_t(std::max(width, 0)))
{
    // One reader is asked for each interface it may offer, and Row chooses by which of the
    // pointers are set.
    Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
    rle = Qrn::DynamicCast<Image::IRLEImageReader>(reader);
    packed = Qrn::DynamicCast<Image::IPackedRowReader>(reader);
    gray = Qrn::DynamicCast<Image::IGrayImageReader>(reader);
    rgb = Qrn::DynamicCast<Image::IRGBImageReader>(reader);
}

const uint8_t* CDarknessRows::Row(int32_t y)
{
    // The packed form is preferred to strokes when the reader offers both. The last branch uses
    // `rgb` without testing it, so the image's reader must offer at least one of these interfaces.
    if (rle && packed) {
        const uint8_t* bits = packed->GetPackedRow(y);
        // The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted right by 5.
        // Subtracting the bit from 0 turns a set bit into 255 (black) and a clear one into 0.
        for (int32_t x = 0; x < width; ++x)
            row[size_t(x)] = uint8_t(0 - ((bits[x / 8] >> (7 - x % 8)) & 1));
        packed->ReleasePackedRow(y);
    } else if (rle) {
        // Strokes name only the black spans, and `row` still holds the previous row, so it has to
        // be cleared first.
        std::fill(row.begin(), row.end(), uint8_t(0));
        for (const Image::CRleStroke* s = rle->GetRow(y); !Image::IsRleTerminator(*s); ++s) {
            // A stroke covers start up to but not including end. Both are clipped to the image,
            // since the loop writes into a buffer of exactly `width` bytes.
            int32_t start = s->start < 0 ? 0 : s->start;
            int32_t end = s->end > width ? width : s->end;
            for (int32_t x = start; x < end; ++x) row[size_t(x)] = 255;
        }
        rle->ReleaseRow(y);
    } else if (gray) {
        const Image::CGrayColor* pixels = gray->GetRow(y);
        // Gray values are copied unchanged because the host's gray already counts as darkness;
        // only RGB needs turning round.
        for (int32_t x = 0; x < width; ++x) row[size_t(x)] = pixels[x].value;
        gray->ReleaseRow(y);
    } else {
        const Image::CRGBColor* pixels = rgb->GetRow(y);
        for (int32_t x = 0; x < width; ++x) row[size_t(x)] = DarknessOf(pixels[x]);
        rgb->ReleaseRow(y);
    }
    return row.data();
}

const char* KindName(Image::TImageType kind)
{
    // The kind with alpha lies outside the enumeration of the plain ones.
    if (kind == Image::IT_RGBA) return "rgba";
    switch (kind) {
    case Image::IT_BlackWhite: return "black-and-white";
    case Image::IT_Gray: return "gray";
    default: return "rgb";
    }
}

Qrn::CPtr<Image::IImage> ComposedOverWhite(Image::IImage* image)
{
    if (image->GetImageType() != Image::IT_RGBA) return Qrn::CPtr<Image::IImage>(image);
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    Qrn::CPtr<Image::IImageServices> services =
        Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    // The new image takes its size from the source's info. The loop below fills each pixel of each
    // row, as rows declared to be written whole require.
    Qrn::CPtr<Image::IImage> rgb =
        services->CreateEmptyRGBImage(info.Get(), Image::IEO_Plain | Image::IEO_RowsWrittenWhole);
    Qrn::CPtr<Image::IRGBAImageReader> from =
        Qrn::CheckedCast<Image::IRGBAImageReader>(image->GetImageReader());
    Qrn::CPtr<Image::IRGBImageWriter> to =
        Qrn::CheckedCast<Image::IRGBImageWriter>(rgb->GetImageWriter());
    for (int32_t y = 0; y < height; ++y) {
        const Image::CRGBAColor* in = from->GetRow(y);
        Image::CRGBColor* out = to->BeginRow(y);
        // The braces fill the colour's fields in the order blue, green, red. All three have the
        // same type, so a swap would compile and exchange the channels.
        for (int32_t x = 0; x < width; ++x)
            out[x] =
                Image::CRGBColor{OverWhite(in[x].blue, in[x].alpha), OverWhite(in[x].green, in[x].alpha),
                                 OverWhite(in[x].red, in[x].alpha)};
        to->EndRow(y);
        from->ReleaseRow(y);
    }
    return rgb;
}

Qrn::CPtr<Image::IImage> ToBlackWhite(Image::IImage* image)
{
    const Image::TImageType from = image->GetImageType();
    if (from == Image::IT_BlackWhite) return Qrn::CPtr<Image::IImage>(image);
    Qrn::CPtr<Image::IImageServices> services =
        Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    Qrn::CPtr<Image::IImage> converted = services->ConvertImage(image, Image::IEO_Plain);
    // The host's answer is checked by its kind rather than taken on faith, so callers can rely on
    // a black-and-white reader. `from` serves the message only.
    if (converted->GetImageType() != Image::IT_BlackWhite) {
        throw CToolError("ERR_BMPTOOL_CANNOT_CONVERT", std::string("the host cannot convert a ") +
                                                           KindName(from) + " image to " +
                                                           KindName(Image::IT_BlackWhite));
    }
    return converted;
}

}  // namespace BmpTool
