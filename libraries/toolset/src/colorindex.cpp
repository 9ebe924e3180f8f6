// The colour index: a palette of at most 256 colours with an open-addressing table
// from colour to index.
#include "toolset/colorindex.h"

#include <algorithm>
#include <cstring>

#include "quarn/errors.h"
#include "quarn/memory.h"
#include "toolset/errorsources.h"

namespace Image {
namespace {

const char* const ErrorSource = ToolsetErrorSource::ColorIndex;

// Sixteen slots per colour at most: nearly every colour lies in its own first
// slot, so the lookups of the row loops rarely probe (and rarely mispredict), and
// the table (20 KiB) stays in the first-level cache while the rows stream past.
const uint32_t SlotBits = 12;
const uint32_t SlotCount = uint32_t(1) << SlotBits;
const uint32_t Held = uint32_t(1) << 24;

inline uint32_t KeyOf(const CRGBColor& c)
{
    return Held | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// The key of a pixel that another pixel follows in memory: its 3 bytes (blue,
// green, red) read with the next pixel's first byte, as one little-endian word.
inline uint32_t KeyOfFollowed(const CRGBColor* pixel)
{
    uint32_t word;
    std::memcpy(&word, pixel, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return Held | (word & 0xFFFFFFu);
}

inline uint32_t SlotOf(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - SlotBits);
}

}  // namespace

CColorIndex::CColorIndex()
{
    void* block = Qrn::doAlloc(SlotCount * (sizeof(uint32_t) + 1));
    if (!block) Qrn::ThrowMemoryException();
    keys = static_cast<uint32_t*>(block);
    indices = reinterpret_cast<uint8_t*>(keys + SlotCount);
    Clear();
}

CColorIndex::~CColorIndex()
{
    Qrn::doFree(keys);
}

void CColorIndex::Clear()
{
    std::memset(keys, 0, SlotCount * sizeof(uint32_t));
    count = 0;
}

uint32_t CColorIndex::Find(uint32_t key) const
{
    uint32_t slot = SlotOf(key);
    while (keys[slot] != key && keys[slot] != 0) slot = (slot + 1) & (SlotCount - 1);
    return slot;
}

void CColorIndex::Insert(uint32_t key, uint8_t index, uint32_t slot)
{
    keys[slot] = key;
    indices[slot] = index;
}

bool CColorIndex::Holds(const CRGBColor& color) const
{
    const uint32_t key = KeyOf(color);
    return keys[Find(key)] == key;
}

bool CColorIndex::AddEntry(const CRGBColor& color)
{
    if (count == MaxColors) return false;
    const uint32_t key = KeyOf(color);
    const uint32_t slot = Find(key);
    if (keys[slot] != key) Insert(key, uint8_t(count), slot);
    colors[count++] = color;
    return true;
}

bool CColorIndex::AddPixels(const CRGBColor* pixels, int32_t pixelCount)
{
    for (int32_t x = 0; x < pixelCount; ++x) {
        const uint32_t key = x + 1 < pixelCount ? KeyOfFollowed(pixels + x) : KeyOf(pixels[x]);
        const uint32_t home = SlotOf(key);
        if (keys[home] == key) continue;
        const uint32_t slot = Find(key);
        if (keys[slot] == key) continue;
        if (count == MaxColors) return false;
        Insert(key, uint8_t(count), slot);
        colors[count++] = pixels[x];
    }
    return true;
}

void CColorIndex::Sort()
{
    std::sort(colors, colors + count,
              [](const CRGBColor& a, const CRGBColor& b) { return KeyOf(a) < KeyOf(b); });
    const int32_t sorted = count;
    Clear();
    for (int32_t i = 0; i < sorted; ++i) AddEntry(colors[i]);
}

bool CColorIndex::PackIndices(const CRGBColor* pixels, int32_t pixelCount, int32_t bits,
                              uint8_t* out) const
{
    return Pack(*this, pixels, pixelCount, bits, out, [](uint32_t, uint32_t) { return false; });
}

bool CColorIndex::PackIndicesAdding(const CRGBColor* pixels, int32_t pixelCount, int32_t bits,
                                    uint8_t* out, int32_t limit)
{
    if (limit > MaxColors) Qrn::InternalError(ErrorSource, 112);
    return Pack(*this, pixels, pixelCount, bits, out, [&](uint32_t key, uint32_t slot) {
        if (count >= limit) return false;
        Insert(key, uint8_t(count), slot);
        colors[count++] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16)};
        return true;
    });
}

