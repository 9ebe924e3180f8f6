// A minimal image file format for the registry and loader tests: it knows one
// extension and recognises files by a leading magic text. It opens and writes
// nothing.
#pragma once
#include <cstring>
#include "image/imagefile.h"
#include "quarn/errors.h"
#include "quarn/message.h"
#include "quarn/ptrowner.h"

namespace TestSupport {

class CFakeFormat : public Image::IImageFileFormat {
public:
    // With failTest set, TestFile raises "ERR_FAKE_TEST" instead of answering.
    CFakeFormat(const wchar_t* extension, const char* magic, bool failTest = false)
        : extension(extension), magic(magic), failTest(failTest)
    {
    }

    int32_t GetInterfaceVersion() override { return 1; }
    Qrn::CUnicodeString GetDescription() override { return L"Fake format"; }
    void GetExtensions(Qrn::CArray<Qrn::CUnicodeString>& extensions) override { extensions.Add(extension); }
    Qrn::CUnicodeString GetDefaultExtension() override { return extension; }
    bool CanRead(uint32_t) override { return true; }
    bool CanWrite(bool) override { return false; }
    bool TestFile(Image::IFileSource* source) override
    {
        if (failTest) {
            Qrn::GenerateCheck(Qrn::CMessage("ERR_FAKE_TEST"), source->GetFileName(), Qrn::CUnicodeString(),
                               Qrn::CUnicodeString());
        }
        Qrn::CPtrOwner<Qrn::CBaseFile> file(source->OpenFile());
        char head[16] = {};
        uint32_t length = uint32_t(strlen(magic));
        return file->Read(head, length) == length && memcmp(head, magic, length) == 0;
    }
    bool TestFileByName(const Qrn::CUnicodeString&) override { return false; }
    Qrn::CPtr<Image::IImageFile> OpenImageFile(Image::IFileSource*) override { return {}; }
    Qrn::CPtr<Image::IImageFile> OpenImageFileByName(const Qrn::CUnicodeString&) override { return {}; }
    Qrn::CPtr<Image::IImageFileWriter> CreateWriterByName(const Qrn::CUnicodeString&) override { return {}; }
    Qrn::CPtr<Image::IImageFileWriter> CreateWriter(Qrn::CBaseFile*) override { return {}; }
    void CheckSaveImageParams(Qrn::IObject*) override {}
    int32_t GetFormatOptions() override { return 0; }

private:
    const wchar_t* extension;
    const char* magic;  // at most 16 bytes
    bool failTest;
};

}  // namespace TestSupport
