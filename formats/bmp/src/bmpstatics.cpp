// The module's static objects, constructed in this order when the module loads and
// destroyed in reverse order when it unloads. A static whose construction raises
// must not let the exception escape (that would end the process): the foundation
// records errors raised while the static part is open, and the main entry then
// refuses the load. The check messages the module shares with the toolkit are the
// toolkit's (toolset/checkmessages.h).
#include "bmpstatics.h"

#include "bmp/bmpresolution.h"
#include "quarn/errors.h"
#include "quarn/errorsources.h"
#include "quarn/module.h"
#include "quarn/platform.h"
#include "toolset/staticobject.h"

namespace Image {
namespace {

const char* const ErrorSource = Qrn::QuarnErrorSource::QuarnStatic;

// Registers the module's resources at load and removes them at unload.
class CResourceRegistration {
public:
    CResourceRegistration() noexcept
    {
        try {
            void* instance = GetModuleInstance();
            if (!instance) Qrn::InternalError(ErrorSource, 46);
            Qrn::AddNotUnloadingResourceModule(instance);
        } catch (...) {
        }
    }
    ~CResourceRegistration()
    {
        try {
            void* instance = GetModuleInstance();
            if (!instance) Qrn::InternalError(ErrorSource, 46);
            Qrn::RemoveResourceModule(instance);
        } catch (...) {
        }
    }
};

// Refuses a foundation library of another version than the one whose headers the
// module was built with.
class CVersionCheck {
public:
    CVersionCheck() noexcept
    {
        try {
            if (Qrn::GetQuarnObjectsVersion() != Qrn::QuarnObjectsVersion)
                Qrn::InternalError(ErrorSource, 114);
        } catch (...) {
        }
    }
};

void* rememberedInstance = nullptr;

}  // namespace

void SetModuleInstance(void* instance)
{
    if (rememberedInstance && rememberedInstance != instance) Qrn::InternalError(ErrorSource, 25);
    rememberedInstance = instance;
}

void* GetModuleInstance()
{
    if (!rememberedInstance) rememberedInstance = Qrn::GetMainModuleHandle();
    return rememberedInstance;
}

// Constant-initialised: they hold their values before any entry routine runs, so a
// registered format never sees them unset.
extern const Qrn::rational InchesPerMetre{int32_t(BmpLayout::InchesPerMetreNumerator),
                                          int32_t(BmpLayout::InchesPerMetreDenominator)};

namespace {

// Definition order is construction order.
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> formatDescription(
    "MSG_IMAGE_BMP_FORMAT_DESCRIPTION");
__attribute__((init_priority(200))) CStaticObject<Qrn::CUnicodeString> extensionBmp(L"bmp");
__attribute__((init_priority(200))) CStaticObject<Qrn::CUnicodeString> extensionDib(L"dib");
__attribute__((init_priority(200))) CStaticObject<Qrn::CUnicodeString> extensionRle(L"rle");
__attribute__((init_priority(200))) CResourceRegistration resourceRegistration;
__attribute__((init_priority(200))) CVersionCheck versionCheck;
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errUnsupportedFormat(
    "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errSizeTooBig(
    "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG");

}  // namespace

const Qrn::CMessage& MsgFormatDescription()
{
    return formatDescription.Get();
}
const Qrn::CUnicodeString& ExtensionBmp()
{
    return extensionBmp.Get();
}
const Qrn::CUnicodeString& ExtensionDib()
{
    return extensionDib.Get();
}
const Qrn::CUnicodeString& ExtensionRle()
{
    return extensionRle.Get();
}
const Qrn::CMessage& MsgUnsupportedImageFileFormat()
{
    return errUnsupportedFormat.Get();
}
const Qrn::CMessage& MsgSizeOfImageTooBig()
{
    return errSizeTooBig.Get();
}

}  // namespace Image
