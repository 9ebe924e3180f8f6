// The pixel row sources of uncompressed BMPs: over the file, and over a DIB's
// pixel array in memory.
#include "bmpstreams.h"

#include <cstring>

#include "bmperrorsources.h"
#include "quarn/errors.h"
#include "toolset/guardedfile.h"
#include "toolset/checkmessages.h"

namespace Image {

namespace {

const char* const ErrorSource = BmpErrorSource::Streams;

// The file reader reads whole rows in blocks of at most this many bytes, unless a
// single row is longer.
const int32_t ChunkBytes = 524288;

// The forms whose pixels have a size in bits; the run-length ones are built a
// reader for their row sizes alone.
bool HasRowGeometry(TBmpPixelFormat format)
{
    return BmpLayout::IsStoredForm(format) && BmpLayout::StoredFormOf(format).bitsPerPixel > 0;
}

// Fills `buffer` from a reader's rows in place, row after row, until `count` bytes
// or the end of the image.
template <class Reader>
int32_t CopyRowsInPlace(Reader& reader, void* buffer, int32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (total < count) {
        int32_t n = 0;
        const uint8_t* in = reader.ReadInPlace(count - total, n);
        if (n == 0) break;
        std::memcpy(out + total, in, size_t(n));
        total += n;
    }
    return total;
}

}  // namespace

CBmpFromFileReader::CBmpFromFileReader(IFileSource* source, CBmpImageInfo& info)
{
    const TBmpPixelFormat format = info.GetPixelFormat();
    if (!HasRowGeometry(format)) Qrn::InternalError(ErrorSource, 34);
    height = info.GetHeight();
    width = info.GetWidth();
    if (height <= 0 || width <= 0) Qrn::InternalError(ErrorSource, 38);
    if (!source) Qrn::InternalError(ErrorSource, 48);

    geometry = info.RowGeometry();
    if (!geometry.withinRowLimit) {
        // Page opening limits files to 32512 pixels a side, far below this; a row
        // beyond 32-bit row arithmetic is refused as bad data all the same.
        Qrn::GenerateCheck(MsgInvalidImageFile(), source->GetFileName(), L"", L"");
    }
    rowBytes = int32_t(geometry.rowBytes);
    stride = int32_t(geometry.stride);
    rowsPerChunk = ChunkBytes / stride > 1 ? ChunkBytes / stride : 1;
    // A chunk never holds more rows than the image has.
    const int32_t bufferRows = rowsPerChunk < height ? rowsPerChunk : height;
    const size_t bufferBytes = size_t(bufferRows) * size_t(stride);
    chunk.reset(static_cast<uint8_t*>(Qrn::doAllocOrThrow(bufferBytes)));
    // One byte a page is touched so that the pages are mapped before the first
    // read: the system's copy into pages not yet mapped measured slower, and
    // clearing the whole block would be a pass for nothing.
    for (size_t at = 0; at < bufferBytes; at += 4096) chunk[at] = 0;

    fileName = source->GetFileName();
    file.Reset(source->OpenFile());
    if (file.IsEmpty()) Qrn::ThrowEmptyOwner(168);
    pixelDataOffset = info.layout.pixelDataOffset;
    bottomUp = geometry.bottomUp;
    Reset();
}

CBmpFromFileReader::~CBmpFromFileReader() = default;

void CBmpFromFileReader::Reset()
{
    cursor.Start(rowBytes, height);
    LoadChunk(0, true);
}

bool CBmpFromFileReader::IsLoaded(int32_t row) const
{
    return chunkRowCount > 0 && row >= chunkFirstRow && row - chunkFirstRow < chunkRowCount;
}

const uint8_t* CBmpFromFileReader::RowData(int32_t row) const
{
    // A bottom-up chunk holds its rows in reverse order: the chunk's last row first.
    const int32_t index = bottomUp ? chunkFirstRow + chunkRowCount - 1 - row : row - chunkFirstRow;
    return chunk.get() + size_t(index) * size_t(stride);
}

void CBmpFromFileReader::LoadChunk(int32_t firstRow, bool seek)
{
    const int64_t wantedEnd = int64_t(firstRow) + rowsPerChunk;
    const int32_t end = wantedEnd < height ? int32_t(wantedEnd) : height;
    const int32_t count = end - firstRow;
    if (firstRow < 0 || count <= 0) Qrn::InternalError(ErrorSource, 192);

    // Delivered rows firstRow .. end - 1 lie in the file as one block, which starts
    // with the stored row of the last of them when bottom-up.
    const int64_t storedFirst = geometry.StoredRow(bottomUp ? end - 1 : firstRow);
    const int64_t offset = pixelDataOffset + storedFirst * stride;
    // The chunk is marked empty until its bytes are in, so that a failed read is
    // never taken for loaded rows.
    chunkRowCount = 0;
    if (bottomUp || seek || offset != nextReadOffset) CheckedSeek(*file, 0, offset);
    // The last stored row needs only its pixel bytes: some writers stop at the last
    // pixel and leave out its padding.
    const uint32_t size = uint32_t(geometry.StoredBlockBytes(storedFirst, count));
    nextReadOffset = -1;  // unknown until the read has succeeded
    if (file->Read(chunk.get(), size) != size) {
        Qrn::GenerateCheck(MsgInvalidImageFile(), fileName, L"", L"");
    }
    nextReadOffset = offset + size;
    chunkFirstRow = firstRow;
    chunkRowCount = count;
}

const uint8_t* CBmpFromFileReader::ReadInPlace(int32_t count, int32_t& got)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 68);
    cursor.NextRowIfDone();
    if (!IsLoaded(cursor.Row())) LoadChunk(cursor.Row(), false);
    const uint8_t* at = RowData(cursor.Row()) + cursor.Offset();
    got = cursor.Take(count);
    return at;
}

