// Decoder of run-length encoded BMP pixel data (RLE4 and RLE8) into a host image.
#include "bmprlereader.h"

#include <cstring>
#include "image/imageservices.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "toolset/metadataentry.h"

namespace Image {

namespace {

const char* const SourcePath = "image/formats/bmp/src/bmprlereader";

// Output kinds, by the palette.
const int32_t KindBlackWhite = 0;
const int32_t KindGray = 1;
const int32_t KindRgb = 2;

// Longest absolute run: the count is one byte, and RLE4 packs two pixels a byte.
const int32_t MaxRle4RunBytes = (255 + 1) / 2;

// Runs up to this length are stored by a plain loop: most runs of a text page are
// a few pixels long, where a library call costs more than the stores.
const int32_t ShortRun = 16;

// The decoding never fails on damaged data; it fills in index 0 or drops what lies
// outside the image, and says so under this key of the page's root metadata.
const wchar_t* const IncompleteKey = L"bmp/incomplete";
const wchar_t* const DataEndedEarly = L"data ended early";
const wchar_t* const ClippedAtEdge = L"clipped at the image's edge";

}  // namespace

CBmpRleReader::CBmpRleReader(CBmpImageInfo* info, CReadImageStream* source) : source(source)
{
    if (!source) Qrn::InternalError(SourcePath, 19);
    if (!info) Qrn::InternalError(SourcePath, 20);

    // Page opening admits only positive sizes; anything else decodes as empty.
    width = info->GetWidth() > 0 ? info->GetWidth() : 0;
    height = info->GetHeight() > 0 ? info->GetHeight() : 0;
    colorMap = info->GetColorMap();
    metadata = info->GetMetadata();
    bottomUp = info->GetStoredHeight() > 0;
    pixelFormat = info->GetPixelFormat();
    if (pixelFormat != BPF_Rle4 && pixelFormat != BPF_Rle8) Qrn::InternalError(SourcePath, 27);
    if (colorMap->IsBlackWhitePalette()) {
        outputKind = KindBlackWhite;
    } else if (colorMap->IsGrayPalette()) {
        outputKind = KindGray;
    } else {
        outputKind = KindRgb;
    }

    Qrn::CPtr<IImageServices> services =
        Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    switch (outputKind) {
    case KindBlackWhite:
        image = services->CreateEmptyRLEImage(info);
        strokeWriter = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
        break;
    case KindGray:
        image = services->CreateEmptyGrayImage(info, 4);
        grayWriter = Qrn::CheckedCast<IGrayImageWriter>(image->GetImageWriter());
        break;
    case KindRgb:
        image = services->CreateEmptyRGBImage(info, 4);
        rgbWriter = Qrn::CheckedCast<IRGBImageWriter>(image->GetImageWriter());
        break;
    default:
        Qrn::InternalError(SourcePath, 67);
    }

    row.SetCount(uint32_t(width));

    // The host answers black for indices past the stored colours, so every byte
    // value has an entry and no lookup can leave the tables.
    for (int32_t i = 0; i < 256; ++i) {
        CRGBColor color = colorMap->GetColor(i);
        rgbOfIndex[i] = color;
        switch (outputKind) {
        case KindGray: byteOfIndex[i] = uint8_t(255 - color.red); break;
        case KindBlackWhite: byteOfIndex[i] = color.red == 0 ? 1 : 0; break;
        default: byteOfIndex[i] = uint8_t(i); break;
        }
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
    row.FreeAll();
}

Qrn::CPtr<IImage> CBmpRleReader::ReadImage()
{
    rowsDone = 0;
    column = 0;
    incompleteReason = nullptr;
    while (rowsDone < height) {
        uint8_t code[2];
        if (source->Read(code, 2) < 2) {
            NoteIncomplete(DataEndedEarly);
            FinishImage();
            break;
        }
        const int32_t n = code[0];
        const int32_t v = code[1];
        if (n > 0) {
            if (n > width - column) NoteIncomplete(ClippedAtEdge);
            Fill(n, uint8_t(v), false);
            continue;
        }
        if (v == 0) {  // end of line
            Fill(width - column, 0, false);
            EmitRow();
        } else if (v == 1) {  // end of bitmap
            FinishImage();
            break;
        } else if (v == 2) {  // delta: skipped pixels are index 0
            uint8_t delta[2];
            if (source->Read(delta, 2) < 2) {
                NoteIncomplete(DataEndedEarly);
                FinishImage();
                break;
            }
            if (delta[0] > width - column ||
                delta[0] + int64_t(width) * delta[1] > int64_t(height - rowsDone) * width - column) {
                NoteIncomplete(ClippedAtEdge);
            }
            int64_t dx = delta[0] < width - column ? delta[0] : width - column;
            int64_t dy = delta[1] < height - rowsDone ? delta[1] : height - rowsDone;
            bool toRowStart = column + dx == 0 && dy > 0;
            Fill(dx + int64_t(width) * dy, 0, true);
            // A delta straight down from the start of a row lands at the start of
            // a later row; the fill leaves the row above it full but pending, and
            // it must go now, or the runs meant for the new row would be dropped.
            if (toRowStart && column == width) EmitRow();
        } else {
            if (v > width - column) NoteIncomplete(ClippedAtEdge);
            if (!ReadAbsoluteRun(v)) {
                NoteIncomplete(DataEndedEarly);
                FinishImage();
                break;
            }
        }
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

bool CBmpRleReader::ReadAbsoluteRun(int32_t count)
{
    int32_t runBytes;
    if (pixelFormat == BPF_Rle8) {
        runBytes = count;
        int32_t room = width - column;
        int32_t wanted = count < room ? count : room;
        uint8_t* out = row.GetData() + column;
        int32_t got = wanted > 0 ? source->Read(out, wanted) : 0;
        for (int32_t i = 0; i < got; ++i) out[i] = byteOfIndex[out[i]];
        column += got;
        if (got == wanted && count > got) source->Skip(count - got);
    } else {
        runBytes = (count + 1) / 2;
        // Bytes the data does not hold count as 0; the nibbles past the row's end
        // are read with the rest and dropped.
        uint8_t packed[MaxRle4RunBytes];
        int32_t got = source->Read(packed, runBytes);
        if (got < runBytes) std::memset(packed + got, 0, size_t(runBytes - got));
        int32_t room = width - column;
        int32_t stored = count < room ? count : room;
        uint8_t* out = row.GetData() + column;
        for (int32_t i = 0; i < stored; ++i) {
            uint8_t b = packed[i >> 1];
            out[i] = byteOfIndex[(i & 1) ? (b & 0x0F) : (b >> 4)];
        }
        column += stored;
    }
    // Runs are padded to a 16-bit boundary.
    if (runBytes & 1) {
        uint8_t pad;
        if (source->Read(&pad, 1) < 1) return false;
    }
    return true;
}

void CBmpRleReader::Fill(int64_t count, uint8_t value, bool advance)
{
    if (advance) {
        // A delta may point past the image; nothing goes beyond its last pixel.
        int64_t room = int64_t(height - rowsDone) * width - column;
        if (count > room) count = room;
    }
    const uint8_t high = byteOfIndex[pixelFormat == BPF_Rle4 ? (value >> 4) : value];
    const uint8_t low = byteOfIndex[pixelFormat == BPF_Rle4 ? (value & 0x0F) : value];
    while (count > 0) {
        // A row filled to its end waits for the next emit unless the run goes on.
        if (column == width) {
            if (!advance) return;
            EmitRow();
        }
        int32_t k = count < width - column ? int32_t(count) : width - column;
        uint8_t* out = row.GetData() + column;
        if (high == low && k > ShortRun) {
            std::memset(out, high, size_t(k));
        } else if (high == low) {
            for (int32_t i = 0; i < k; ++i) out[i] = high;
        } else {
            for (int32_t i = 0; i < k; ++i) out[i] = (i & 1) ? low : high;
        }
        column += k;
        count -= k;
    }
}

void CBmpRleReader::FinishImage()
{
    Fill(int64_t(height - rowsDone) * width - column, 0, true);
    EmitRow();
}

void CBmpRleReader::NoteIncomplete(const wchar_t* reason)
{
    if (!incompleteReason) incompleteReason = reason;
}

void CBmpRleReader::EmitRow()
{
    const int32_t target = bottomUp ? height - 1 - rowsDone : rowsDone;
    switch (outputKind) {
    case KindRgb:
        EmitRgbRow(target);
        break;
    case KindGray:
        EmitGrayRow(target);
        break;
    case KindBlackWhite:
        EmitStrokeRow(target);
        break;
    default:
        Qrn::InternalError(SourcePath, 247);
    }
    ++rowsDone;
    column = 0;
}

void CBmpRleReader::EmitRgbRow(int32_t target)
{
    if (outputKind != KindRgb || grayWriter || strokeWriter) Qrn::InternalError(SourcePath, 258);
    if (!rgbWriter) Qrn::InternalError(SourcePath, 259);
    CRGBColor* out = rgbWriter->BeginRow(target);
    const uint8_t* in = row.GetData();
    for (int32_t i = 0; i < width; ++i) out[i] = rgbOfIndex[in[i]];
    rgbWriter->EndRow(target);
}

void CBmpRleReader::EmitGrayRow(int32_t target)
{
    if (outputKind != KindGray || rgbWriter || strokeWriter) Qrn::InternalError(SourcePath, 271);
    if (!grayWriter) Qrn::InternalError(SourcePath, 272);
    CGrayColor* out = grayWriter->BeginRow(target);
    std::memcpy(out, row.GetData(), size_t(width));  // already gray
    grayWriter->EndRow(target);
}

void CBmpRleReader::EmitStrokeRow(int32_t target)
{
    if (outputKind != KindBlackWhite || rgbWriter || grayWriter) Qrn::InternalError(SourcePath, 284);
    if (!strokeWriter) Qrn::InternalError(SourcePath, 285);
    // Maximal runs of black are separated by white, so a row holds at most
    // (width + 1) / 2 strokes, the room the writer's buffer has.
    CRleStroke* out = strokeWriter->BeginRow(target);
    const uint8_t* in = row.GetData();
    int32_t i = 0;
    while (i < width) {
        while (i < width && !in[i]) ++i;  // 1 marks black
        if (i == width) break;
        int32_t start = i;
        while (i < width && in[i]) ++i;
        out->start = int16_t(start);
        out->end = int16_t(i);
        ++out;
    }
    out->start = RleTerminatorStart;
    out->end = RleTerminatorEnd;
    ++out;
    strokeWriter->SetRowEnd(target, out);
    strokeWriter->EndRow(target);
}

}  // namespace Image
