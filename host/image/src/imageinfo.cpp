// The host's own image information, for images that the host itself makes.
#include "hostobjects.h"

namespace Image {

namespace {

// Size and resolution as given; holds a reference to its metadata container.
class CHostImageInfo : public IImageInfo {
public:
    CHostImageInfo(int32_t width, int32_t height, int32_t horizontalDpi, int32_t verticalDpi,
                   IMetadata* metadata)
        : width(width), height(height), horizontalDpi(horizontalDpi), verticalDpi(verticalDpi),
          metadata(metadata)
    {
    }

    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    int32_t GetHorizontalResolution() override { return horizontalDpi; }
    int32_t GetVerticalResolution() override { return verticalDpi; }
    Qrn::CPtr<IMetadata> GetMetadata() override { return metadata; }
    Qrn::CPtr<Qrn::IObject> GetAuxiliaryInfo() override { return Qrn::CPtr<Qrn::IObject>(); }

private:
    int32_t width;
    int32_t height;
    int32_t horizontalDpi;
    int32_t verticalDpi;
    Qrn::CPtr<IMetadata> metadata;
};

}  // namespace

Qrn::CPtr<IImageInfo> CreateImageInfo(int32_t width, int32_t height, int32_t horizontalDpi,
                                      int32_t verticalDpi, IMetadata* metadata)
{
    Qrn::CPtr<IMetadata> kept(metadata);
    if (!kept) kept = Qrn::CheckedCast<IMetadata>(CreateRootMetadataObject());
    return Qrn::CPtr<IImageInfo>(
        new CHostImageInfo(width, height, horizontalDpi, verticalDpi, kept.Get()));
}

}  // namespace Image
