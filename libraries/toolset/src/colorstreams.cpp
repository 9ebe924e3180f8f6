// Streams that turn palette indices into RGB, gray or black-and-white pixels, and
// bit-field pixels into RGB, converting as they read.
#include "toolset/colorstreams.h"

#include <cstring>

#include "fieldscale.h"
#include "nibblecolors.h"
#include "pixelshuffle.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "temporaryblock.h"

namespace Image {
namespace {

// Wraps a source stream of palette indices or bit-field pixels and converts while the caller
// reads. The constructors check their arguments and prepare lookup tables, Read fills the caller's
// buffer through them, and Skip turns an output count into source bytes. PullPixels drives the
// RGB, gray and bit-field conversions, while packed 4-bit rows and black-and-white have reading
// code of their own. Packed rows also keep a position between calls, which Read, Skip and Reset
// must hold in step with the source. Running pixel counts decide when the large tables are worth
// building.
const char* const ErrorSource = "image/libraries/toolset/src/commonstreams";

// Pulls up to `pixels` pixels of `inBytes` bytes from `source` and hands them to
// `convert(in, count, out)` piece by piece, `outBytes` output bytes per pixel: in
// place where the source reads in place, otherwise through `scratch`. A pixel that
// an in-place source splits between two pieces is put together in the scratch
// block. `splitLine` is the internal error of a source whose Read ends inside a
// pixel. Returns the pixels delivered.
template <class TConvert>
int32_t PullPixels(CReadImageStream& source, int32_t pixels, int32_t inBytes, int32_t outBytes,
                   uint8_t* scratch, uint8_t* out, int32_t splitLine, TConvert convert)
{
    const int32_t largest = LargestPiece(inBytes);
    int32_t done = 0;
    while (done < pixels) {
        // The product is taken in 64 bits because 600,000,000 pixels of four bytes already pass
        // the int32_t range. The cap then keeps a single request within 32 bits.
        const int64_t wanted64 = int64_t(pixels - done) * inBytes;
        const int32_t wanted = wanted64 < largest ? int32_t(wanted64) : largest;
        uint8_t* to = out + int64_t(done) * outBytes;
        int32_t got = 0;
        const uint8_t* in = source.ReadInPlace(wanted, got);
        // The question is put anew each round, so a source may read in place for one piece and not
        // for the next. The piece is rounded down to whole pixels so that a full scratch read
        // never splits one.
        if (!in) {
            const int32_t piece =
                wanted < ScratchBytes / inBytes * inBytes ? wanted : ScratchBytes / inBytes * inBytes;
            got = source.Read(scratch, piece);
            if (got % inBytes != 0) Qrn::InternalError(ErrorSource, splitLine);
            // The count handed over is 0 when Read delivers nothing, so every convert must accept
            // an empty piece.
            convert(scratch, got / inBytes, to);
            done += got / inBytes;
            // A short Read is taken as the end of the source, whereas a short in-place piece below
            // is not; there only an empty one ends the loop.
            if (got < piece) break;
            continue;
        }
        if (got == 0) break;
        const int32_t whole = got / inBytes;
        convert(in, whole, to);
        done += whole;
        // With four-byte pixels and got 10, two pixels are converted in place and two bytes are
        // left over. They go to the scratch block before the source is called again, and Read adds
        // the two missing bytes behind them.
        const int32_t part = got - whole * inBytes;
        if (part == 0) continue;
        // The rest of a split pixel.
        std::memcpy(scratch, in + whole * inBytes, size_t(part));
        const int32_t rest = source.Read(scratch + part, inBytes - part);
        // A source that ends here has cut a pixel in half, which is an internal error and not a
        // short result.
        if (rest != inBytes - part) Qrn::InternalError(ErrorSource, splitLine);
        convert(scratch, 1, out + int64_t(done) * outBytes);
        ++done;
    }
    return done;
}

// Four colours of four bytes (blue, green, red, 0) packed into the 12 bytes of
// four pixels and stored with two stores instead of four.
inline void StoreFourColors(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, const uint8_t* c3,
                            uint8_t* out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The bytes come out as a0 a1 a2 b0 b1 b2 c0 c1 in the first word and c2 d0 d1 d2 in the
    // second. The shift by 48 drops the upper half of c, which c >> 16 brings back in the second
    // word.
    uint32_t a, b, c, d;
    std::memcpy(&a, c0, 4);
    std::memcpy(&b, c1, 4);
    std::memcpy(&c, c2, 4);
    std::memcpy(&d, c3, 4);
    // The fourth byte of each colour is 0, so the colours can be put side by side.
    const uint64_t low = uint64_t(a) | uint64_t(b) << 24 | uint64_t(c) << 48;
    const uint32_t high = c >> 16 | d << 8;
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 4);
#else
    // Each four-byte copy spills its zero into the next pixel, whose own copy then overwrites it.
    // The copies must therefore run in this order, and the last one takes three bytes.
    std::memcpy(out, c0, 4);
    std::memcpy(out + 3, c1, 4);
    std::memcpy(out + 6, c2, 4);
    std::memcpy(out + 9, c3, 3);
#endif
}

// Colours looked up per pixel, `key(i)` the table entry of pixel i. The last
// pixels are stored three bytes each, so nothing is written past the output.
template <class TKey>
inline void StoreColors(const uint8_t (*colors)[4], int32_t count, uint8_t* out, TKey key)
{
    // For a count of 10, two rounds store pixels 0 to 7 and the second loop stores pixels 8 and 9.
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        StoreFourColors(colors[key(i)], colors[key(i + 1)], colors[key(i + 2)], colors[key(i + 3)],
                        out + 3 * i);
    }
    for (; i < count; ++i) std::memcpy(out + 3 * i, colors[key(i)], 3);
}

