// The scratch block of the converting streams.
#pragma once
#include <cstdint>

namespace Image {

// Each converting stream converts as it reads: from the source's own buffer where
// the source reads in place, otherwise through a small scratch block inside the
// stream, so that no pixel is stored twice in memory and nothing is allocated per
// row.
const int32_t ScratchBytes = 4096;

}  // namespace Image
