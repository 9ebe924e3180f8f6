// Refusing images larger than bmptool reads.
#include "readlimits.h"

#include "toolerror.h"

namespace BmpTool {

void CheckReadSize(const std::string& path, uint64_t width, uint64_t height)
{
    // The sides are tested before the product, which therefore stays below 2^46 and cannot wrap in
    // 64 bits. At the full width of 32767, 65538 rows still pass and 65539 exceed the pixel limit.
    if (width <= MaxReadWidth && height <= MaxReadHeight && width * height <= MaxReadPixels) return;
    throw CToolError("ERR_BMPTOOL_TOO_LARGE", path,
                     "the image is " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels, more than bmptool reads: at most " + std::to_string(MaxReadWidth) +
                         " pixels wide, " + std::to_string(MaxReadHeight) + " tall and " +
                         std::to_string(MaxReadPixels) + " in all");
}

}  // namespace BmpTool
