// The format registry ("Image.ExtensionsManager"): one per process.
#pragma once
#include <cstdint>
#include "image/filesource.h"
#include "image/imagefile.h"
#include "quarn/object.h"
#include "quarn/string.h"

namespace Image {

// The list of registered formats, in the order they were added. Not counted: it
// lives as long as the process. Thread-safe.
class IFormatList {
public:
    virtual void AddFormat(IImageFileFormat* format) = 0;  // keeps its own reference
    // Host additions.
    virtual int32_t GetCount() = 0;
    virtual Qrn::CPtr<IImageFileFormat> GetFormat(int32_t index) = 0;
    virtual void RemoveFormat(IImageFileFormat* format) = 0;
    // The first format with this extension (without dot, case-insensitive), or empty.
    virtual Qrn::CPtr<IImageFileFormat> FindByExtension(const Qrn::CUnicodeString& extension) = 0;
    // The first format whose TestFile accepts the source, or empty.
    virtual Qrn::CPtr<IImageFileFormat> FindForFile(IFileSource* source) = 0;

protected:
    ~IFormatList() = default;
};

class IExtensionsManager : public virtual Qrn::IObject {
public:
    virtual IFormatList* GetFormatList() = 0;
};

}  // namespace Image
