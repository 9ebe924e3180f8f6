// The module's static objects, constructed in this order when the module loads and
// destroyed in reverse order when it unloads. A static whose construction raises
// must not let the exception escape (that would end the process): the foundation
// records errors raised while the static part is open, and the main entry then
// refuses the load.
#include "bmpstatics.h"

#include <new>
#include <utility>

#include "bmp/bmpresolution.h"
#include "quarn/errors.h"
#include "quarn/errorsources.h"
#include "quarn/module.h"
#include "quarn/platform.h"

namespace Image {
namespace {

const char* const ErrorSource = Qrn::QuarnErrorSource::QuarnStatic;

// Storage for one static object that may fail to construct.
template <class T>
class CStaticObject {
public:
    template <class... A>
    explicit CStaticObject(A&&... args) noexcept
    {
        try {
            new (storage) T(std::forward<A>(args)...);
            built = true;
        } catch (...) {
        }
    }
    ~CStaticObject()
    {
        if (built) Get().~T();
    }
    CStaticObject(const CStaticObject&) = delete;
    CStaticObject& operator=(const CStaticObject&) = delete;

    const T& Get() const
    {
        if (!built) Qrn::InternalError(ErrorSource, 46);
        return *reinterpret_cast<const T*>(storage);
    }

private:
    alignas(T) unsigned char storage[sizeof(T)];
    bool built = false;
};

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

// Refuses a foundation library of another version than the module was built for.
class CVersionCheck {
public:
    CVersionCheck() noexcept
    {
        try {
            if (Qrn::GetQuarnObjectsVersion() != 1198) Qrn::InternalError(ErrorSource, 114);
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
extern const Qrn::rational RecorderInchesPerMetre{int32_t(BmpLayout::InchesPerMetreNumerator),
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
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errInvalidImageFile(
    "ERR_IMAGE_INVALID_IMAGE_FILE");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errBadParamCall(
    "ERR_IMAGE_BAD_PARAM_CALL");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errInvalidDocumentFile(
    "ERR_IMAGE_INVALID_IMAGE_DOCUMENT_FILE");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errSizeTooBig(
    "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errComponentNotAvailable(
    "ERR_IMAGE_COMPONENT_NOT_AVAILABLE");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errZipCodec(
    "ERR_IMAGE_ZIP_CODEC_ERROR");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errCcittCodec(
    "ERR_IMAGE_CCITT_CODEC_ERROR");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errJpegCodec(
    "ERR_IMAGE_JPEG_CODEC_ERROR");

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
const Qrn::CMessage& MsgInvalidImageFile()
{
    return errInvalidImageFile.Get();
}
const Qrn::CMessage& MsgBadParamCall()
{
    return errBadParamCall.Get();
}
const Qrn::CMessage& MsgSizeOfImageTooBig()
{
    return errSizeTooBig.Get();
}

}  // namespace Image
