// Fuzz target: bmptool's PNM reader (P1-P6, any maximum value) on a file in
// memory, the image written back as PNM of its kind and read again.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include "pnm.h"
#include "toolreaderrun.h"

namespace {

void WriteOwnKind(Image::IImage* image, std::FILE* file)
{
    BmpTool::WritePnm(image, file, image->GetImageType());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::RunToolReader(
        data, size,
        [](std::FILE* file, const std::string& path, int32_t dpi) {
            return BmpTool::ReadPnm(file, path, dpi);
        },
        WriteOwnKind);
    return 0;
}
