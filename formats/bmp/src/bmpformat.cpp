// The BMP format object and its registration with the host's format registry.
#include "bmpformat.h"

#include "bmpdibimage.h"
#include "bmpimagefile.h"
#include "bmpimagefilewriter.h"
#include "bmpimagesaveparams.h"
#include "bmpsignature.h"
#include "bmpstatics.h"
#include "image/extensionsmanager.h"
#include "image/imageservices.h"
#include "quarn/factory.h"
#include "quarn/ptrowner.h"
#include "toolset/checkfailures.h"

namespace Image {

// Answers the host's questions about the format and hands out the objects that do the work: opened
// files, writers, save parameters and images built from DIBs. The methods keep nothing between
// calls, so they may come in any order once RegisterBmpFormat has put the object in the host's
// list. Arguments are checked here where a bad one must be reported as the caller's; reading and
// writing happen in the objects returned.
int32_t CBmpImageFileFormat::GetInterfaceVersion()
{
    return 1;
}

Qrn::CUnicodeString CBmpImageFileFormat::GetDescription()
{
    return MsgFormatDescription().UnicodeStr();
}

void CBmpImageFileFormat::GetExtensions(Qrn::CArray<Qrn::CUnicodeString>& extensions)
{
    extensions.Add(ExtensionBmp());
    extensions.Add(ExtensionDib());
    extensions.Add(ExtensionRle());
}

Qrn::CUnicodeString CBmpImageFileFormat::GetDefaultExtension()
{
    return ExtensionBmp();
}

bool CBmpImageFileFormat::CanRead(uint32_t /*options*/)
{
    return true;
}

bool CBmpImageFileFormat::CanWrite(bool multiPage)
{
    // One page per file.
    return !multiPage;
}

bool CBmpImageFileFormat::TestFile(IFileSource* source)
{
    // The reference outlasts the opened file, which is declared later and so released first.
    Qrn::CPtr<IFileSource> held(source);
    Qrn::CPtrOwner<Qrn::CBaseFile> file(held->OpenFile());
    if (file.IsEmpty()) Qrn::ThrowEmptyOwner(168);
    return HasBmpSignature(*file);
}

bool CBmpImageFileFormat::TestFileByName(const Qrn::CUnicodeString& name)
{
    return HasBmpSignature(name);
}

Qrn::CPtr<IImageFile> CBmpImageFileFormat::OpenImageFile(IFileSource* source)
{
    // Nothing is opened or parsed yet, so a file that is no BMP is refused only when its page or
    // page information is asked for.
    return Qrn::CPtr<IImageFile>(new CBmpImageFile(source));
}

Qrn::CPtr<IImageFile> CBmpImageFileFormat::OpenImageFileByName(const Qrn::CUnicodeString& name)
{
    Qrn::CPtr<IImageServices> services =
        Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    Qrn::CPtr<IFileSource> source = services->CreateFileSource(name);
    // The opened file keeps its own reference to the source, which therefore outlives this local
    // one.
    return Qrn::CPtr<IImageFile>(new CBmpImageFile(source.Get()));
}

Qrn::CPtr<IImageFileWriter> CBmpImageFileFormat::CreateWriterByName(const Qrn::CUnicodeString& name)
{
    // The file is created at once, before any page is added, and belongs to the writer.
    return Qrn::CPtr<IImageFileWriter>(new CBmpImageFileWriter(name));
}

Qrn::CPtr<IImageFileWriter> CBmpImageFileFormat::CreateWriter(Qrn::CBaseFile* file)
{
    // The file stays the host's and must outlive the writer; it is rewound here, and null raises
    // an internal error.
    return Qrn::CPtr<IImageFileWriter>(new CBmpImageFileWriter(file));
}

void CBmpImageFileFormat::CheckSaveImageParams(Qrn::IObject* params)
{
    // A null params fails the cast too and is refused, although AddImagePage of the writer accepts
    // null.
    if (!dynamic_cast<IBmpImageSaveParams*>(params)) {
        ThrowBadParamCall(L"IImageFileFormat", L"CheckSaveImageParams", 0);
    }
}

int32_t CBmpImageFileFormat::GetFormatOptions()
{
    return 0;
}

bool CBmpImageFileFormat::IsImageKindSupported(uint32_t kind)
{
    // Accepts 1 to 3 and 5 to 8; 0, 4 and 9 are refused.
    return kind >= 1 && kind <= 8 && kind != 4;
}

Qrn::CPtr<IBmpImageSaveParams> CBmpImageFileFormat::CreateSaveParams()
{
    return Qrn::CPtr<IBmpImageSaveParams>(new CBmpImageSaveParams());
}

Qrn::CPtr<IImage> CBmpImageFileFormat::CreateImageFromDIB(const void* dib, int32_t horizontalDpi,
                                                          int32_t verticalDpi)
{
    // BuildImageFromDIB repeats these three checks as internal errors; made first here, they name
    // the offending parameter by its index instead. Zero passes: with 300 and 0 the header's
    // resolution stays, since both must be nonzero to replace it.
    if (!dib) ThrowBadParamCall(L"IImageFile", L"CreateImageFromDIB", 0);
    if (horizontalDpi < 0) ThrowBadParamCall(L"IImageFile", L"CreateImageFromDIB", 1);
    if (verticalDpi < 0) ThrowBadParamCall(L"IImageFile", L"CreateImageFromDIB", 2);
    return BuildImageFromDIB(dib, horizontalDpi, verticalDpi);
}

Qrn::CPtr<IImage> CBmpImageFileFormat::CreateImageFromDIB(const void* dib, int32_t dpi)
{
    if (!dib) ThrowBadParamCall(L"IImageFile", L"CreateImageFromDIB", 0);
    if (dpi < 0) ThrowBadParamCall(L"IImageFile", L"CreateImageFromDIB", 1);
    // One value serves both directions, so 0 keeps the header's resolution.
    return BuildImageFromDIB(dib, dpi, dpi);
}

void RegisterBmpFormat()
{
    Qrn::CPtr<IExtensionsManager> manager =
        Qrn::CheckedCast<IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
    // The registry takes the only lasting reference; this one goes with the call.
    Qrn::CPtr<CBmpImageFileFormat> format(new CBmpImageFileFormat());
    manager->GetFormatList()->AddFormat(format.Get());
}

void UnregisterBmpFormat()
{
    // The host drops the format itself before the module goes.
}

}  // namespace Image
