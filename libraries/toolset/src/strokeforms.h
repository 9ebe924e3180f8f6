// The forms of turning bit rows into strokes that BitsToStrokes picks from, named
// so that tests can run each one on any processor that has it.
#pragma once
#include <cstdint>
#include "image/imagetypes.h"

namespace Image {

// A word of 64 pixels at a time, on any processor.
CRleStroke* BitsToStrokesPortable(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out);

// 256 pixels at a time with AVX2, BMI and POPCNT; only to be called where
// BitsToStrokesHasAvx2() says the processor has them (elsewhere, and off x86-64,
// it is the portable form).
CRleStroke* BitsToStrokesAvx2(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out);
bool BitsToStrokesHasAvx2();

}  // namespace Image
