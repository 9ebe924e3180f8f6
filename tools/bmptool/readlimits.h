// The largest images that bmptool reads from PNM and PNG files.
#pragma once
#include <cstdint>
#include <string>

namespace BmpTool {

// A black-and-white row is a row of strokes, whose starts the host keeps below
// 32767; a host image's sides are 32-bit; the whole image stays within 2^31
// pixels. The formats themselves allow more (PNG 2^31 - 1 each way).
const uint64_t MaxReadWidth = 32767;
const uint64_t MaxReadHeight = 0x7FFFFFFF;
const uint64_t MaxReadPixels = uint64_t(1) << 31;

// Raises "ERR_BMPTOOL_TOO_LARGE" about `path` when a width x height image passes
// any of these limits, with the limits in its text; the sides are not 0.
void CheckReadSize(const std::string& path, uint64_t width, uint64_t height);

}  // namespace BmpTool
