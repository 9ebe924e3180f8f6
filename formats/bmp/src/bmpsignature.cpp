// The signature test of BMP files.
#include "bmpsignature.h"

#include <cstdint>

#include "quarn/ptrowner.h"

namespace Image {

bool HasBmpSignature(Qrn::CBaseFile& file)
{
    file.SeekToBegin();
    uint8_t bytes[2] = {0, 0};
    if (file.Read(bytes, 2) < 2) return false;
    return bytes[0] == 0x42 && bytes[1] == 0x4D;
}

bool HasBmpSignature(const Qrn::CUnicodeString& name)
{
    // The owner deletes (and so closes) the file on every path.
    Qrn::CPtrOwner<Qrn::CFile> file(new Qrn::CFile(name, Qrn::CFile::modeRead));
    return HasBmpSignature(*file);
}

}  // namespace Image