int32_t CBmpFromFileReader::Read(void* buffer, int32_t count)
{
    if (count < 0 || (!buffer && count > 0)) Qrn::InternalError(ErrorSource, 68);
    return CopyRowsInPlace(*this, buffer, count);
}

int32_t CBmpFromFileReader::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 88);
    count = cursor.Skip(count);
    const int32_t row = cursor.Row();
    if (!IsLoaded(row)) LoadChunk(rowsPerChunk * (row / rowsPerChunk), true);
    return count;
}

Qrn::CUnicodeString CBmpFromFileReader::GetFileName()
{
    return fileName;
}

CBmpFromMemoryReader::CBmpFromMemoryReader(CBmpImageInfo& info, const uint8_t* pixelData)
    : pixelData(pixelData)
{
    if (!pixelData) Qrn::InternalError(ErrorSource, 206);
    const TBmpPixelFormat format = info.GetPixelFormat();
    if (!HasRowGeometry(format)) Qrn::InternalError(ErrorSource, 209);
    height = info.GetHeight();
    if (height <= 0) Qrn::InternalError(ErrorSource, 212);
    // The DIB path refuses rows too long for 32-bit arithmetic before it gets here.
    const BmpLayout::TRowGeometry geometry = info.RowGeometry();
    if (geometry.rowBytes <= 0 || !geometry.withinRowLimit) Qrn::InternalError(ErrorSource, 214);
    rowBytes = int32_t(geometry.rowBytes);
    firstRowOffset = geometry.StoredOffset(0);
    rowDelta = geometry.DeliveredStep();
    Reset();
}

void CBmpFromMemoryReader::Reset()
{
    cursor.Start(rowBytes, height);
}

const uint8_t* CBmpFromMemoryReader::ReadInPlace(int32_t count, int32_t& got)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 238);
    cursor.NextRowIfDone();
    const uint8_t* at = RowStart(cursor.Row()) + cursor.Offset();
    got = cursor.Take(count);
    return at;
}

int32_t CBmpFromMemoryReader::Read(void* buffer, int32_t count)
{
    if (count < 0 || (!buffer && count > 0)) Qrn::InternalError(ErrorSource, 238);
    return CopyRowsInPlace(*this, buffer, count);
}

int32_t CBmpFromMemoryReader::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 258);
    return cursor.Skip(count);
}

Qrn::CUnicodeString CBmpFromMemoryReader::GetFileName()
{
    return Qrn::CUnicodeString();
}

}  // namespace Image
