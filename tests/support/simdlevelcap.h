// Runs the vector loops of the toolkit at a chosen level for one scope.
#pragma once
#include "simdlevel.h"

namespace TestSupport {

// Caps the level for the scope and lifts the cap however the scope ends.
struct CSimdLevelCap {
    explicit CSimdLevelCap(Image::TSimdLevel level) { Image::CapSimdLevel(level); }
    ~CSimdLevelCap() { Image::CapSimdLevel(Image::SL_Avx2); }
    CSimdLevelCap(const CSimdLevelCap&) = delete;
    CSimdLevelCap& operator=(const CSimdLevelCap&) = delete;
};

}  // namespace TestSupport