template <class Add>
bool CColorIndex::Pack(const CColorIndex& index, const CRGBColor* pixels, int32_t pixelCount,
                       int32_t bits, uint8_t* out, Add add)
{
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) Qrn::InternalError(ErrorSource, 120);
    if (pixelCount < 1) return true;
    bool held = true;
    // The index of a colour; a colour that is not held and cannot be added counts
    // as 0 and is told afterwards, so that the loops keep no early exit. `add`
    // takes a missing colour into its empty slot, or says that it cannot.
    auto indexOf = [&](uint32_t key) -> uint32_t {
        uint32_t slot = SlotOf(key);
        while (index.keys[slot] != key) {
            if (index.keys[slot] == 0) {
                if (add(key, slot)) return index.indices[slot];
                held = false;
                return 0;
            }
            slot = (slot + 1) & (SlotCount - 1);
        }
        return index.indices[slot];
    };
    // Every pixel but the last is read with the next one's first byte.
    const int32_t followed = pixelCount - 1;
    if (bits == 8) {
        for (int32_t x = 0; x < followed; ++x) out[x] = uint8_t(indexOf(KeyOfFollowed(pixels + x)));
        out[followed] = uint8_t(indexOf(KeyOf(pixels[followed])));
        return held;
    }
    const int32_t perByte = 8 / bits;
    auto keyAt = [&](int32_t x) { return x < followed ? KeyOfFollowed(pixels + x) : KeyOf(pixels[x]); };
    int32_t x = 0;
    for (; x + perByte <= pixelCount; x += perByte) {
        uint32_t byte = 0;
        for (int32_t i = 0; i < perByte; ++i) byte = byte << bits | indexOf(keyAt(x + i));
        *out++ = uint8_t(byte);
    }
    if (x < pixelCount) {
        uint32_t byte = 0;
        int32_t i = 0;
        for (; x < pixelCount; ++x, ++i) byte = byte << bits | indexOf(keyAt(x));
        *out = uint8_t(byte << (bits * (perByte - i)));
    }
    return held;
}

int32_t CColorIndex::BmpBits(int32_t colors)
{
    return colors <= 2 ? 1 : colors <= 16 ? 4 : 8;
}

int32_t CColorIndex::PngBits(int32_t colors)
{
    return colors <= 2 ? 1 : colors <= 4 ? 2 : colors <= 16 ? 4 : 8;
}

namespace {

// Adds the colours of every row to `index`; false as soon as they do not fit.
bool AddImageColors(IRGBImageReader& reader, int32_t width, int32_t height, CColorIndex& index)
{
    for (int32_t row = 0; row < height; ++row) {
        // Adding cannot raise: the row goes back on every path.
        const bool fits = index.AddPixels(reader.GetRow(row), width);
        reader.ReleaseRow(row);
        if (!fits) return false;
    }
    return true;
}

}  // namespace

bool IndexImageColors(IRGBImageReader& reader, int32_t width, int32_t height, const CRGBColor* keep,
                      int32_t keepCount, CColorIndex& index)
{
    index.Clear();
    if (keepCount > 0) {
        for (int32_t i = 0; i < keepCount; ++i)
            if (!index.AddEntry(keep[i])) Qrn::InternalError(ErrorSource, 175);
        if (AddImageColors(reader, width, height, index)) return true;
        index.Clear();
    }
    if (!AddImageColors(reader, width, height, index)) return false;
    index.Sort();
    return true;
}

}  // namespace Image