// The colour map of a palette stream, after the checks of its constructor.
IRGBColorMap& CheckedRgbMap(CReadImageStream* from, IRGBColorMap* map)
{
    // The constructors call this from their initialiser lists, so both pointers are tested before
    // tables is built from the map.
    if (!from || !map) Qrn::InternalError(ErrorSource, 541);
    return *map;
}

}  // namespace

// --- CColorMapToRGB ---

CColorMapToRGB::CColorMapToRGB(CReadImageStream* from, IRGBColorMap* map)
    : source(from), colorMap(map), tables(CheckedRgbMap(from, map))
{
}

CColorMapToRGB::CColorMapToRGB(CReadImageStream* packedRows, IRGBColorMap* map, int32_t width)
    : source(packedRows), colorMap(map), tables(CheckedRgbMap(packedRows, map))
{
    if (width <= 0) Qrn::InternalError(ErrorSource, 541);
    // A positive packedWidth is what sends Read and Skip to the packed routines.
    packedWidth = width;
    // Byte 0x2F holds pixel 2 and then pixel 15, so its entry has colour 2 in bytes 0 to 2 and
    // colour 15 in bytes 3 to 5. The two bytes after them pad the entry so that it can be copied
    // as eight bytes at once.
    for (int32_t b = 0; b < 256; ++b) {
        std::memcpy(pairs[b], tables.rgb[b >> 4], 3);
        std::memcpy(pairs[b] + 3, tables.rgb[b & 15], 4);
        pairs[b][7] = 0;
    }
    // The same 16 colours turned round, one row of 16 bytes for each channel, as NibbleColors
    // takes them.
    for (int32_t i = 0; i < 16; ++i) {
        for (int32_t c = 0; c < 3; ++c) nibbleChannels[c][i] = tables.rgb[i][c];
    }
}

