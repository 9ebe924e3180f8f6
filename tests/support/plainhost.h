// A host of the plain image interfaces, for a scope: while it lasts, the factory's
// "Image.ImageServices" makes services without the extension of RGBA images, which
// hand every call to the stand-in host's own. The module then reads every page as
// such a host has it read.
#pragma once
#include "image/alphaimage.h"
#include "image/imageservices.h"
#include "quarn/factory.h"
#include "quarn/object.h"

namespace Image {
// The stand-in host's own creator of its image services, put back when the scope
// ends.
Qrn::IObject* CreateImageServicesObject();
}  // namespace Image

namespace TestSupport {

// Holds a reference to the host's own services, made when it is.
class CPlainImageServices : public Image::IImageServices {
public:
    CPlainImageServices()
        : host(Qrn::CheckedCast<Image::IImageServices>(Qrn::CPtr<Qrn::IObject>(Image::CreateImageServicesObject())))
    {
    }
    Qrn::CPtr<Image::IFileSource> CreateFileSource(const Qrn::CUnicodeString& name) override
    {
        return host->CreateFileSource(name);
    }
    Qrn::CPtr<Image::IImage> CreateRGBImage(Image::IImageInfo* info, Image::IRGBImageFetcher* fetcher) override
    {
        return host->CreateRGBImage(info, fetcher);
    }
    Qrn::CPtr<Image::IImage> CreateGrayImage(Image::IImageInfo* info, Image::IGrayImageFetcher* fetcher) override
    {
        return host->CreateGrayImage(info, fetcher);
    }
    Qrn::CPtr<Image::IImage> CreateRLEImage(Image::IImageInfo* info, Image::IRLEImageFetcher* fetcher) override
    {
        return host->CreateRLEImage(info, fetcher);
    }
    Qrn::CPtr<Image::IImage> CreateEmptyRGBImage(Image::IImageInfo* info, int32_t options) override
    {
        return host->CreateEmptyRGBImage(info, options);
    }
    Qrn::CPtr<Image::IImage> CreateEmptyGrayImage(Image::IImageInfo* info, int32_t options) override
    {
        return host->CreateEmptyGrayImage(info, options);
    }
    Qrn::CPtr<Image::IImage> CreateEmptyRLEImage(Image::IImageInfo* info) override
    {
        return host->CreateEmptyRLEImage(info);
    }
    Qrn::CPtr<Image::IImage> ConvertImage(Image::IImage* image, int32_t options) override
    {
        return host->ConvertImage(image, options);
    }

private:
    Qrn::CPtr<Image::IImageServices> host;
};

class CPlainHostScope {
public:
    CPlainHostScope() { Qrn::RegisterObjectCreator("Image.ImageServices", Create); }
    ~CPlainHostScope() { Qrn::RegisterObjectCreator("Image.ImageServices", Image::CreateImageServicesObject); }
    CPlainHostScope(const CPlainHostScope&) = delete;
    CPlainHostScope& operator=(const CPlainHostScope&) = delete;

private:
    static Qrn::IObject* Create() { return new CPlainImageServices(); }
};

}  // namespace TestSupport
