// Thresholding gray, RGB and RGBA images into black-and-white ones.
#include "hostobjects.h"
#include "image/errorsources.h"
#include "quarn/errors.h"

namespace Image {

namespace {

const char* const ErrorSource = HostErrorSource::ConvertImage;
enum { ConvertLineUnknownType = 70 };  // an image type other than the four known ones

// Gray values count darkness: 128 and above is black.
inline bool IsBlack(const CGrayColor& pixel)
{
    return pixel.value >= 128;
}

// Luminance (299 R + 587 G + 114 B) / 1000 below 128 is black; compared without
// the division.
inline bool IsBlack(const CRGBColor& pixel)
{
    return 299 * uint32_t(pixel.red) + 587 * uint32_t(pixel.green) + 114 * uint32_t(pixel.blue) <
           128 * 1000;
}

// An RGBA pixel is seen over white: each colour c becomes (c a + 255 (255 - a)) / 255,
// rounded to nearest, before the luminance is taken.
inline uint8_t OverWhite(uint8_t c, uint8_t a)
{
    return uint8_t((uint32_t(c) * a + 255u * (255u - a) + 127u) / 255u);
}
inline bool IsBlack(const CRGBAColor& pixel)
{
    return IsBlack(CRGBColor{OverWhite(pixel.blue, pixel.alpha), OverWhite(pixel.green, pixel.alpha),
                             OverWhite(pixel.red, pixel.alpha)});
}

// Turns each row of the source into strokes over its black pixels.
template <class TReader, class TPixel>
void ThresholdRows(IImage* source, IRLEImageWriter* writer, int32_t width, int32_t height)
{
    Qrn::CPtr<TReader> reader = Qrn::CheckedCast<TReader>(source->GetImageReader());
    for (int32_t row = 0; row < height; ++row) {
        const TPixel* pixels = reader->GetRow(row);
        CRleStroke* strokes = writer->BeginRow(row);
        CRleStroke* out = strokes;
        int32_t x = 0;
        while (x < width) {
            while (x < width && !IsBlack(pixels[x])) ++x;
            if (x == width) break;
            int32_t start = x;
            while (x < width && IsBlack(pixels[x])) ++x;
            *out++ = CRleStroke{int16_t(start), int16_t(x)};
        }
        *out++ = CRleStroke{RleTerminatorStart, RleTerminatorEnd};
        reader->ReleaseRow(row);
        writer->SetRowEnd(row, out);
        writer->EndRow(row);
    }
}

}  // namespace

Qrn::CPtr<IImage> ConvertToBlackWhite(IImage* image)
{
    Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
    int32_t width = info->GetWidth();
    int32_t height = info->GetHeight();
    TImageType type = image->GetImageType();
    if (type != IT_Gray && type != IT_RGB && type != IT_RGBA)
        Qrn::InternalError(ErrorSource, ConvertLineUnknownType);
    Qrn::CPtr<IImage> result = NewRLEImage(info.Get(), nullptr, ILP_Eager);
    Qrn::CPtr<IRLEImageWriter> writer = Qrn::CheckedCast<IRLEImageWriter>(result->GetImageWriter());
    if (type == IT_Gray) {
        ThresholdRows<IGrayImageReader, CGrayColor>(image, writer.Get(), width, height);
    } else if (type == IT_RGB) {
        ThresholdRows<IRGBImageReader, CRGBColor>(image, writer.Get(), width, height);
    } else {
        ThresholdRows<IRGBAImageReader, CRGBAColor>(image, writer.Get(), width, height);
    }
    return result;
}

}  // namespace Image
