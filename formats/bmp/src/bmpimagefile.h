// The opened BMP file.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "image/filesource.h"
#include "quarn/file.h"

namespace Image {

// What the host gets when it opens a BMP file: holds only the file's source and
// reads nothing until asked; every call opens (and closes) its own file.
class CBmpImageFile : public IBmpImageFile {
public:
    explicit CBmpImageFile(IFileSource* source);
    Qrn::CUnicodeString GetFileName() override;
    int32_t GetMaxPageCount() override;
    int32_t GetPageCount() override;
    Qrn::CPtr<IImageInfo> GetImageInfo(int32_t page) override;
    Qrn::CPtr<IImage> OpenImagePage(int32_t page) override;

private:
    Qrn::CPtr<IFileSource> source;
};

// A new info of the source's page, parsed afresh.
Qrn::CPtr<IBmpImageInfo> GetImageInfoFromSource(IFileSource* source);
// The page decoded into a host image, after the checks on size and format.
Qrn::CPtr<IImage> OpenPageFromSource(IFileSource* source);

}  // namespace Image
