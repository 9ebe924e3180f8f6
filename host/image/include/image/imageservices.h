// Image services ("Image.ImageServices") and the host's own helpers for images.
#pragma once
#include <cstdint>
#include "image/filesource.h"
#include "image/image.h"
#include "image/imageinfo.h"
#include "quarn/object.h"

namespace Image {

class IImageServices : public virtual Qrn::IObject {
public:
    // A source whose OpenFile opens `name` for reading (a CFile with flags 32).
    virtual Qrn::CPtr<IFileSource> CreateFileSource(const Qrn::CUnicodeString& name) = 0;
    // Images whose rows the fetcher delivers: all during the call under the eager
    // policy, each when a reader first asks for it under the lazy one.
    virtual Qrn::CPtr<IImage> CreateRGBImage(IImageInfo* info, IRGBImageFetcher* fetcher) = 0;
    virtual Qrn::CPtr<IImage> CreateGrayImage(IImageInfo* info, IGrayImageFetcher* fetcher) = 0;
    virtual Qrn::CPtr<IImage> CreateRLEImage(IImageInfo* info, IRLEImageFetcher* fetcher) = 0;
    // Images of the info's size for the caller to fill through the writer; rows
    // never written read as white. `options` is a set of TEmptyImageOption bits.
    virtual Qrn::CPtr<IImage> CreateEmptyRGBImage(IImageInfo* info, int32_t options) = 0;
    virtual Qrn::CPtr<IImage> CreateEmptyGrayImage(IImageInfo* info, int32_t options) = 0;
    virtual Qrn::CPtr<IImage> CreateEmptyRLEImage(IImageInfo* info) = 0;
    // A black-and-white image of the same size (with an IRLEImageReader): the image
    // itself for a black-and-white image, else thresholded at half darkness.
    virtual Qrn::CPtr<IImage> ConvertImage(IImage* image, int32_t options) = 0;
};

// Options of CreateEmptyRGBImage and CreateEmptyGrayImage, a bit set; bits the
// host does not know are ignored.
enum TEmptyImageOption : int32_t {
    IEO_Plain = 4,  // nothing beyond a plain image: what format modules pass
    // The caller writes every pixel of each row it begins before it ends the row.
    // The host then hands out a begun row as it is, not painted white first (its
    // bytes are undefined until the caller writes them), which saves a pass over
    // every row. Rows never begun still read as white. Without this bit a begun
    // row starts white, so pixels the caller leaves alone read as white.
    IEO_RowsWrittenWhole = 8,
};

enum TImageLoadingPolicy {
    ILP_Eager = 0,  // Create*Image fetches every row, in order, during the call
    ILP_Lazy = 1,   // a row is fetched the first time a reader asks for it
};
// Process-wide policy for images created from now on; eager by default.
void SetImageLoadingPolicy(TImageLoadingPolicy policy);
TImageLoadingPolicy GetImageLoadingPolicy();

// Process-wide limit on the pixels (width x height) of one image, set by the
// application; 0, the default, is no limit. A larger image is refused when it is
// created, before any of its memory is taken, with the check error
// "ERR_IMAGE_PIXEL_BUDGET" (width, height, budget).
void SetPixelBudget(uint64_t pixels);
uint64_t GetPixelBudget();

// The host's own image information (no metadata unless given).
Qrn::CPtr<IImageInfo> CreateImageInfo(int32_t width, int32_t height, int32_t horizontalDpi,
                                      int32_t verticalDpi, IMetadata* metadata = nullptr);

}  // namespace Image
