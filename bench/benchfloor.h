// The floor of a decode path: the least memory traffic that any streaming decoder
// of a file must do, measured on the same machine in the same run as the path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "image/image.h"

namespace Bench {

// Bytes of the decoded image as the host holds it: 3 per RGB pixel, 1 per gray
// pixel, and for black-and-white the strokes of every row, closing strokes
// included.
size_t DecodedBytes(Image::IImage* image);

// One pass of the floor, timed: the input read once through a reused 512 KiB
// buffer (from the file with read(), or from memory for a DIB), then a freshly
// allocated block of `outputBytes` filled once, advised for huge pages as the host
// advises its pixel blocks, and freed. Returns the least time of several passes
// (at least 5, over at least 0.2 s): noise from other work only adds time.
double FloorSecondsOfFile(const std::string& path, size_t outputBytes);
double FloorSecondsOfMemory(const std::vector<uint8_t>& data, size_t outputBytes);

// A plain write() of `bytes` to a new file, then close: the floor of writing a file
// of that size. The least time of several passes, as above.
double WriteFloorSeconds(const std::string& folder, size_t bytes);

}  // namespace Bench
