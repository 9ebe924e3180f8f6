// Pixel row sources of uncompressed BMPs: a file and a DIB in memory.
#pragma once
#include <cstdint>
#include <memory>
#include "bmpimageinfo.h"
#include "bmprowcursor.h"
#include "image/filesource.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "quarn/ptrowner.h"
#include "toolset/readimagestream.h"

namespace Image {

// Delivers the stored rows of a BMP file top row first, without alignment bytes,
// reading blocks of up to 512 KiB of whole rows. Owns the file it opens from the
// source and its chunk buffer; keeps no reference to the source or the info.
class CBmpFromFileReader : public CReadImageStream {
public:
    CBmpFromFileReader(IFileSource* source, CBmpImageInfo& info);
    ~CBmpFromFileReader() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;
    // The bytes of the current row, in the chunk buffer.
    const uint8_t* ReadInPlace(int32_t count, int32_t& got) override;

private:
    void LoadChunk(int32_t firstRow, bool seek);
    bool IsLoaded(int32_t row) const;
    const uint8_t* RowData(int32_t row) const;

    Qrn::CUnicodeString fileName;
    Qrn::CPtrOwner<Qrn::CBaseFile> file;
    // Sized once, at construction, and not cleared: every pixel byte is read in
    // before its row is handed out, and padding never is.
    std::unique_ptr<uint8_t[], Qrn::CFreeBlock> chunk;
    int64_t nextReadOffset = -1;  // where the file stands after the last chunk read; -1 unknown
    int32_t chunkFirstRow = 0;
    int32_t chunkRowCount = 0;
    int32_t rowsPerChunk = 1;
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = true;
    BmpLayout::TRowGeometry geometry;
    int32_t stride = 0;
    int32_t rowBytes = 0;
    int64_t pixelDataOffset = 0;
    CRowCursor cursor;
};

// The same over the pixel array of a DIB in memory, read in place. The caller keeps
// the memory alive and large enough.
class CBmpFromMemoryReader : public CReadImageStream {
public:
    CBmpFromMemoryReader(CBmpImageInfo& info, const uint8_t* pixelData);
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;
    // The bytes of the current row, where they lie in the DIB.
    const uint8_t* ReadInPlace(int32_t count, int32_t& got) override;

private:
    const uint8_t* RowStart(int32_t row) const { return pixelData + firstRowOffset + row * rowDelta; }

    const uint8_t* pixelData;
    int64_t firstRowOffset = 0;
    int32_t rowBytes = 0;
    int32_t height = 0;
    int64_t rowDelta = 0;  // from the start of one delivered row to the next: -stride bottom-up
    CRowCursor cursor;
};

}  // namespace Image
