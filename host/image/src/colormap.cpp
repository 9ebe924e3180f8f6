// Palettes ("Image.RgbColorMap").
#include "hostobjects.h"
#include "image/errorsources.h"
#include "quarn/array.h"
#include "quarn/errors.h"

namespace Image {

namespace {

// Keeps a palette as an array of colours, handed out as a new object by the creator at the end.
// SetColorCount has to come before SetColor, which only replaces entries that exist, while
// GetColor takes whatever index a pixel holds. The palette tests scan the current colours on each
// call, so no cached answer can go stale.
const char* const ErrorSource = HostErrorSource::ColorMap;
enum {
    ColorMapLineBadCount = 20,  // SetColorCount outside 0 .. 65536
    ColorMapLineBadIndex = 21,  // SetColor of an index that has no colour
    ColorMapLineBadLimit = 22,  // SetIndexLimit outside 0 .. 65536
};
const int32_t MaxColors = 65536;

// Up to 65536 colours; indices from the colour count on read as black. The index
// limit is the caller's note of how many indices its pixels may use.
class CRGBColorMap : public IRGBColorMap {
public:
    int32_t GetColorCount() override { return int32_t(colors.GetCount()); }
    void SetColorCount(int32_t count) override
    {
        if (count < 0 || count > MaxColors) Qrn::InternalError(ErrorSource, ColorMapLineBadCount);
        colors.SetCount(uint32_t(count));
    }
    void SetIndexLimit(int32_t limit) override
    {
        // Checked against the fixed maximum only, so the limit may lie above or below the current
        // colour count.
        if (limit < 0 || limit > MaxColors) Qrn::InternalError(ErrorSource, ColorMapLineBadLimit);
        indexLimit = limit;
    }
    int32_t GetIndexLimit() override { return indexLimit; }
    CRGBColor GetColor(int32_t index) override
    {
        // The sign is tested before the cast, which would turn -1 into 4294967295. With 16
        // colours, index 15 is looked up and 16 gives black.
        if (index < 0 || uint32_t(index) >= colors.GetCount()) return CRGBColor{0, 0, 0};
        return colors[uint32_t(index)];
    }
    void SetColor(int32_t index, const CRGBColor& color) override
    {
        if (index < 0 || uint32_t(index) >= colors.GetCount()) {
            Qrn::InternalError(ErrorSource, ColorMapLineBadIndex);
        }
        colors[uint32_t(index)] = color;
    }
    bool IsGrayPalette() override
    {
        // Without this test an empty palette would pass the loop unexamined and count as gray.
        if (colors.GetCount() == 0) return false;
        for (uint32_t i = 0; i < colors.GetCount(); ++i) {
            const CRGBColor& c = colors[i];
            if (c.blue != c.green || c.green != c.red) return false;
        }
        return true;
    }
    bool IsBlackWhitePalette() override
    {
        // Both orders pass, so a caller still has to read colour 0 to learn which index is black.
        if (colors.GetCount() != 2) return false;
        return (IsBlack(colors[0]) && IsWhite(colors[1])) || (IsWhite(colors[0]) && IsBlack(colors[1]));
    }

private:
    static bool IsBlack(const CRGBColor& c) { return c.blue == 0 && c.green == 0 && c.red == 0; }
    static bool IsWhite(const CRGBColor& c) { return c.blue == 255 && c.green == 255 && c.red == 255; }

    Qrn::CArray<CRGBColor> colors;
    int32_t indexLimit = 0;
};

}  // namespace

Qrn::IObject* CreateRgbColorMapObject()
{
    return new CRGBColorMap();
}

}  // namespace Image
