// Fuzz target: bmptool's PNG reading path (libpng through the tool's callbacks and
// transformations, the check of the compressed data against the declared size) on
// a file in memory, the image written back as PNG and read again.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include "png.h"
#include "toolreaderrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::RunToolReader(data, size, BmpTool::ReadPng, BmpTool::WritePng);
    return 0;
}
