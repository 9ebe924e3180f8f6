// Test doubles and image helpers for the writing path:
// - CCaptureWriteStream: a CWriteImageStream that keeps every row it is given and
//   counts BeginImage / EndImage.
// - CFailingFile: a CBaseFile over a CMemoryFile that fails as a broken disk would:
//   its Nth Write raises "ERR_FILE_WRITE" ("disk full") or its Nth Read raises
//   "ERR_FILE_READ" ("injected"), and it can pretend that seeks stop at a limit.
// - Host images made through "Image.ImageServices" from pixel tables, and the pixel
//   tables read back from any host image.
#pragma once
#include <cstdint>
#include <vector>
#include "image/image.h"
#include "image/imagefile.h"
#include "quarn/file.h"
#include "quarn/object.h"
#include "quarn/string.h"
#include "toolset/writeimagestream.h"

namespace TestSupport {

typedef std::vector<uint8_t> PixelRow;

class CCaptureWriteStream : public Image::CWriteImageStream {
public:
    void WriteRow(const void* data, int32_t size) override;
    void BeginImage() override { ++beginCalls; }
    void EndImage() override { ++endCalls; }

    std::vector<PixelRow> rows;
    std::vector<bool> nullRows;  // whether each row came as a null pointer
    int32_t beginCalls = 0;
    int32_t endCalls = 0;
};

// Reads and writes go to an owned CMemoryFile named `name` until the failing one.
class CFailingFile : public Qrn::CBaseFile {
public:
    // failAt: 1-based number of the Write that fails; 0 never fails. Reads never fail.
    explicit CFailingFile(int32_t failAt, const Qrn::CUnicodeString& name = L"failing.bmp");
    // A file that holds `bytes`, positioned at its start, whose Read number
    // `failReadAt` (1-based; 0 never) fails. Reads are counted in `*reads`, which
    // the files that one source opens may share. Writes never fail.
    CFailingFile(const std::vector<uint8_t>& bytes, const Qrn::CUnicodeString& name, int32_t* reads,
                 int32_t failReadAt);

    // Seeks past `limit` stop there (a file that cannot reach further); -1: no limit.
    void SetSeekLimit(int64_t limit) { seekLimit = limit; }
    int32_t WriteCalls() const { return writeCalls; }
    std::vector<uint8_t> Contents() const;
    Qrn::CMemoryFile& Inner() { return inner; }

    Qrn::CUnicodeString GetFileName() const override { return inner.GetFileName(); }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    int64_t GetPosition() const override { return inner.GetPosition(); }
    int64_t Seek(int64_t offset, TSeekPosition origin) override;
    void SetLength(int64_t length) override { inner.SetLength(length); }
    int64_t GetLength() const override { return inner.GetLength(); }
    void Abort() override {}
    void Flush() override {}
    void Close() override {}
    bool IsEndOfFile() const override { return inner.IsEndOfFile(); }

private:
    Qrn::CMemoryFile inner;
    int32_t failAt;
    int32_t writeCalls = 0;
    int64_t seekLimit = -1;
    int32_t ownReads = 0;
    int32_t* reads = &ownReads;
    int32_t failReadAt = 0;
};

// The bytes of a memory file, from its start to its length.
std::vector<uint8_t> MemoryFileBytes(const Qrn::CMemoryFile& file);
// The file that `format`'s writer makes of `image` (with `params`) in memory.
std::vector<uint8_t> WriteToMemory(Image::IImageFileFormat* format, Image::IImage* image,
                                   Qrn::IObject* params = nullptr);

// Pixel tables, top row first: RGBA rows hold 4 bytes per pixel (blue, green, red,
// alpha), RGB rows 3 bytes per pixel (blue, green, red),
// gray rows 1 byte per pixel, black-and-white rows 1 byte per pixel (1 black, 0 white).
typedef std::vector<PixelRow> Pixels;

Qrn::CPtr<Image::IImage> MakeRGBImage(const Pixels& rows, int32_t width, int32_t hdpi = 0, int32_t vdpi = 0);
Qrn::CPtr<Image::IImage> MakeRGBAImage(const Pixels& rows, int32_t width, int32_t hdpi = 0, int32_t vdpi = 0);
Qrn::CPtr<Image::IImage> MakeGrayImage(const Pixels& rows, int32_t width, int32_t hdpi = 0, int32_t vdpi = 0);
Qrn::CPtr<Image::IImage> MakeBlackWhiteImage(const Pixels& rows, int32_t width, int32_t hdpi = 0, int32_t vdpi = 0);
Qrn::CPtr<Image::IImage> MakeImage(Image::TImageType type, const Pixels& rows, int32_t width, int32_t hdpi = 0,
                                   int32_t vdpi = 0);
// Reads every row of any host image into the table form above.
Pixels ReadPixels(Image::IImage* image);

// A table of `width` × `height` pixels with varied values (black-and-white: 0 or 1).
Pixels PatternPixels(Image::TImageType type, int32_t width, int32_t height, uint32_t seed);

}  // namespace TestSupport
