// Images whose rows are counted as a writer takes them.
#pragma once
#include "image/image.h"
#include "rowprogress.h"

namespace BmpTool {

// The image as it is, but each row that its readers hand out is counted into
// `progress` (which the caller has begun with the image's height), so that a
// writer's progress shows whatever writes it. Holds the image; `progress` must
// outlive the returned image and every reader taken from it. One thread at a time
// reads the rows.
Qrn::CPtr<Image::IImage> NewCountedImage(Image::IImage* image, CRowProgress& progress);

}  // namespace BmpTool
