// The BMP file writer: the host's handle on one BMP file being written.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "quarn/file.h"

namespace Image {

// The host's handle on one BMP file being written: accepts exactly one page.
// Owns the file it creates from a name; borrows a file the host hands over.
class CBmpImageFileWriter : public IImageFileWriter {
public:
    explicit CBmpImageFileWriter(const Qrn::CUnicodeString& name);
    explicit CBmpImageFileWriter(Qrn::CBaseFile* file);
    ~CBmpImageFileWriter() override;
    Qrn::CUnicodeString GetFileName() override;
    int32_t GetMaxPageCount() override;
    int32_t GetPageCount() override;
    void AddImagePage(IImage* image, Qrn::IObject* saveParams) override;

private:
    bool pageWritten = false;
    Qrn::CUnicodeString fileName;
    Qrn::CBaseFile* file = nullptr;
    bool ownsFile = false;
};

}  // namespace Image
