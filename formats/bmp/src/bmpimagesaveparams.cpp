// BMP save parameters: the attribute update and the archive form.
#include "bmpimagesaveparams.h"

#include "bmp/bmpstoredforms.h"
#include "bmperrorsources.h"
#include "quarn/errors.h"

namespace Image {

namespace {
const char* const ErrorSource = BmpErrorSource::ImageSaveParams;
}  // namespace

void CBmpImageSaveParams::SetAttributes(uint32_t mask, uint32_t value)
{
    // The value's bits outside the mask are set too: callers rely on OR-ing in flags.
    attributes = (attributes & ~mask) | value;
}

// Archive form: version (small value, 0), attributes (4 bytes, least significant
// first), pixel format (small value).
void CBmpImageSaveParams::Serialize(Qrn::CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteSmallValue(0);
        archive << attributes;
        archive.WriteSmallValue(pixelFormat);
        // Written first, so that the archive holds what the object holds; a format
        // outside the table is a caller's broken precondition.
        if (!BmpLayout::IsStoredForm(pixelFormat)) Qrn::InternalError(ErrorSource, 47);
        return;
    }
    // A negative version is read like version 0: only later versions are unknown.
    if (archive.ReadSmallValue() > 0) {
        Qrn::GenerateCheck(Qrn::ERR_BAD_ARCHIVE_VERSION, archive.UnicodeName(), Qrn::CUnicodeString(),
                           Qrn::CUnicodeString());
    }
    archive >> attributes;
    int64_t format = archive.ReadSmallValue();
    pixelFormat = int32_t(format);
    // Tested on the value as read: a huge value must not pass by wrapping into range.
    if (!BmpLayout::IsStoredForm(format)) {
        Qrn::GenerateCheck(Qrn::ERR_BAD_ARCHIVE, archive.Name(), Qrn::CUnicodeString(),
                           Qrn::CUnicodeString());
    }
}

}  // namespace Image