void CColorMapToRGB::StorePairs(const uint8_t* bytes, int32_t pixels, uint8_t* out) const
{
    // The first pixel must sit in a high nibble, which ReadPacked ensures by calling only at even
    // positions. NibbleColors returns how many bytes it has dealt with, and the pair table takes
    // over from there.
    const int32_t whole = pixels / 2;
    int32_t j = NibbleColors(bytes, whole, nibbleChannels, out);
    // Eight-byte stores six bytes apart; the last pair takes six. Eight stored
    // bytes are read at once.
    for (; j + 9 <= whole; j += 8) {
        // The loop keeps one whole pair in reserve because the eighth store runs two bytes into
        // the next pair's place.
        uint64_t eight;
        std::memcpy(&eight, bytes + j, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        // After the swap, byte k of the input sits at bit 8 * k on either kind of machine.
        eight = __builtin_bswap64(eight);
#endif
        uint8_t* to = out + 6 * j;
        for (int32_t k = 0; k < 8; ++k) std::memcpy(to + 6 * k, pairs[(eight >> (8 * k)) & 0xFF], 8);
    }
    // The two surplus bytes of each store are overwritten by the pair that follows, so the final
    // pair is left to the six-byte copy.
    for (; j + 1 < whole; ++j) std::memcpy(out + 6 * j, pairs[bytes[j]], 8);
    if (j < whole) {
        std::memcpy(out + 6 * j, pairs[bytes[j]], 6);
        ++j;
    }
    // Here j equals whole, so bytes[j] is the half-used byte. With 7 pixels, the high nibble of
    // bytes[3] gives the three bytes at out + 18.
    if (pixels & 1) std::memcpy(out + 6 * j, pairs[bytes[j]], 3);
}

void CColorMapToRGB::StoreColorsOf(const uint8_t* indices, int32_t pixels, uint8_t* out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Only pixels from earlier calls count here, so the switch to pairs happens at the start of a
    // call. The table takes 512 KiB, is built once and serves until the stream is destroyed.
    if (!pairColors && pixelsLookedUp >= PairColorsFrom) {
        pairColors.reset(static_cast<uint64_t*>(Qrn::doAllocOrThrow(65536 * sizeof(uint64_t))));
        for (uint32_t first = 0; first < 256; ++first) {
            uint32_t a;
            std::memcpy(&a, tables.rgb[first], 4);
            for (uint32_t second = 0; second < 256; ++second) {
                uint32_t b;
                std::memcpy(&b, tables.rgb[second], 4);
                // A little-endian load of two indices puts the first in the low byte, which is why
                // it forms the low half of the key. The entry holds the first colour in bits 0 to
                // 23 and the second in bits 24 to 47, with the top 16 bits zero.
                pairColors[first | second << 8] = uint64_t(a) | uint64_t(b) << 24;
            }
        }
    }
    if (pairColors) {
        // Eight pixels from four lookups, put together as three 8-byte words: 24
        // bytes, exactly the eight pixels, so nothing is stored past them.
        const uint64_t* const table = pairColors.get();
        int32_t i = 0;
        for (; i + 8 <= pixels; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, indices + i, 8);
            const uint64_t p0 = table[eight & 0xFFFF], p1 = table[(eight >> 16) & 0xFFFF];
            const uint64_t p2 = table[(eight >> 32) & 0xFFFF], p3 = table[eight >> 48];
            // Three stores of their own: one array of the three, copied at once,
            // is put together on the stack and read back in one wider load.
            const uint64_t w0 = p0 | p1 << 48, w1 = p1 >> 16 | p2 << 32, w2 = p2 >> 32 | p3 << 16;
            // The first word takes all six bytes of p0 and two of p1, the second takes the other
            // four of p1 and four of p2, and the third takes the last two of p2 and all of p3.
            // This works only because the top 16 bits of each entry are zero.
            std::memcpy(out + 3 * i, &w0, 8);
            std::memcpy(out + 3 * i + 8, &w1, 8);
            std::memcpy(out + 3 * i + 16, &w2, 8);
        }
        // Up to seven pixels remain for the single lookups.
        StoreColors(tables.rgb, pixels - i, out + 3 * i,
                    [indices, i](int32_t k) { return indices[i + k]; });
        return;
    }
    // Counting stops once the pair table exists, since the branch above returns first.
    pixelsLookedUp += pixels;
#endif
    StoreColors(tables.rgb, pixels, out, [indices](int32_t i) { return indices[i]; });
}

