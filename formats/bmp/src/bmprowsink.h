// The row sink at the end of the writing chain: rows and their alignment bytes to
// the BMP file.
#pragma once
#include <cstdint>
#include "quarn/file.h"
#include "toolset/writeimagestream.h"

namespace Image {

// Writes each row followed by the zero bytes that bring it to a multiple of 4.
// The file is not owned; the caller positions it between rows as it likes.
class CBmpToFileWriter : public CWriteImageStream {
public:
    CBmpToFileWriter(Qrn::CBaseFile* file, int32_t rowBytes, int64_t startOffset);
    void WriteRow(const void* data, int32_t size) override;
    // `count` whole stored rows, each already brought to the stride with its
    // alignment bytes, in one write.
    void WriteStoredRows(const void* rows, int32_t count);
    void BeginImage() override;
    void EndImage() override;

private:
    Qrn::CBaseFile* file;
    int32_t rowBytes;
    int32_t padBytes;
};

}  // namespace Image
