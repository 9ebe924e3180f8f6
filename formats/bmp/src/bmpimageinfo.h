// Image information of a BMP page, and the parser of BMP headers that fills it.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "bmp/bmplayout.h"
#include "quarn/file.h"

namespace Image {

// Describes the one page of a BMP file or DIB. Owns one reference each to its
// colour map, colour mask and root metadata, created with it. The header parser
// writes the plain fields. A DIB built with resolutions of the caller's gets them
// through SetResolution after the parse; from then on the object is only read.
class CBmpImageInfo : public IBmpImageInfo {
public:
    CBmpImageInfo();
    ~CBmpImageInfo() override;

    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override;  // absolute value of the stored height
    int32_t GetHorizontalResolution() override { return horizontalResolution; }
    int32_t GetVerticalResolution() override { return verticalResolution; }
    Qrn::CPtr<IMetadata> GetMetadata() override;
    Qrn::CPtr<Qrn::IObject> GetAuxiliaryInfo() override;
    TBmpPixelFormat GetPixelFormat() override { return pixelFormat; }
    Qrn::CPtr<IRGBColorMap> GetColorMap() override;
    Qrn::CPtr<IRGBColorMask> GetColorMask() override;
    uint32_t GetAlphaMask() override { return alphaMask; }

    // Signed: positive for rows stored bottom-up, negative for top-down.
    int32_t GetStoredHeight() const { return storedHeight; }
    // How the page's rows are stored; only the forms with bits per pixel have rows.
    BmpLayout::TRowGeometry RowGeometry() const;
    // Both above 0, else internal error bmpimageinfo 204 / 205.
    void SetResolution(int32_t horizontal, int32_t vertical);

    // Filled by ParseBmpHeaders.
    int32_t width = 0;
    int32_t storedHeight = 0;
    int32_t horizontalResolution = 0;
    int32_t verticalResolution = 0;
    TBmpPixelFormat pixelFormat = BPF_None;
    uint32_t alphaMask = 0;  // as stored, where the page stores one
    // Where the palette or masks and the pixels lie; the readers take the pixel
    // offset from here and read no header again.
    BmpLayout::TPageLayout layout;

private:
    Qrn::CPtr<IRGBColorMap> colorMap;
    Qrn::CPtr<IRGBColorMask> colorMask;
    Qrn::CPtr<IMetadata> metadata;
};

// Bits per pixel of a stored form (-1 for the forms without one); a value that is
// no stored form (BmpLayout::IsStoredForm) is internal error
// "image/formats/bmp/src/bmpimageinfo" 282.
int32_t GetBitsPerPixel(int32_t format);

// Reads the info header (after the 14-byte file header when `hasFileHeader`, whose
// pixel data offset it takes too), the palette or the masks into `info`, and
// records their layout there, where the readers find the pixels. Besides a file
// too short for them, refuses as "ERR_IMAGE_INVALID_IMAGE_FILE" an impossible
// header size, a header that reaches past the end of `file` (a DIB's window), and
// in a file pixel data that begins inside the headers.
void ParseBmpHeaders(bool hasFileHeader, CBmpImageInfo& info, Qrn::CBaseFile& file);

// Pixels per metre to dots per inch, rounded to nearest, halves upwards.
int32_t DpiOfPelsPerMetre(int32_t pixelsPerMetre);

}  // namespace Image