int32_t CColorMapToRGB::ReadPacked(uint8_t* out, int32_t pixels)
{
    int32_t done = 0;
    while (done < pixels) {
        // With an odd width the last byte of a row has an unused low nibble. At width 5 the fifth
        // pixel is the high nibble of the third byte, and going back to 0 here drops the other
        // half.
        if (pixelInRow == packedWidth) pixelInRow = 0;  // rows start on a byte
        int32_t k = pixels - done < packedWidth - pixelInRow ? pixels - done : packedWidth - pixelInRow;
        // At an odd position the byte has already been taken from the source, so the pixel comes
        // from pending and nothing is read.
        if (pixelInRow & 1) {
            std::memcpy(out + 3 * int64_t(done), tables.rgb[pending & 15], 3);
            ++pixelInRow;
            ++done;
            continue;
        }
        // The position is even here, so 5 pixels need 3 bytes.
        const int32_t wanted = (k + 1) / 2;
        int32_t got = 0;
        const uint8_t* bytes = source->ReadInPlace(wanted, got);
        if (!bytes) {
            const int32_t piece = wanted < ScratchBytes ? wanted : ScratchBytes;
            got = source->Read(scratch, piece);
            bytes = scratch;
        }
        if (got == 0) break;
        // Too few bytes cut the run to whole pairs: 5 pixels wanted and 2 bytes received leave 4.
        // An odd k therefore remains only when the byte holding its last pixel has arrived.
        if (k > 2 * got) k = 2 * got;
        StorePairs(bytes, k, out + 3 * int64_t(done));
        // The low nibble of this byte is still owed, either to a later round or to the next call.
        if (k & 1) pending = bytes[got - 1];
        pixelInRow += k;
        done += k;
    }
    return done;
}

// Moves pixelInRow and pending just as ReadPacked does, so reads and skips can be mixed at any
// pixel.
int32_t CColorMapToRGB::SkipPacked(int32_t pixels)
{
    int32_t done = 0;
    while (done < pixels) {
        if (pixelInRow == packedWidth) pixelInRow = 0;
        int32_t k = pixels - done < packedWidth - pixelInRow ? pixels - done : packedWidth - pixelInRow;
        if (pixelInRow & 1) {
            ++pixelInRow;
            ++done;
            continue;
        }
        // Whole bytes are passed over; a byte whose low nibble comes next is read.
        const int32_t whole = k / 2;
        // For 5 pixels from an even position, two bytes are skipped and the third is read into
        // pending, because a later Read may want its low nibble.
        const int32_t passed = whole > 0 ? source->Skip(whole) : 0;
        pixelInRow += 2 * passed;
        done += 2 * passed;
        // Only the pixels really passed have been counted, so a short skip leaves the position
        // matching the source.
        if (passed < whole) break;
        if (k & 1) {
            if (source->Read(&pending, 1) != 1) break;
            ++pixelInRow;
            ++done;
        }
    }
    return done;
}

CColorMapToRGB::~CColorMapToRGB() = default;

void CColorMapToRGB::Reset()
{
    source->Reset();
    // Position 0 is even, so an old pending byte is not used before a new one replaces it. The
    // colour tables depend on the palette alone and stay.
    pixelInRow = 0;
}

int32_t CColorMapToRGB::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(ErrorSource, 551);
    if (count % 3 != 0) Qrn::InternalError(ErrorSource, 552);
    // PullPixels counts in whole bytes per pixel and knows no rows, so it cannot serve two pixels
    // to a byte.
    if (packedWidth > 0) return 3 * ReadPacked(static_cast<uint8_t*>(buffer), count / 3);
    const int32_t got =
        PullPixels(*source, count / 3, 1, 3, scratch, static_cast<uint8_t*>(buffer), 552,
                   [this](const uint8_t* in, int32_t n, uint8_t* out) { StoreColorsOf(in, n, out); });
    return 3 * got;
}

int32_t CColorMapToRGB::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 567);
    if (count % 3 != 0) Qrn::InternalError(ErrorSource, 568);
    if (packedWidth > 0) return 3 * SkipPacked(count / 3);
    // An unpacked index is one byte, so the pixel count is also the source's byte count.
    return 3 * source->Skip(count / 3);
}

Qrn::CUnicodeString CColorMapToRGB::GetFileName()
{
    return source->GetFileName();
}

// --- CColorMapToGray ---

