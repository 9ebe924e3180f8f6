// The built BMP module, loaded once per test program through the host loader.
#pragma once
#include "bmp/bmpinterfaces.h"
#include "quarn/object.h"

namespace TestSupport {

// The format object that the loaded module registered. The module stays loaded
// until the program exits, so live-block baselines taken after the first call hold;
// what the first load allocates is not counted against the running test.
Qrn::CPtr<Image::IBmpImageFileFormat> LoadedBmpFormat();

}  // namespace TestSupport
