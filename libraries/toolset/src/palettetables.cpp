// The lookup tables of palette indices, and the image kind a palette calls for.
#include "toolset/palettetables.h"

namespace Image {

TImageType PaletteImageKind(IRGBColorMap& colorMap)
{
    if (colorMap.IsBlackWhitePalette()) return IT_BlackWhite;
    if (colorMap.IsGrayPalette()) return IT_Gray;
    return IT_RGB;
}

CPaletteTables::CPaletteTables(IRGBColorMap& colorMap)
{
    const int32_t count = colorMap.GetColorCount();
    for (int32_t i = 0; i < 256; ++i) {
        const CRGBColor color = i < count ? colorMap.GetColor(i) : CRGBColor{0, 0, 0};
        rgb[i][0] = color.blue;
        rgb[i][1] = color.green;
        rgb[i][2] = color.red;
        rgb[i][3] = 0;
        gray[i] = uint8_t(255 - color.red);
        white[i] = color.red != 0 ? 1 : 0;
    }
}

}  // namespace Image