CColorMapToGray::CColorMapToGray(CReadImageStream* from, IRGBColorMap* map) : source(from)
{
    if (!from) Qrn::InternalError(ErrorSource, 622);
    if (!map || !map->IsGrayPalette()) Qrn::InternalError(ErrorSource, 623);
    // The tables live only as long as the constructor, so the gray entries are copied into the
    // object.
    const CPaletteTables tables(*map);
    std::memcpy(grayTable, tables.gray, sizeof grayTable);
    bool identity = true, inverse = true;
    for (int32_t i = 0; i < 256; ++i) {
        identity = identity && grayTable[i] == i;
        inverse = inverse && grayTable[i] == 255 - i;
    }
    // The two special forms let Read do without a lookup per byte; one entry that breaks both
    // patterns is enough to require the table.
    tableForm = identity ? GT_Identity : inverse ? GT_Inverse : GT_Lookup;
}

CColorMapToGray::~CColorMapToGray() = default;

void CColorMapToGray::Reset()
{
    source->Reset();
}

int32_t CColorMapToGray::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(ErrorSource, 639);
    const uint8_t* table = grayTable;
    const auto form = tableForm;
    return PullPixels(*source, count, 1, 1, scratch, static_cast<uint8_t*>(buffer), 639,
                      [table, form](const uint8_t* in, int32_t n, uint8_t* out) {
                          // For a byte, the complement used by the inverse form equals 255 minus
                          // the value: 3 becomes 252, just what the constructor tested for.
                          if (form == GT_Identity) {
                              std::memcpy(out, in, size_t(n));
                          } else if (form == GT_Inverse) {
                              // A loop the compiler vectorises.
                              for (int32_t i = 0; i < n; ++i) out[i] = uint8_t(~in[i]);
                          } else {
                              for (int32_t i = 0; i < n; ++i) out[i] = table[in[i]];
                          }
                      });
}

int32_t CColorMapToGray::Skip(int32_t count)
{
    return source->Skip(count);
}

Qrn::CUnicodeString CColorMapToGray::GetFileName()
{
    return source->GetFileName();
}

// --- CColorMapToBW ---

CColorMapToBW::CColorMapToBW(CReadImageStream* from, IRGBColorMap* map) : source(from)
{
    if (!from) Qrn::InternalError(ErrorSource, 661);
    if (!map || !map->IsBlackWhitePalette()) Qrn::InternalError(ErrorSource, 662);
    const CPaletteTables tables(*map);
    std::memcpy(whiteTable, tables.white, sizeof whiteTable);
    // A black-and-white palette holds two colours, so every index past them is black.
    twoColors = true;
    // One white entry at index 2 or above clears the flag, and Read then uses the full table.
    for (int32_t i = 2; i < 256; ++i) twoColors = twoColors && whiteTable[i] == 0;
}

CColorMapToBW::~CColorMapToBW() = default;

void CColorMapToBW::Reset()
{
    source->Reset();
}

int32_t CColorMapToBW::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(ErrorSource, 677);
    // The indices land in the caller's buffer and are replaced there, so no scratch block is
    // needed. Only the got bytes received are converted.
    const int32_t got = source->Read(buffer, count);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (twoColors) {
        // Two answers picked by compares instead of a table lookup per byte: a loop
        // that the compiler vectorises.
        const uint8_t white0 = whiteTable[0], white1 = whiteTable[1];
        // Index 0 yields white0 and index 1 yields white1, while an index such as 7 fails both
        // compares and yields 0, the value the table holds for it.
        for (int32_t i = 0; i < got; ++i) {
            const uint8_t b = bytes[i];
            bytes[i] = uint8_t((b == 0 ? white0 : 0) | (b == 1 ? white1 : 0));
        }
    } else {
        for (int32_t i = 0; i < got; ++i) bytes[i] = whiteTable[bytes[i]];
    }
    return got;
}

int32_t CColorMapToBW::Skip(int32_t count)
{
    return source->Skip(count);
}

Qrn::CUnicodeString CColorMapToBW::GetFileName()
{
    return source->GetFileName();
}

// --- CColorMaskToRGB ---

uint8_t CColorMaskToRGB::CField::Convert(uint32_t pixel) const
{
    // A field without a table is scaled on the spot; both ways give the same result, as the tables
    // are filled by Scale.
    const uint32_t v = Value(pixel);
    return table ? table[v] : Scale(v);
}

