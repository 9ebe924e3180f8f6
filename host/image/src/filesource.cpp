// File sources over named files.
#include "hostobjects.h"
#include "quarn/file.h"

namespace Image {

namespace {

// Remembers a name; every OpenFile opens the file afresh for reading, and the
// caller owns (and closes by deleting) what it returns.
class CFileSource : public IFileSource {
public:
    explicit CFileSource(const Qrn::CUnicodeString& name) : name(name) {}
    Qrn::CBaseFile* OpenFile() override { return new Qrn::CFile(name, Qrn::CFile::modeRead); }
    Qrn::CUnicodeString GetFileName() override { return name; }

private:
    Qrn::CUnicodeString name;
};

}  // namespace

Qrn::CPtr<IFileSource> NewFileSource(const Qrn::CUnicodeString& name)
{
    return Qrn::CPtr<IFileSource>(new CFileSource(name));
}

}  // namespace Image
