// Runs the pixel kernels of the toolkit at a chosen level for one scope: the cap
// picks the table of that level.
#pragma once
#include "pixelkernels.h"

namespace TestSupport {

// Caps the level for the scope and lifts the cap however the scope ends.
struct CSimdLevelCap {
    explicit CSimdLevelCap(Image::TSimdLevel level) { Image::CapSimdLevel(level); }
    ~CSimdLevelCap() { Image::CapSimdLevel(Image::SL_Highest); }
    CSimdLevelCap(const CSimdLevelCap&) = delete;
    CSimdLevelCap& operator=(const CSimdLevelCap&) = delete;
};

}  // namespace TestSupport
