// The signature test of BMP files.
#include "bmpsignature.h"

#include <cstdint>

#include "bmp/bmplayout.h"
#include "quarn/ptrowner.h"

namespace Image {

bool HasBmpSignature(Qrn::CBaseFile& file)
{
    file.SeekToBegin();
    uint8_t bytes[2] = {0, 0};
    if (file.Read(bytes, 2) < 2) return false;
    return BmpLayout::IsSignature(bytes);
}

bool HasBmpSignature(const Qrn::CUnicodeString& name)
{
    // The owner deletes (and so closes) the file on every path.
    Qrn::CPtrOwner<Qrn::CFile> file(new Qrn::CFile(name, Qrn::CFile::modeRead));
    return HasBmpSignature(*file);
}

}  // namespace Image
