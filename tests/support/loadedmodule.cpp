// Loads the module under test once and finds its format in the host registry.
#include "support/loadedmodule.h"

#include <memory>

#include "image/host.h"
#include "quarn/factory.h"
#include "support/liveblockcheck.h"

namespace TestSupport {

Qrn::CPtr<Image::IBmpImageFileFormat> LoadedBmpFormat()
{
    // Unloaded at exit, after every test has released what it made.
    static std::unique_ptr<Image::CLoadedModule> module = [] {
        CKeptForTheProgram kept;
        return std::unique_ptr<Image::CLoadedModule>(Image::LoadFormatModule(BMP_MODULE_PATH));
    }();
    Qrn::CPtr<Image::IExtensionsManager> manager =
        Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
    Qrn::CPtr<Image::IImageFileFormat> format = manager->GetFormatList()->FindByExtension(L"bmp");
    return Qrn::CheckedCast<Image::IBmpImageFileFormat>(format);
}

}  // namespace TestSupport
