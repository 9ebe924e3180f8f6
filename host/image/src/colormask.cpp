// Bit masks of 16- and 32-bit pixels ("Image.RgbColorMask").
#include <algorithm>
#include <cstring>
#include "hostobjects.h"
#include "image/colormaskfield.h"
#include "image/errorsources.h"
#include "quarn/errors.h"

namespace Image {

namespace {

const char* const ErrorSource = HostErrorSource::ColorMask;
enum { ColorMaskLineBadKind = 30 };  // SetMasks with a kind other than 1 or 2

// Fields up to this wide are converted through a table; wider ones (rare) divide.
const uint32_t MaxTableField = 1023;

// One colour field, by the mask rule, with a table of its scaled values.
struct CMaskField : CColorMaskField {
    int32_t byteIndex = -1;                 // the byte of a 32-bit pixel that is exactly the field
    uint8_t table[MaxTableField + 1] = {};  // scaled values, when max <= MaxTableField

    void Set(uint32_t mask)
    {
        SetMask(mask);
        byteIndex = WholeByte(4);
        if (max <= MaxTableField) {
            memset(table, 0, sizeof(table));
            for (uint32_t v = 0; v <= max; ++v) table[v] = Scale(v);
        }
    }
    bool HasTable() const { return max <= MaxTableField; }
    uint8_t Convert(uint32_t pixel) const
    {
        uint32_t v = Value(pixel);
        return HasTable() ? table[v] : Scale(v);
    }
};

// Keeps the masks as given and, per field, the shift and the table of scaled
// values that SetMasks works out once, so that conversion is a shift, an AND and
// a table look-up per field.
class CRGBColorMask : public IRGBColorMask {
public:
    int32_t GetMaskKind() override { return kind; }
    void SetMasks(int32_t newKind, uint32_t red, uint32_t green, uint32_t blue) override
    {
        if (newKind != MK_16 && newKind != MK_32) {
            Qrn::InternalError(ErrorSource, ColorMaskLineBadKind);
        }
        kind = newKind;
        masks[0] = red;
        masks[1] = green;
        masks[2] = blue;
        fields[0].Set(red);
        fields[1].Set(green);
        fields[2].Set(blue);
        allTables = fields[0].HasTable() && fields[1].HasTable() && fields[2].HasTable();
        byteFields = fields[0].byteIndex >= 0 && fields[1].byteIndex >= 0 && fields[2].byteIndex >= 0;
        highestByte = std::max(fields[0].byteIndex, std::max(fields[1].byteIndex, fields[2].byteIndex));
    }
    void GetMasks(uint32_t& red, uint32_t& green, uint32_t& blue) override
    {
        red = masks[0];
        green = masks[1];
        blue = masks[2];
    }
    void ConvertPixels32(const void* pixels, CRGBColor* destination, int32_t count) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(pixels);
        if (byteFields) {
            CopyBytes(p, 4, destination, count);
        } else if (allTables) {
            for (int32_t i = 0; i < count; ++i, p += 4) {
                uint32_t pixel =
                    uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                Store(pixel, destination[i]);
            }
        } else {
            for (int32_t i = 0; i < count; ++i, p += 4) {
                uint32_t pixel =
                    uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                StoreWide(pixel, destination[i]);
            }
        }
    }
    void ConvertPixels16(const void* pixels, CRGBColor* destination, int32_t count) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(pixels);
        if (byteFields && highestByte < 2) {
            CopyBytes(p, 2, destination, count);
        } else if (allTables) {
            for (int32_t i = 0; i < count; ++i, p += 2) {
                Store(uint32_t(p[0]) | uint32_t(p[1]) << 8, destination[i]);
            }
        } else {
            for (int32_t i = 0; i < count; ++i, p += 2) {
                StoreWide(uint32_t(p[0]) | uint32_t(p[1]) << 8, destination[i]);
            }
        }
    }

private:
    // Every field one whole byte of the pixel: the colour bytes are copied.
    void CopyBytes(const uint8_t* p, int32_t pixelBytes, CRGBColor* destination, int32_t count) const
    {
        const int32_t red = fields[0].byteIndex, green = fields[1].byteIndex, blue = fields[2].byteIndex;
        for (int32_t i = 0; i < count; ++i, p += pixelBytes) {
            destination[i].red = p[red];
            destination[i].green = p[green];
            destination[i].blue = p[blue];
        }
    }
    void Store(uint32_t pixel, CRGBColor& out) const
    {
        out.red = fields[0].table[fields[0].Value(pixel)];
        out.green = fields[1].table[fields[1].Value(pixel)];
        out.blue = fields[2].table[fields[2].Value(pixel)];
    }
    void StoreWide(uint32_t pixel, CRGBColor& out) const
    {
        out.red = fields[0].Convert(pixel);
        out.green = fields[1].Convert(pixel);
        out.blue = fields[2].Convert(pixel);
    }

    int32_t kind = MK_None;
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    CMaskField fields[3];
    bool allTables = true;
    bool byteFields = false;   // every field exactly one byte
    int32_t highestByte = -1;  // the highest byte index among the fields, when byteFields
};

}  // namespace

Qrn::IObject* CreateRgbColorMaskObject()
{
    return new CRGBColorMask();
}

}  // namespace Image
