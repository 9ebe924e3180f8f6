// Image information: size, resolution and metadata of an image or page.
#pragma once
#include <cstdint>
#include "image/metadata.h"
#include "quarn/object.h"

namespace Image {

class IImageInfo : public virtual Qrn::IObject {
public:
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetHorizontalResolution() = 0;  // dots per inch; 0 for none
    virtual int32_t GetVerticalResolution() = 0;
    virtual Qrn::CPtr<IMetadata> GetMetadata() = 0;
    virtual Qrn::CPtr<Qrn::IObject> GetAuxiliaryInfo() = 0;
};

}  // namespace Image
