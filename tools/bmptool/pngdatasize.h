// How much compressed image data a PNG needs for the image it declares, and how
// much it holds.
#pragma once
#include <cstdint>
#include <cstdio>

namespace BmpTool {

// Deflate writes a copy of up to 258 bytes in no fewer than 2 bits, so no stream
// inflates to more than this many times its own size.
const uint64_t MaxInflation = 1032;

// The bytes that the image's compressed data inflates to: each row of each pass
// (seven passes when interlaced) is a filter byte and its packed samples.
uint64_t PngInflatedBytes(uint32_t width, uint32_t height, int bitsPerPixel, bool interlaced);

// Whether the PNG whose signature is at `start` in `file` holds too few IDAT bytes
// to inflate to `inflated` bytes, by the chunk headers from `start` on, and the
// IDAT bytes counted (all of them when too few). The stream is left where it
// stands; one that cannot seek is never found too short.
bool PngDataTooShort(std::FILE* file, long start, uint64_t inflated, uint64_t& idatBytes);

}  // namespace BmpTool
