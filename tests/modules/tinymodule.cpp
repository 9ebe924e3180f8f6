// A tiny loadable module: at load it registers one fake format (extension "tiny")
// with the host's registry, as a real format module does.
#include "image/extensionsmanager.h"
#include "quarn/factory.h"
#include "quarn/platform.h"
#include "../support/fakeformat.h"

namespace {

__attribute__((constructor(300))) void RegisterTinyFormat()
{
    // Nothing may escape an ELF constructor; a failure refuses the load instead.
    try {
        Qrn::CPtr<Image::IExtensionsManager> manager =
            Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
        Qrn::CPtr<Image::IImageFileFormat> format(new TestSupport::CFakeFormat(L"tiny", "TINY"));
        manager->GetFormatList()->AddFormat(format.Get());
    } catch (const Qrn::CException& error) {
        Qrn::ReportModuleLoadFailure(error.what());
    }
}

}  // namespace
