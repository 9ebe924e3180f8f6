// Host-internal entry points shared by the image library's own sources: the
// creators that registration.cpp hands to the factory, the registry singleton,
// and the image constructors behind the image services.
#pragma once
#include "image/alphaimage.h"
#include "image/colormap.h"
#include "image/extensionsmanager.h"
#include "image/image.h"
#include "image/imageinfo.h"
#include "image/imageservices.h"
#include "image/metadata.h"
#include "quarn/object.h"

namespace Image {

// Factory creators (new objects with a count of 0; the registry is the exception:
// it always returns the one process-wide object).
Qrn::IObject* CreateExtensionsManagerObject();
Qrn::IObject* CreateImageServicesObject();
Qrn::IObject* CreateRgbColorMapObject();
Qrn::IObject* CreateRgbColorMaskObject();
Qrn::IObject* CreateRootMetadataObject();

// The process-wide format list.
IFormatList* GetProcessFormatList();

// Images. With a fetcher, rows are pulled through it according to the policy:
// all of them during the call (eager) or each on a reader's first request (lazy).
// Without one the image starts white for the caller to fill; with `rowsWrittenWhole`
// (IEO_RowsWrittenWhole) only the rows that the caller never begins do.
Qrn::CPtr<IImage> NewRGBImage(IImageInfo* info, IRGBImageFetcher* fetcher, TImageLoadingPolicy policy,
                              bool rowsWrittenWhole = false);
Qrn::CPtr<IImage> NewGrayImage(IImageInfo* info, IGrayImageFetcher* fetcher, TImageLoadingPolicy policy,
                               bool rowsWrittenWhole = false);
Qrn::CPtr<IImage> NewRGBAImage(IImageInfo* info, IRGBAImageFetcher* fetcher, TImageLoadingPolicy policy,
                               bool rowsWrittenWhole = false);
Qrn::CPtr<IImage> NewRLEImage(IImageInfo* info, IRLEImageFetcher* fetcher, TImageLoadingPolicy policy);

// Raises the pixel budget's check error when the info's image is over budget.
void CheckPixelBudget(IImageInfo& info);

// A file source over the named file.
Qrn::CPtr<IFileSource> NewFileSource(const Qrn::CUnicodeString& name);

// Thresholds a gray, RGB or RGBA image (over white) into a new black-and-white one.
Qrn::CPtr<IImage> ConvertToBlackWhite(IImage* image);

}  // namespace Image
