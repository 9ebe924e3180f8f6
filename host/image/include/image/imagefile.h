// Opened image files, image file writers and image file formats: the interfaces
// that format modules implement.
#pragma once
#include <cstdint>
#include "image/filesource.h"
#include "image/image.h"
#include "image/imageinfo.h"
#include "quarn/array.h"
#include "quarn/file.h"
#include "quarn/object.h"
#include "quarn/string.h"

namespace Image {

class IImageFile : public virtual Qrn::IObject {
public:
    virtual Qrn::CUnicodeString GetFileName() = 0;
    virtual int32_t GetMaxPageCount() = 0;
    virtual int32_t GetPageCount() = 0;
    virtual Qrn::CPtr<IImageInfo> GetImageInfo(int32_t page) = 0;
    virtual Qrn::CPtr<IImage> OpenImagePage(int32_t page) = 0;
};

class IImageFileWriter : public virtual Qrn::IObject {
public:
    virtual Qrn::CUnicodeString GetFileName() = 0;
    virtual int32_t GetMaxPageCount() = 0;
    virtual int32_t GetPageCount() = 0;
    // saveParams: format-specific save parameters, or null.
    virtual void AddImagePage(IImage* image, Qrn::IObject* saveParams) = 0;
};

class IImageFileFormat : public virtual Qrn::IObject {
public:
    virtual int32_t GetInterfaceVersion() = 0;
    virtual Qrn::CUnicodeString GetDescription() = 0;
    // Appends the format's extensions (without dots) to what the array holds.
    virtual void GetExtensions(Qrn::CArray<Qrn::CUnicodeString>& extensions) = 0;
    virtual Qrn::CUnicodeString GetDefaultExtension() = 0;
    virtual bool CanRead(uint32_t options) = 0;
    virtual bool CanWrite(bool multiPage) = 0;
    virtual bool TestFile(IFileSource* source) = 0;
    virtual bool TestFileByName(const Qrn::CUnicodeString& name) = 0;
    virtual Qrn::CPtr<IImageFile> OpenImageFile(IFileSource* source) = 0;
    virtual Qrn::CPtr<IImageFile> OpenImageFileByName(const Qrn::CUnicodeString& name) = 0;
    virtual Qrn::CPtr<IImageFileWriter> CreateWriterByName(const Qrn::CUnicodeString& name) = 0;
    // The caller keeps owning `file`, which must be open for writing.
    virtual Qrn::CPtr<IImageFileWriter> CreateWriter(Qrn::CBaseFile* file) = 0;
    virtual void CheckSaveImageParams(Qrn::IObject* params) = 0;
    virtual int32_t GetFormatOptions() = 0;
};

}  // namespace Image
