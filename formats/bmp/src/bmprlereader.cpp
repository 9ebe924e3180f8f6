// Decoder of run-length encoded BMP pixel data (RLE4 and RLE8) into a host image.
#include "bmprlereader.h"

#include <cstring>
#include "bmperrorsources.h"
#include "image/imageservices.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "toolset/metadataentry.h"
#include "toolset/palettetables.h"
#include "toolset/strokes.h"

namespace Image {

namespace {

const char* const ErrorSource = BmpErrorSource::RleReader;

// Runs up to this length are stored by word stores: most runs of a text page are
// a few pixels long, where a library call costs more than the stores.
const int32_t LongRun = 64;

// PutShortRuns stores encoded runs in blocks of this many pixels, four words each.
const int32_t ShortRunRoom = 32;

// The most that one call asks of a source that reads in place: whatever it holds.
const int32_t WholeBlock = 0x7FFFFFFF;

// The decoding never fails on damaged data; it fills in index 0 or drops what lies
// outside the image, and says so under this key of the page's root metadata.
const wchar_t* const IncompleteKey = L"bmp/incomplete";

}  // namespace

const wchar_t* const CBmpRleReader::DataEndedEarly = L"data ended early";
const wchar_t* const CBmpRleReader::ClippedAtEdge = L"clipped at the image's edge";

CBmpRleReader::CBmpRleReader(CBmpImageInfo* info, CReadImageStream* source) : source(source)
{
    if (!source) Qrn::InternalError(ErrorSource, 19);
    if (!info) Qrn::InternalError(ErrorSource, 20);

    // Page opening admits only positive sizes; anything else decodes as empty.
    width = info->GetWidth() > 0 ? info->GetWidth() : 0;
    height = info->GetHeight() > 0 ? info->GetHeight() : 0;
    colorMap = info->GetColorMap();
    metadata = info->GetMetadata();
    pixelFormat = info->GetPixelFormat();
    if (pixelFormat != BPF_Rle4 && pixelFormat != BPF_Rle8) Qrn::InternalError(ErrorSource, 27);
    rows = info->RowGeometry();
    outputKind = PaletteImageKind(*colorMap);

    Qrn::CPtr<IImageServices> services =
        Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    switch (outputKind) {
    case IT_BlackWhite:
        image = services->CreateEmptyRLEImage(info);
        strokeWriter = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
        strokeRow.SetCount(uint32_t(width));
        break;
    // Every row is begun and written whole, skipped pixels included, before it is
    // ended (EmitRow checks it), so the host need not paint the rows white first.
    case IT_Gray:
        image = services->CreateEmptyGrayImage(info, IEO_Plain | IEO_RowsWrittenWhole);
        grayWriter = Qrn::CheckedCast<IGrayImageWriter>(image->GetImageWriter());
        break;
    case IT_RGB:
        image = services->CreateEmptyRGBImage(info, IEO_Plain | IEO_RowsWrittenWhole);
        rgbWriter = Qrn::CheckedCast<IRGBImageWriter>(image->GetImageWriter());
        pixelBytes = 3;
        break;
    default: Qrn::InternalError(ErrorSource, 67);
    }

    const CPaletteTables tables(*colorMap);
    std::memcpy(byteOfIndex, outputKind == IT_Gray ? tables.gray : tables.white, sizeof byteOfIndex);
    std::memcpy(rgbOfIndex, tables.rgb, sizeof rgbOfIndex);
    for (int32_t v = 0; v < 256; ++v) {
        const uint8_t high = byteOfIndex[pixelFormat == BPF_Rle8 ? v : v >> 4];
        const uint8_t low = byteOfIndex[pixelFormat == BPF_Rle8 ? v : v & 0x0F];
        patternOfValue[v] = (uint64_t(low) << 8 | high) * 0x0001000100010001ull;
    }
}

CBmpRleReader::~CBmpRleReader()
{
    rgbWriter.Reset();
    grayWriter.Reset();
    strokeWriter.Reset();
    image.Reset();
    metadata.Reset();
    colorMap.Reset();
    source.Reset();
    strokeRow.FreeAll();
}

Qrn::CPtr<IImage> CBmpRleReader::ReadImage()
{
    rowsDone = 0;
    column = 0;
    at = end = nullptr;
    incompleteReason = nullptr;
    try {
        Decode();
    } catch (...) {
        // A row that was begun must be ended, whatever went wrong, and written
        // whole first: the host did not paint it.
        if (row) Fill(width - column, 0, false);
        CloseOpenRow();
        throw;
    }
    if (incompleteReason && metadata) {
        // The entry outlives the page that made it, like the metadata holding it.
        Qrn::CMemoryManagerSwitcher defaultManager(nullptr);
        Qrn::CPtr<CMetadataEntry> entry(new CMetadataEntry());
        entry->SetString(incompleteReason, MET_Ascii);
        metadata->SetEntry(IncompleteKey, entry.Get());
    }
    return image;
}

void CBmpRleReader::Decode()
{
    if (height > 0) OpenRow();
    while (rowsDone < height) {
        if (pixelBytes == 1) PutShortRuns();
        uint8_t count, value;
        if (!NextByte(count) || !NextByte(value)) {
            EndedEarly();
            return;
        }
        if (count > 0) {
            // An encoded run, the commonest code: it ends at the row's end.
            if (count > width - column) NoteIncomplete(ClippedAtEdge);
            const int32_t k = int32_t(ClippedCount(count, width - column));
            if (pixelFormat == BPF_Rle8) {
                Put(k, value, value);
            } else {
                Put(k, uint8_t(value >> 4), uint8_t(value & 0x0F));
            }
            continue;
        }
        if (value == RLE_EndOfLine) {
            Fill(width - column, 0, false);
            EmitRow();
        } else if (value == RLE_EndOfBitmap) {
            FinishImage();
            return;
        } else if (value == RLE_Delta) {  // skipped pixels are index 0
            uint8_t right, down;
            if (!NextByte(right) || !NextByte(down)) {
                EndedEarly();
                return;
            }
            if (right > width - column ||
                right + int64_t(width) * down > int64_t(height - rowsDone) * width - column) {
                NoteIncomplete(ClippedAtEdge);
            }
            const int64_t dx = ClippedCount(right, width - column);
            const int64_t dy = ClippedCount(down, height - rowsDone);
            const bool toRowStart = column + dx == 0 && dy > 0;
            Fill(dx + int64_t(width) * dy, 0, true);
            // A delta straight down from the start of a row lands at the start of
            // a later row; the fill leaves the row above it full but pending, and
            // it must go now, or the runs meant for the new row would be dropped.
            if (toRowStart && column == width) EmitRow();
        } else {
            if (value > width - column) NoteIncomplete(ClippedAtEdge);
            if (!ReadAbsoluteRun(value)) {
                EndedEarly();
                return;
            }
        }
    }
}

void CBmpRleReader::PutShortRuns()
{
    // Members in locals: the pixel stores could alias them, and the compiler would
    // load them again after every store.
    const uint8_t* p = at;
    const uint8_t* const held = end;
    uint8_t* const pixels = row;
    const int32_t rowWidth = width;
    const uint64_t* const patterns = patternOfValue;
    const uint8_t* const bytes = byteOfIndex;
    int32_t c = column;
    // The pattern is stored in blocks of ShortRunRoom from the run's first pixel;
    // what lies past the run stays inside the row, where columns only grow and
    // every pixel after the run is written by a later code or the row's closing
    // fill before the row is emitted.
    const bool eightBit = pixelFormat == BPF_Rle8;
    while (held - p >= 2) {
        const int32_t k = p[0];
        if (k == 0) {
            // An absolute run held whole and inside the row, its bytes padded to an
            // even count; every other escape is left to the caller.
            const int32_t n = p[1];
            const int32_t runBytes = BmpLayout::AbsoluteRunBytes(eightBit, n);
            const int32_t codeBytes = 2 + runBytes + BmpLayout::AbsoluteRunPadding(runBytes);
            if (n < 3 || c + n > rowWidth || held - p < codeBytes) break;
            uint8_t* out = pixels + c;
            const uint8_t* in = p + 2;
            if (eightBit) {
                for (int32_t i = 0; i < n; ++i) out[i] = bytes[in[i]];
            } else {
                // Two pixels a byte, high nibble first; an odd count ends on a high one.
                for (int32_t i = 0; i < n / 2; ++i) {
                    out[2 * i] = bytes[in[i] >> 4];
                    out[2 * i + 1] = bytes[in[i] & 0x0F];
                }
                if (n & 1) out[n - 1] = bytes[in[n / 2] >> 4];
            }
            c += n;
            p += codeBytes;
            continue;
        }
        if (c + ((k + ShortRunRoom - 1) & ~(ShortRunRoom - 1)) > rowWidth) break;
        const uint64_t pattern = patterns[p[1]];
        uint8_t* out = pixels + c;
        for (int32_t i = 0; i < k; i += ShortRunRoom) {
            std::memcpy(out + i, &pattern, 8);
            std::memcpy(out + i + 8, &pattern, 8);
            std::memcpy(out + i + 16, &pattern, 8);
            std::memcpy(out + i + 24, &pattern, 8);
        }
        c += k;
        p += 2;
    }
    at = p;
    column = c;
}

bool CBmpRleReader::Refill()
{
    int32_t got = 0;
    if (readsInPlace) {
        const uint8_t* bytes = source->ReadInPlace(WholeBlock, got);
        if (bytes) {
            at = bytes;
            end = bytes + got;
            return got > 0;
        }
        readsInPlace = false;
    }
    // A source that copies is read a byte at a time, so that it stands just past
    // the last code used.
    got = source->Read(held, 1);
    at = held;
    end = held + got;
    return got > 0;
}

bool CBmpRleReader::ReadAbsoluteRun(int32_t count)
{
    const int32_t runBytes = BmpLayout::AbsoluteRunBytes(pixelFormat == BPF_Rle8, count);
    const int32_t stored = int32_t(ClippedCount(count, width - column));
    if (pixelFormat == BPF_Rle8) {
        int32_t i = 0;
        if (end - at >= stored && pixelBytes == 1) {
            // The whole run among the held bytes: looked up in one loop.
            uint8_t* out = row + column;
            for (; i < stored; ++i) out[i] = byteOfIndex[at[i]];
            at += stored;
            column += stored;
        }
        for (; i < stored; ++i) {
            uint8_t index;
            if (!NextByte(index)) return false;
            PutOne(index);
        }
        // The pixels past the row's end are passed over.
        int32_t rest = count - stored;
        if (rest > 0 && !readsInPlace) {
            source->Skip(rest);
            rest = 0;
        }
        while (rest > 0) {
            if (at == end && !Refill()) return false;
            const int32_t take = end - at < rest ? int32_t(end - at) : rest;
            at += take;
            rest -= take;
        }
    } else {
        // Bytes the data does not hold count as 0; the nibbles past the row's end
        // are read with the rest and dropped.
        bool ended = false;
        int32_t placed = 0;
        for (int32_t i = 0; i < runBytes; ++i) {
            uint8_t packed = 0;
            if (!ended && !NextByte(packed)) {
                ended = true;
                packed = 0;
            }
            if (placed < stored) PutOne(uint8_t(packed >> 4)), ++placed;
            if (placed < stored && 2 * i + 1 < count) PutOne(uint8_t(packed & 0x0F)), ++placed;
        }
        if (ended) return false;
    }
    if (BmpLayout::AbsoluteRunPadding(runBytes)) {
        uint8_t pad;
        if (!NextByte(pad)) return false;
    }
    return true;
}

void CBmpRleReader::Fill(int64_t count, uint8_t value, bool advance)
{
    // A delta may point past the image; nothing goes beyond its last pixel. A run
    // without advance ends at the row's end.
    count = ClippedCount(count, advance ? int64_t(height - rowsDone) * width - column : width - column);
    const uint8_t high = pixelFormat == BPF_Rle4 ? uint8_t(value >> 4) : value;
    const uint8_t low = pixelFormat == BPF_Rle4 ? uint8_t(value & 0x0F) : value;
    while (count > 0) {
        // A row filled to its end waits for the next emit unless the run goes on.
        if (column == width) EmitRow();
        const int32_t k = count < width - column ? int32_t(count) : width - column;
        Put(k, high, low);
        count -= k;
    }
}

void CBmpRleReader::Put(int32_t k, uint8_t highIndex, uint8_t lowIndex)
{
    if (k <= 0) return;
    uint8_t* out = row + int64_t(column) * pixelBytes;
    column += k;
    if (pixelBytes == 1) {
        const uint8_t high = byteOfIndex[highIndex], low = byteOfIndex[lowIndex];
        // Eight pixels of the run's pattern, high first; the pattern repeats every
        // two pixels, so any even offset into the run continues it.
        const uint64_t pattern = (uint64_t(low) << 8 | high) * 0x0001000100010001ull;
        if (k > LongRun && high == low) {
            std::memset(out, high, size_t(k));
            return;
        }
        const int32_t spilled = (k + 15) & ~15;
        if (column - k + spilled <= width) {
            // Words of eight pixels cover the run and may spill up to 15 bytes past
            // it, inside the row: columns only grow within a row, and every pixel
            // after the run is written (by a later code or the row's closing fill)
            // before the row is emitted.
            for (int32_t i = 0; i < spilled; i += 16) {
                std::memcpy(out + i, &pattern, 8);
                std::memcpy(out + i + 8, &pattern, 8);
            }
            return;
        }
        for (int32_t i = 0; i < k; ++i) out[i] = (i & 1) ? low : high;
        return;
    }
    // Four-byte colours three bytes apart, the last one three bytes, so that
    // nothing is written past the run's last pixel that a later pixel does not
    // overwrite, nor past the row.
    const uint8_t* high = rgbOfIndex[highIndex];
    const uint8_t* low = rgbOfIndex[lowIndex];
    int32_t i = 0;
    for (; i + 1 < k; ++i) std::memcpy(out + 3 * i, (i & 1) ? low : high, 4);
    std::memcpy(out + 3 * i, (i & 1) ? low : high, 3);
}

void CBmpRleReader::PutOne(uint8_t index)
{
    uint8_t* out = row + int64_t(column) * pixelBytes;
    ++column;
    if (pixelBytes == 1) {
        *out = byteOfIndex[index];
    } else {
        std::memcpy(out, rgbOfIndex[index], 3);
    }
}

void CBmpRleReader::FinishImage()
{
    Fill(int64_t(height - rowsDone) * width - column, 0, true);
    EmitRow();
}

void CBmpRleReader::OpenRow()
{
    // The constructor set the one writer of the output kind.
    const int32_t target = Target();
    if (rgbWriter) {
        row = reinterpret_cast<uint8_t*>(rgbWriter->BeginRow(target));
    } else if (grayWriter) {
        row = reinterpret_cast<uint8_t*>(grayWriter->BeginRow(target));
    } else {
        // The host's stroke row is begun only when the row is complete.
        row = strokeRow.GetData();
    }
}

void CBmpRleReader::EmitRow()
{
    // The host's row was handed out unpainted, and the block stores may have left
    // bytes past the last run: only a row written to its end may go.
    if (column != width) Qrn::InternalError(ErrorSource, 330);
    const int32_t target = Target();
    if (outputKind == IT_BlackWhite) {
        // Maximal runs of black are separated by white, so a row holds at most
        // (width + 1) / 2 strokes, the room the writer's buffer has.
        CRleStroke* strokes = strokeWriter->BeginRow(target);
        EndStrokeRow(strokeWriter.Get(), target, BytesToStrokes(strokeRow.GetData(), width, strokes));
    } else {
        CloseOpenRow();
    }
    row = nullptr;
    ++rowsDone;
    column = 0;
    if (rowsDone < height) OpenRow();
}

void CBmpRleReader::CloseOpenRow()
{
    if (!row) return;
    if (rgbWriter) rgbWriter->EndRow(Target());
    if (grayWriter) grayWriter->EndRow(Target());
    row = nullptr;
}

}  // namespace Image
