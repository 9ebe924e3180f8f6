// The shared run of the fuzz targets of bmptool's own readers (PNM, PNG): one
// input read from memory, every row read under the host's rules, and the image
// written back in its own kind and read again, which must give the same image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include "image/image.h"

namespace FuzzSupport {

// A reader of bmptool: the image of the file, or a refusal (CToolError, a check
// failure, exhausted memory).
typedef Qrn::CPtr<Image::IImage> (*ToolReader)(std::FILE* file, const std::string& path, int32_t dpi);
// A writer of bmptool, in the image's own kind.
typedef void (*ToolWriter)(Image::IImage* image, std::FILE* file);

// Reads the input through `read`, under a pixel budget that keeps a page within
// the fuzzer's memory limit. A refusal passes; an internal error, a broken row,
// an image that `write` cannot write or that reads back otherwise, or memory left
// behind aborts.
void RunToolReader(const uint8_t* data, size_t size, ToolReader read, ToolWriter write);

}  // namespace FuzzSupport
