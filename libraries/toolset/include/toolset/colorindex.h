// The colours of an RGB image as a palette of at most 256 entries, and the index of
// each colour: what a palette file of the image stores. The BMP recorder and
// bmptool's PNG writer build their palettes with it.
#pragma once
#include <cstdint>
#include "image/image.h"
#include "image/imagetypes.h"

namespace Image {

// A palette of at most MaxColors entries, in the order they were added, and a
// lookup from a colour to its index. A colour added twice keeps its first index,
// though a palette given entry by entry keeps every entry (a palette read from a
// file may repeat a colour). Owns one block from the host allocator, the lookup
// table, taken when it is made and freed with it; nothing else is allocated, so
// adding and looking up never fail for memory. Used by one thread at a time.
// Rows of pixels handed to it are read 4 bytes at a time, never past their last
// pixel.
class CColorIndex {
public:
    static const int32_t MaxColors = 256;

    CColorIndex();  // raises the out-of-memory exception
    ~CColorIndex();
    CColorIndex(const CColorIndex&) = delete;
    CColorIndex& operator=(const CColorIndex&) = delete;

    // No entries.
    void Clear();
    // Appends `color` as the next entry, whether held or not; false, with nothing
    // added, when the palette is full.
    bool AddEntry(const CRGBColor& color);
    // Appends the colours of `count` pixels that are not held yet, in the order met.
    // False when they do not all fit: the palette is then full and lacks some of them.
    bool AddPixels(const CRGBColor* pixels, int32_t count);
    // Orders the entries by red, then green, then blue, and renumbers them, so that
    // the same colours give the same palette whatever order they were met in.
    void Sort();

    int32_t Count() const { return count; }
    const CRGBColor* Colors() const { return colors; }
    // Whether `color` is held.
    bool Holds(const CRGBColor& color) const;

    // Writes the indices of `count` pixels packed `bits` (1, 2, 4 or 8) a pixel,
    // the leftmost pixel in the high bits of the first byte, the unused low bits of
    // the last byte 0. False when a pixel's colour is not held: its index was
    // written as 0. Other bit counts are an internal error.
    bool PackIndices(const CRGBColor* pixels, int32_t count, int32_t bits, uint8_t* out) const;
    // The same, but a colour not held is added as the next entry while the
    // palette has fewer than `limit` entries (at most MaxColors); false when one
    // could not be added.
    bool PackIndicesAdding(const CRGBColor* pixels, int32_t count, int32_t bits, uint8_t* out,
                           int32_t limit);

    // The fewest bits of a BMP palette form (1, 4 or 8) that index `colors` entries,
    // and of a PNG palette (1, 2, 4 or 8).
    static int32_t BmpBits(int32_t colors);
    static int32_t PngBits(int32_t colors);

private:
    // The row loops of both PackIndices: `add(key, slot)` takes a colour that
    // `index` lacks into the empty slot where it would go, or returns false.
    template <class Add>
    static bool Pack(const CColorIndex& index, const CRGBColor* pixels, int32_t count, int32_t bits,
                     uint8_t* out, Add add);
    // The slot where `key` is, or the empty slot where it would go.
    uint32_t Find(uint32_t key) const;
    void Insert(uint32_t key, uint8_t index, uint32_t slot);

    CRGBColor colors[MaxColors];
    int32_t count = 0;
    // Open addressing: a slot holds a colour's 24 bits with bit 24 set (0: empty)
    // and, in the byte table after the keys, its index.
    uint32_t* keys;
    uint8_t* indices;
};

// Fills `index` with a palette for the `width` x `height` RGB image of `reader`:
// the `keepCount` colours of `keep` entry by entry (a palette to keep, such as the
// one the image was read with), then the image's colours that they lack, in the
// order met; where those do not fit in MaxColors, or nothing is kept, the image's
// own colours, sorted (CColorIndex::Sort). False when the image has more than
// MaxColors colours. Reads every row once, twice when the kept palette does not fit.
bool IndexImageColors(IRGBImageReader& reader, int32_t width, int32_t height, const CRGBColor* keep,
                      int32_t keepCount, CColorIndex& index);

}  // namespace Image
