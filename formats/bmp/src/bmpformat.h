// The BMP format object and the routines that register it with the host.
#pragma once
#include "bmp/bmpinterfaces.h"

namespace Image {

// The host's handle on everything the module offers. Stateless: one instance, held
// by the host's format registry, serves every caller and thread.
class CBmpImageFileFormat : public IBmpImageFileFormat {
public:
    int32_t GetInterfaceVersion() override;
    Qrn::CUnicodeString GetDescription() override;
    void GetExtensions(Qrn::CArray<Qrn::CUnicodeString>& extensions) override;
    Qrn::CUnicodeString GetDefaultExtension() override;
    bool CanRead(uint32_t options) override;
    bool CanWrite(bool multiPage) override;
    bool TestFile(IFileSource* source) override;
    bool TestFileByName(const Qrn::CUnicodeString& name) override;
    Qrn::CPtr<IImageFile> OpenImageFile(IFileSource* source) override;
    Qrn::CPtr<IImageFile> OpenImageFileByName(const Qrn::CUnicodeString& name) override;
    Qrn::CPtr<IImageFileWriter> CreateWriterByName(const Qrn::CUnicodeString& name) override;
    Qrn::CPtr<IImageFileWriter> CreateWriter(Qrn::CBaseFile* file) override;
    void CheckSaveImageParams(Qrn::IObject* params) override;
    int32_t GetFormatOptions() override;
    bool IsImageKindSupported(uint32_t kind) override;
    Qrn::CPtr<IBmpImageSaveParams> CreateSaveParams() override;
    Qrn::CPtr<IImage> CreateImageFromDIB(const void* dib, int32_t horizontalDpi,
                                         int32_t verticalDpi) override;
    Qrn::CPtr<IImage> CreateImageFromDIB(const void* dib, int32_t dpi) override;
};

// Handed to the foundation library's RegisterModule.
void RegisterBmpFormat();
void UnregisterBmpFormat();

}  // namespace Image
