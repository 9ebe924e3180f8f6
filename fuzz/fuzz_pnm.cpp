// Fuzz target: bmptool's PNM reader (P1-P6, and P7 PAMs of every tuple type, any
// maximum value) on a file in memory, alpha kept as RGBA images, the image written
// back as PNM of its kind (a PAM for RGBA) and read again.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include "image/alphaimage.h"
#include "pnm.h"
#include "toolreaderrun.h"

namespace {

void WriteOwnKind(Image::IImage* image, std::FILE* file)
{
    // RGBA, as an output that holds alpha reads it, goes back as a PAM.
    if (image->GetImageType() == Image::IT_RGBA) BmpTool::WritePam(image, file);
    else BmpTool::WritePnm(image, file, image->GetImageType());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::RunToolReader(
        data, size,
        [](std::FILE* file, const std::string& path, int32_t dpi) {
            return BmpTool::ReadPnm(file, path, dpi, nullptr, nullptr, nullptr, true);
        },
        WriteOwnKind);
    return 0;
}
