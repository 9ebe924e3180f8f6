// The root metadata that every page of the module carries.
#pragma once
#include "image/metadata.h"
#include "quarn/object.h"

namespace Image {

// A new "Image.RootMetadata" holding "img/sourceFileFormat" = 1 (MET_SLong),
// created under the default memory manager.
Qrn::CPtr<IMetadata> CreateRootMetadata();

}  // namespace Image
