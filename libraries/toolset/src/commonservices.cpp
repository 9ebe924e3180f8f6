// Guarded file access (seek, exact reads, little-endian values), the BMP signature
// test, the module's standard check failures and the root metadata of a page.
#include "toolset/commonservices.h"

#include "image/metadata.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "quarn/ptrowner.h"
#include "toolset/metadataentry.h"
#include "toolset/modulemessages.h"

namespace Image {
namespace {

const char* const ServicesSource = "image/libraries/toolset/src/commonservices";

[[noreturn]] void ThrowInvalidFile(const Qrn::CUnicodeString& name)
{
    Qrn::GenerateCheck(MsgInvalidImageFile(), name, Qrn::CUnicodeString(), Qrn::CUnicodeString());
}

}  // namespace

bool IsValidSeekTarget(Qrn::CBaseFile& file, int origin, int64_t offset)
{
    int64_t base = 0;
    switch (origin) {
    case Qrn::CBaseFile::begin:
        base = 0;
        break;
    case Qrn::CBaseFile::current:
        base = file.GetPosition();
        break;
    case Qrn::CBaseFile::end:
        base = file.GetLength();
        break;
    default:
        Qrn::InternalError(ServicesSource, 47);
    }
    int64_t target = 0;
    // A sum that does not fit in 64 bits lies outside any file.
    if (__builtin_add_overflow(base, offset, &target)) return false;
    return target >= 0 && target < file.GetLength();
}

void CheckedSeek(Qrn::CBaseFile& file, int origin, int64_t offset)
{
    Qrn::CUnicodeString name = file.GetFileName();
    if (!IsValidSeekTarget(file, origin, offset)) ThrowInvalidFile(name);
    file.Seek(offset, static_cast<Qrn::CBaseFile::TSeekPosition>(origin));
}

void CheckedRead(Qrn::CBaseFile& file, void* buffer, uint32_t size)
{
    Qrn::CUnicodeString name = file.GetFileName();
    if (file.Read(buffer, size) != size) ThrowInvalidFile(name);
}

uint16_t ReadWord(Qrn::CBaseFile& file)
{
    Qrn::CUnicodeString name = file.GetFileName();
    uint8_t bytes[2] = {0, 0};
    if (file.Read(bytes, 2) != 2) ThrowInvalidFile(name);
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

uint32_t ReadDword(Qrn::CBaseFile& file)
{
    Qrn::CUnicodeString name = file.GetFileName();
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (file.Read(bytes, 4) != 4) ThrowInvalidFile(name);
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

void ThrowStreamDataError(CReadImageStream& stream)
{
    ThrowInvalidFile(stream.GetFileName());
}

void ThrowImageTooBig(const Qrn::CUnicodeString& name)
{
    // The text states the limit, never the image's own size.
    Qrn::GenerateCheck(MsgSizeOfImageTooBig(), name,
                       Qrn::CUnicodeString::Format(L"%d x %d", int(MaxImageSide), int(MaxImageSide)),
                       Qrn::CUnicodeString());
}

void ThrowBadParamCall(const wchar_t* interfaceName, const wchar_t* methodName, int32_t index)
{
    Qrn::GenerateCheck(MsgBadParamCall(), Qrn::CUnicodeString(interfaceName),
                       Qrn::CUnicodeString(methodName), Qrn::UnicodeStr(index, 10));
}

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

Qrn::CPtr<IMetadata> CreateRootMetadata()
{
    // The metadata outlives the page that made it, so it comes from the default
    // manager whatever manager the caller has made current.
    Qrn::CMemoryManagerSwitcher defaultManager(nullptr);
    Qrn::CPtr<IMetadata> metadata =
        Qrn::CheckedCast<IMetadata>(Qrn::DoCreateObject("Image.RootMetadata"));
    Qrn::CPtr<CMetadataEntry> entry(new CMetadataEntry());
    entry->SetInteger(1, MET_SLong);
    metadata->SetEntry(L"img/sourceFileFormat", entry.Get());
    return metadata;
}

}  // namespace Image
