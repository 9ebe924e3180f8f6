// Images with alpha: an extension of the image services that a host may offer.
// A host of the plain interfaces knows nothing of it; a caller asks for it with
// FindAlphaImageServices and keeps to RGB, gray and black-and-white images when
// the answer is no.
#pragma once
#include <cstdint>
#include "image/image.h"
#include "image/imageinfo.h"
#include "image/imageservices.h"
#include "image/imagetypes.h"
#include "quarn/object.h"

namespace Image {

// The type that GetImageType returns for an image of CRGBAColor pixels. It lies
// past the three plain kinds, so that a caller that knows only those never takes
// it for one of them.
constexpr TImageType IT_RGBA = TImageType(3);

// Four bytes per pixel: blue, green, red, then alpha (0 transparent, 255 opaque).
// The colour is not premultiplied: a pixel of alpha 0 keeps its colour.
struct CRGBAColor {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
};
static_assert(sizeof(CRGBAColor) == 4, "CRGBAColor is four bytes");

// Row reader, writer and fetcher of RGBA images, under the same rules as the RGB
// ones (image.h): rows of width pixels, row 0 the top. A pixel never written reads
// as opaque white (255, 255, 255, 255).
class IRGBAImageReader : public virtual Qrn::IObject {
public:
    virtual void ReleaseRow(int32_t row) = 0;
    virtual const CRGBAColor* GetRow(int32_t row) = 0;
};
class IRGBAImageWriter : public virtual Qrn::IObject {
public:
    virtual void EndRow(int32_t row) = 0;
    virtual CRGBAColor* BeginRow(int32_t row) = 0;
};
class IRGBAImageFetcher : public virtual Qrn::IObject {
public:
    virtual void FetchRows(int32_t row, IRGBAImageWriter* writer) = 0;
};

// Offered beside IImageServices by the image services object of a host that has
// RGBA images. The creators behave as CreateRGBImage and CreateEmptyRGBImage do
// (the loading policy, the pixel budget, the options), for RGBA images.
class IAlphaImageServices : public virtual Qrn::IObject {
public:
    virtual Qrn::CPtr<IImage> CreateRGBAImage(IImageInfo* info, IRGBAImageFetcher* fetcher) = 0;
    virtual Qrn::CPtr<IImage> CreateEmptyRGBAImage(IImageInfo* info, int32_t options) = 0;
};

// The query: the services' extension for RGBA images, or none (a null pointer)
// when the host does not offer them. It changes nothing in the services.
inline Qrn::CPtr<IAlphaImageServices> FindAlphaImageServices(IImageServices* services)
{
    return Qrn::DynamicCast<IAlphaImageServices>(services);
}

}  // namespace Image
