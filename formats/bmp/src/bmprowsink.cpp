// CBmpToFileWriter: the end of the writing chain, rows and their alignment to the file.
#include "bmprowsink.h"

#include "bmp/bmpstoredforms.h"
#include "bmperrorsources.h"
#include "quarn/errors.h"

namespace Image {
namespace {

// Puts pixel rows into an already open file: the constructor seeks to the start offset, and each
// write then lands wherever the file stands, so the order of calls decides where rows go.
const char* const ErrorSource = BmpErrorSource::Streams;

}  // namespace

// A 10-byte row has a stride of 12, so padBytes is 2.
CBmpToFileWriter::CBmpToFileWriter(Qrn::CBaseFile* outputFile, int32_t rowLength, int64_t startOffset)
    : file(outputFile), rowBytes(rowLength),
      padBytes(int32_t(BmpLayout::RowStride(rowLength) - rowLength))
{
    if (rowLength <= 0 || !outputFile) Qrn::InternalError(ErrorSource, 328);
    if (file->Seek(startOffset, Qrn::CBaseFile::begin) != startOffset)
        Qrn::InternalError(ErrorSource, 328);
}

void CBmpToFileWriter::WriteRow(const void* data, int32_t size)
{
    static const uint8_t Zeros[4] = {0, 0, 0, 0};
    if (!data || size != rowBytes) Qrn::InternalError(ErrorSource, 334);
    file->Write(data, uint32_t(size));
    if (padBytes > 0) file->Write(Zeros, uint32_t(padBytes));
}

void CBmpToFileWriter::WriteStoredRows(const void* rows, int32_t count)
{
    if (!rows || count < 0) Qrn::InternalError(ErrorSource, 334);
    // Multiplied in 64 bits so that an oversized block is refused below rather than wrapping; 3
    // rows of 10 + 2 bytes give 36.
    const uint64_t bytes = uint64_t(count) * uint64_t(rowBytes + padBytes);
    if (bytes > UINT32_MAX) Qrn::InternalError(ErrorSource, 334);
    file->Write(rows, uint32_t(bytes));
}

void CBmpToFileWriter::BeginImage() {}

// Nothing to flush here, since each row was handed to the file as it came.
void CBmpToFileWriter::EndImage() {}

}  // namespace Image
