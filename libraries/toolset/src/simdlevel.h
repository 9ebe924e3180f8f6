// The vector instruction level that the pixel loops (byte shuffles, 16-bit field
// scaling, bits to strokes) use, and the cap through which tests run each level
// on any processor.
#pragma once

namespace Image {

// Each level includes the ones below it.
enum TSimdLevel { SL_Portable = 0, SL_Ssse3 = 1, SL_Avx2 = 2 };

// The best level this processor offers, found once (SL_Portable off x86).
TSimdLevel SupportedSimdLevel();

// The level a conversion uses now: the supported level, lowered to the cap.
TSimdLevel SimdLevel();

// For tests only: conversions started after this call use at most `level`, in every
// thread; SL_Avx2 lifts the cap again. Nothing in the module calls it.
void CapSimdLevel(TSimdLevel level);

}  // namespace Image
