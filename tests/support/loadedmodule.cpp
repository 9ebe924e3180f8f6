// Loads the module under test once and finds its format in the host registry.
#include "support/loadedmodule.h"

#include "image/host.h"
#include "quarn/factory.h"

namespace TestSupport {

Qrn::CPtr<Image::IBmpImageFileFormat> LoadedBmpFormat()
{
    static Image::CLoadedModule* module = Image::LoadFormatModule(BMP_MODULE_PATH);
    (void)module;
    Qrn::CPtr<Image::IExtensionsManager> manager =
        Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
    Qrn::CPtr<Image::IImageFileFormat> format =
        manager->GetFormatList()->FindByExtension(L"bmp");
    return Qrn::CheckedCast<Image::IBmpImageFileFormat>(format);
}

}  // namespace TestSupport
