// Host images, their row readers and writers, and the fetchers that fill them.
#pragma once
#include <cstdint>
#include "image/imageinfo.h"
#include "image/imagetypes.h"
#include "quarn/object.h"

namespace Image {

// Row readers: row 0 is the top. A row obtained with GetRow stays valid until
// ReleaseRow. Under the lazy loading policy GetRow may pull the row through the
// image's fetcher first, so it can raise the fetcher's errors.
class IRGBImageReader : public virtual Qrn::IObject {
public:
    virtual void ReleaseRow(int32_t row) = 0;
    virtual const CRGBColor* GetRow(int32_t row) = 0;  // width pixels
};
class IGrayImageReader : public virtual Qrn::IObject {
public:
    virtual void ReleaseRow(int32_t row) = 0;
    virtual const CGrayColor* GetRow(int32_t row) = 0;  // width pixels
};
class IRLEImageReader : public virtual Qrn::IObject {
public:
    virtual void ReleaseRow(int32_t row) = 0;
    virtual const CRleStroke* GetRow(int32_t row) = 0;  // strokes closed by (32767, -1)
};

// Row writers: BeginRow gives the row's buffer, EndRow stores it; a row that was
// begun must be ended. A row of an empty image is white when first begun, unless
// the image was created with IEO_RowsWrittenWhole (imageservices.h): then its
// bytes are undefined until the writer, which has promised to, writes every pixel.
// The RGB and gray buffers hold width pixels; the RLE buffer holds (width + 1) / 2
// strokes and the closing one, and SetRowEnd (before EndRow) says where the
// strokes end: just past the closing stroke.
class IRGBImageWriter : public virtual Qrn::IObject {
public:
    virtual void EndRow(int32_t row) = 0;
    virtual CRGBColor* BeginRow(int32_t row) = 0;
};
class IGrayImageWriter : public virtual Qrn::IObject {
public:
    virtual void EndRow(int32_t row) = 0;
    virtual CGrayColor* BeginRow(int32_t row) = 0;
};
class IRLEImageWriter : public virtual Qrn::IObject {
public:
    virtual void EndRow(int32_t row) = 0;
    virtual CRleStroke* BeginRow(int32_t row) = 0;
    virtual void SetRowEnd(int32_t row, CRleStroke* end) = 0;
};

// A host image. The reader and writer are counted objects of the interfaces above
// that match the image type.
class IImage : public virtual Qrn::IObject {
public:
    virtual Qrn::CPtr<IImageInfo> GetImageInfo() = 0;
    virtual TImageType GetImageType() = 0;
    virtual Qrn::CPtr<Qrn::IObject> GetImageReader() = 0;
    virtual Qrn::CPtr<Qrn::IObject> GetImageWriter() = 0;
};

// Fetchers fill at least row `row` of the writer; the host may ask in any order.
class IRGBImageFetcher : public virtual Qrn::IObject {
public:
    virtual void FetchRows(int32_t row, IRGBImageWriter* writer) = 0;
};
class IGrayImageFetcher : public virtual Qrn::IObject {
public:
    virtual void FetchRows(int32_t row, IGrayImageWriter* writer) = 0;
};
class IRLEImageFetcher : public virtual Qrn::IObject {
public:
    virtual void FetchRows(int32_t row, IRLEImageWriter* writer) = 0;
};

}  // namespace Image
