// BMP save parameters: the attribute update, the palette and the archive form.
#include "bmpimagesaveparams.h"

#include <cstring>

#include "bmp/bmpstoredforms.h"
#include "bmperrorsources.h"
#include "quarn/errors.h"

namespace Image {

namespace {
const char* const ErrorSource = BmpErrorSource::ImageSaveParams;

// Version 0 holds the attributes and the pixel format; version 1 adds the palette
// output and the palette colours.
const int64_t PaletteVersion = 1;

bool IsPaletteOutput(int64_t output)
{
    return output == BPO_TrueColor || output == BPO_FewestBits;
}

[[noreturn]] void RaiseBadArchive(Qrn::CArchive& archive)
{
    Qrn::GenerateCheck(Qrn::ERR_BAD_ARCHIVE, archive.Name(), Qrn::CUnicodeString(),
                       Qrn::CUnicodeString());
}
}  // namespace

void CBmpImageSaveParams::SetAttributes(uint32_t mask, uint32_t value)
{
    // The value's bits outside the mask are set too: callers rely on OR-ing in flags.
    attributes = (attributes & ~mask) | value;
}

void CBmpImageSaveParams::SetPaletteColors(const CRGBColor* colors, int32_t count)
{
    if (count < 0 || count > MaxPaletteColors) Qrn::InternalError(ErrorSource, 70);
    if (count > 0 && !colors) Qrn::ThrowEmptyPointer();
    if (count > 0) std::memcpy(palette, colors, sizeof(CRGBColor) * size_t(count));
    paletteCount = count;
}

// Archive form: version (small value), attributes (4 bytes, least significant
// first), pixel format (small value); from version 1 on, the palette output (small
// value), the palette's colour count (small value) and its colours, 3 bytes each
// (blue, green, red).
void CBmpImageSaveParams::Serialize(Qrn::CArchive& archive)
{
    if (archive.IsStoring()) Store(archive);
    else Load(archive);
}

void CBmpImageSaveParams::Store(Qrn::CArchive& archive)
{
    // Parameters that ask for no palette are stored as version 0, byte for byte as
    // before palettes were written, so that readers that know only version 0 still
    // load them.
    const bool palettes = paletteOutput != BPO_TrueColor || paletteCount != 0;
    archive.WriteSmallValue(palettes ? PaletteVersion : 0);
    archive << attributes;
    archive.WriteSmallValue(pixelFormat);
    if (palettes) {
        archive.WriteSmallValue(paletteOutput);
        archive.WriteSmallValue(paletteCount);
        if (paletteCount > 0) archive.Write(palette, uint32_t(sizeof(CRGBColor) * size_t(paletteCount)));
    }
    // Written first, so that the archive holds what the object holds; a value
    // outside its table is a caller's broken precondition.
    if (!BmpLayout::IsStoredForm(pixelFormat)) Qrn::InternalError(ErrorSource, 47);
    if (!IsPaletteOutput(paletteOutput)) Qrn::InternalError(ErrorSource, 60);
}

void CBmpImageSaveParams::Load(Qrn::CArchive& archive)
{
    // A negative version is read like version 0: only later versions are unknown.
    const int64_t version = archive.ReadSmallValue();
    if (version > PaletteVersion) {
        Qrn::GenerateCheck(Qrn::ERR_BAD_ARCHIVE_VERSION, archive.UnicodeName(), Qrn::CUnicodeString(),
                           Qrn::CUnicodeString());
    }
    archive >> attributes;
    int64_t format = archive.ReadSmallValue();
    pixelFormat = int32_t(format);
    // Tested on the value as read: a huge value must not pass by wrapping into range.
    if (!BmpLayout::IsStoredForm(format)) RaiseBadArchive(archive);
    // An archive of version 0 predates palettes: they stay as they are made.
    paletteOutput = BPO_TrueColor;
    paletteCount = 0;
    if (version < PaletteVersion) return;
    const int64_t output = archive.ReadSmallValue();
    if (!IsPaletteOutput(output)) RaiseBadArchive(archive);
    const int64_t count = archive.ReadSmallValue();
    if (count < 0 || count > MaxPaletteColors) RaiseBadArchive(archive);
    if (count > 0) archive.Read(palette, uint32_t(sizeof(CRGBColor) * size_t(count)));
    paletteOutput = int32_t(output);
    paletteCount = int32_t(count);
}

}  // namespace Image
