// A loadable module whose load is refused: it registers a format (extension
// "failing") and then reports that its static part failed, so the loader must
// take the format back out.
#include "image/extensionsmanager.h"
#include "quarn/factory.h"
#include "quarn/platform.h"
#include "../support/fakeformat.h"

namespace {

__attribute__((constructor(300))) void RegisterThenFail()
{
    try {
        Qrn::CPtr<Image::IExtensionsManager> manager =
            Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
        Qrn::CPtr<Image::IImageFileFormat> format(new TestSupport::CFakeFormat(L"failing", "FAIL"));
        manager->GetFormatList()->AddFormat(format.Get());
    } catch (const Qrn::CException&) {
    }
    Qrn::ReportModuleLoadFailure("static part failed");
}

}  // namespace
