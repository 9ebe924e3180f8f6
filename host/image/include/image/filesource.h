// File sources: the host's handle on a file to be read.
#pragma once
#include "quarn/file.h"
#include "quarn/object.h"
#include "quarn/string.h"

namespace Image {

class IFileSource : public virtual Qrn::IObject {
public:
    // A new file opened for reading, owned by the caller (null when none can be had).
    virtual Qrn::CBaseFile* OpenFile() = 0;
    virtual Qrn::CUnicodeString GetFileName() = 0;
};

}  // namespace Image
