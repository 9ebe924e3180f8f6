// Pixel and row types shared by the host and the format modules.
#pragma once
#include <cstdint>

namespace Image {

enum TImageType : int32_t {
    IT_BlackWhite = 0,  // rows as strokes of black pixels
    IT_Gray = 1,        // one byte per pixel, counting darkness: 0 white, 255 black
    IT_RGB = 2,         // three bytes per pixel: blue, green, red
};

struct CRGBColor {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};
static_assert(sizeof(CRGBColor) == 3, "CRGBColor is three bytes");

struct CGrayColor {
    uint8_t value;
};
static_assert(sizeof(CGrayColor) == 1, "CGrayColor is one byte");

// A run of black pixels: start is the first black column, end one past the last.
// A row of strokes, in ascending order, is closed by the stroke (32767, -1).
struct CRleStroke {
    int16_t start;
    int16_t end;
};
static_assert(sizeof(CRleStroke) == 4, "CRleStroke is four bytes");

const int16_t RleTerminatorStart = 32767;
const int16_t RleTerminatorEnd = -1;

inline bool IsRleTerminator(const CRleStroke& s)
{
    return s.start == RleTerminatorStart && s.end == RleTerminatorEnd;
}

}  // namespace Image
