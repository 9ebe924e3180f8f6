// The pixel block of a host image: one doAlloc block, with a hint to the system
// that large ones be backed by huge pages.
#pragma once
#include <cstddef>

namespace Image {

// Allocates `bytes` for pixels; raises the out-of-memory exception when it cannot.
// A fresh block is faulted in page by page on first touch: with 4 KiB pages that
// costs several times a memcpy of the image, with 2 MiB pages a small part of one.
void* AllocatePixelBlock(size_t bytes);

}  // namespace Image