CColorMaskToRGB::CColorMaskToRGB(CReadImageStream* from, IRGBColorMask* mask)
    : source(from), colorMask(mask)
{
    if (!from || !mask) Qrn::InternalError(ErrorSource, 1950);
    const int32_t kind = mask->GetMaskKind();
    if (kind != IRGBColorMask::MK_16 && kind != IRGBColorMask::MK_32)
        Qrn::InternalError(ErrorSource, 1952);
    bytesPerPixel = kind == IRGBColorMask::MK_16 ? 2 : 4;
    uint32_t masks[3];
    // The masks arrive as red, green, blue, so fields[0] is red throughout, although blue is
    // written first.
    mask->GetMasks(masks[0], masks[1], masks[2]);
    // The fields as the colour mask reads them (image/colormaskfield.h).
    fieldTables = static_cast<uint8_t*>(Qrn::doAlloc(3 * TableRoom));
    if (!fieldTables) Qrn::ThrowMemoryException();
    byteFields = true;
    for (int32_t f = 0; f < 3; ++f) {
        CField& field = fields[f];
        field.SetMask(masks[f]);
        field.byteIndex = field.WholeByte(bytesPerPixel);
        // A single field that does not fill a whole byte rules out the shuffle for all three.
        byteFields = byteFields && field.byteIndex >= 0;
        // Each field owns TableRoom bytes of the shared block, starting at f * TableRoom. The
        // limit on max keeps the filling loop inside that slice.
        if (field.max < TableRoom) {
            uint8_t* table = fieldTables + f * TableRoom;
            for (uint32_t v = 0; v <= field.max; ++v) table[v] = field.Scale(v);
            field.table = table;
        }
    }
    if (bytesPerPixel == 2 && !byteFields) {
        // Blue, green, red: the order of the bytes written.
        const uint32_t shifts[3] = {fields[2].shift, fields[1].shift, fields[0].shift};
        const uint32_t maxima[3] = {fields[2].max, fields[1].max, fields[0].max};
        CFieldScale16 scale;
        vectorFields = PrepareFieldScale16(shifts, maxima, scale);
        static_assert(sizeof scale == sizeof vectorScale, "the scale fits its place");
        // The scale is kept as plain bytes, and ConvertPixels copies it back into a CFieldScale16
        // before use.
        std::memcpy(vectorScale, &scale, sizeof scale);
    }
}

CColorMaskToRGB::~CColorMaskToRGB()
{
    // This block holds the tables of all three fields, whose pointers must not be freed
    // themselves.
    Qrn::doFree(fieldTables);
    Qrn::doFree(pixelTable);
}

void CColorMaskToRGB::Reset()
{
    source->Reset();
}

void CColorMaskToRGB::BuildPixelTable()
{
    uint8_t* table = static_cast<uint8_t*>(Qrn::doAlloc(size_t(65536) * 4));
    if (!table) Qrn::ThrowMemoryException();
    // The entries have the four-byte form StoreColors expects: blue, green, red and a zero that
    // its packing relies on. The table covers all 65,536 pixel values, so no key needs a range
    // check.
    for (uint32_t p = 0; p < 65536; ++p) {
        table[4 * p] = fields[2].Convert(p);
        table[4 * p + 1] = fields[1].Convert(p);
        table[4 * p + 2] = fields[0].Convert(p);
        table[4 * p + 3] = 0;
    }
    pixelTable = table;
}

