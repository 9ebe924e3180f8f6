// Public interfaces of the BMP format module: what a host sees beyond the generic
// format, file, information and save-parameter interfaces.
#pragma once
#include <cstdint>
#include "image/binaryattributes.h"
#include "image/colormap.h"
#include "image/image.h"
#include "image/imagefile.h"
#include "image/imageinfo.h"
#include "quarn/object.h"

namespace Image {

// The stored pixel form of a BMP page.
enum TBmpPixelFormat : int32_t {
    BPF_None = 0,
    BPF_Palette1 = 1,
    BPF_Palette4 = 2,
    BPF_Palette8 = 3,
    BPF_Rgb555 = 4,
    BPF_Bitfields16 = 5,
    BPF_Rgb24 = 6,
    BPF_Rgb32 = 7,
    BPF_Bitfields32 = 8,
    BPF_Rle4 = 9,
    BPF_Rle8 = 10,
    BPF_Jpeg = 11,
    BPF_Png = 12,
    BPF_AlphaBitfields16 = 13,  // compression 6: four masks, alpha the fourth
    BPF_AlphaBitfields32 = 14,
};

// Image information of a BMP page: the generic information plus the stored form.
class IBmpImageInfo : public IImageInfo {
public:
    virtual TBmpPixelFormat GetPixelFormat() = 0;
    virtual Qrn::CPtr<IRGBColorMap> GetColorMap() = 0;    // empty map when there is no palette
    virtual Qrn::CPtr<IRGBColorMask> GetColorMask() = 0;  // set for 16- and 32-bit forms only
    // The alpha mask of a bit-field page that stores one (BmpLayout::HasAlphaMask);
    // 0 for every other page. A page of a non-zero alpha mask is read with its alpha
    // where the host offers RGBA images (image/alphaimage.h).
    virtual uint32_t GetAlphaMask() = 0;
};

class IBmpImageFile : public IImageFile {};

// Save parameters: the stored form to write, which must be the form of the image's
// type: BPF_Palette1 for black-and-white, BPF_Palette8 for gray, BPF_Rgb24 for RGB.
// Any other form, BPF_None included (the form of fresh parameters), is refused with
// an internal error when the page is written. To let the image type choose, give
// the writer no save parameters at all.
//
// An RGB image may instead be stored with a palette (the pixel format stays
// BPF_Rgb24): with BPO_FewestBits the recorder writes a 1-, 4- or 8-bit palette BMP,
// the fewest bits that index the image's colours, when it has at most 256 colours,
// and 24 bits otherwise. Black-and-white and gray images keep their one form.
//
// The palette colours, when given, are the palette to keep, entry by entry in their
// order (a page's own colour map, say): a pixel of colour i is stored as index i,
// the first such index where a colour repeats. Colours of the image that the
// palette lacks are added after its entries while they fit in 256; when they do
// not, the image's own colours are counted instead. Without palette colours the
// palette is the image's own colours, ordered by red, green and blue. Either way
// the pixels read back are the image's.
enum TBmpPaletteOutput : int32_t {
    BPO_TrueColor = 0,  // 24 bits a pixel, the form of fresh parameters
    BPO_FewestBits = 1,
};

class IBmpImageSaveParams : public IBinaryAttributes {
public:
    virtual int32_t GetPixelFormat() = 0;
    virtual void SetPixelFormat(int32_t format) = 0;
    // A TBmpPaletteOutput, stored unchanged; other values are refused when the
    // parameters are stored or a page is written (internal errors).
    virtual int32_t GetPaletteOutput() = 0;
    virtual void SetPaletteOutput(int32_t output) = 0;
    // The palette to keep: `count` colours (0 to 256; 0 is none) copied from
    // `colors`, which may be null when `count` is 0. A count outside that range is
    // an internal error, and nothing changes.
    virtual int32_t GetPaletteColorCount() = 0;
    virtual const CRGBColor* GetPaletteColors() = 0;
    virtual void SetPaletteColors(const CRGBColor* colors, int32_t count) = 0;
};

class IBmpImageFileFormat : public IImageFileFormat {
public:
    // The host numbers its image kinds and this module gives the numbers no names or
    // meaning of its own: the answer is a fixed table, true for 1, 2, 3, 5, 6, 7 and
    // 8, false for 0, 4 and every number from 9 up.
    virtual bool IsImageKindSupported(uint32_t kind) = 0;
    virtual Qrn::CPtr<IBmpImageSaveParams> CreateSaveParams() = 0;
    // A host image from a packed DIB in memory (info header, palette or masks,
    // pixels). Resolutions in dots per inch; 0 keeps the header's. A packed DIB
    // carries no length: the caller guarantees that the memory holds all of it.
    virtual Qrn::CPtr<IImage> CreateImageFromDIB(const void* dib, int32_t horizontalDpi,
                                                 int32_t verticalDpi) = 0;
    virtual Qrn::CPtr<IImage> CreateImageFromDIB(const void* dib, int32_t dpi) = 0;
};

}  // namespace Image