void CColorMaskToRGB::ConvertPixels(const uint8_t* in, int32_t count, uint8_t* out)
{
    // PullPixels may hand over an empty piece when the source has run out.
    if (count <= 0) return;
    if (byteFields) {
        // Bytes picked and reordered: blue, green, red.
        ShuffleBytes(in, bytesPerPixel, fields[2].byteIndex, fields[1].byteIndex, fields[0].byteIndex,
                     count, out);
        return;
    }
    if (vectorFields) {
        CFieldScale16 scale;
        std::memcpy(&scale, vectorScale, sizeof scale);
        // ScaleFields16 may stop before count, and the pixels it leaves go on to the table or the
        // loops below.
        const int32_t done = ScaleFields16(scale, in, count, out);
        in += 2 * done;
        out += 3 * done;
        count -= done;
        if (count == 0) return;
    }
    // The table of every 16-bit pixel pays once some megapixel has passed.
    pixelsConverted += count;
    // Only 16-bit pixels qualify, as a table for 32-bit ones would need over four billion entries.
    // The threshold is 1,048,576 pixels, counted over all calls and without those the vector step
    // converted.
    if (bytesPerPixel == 2 && !pixelTable && pixelsConverted >= (int64_t(1) << 20)) BuildPixelTable();
    if (pixelTable) {
        const uint8_t(*colors)[4] = reinterpret_cast<const uint8_t(*)[4]>(pixelTable);
        // The key is the pixel read low byte first: bytes 0x00, 0xF8 give entry 0xF800.
        StoreColors(colors, count, out, [in](int32_t i) { return in[2 * i] | in[2 * i + 1] << 8; });
        return;
    }
    const CField &red = fields[0], &green = fields[1], &blue = fields[2];
    // The fields' tables are tested once here and not again for each pixel.
    if (red.table && green.table && blue.table) {
        for (int32_t i = 0; i < count; ++i, in += bytesPerPixel, out += 3) {
            uint32_t pixel = uint32_t(in[0]) | uint32_t(in[1]) << 8;
            if (bytesPerPixel == 4) pixel |= uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
            out[0] = blue.table[blue.Value(pixel)];
            out[1] = green.table[green.Value(pixel)];
            out[2] = red.table[red.Value(pixel)];
        }
        return;
    }
    // Reached when at least one field is too wide for a table; Convert then chooses between table
    // and scaling for each field.
    for (int32_t i = 0; i < count; ++i, in += bytesPerPixel, out += 3) {
        uint32_t pixel = uint32_t(in[0]) | uint32_t(in[1]) << 8;
        if (bytesPerPixel == 4) pixel |= uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
        out[0] = blue.Convert(pixel);
        out[1] = green.Convert(pixel);
        out[2] = red.Convert(pixel);
    }
}

int32_t CColorMaskToRGB::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(ErrorSource, 1962);
    if (count % 3 != 0) Qrn::InternalError(ErrorSource, 1963);
    const int32_t kind = colorMask->GetMaskKind();
    // Fields and tables were built for one pixel size, so a mask that now reports another kind is
    // refused before any pixel is read.
    if ((kind == IRGBColorMask::MK_16 ? 2 : kind == IRGBColorMask::MK_32 ? 4 : 0) != bytesPerPixel) {
        Qrn::InternalError(ErrorSource, 1976);
    }
    const int32_t got =
        PullPixels(*source, count / 3, bytesPerPixel, 3, scratch, static_cast<uint8_t*>(buffer), 1938,
                   [this](const uint8_t* in, int32_t n, uint8_t* out) { ConvertPixels(in, n, out); });
    return 3 * got;
}

int32_t CColorMaskToRGB::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 1983);
    if (count % 3 != 0) Qrn::InternalError(ErrorSource, 1984);
    const int32_t kind = colorMask->GetMaskKind();
    if ((kind == IRGBColorMask::MK_16 ? 2 : kind == IRGBColorMask::MK_32 ? 4 : 0) != bytesPerPixel) {
        Qrn::InternalError(ErrorSource, 1996);
    }
    // Four source bytes can stand for three output bytes, so the total may pass 32 bits even
    // though count does not. The loop therefore skips in pieces that each fit.
    const int64_t wanted = int64_t(count / 3) * bytesPerPixel;
    const int32_t largest = LargestPiece(bytesPerPixel);
    int64_t passed = 0;
    while (passed < wanted) {
        int32_t piece = wanted - passed < largest ? int32_t(wanted - passed) : largest;
        int32_t skipped = source->Skip(piece);
        // A partial pixel would shift all later pixels, so it is reported and not rounded away.
        if (skipped % bytesPerPixel != 0) Qrn::InternalError(ErrorSource, 2002);
        passed += skipped;
        if (skipped < piece) break;
    }
    // The whole pixels passed are turned back into output bytes: 200 bytes of 16-bit pixels are
    // 100 pixels, reported as 300.
    return int32_t(passed / bytesPerPixel * 3);
}

Qrn::CUnicodeString CColorMaskToRGB::GetFileName()
{
    return source->GetFileName();
}

}  // namespace Image
