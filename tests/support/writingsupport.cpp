// Test doubles and image helpers for the writing path.
#include "support/writingsupport.h"

#include <cstring>
#include "image/alphaimage.h"
#include "image/imageservices.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/message.h"

using Qrn::CPtr;

namespace TestSupport {

// Stands in for both ends of the writing path: streams and files that record or fail, and images
// built from plain pixel tables. A test makes an image with PatternPixels and MakeImage, writes it
// with WriteToMemory or into a CFailingFile, and compares bytes or the table that ReadPixels
// returns. The Make functions share one course: image info, an empty image from the services, then
// BeginRow, fill and EndRow for each row from the top. CFailingFile passes its work to an inner
// memory file and steps in at the chosen call.
void CCaptureWriteStream::WriteRow(const void* data, int32_t size)
{
    // Both vectors grow by one entry per call, so the same index finds a row and its null flag. A
    // null row is kept as an empty one.
    nullRows.push_back(data == nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    rows.push_back(data ? PixelRow(bytes, bytes + size) : PixelRow());
}

CFailingFile::CFailingFile(int32_t failAt, const Qrn::CUnicodeString& name) : failAt(failAt)
{
    inner.SetName(name);
}

CFailingFile::CFailingFile(const std::vector<uint8_t>& bytes, const Qrn::CUnicodeString& name, int32_t* reads,
                           int32_t failReadAt)
    : failAt(0), reads(reads), failReadAt(failReadAt)
{
    inner.SetName(name);
    // Filling goes straight to the inner file, so writeCalls stays 0. An empty vector is left out
    // because its data() may be null.
    if (!bytes.empty()) inner.Write(bytes.data(), uint32_t(bytes.size()));
    inner.SeekToBegin();
}

uint32_t CFailingFile::Read(void* buffer, uint32_t count)
{
    // The counter goes up before the comparison, so the first read is number 1 and a failReadAt of
    // 0 never matches. With a shared counter, failReadAt 3 and two reads made on one file, the
    // first read on the next file fails.
    if (++*reads == failReadAt) {
        Qrn::GenerateCheck(Qrn::CMessage("ERR_FILE_READ"), GetFileName(), L"injected", L"");
    }
    return inner.Read(buffer, count);
}

void CFailingFile::Write(const void* buffer, uint32_t count)
{
    ++writeCalls;
    // The check comes before the inner write, so nothing of the failing block reaches the file.
    // Just this one call fails; a caller that goes on after it writes normally again.
    if (writeCalls == failAt) {
        Qrn::GenerateCheck(Qrn::CMessage("ERR_FILE_WRITE"), GetFileName(), L"disk full", L"");
    }
    inner.Write(buffer, count);
}

int64_t CFailingFile::Seek(int64_t offset, TSeekPosition origin)
{
    int64_t position = inner.Seek(offset, origin);
    // The inner file has already moved, so a second seek brings it back: with a limit of 100, a
    // seek to 250 ends at 100 and returns 100.
    if (seekLimit >= 0 && position > seekLimit) position = inner.Seek(seekLimit, begin);
    return position;
}

std::vector<uint8_t> CFailingFile::Contents() const
{
    return MemoryFileBytes(inner);
}

std::vector<uint8_t> MemoryFileBytes(const Qrn::CMemoryFile& file)
{
    const uint8_t* data = file.GetBuffer();
    return data ? std::vector<uint8_t>(data, data + file.GetLength()) : std::vector<uint8_t>();
}

std::vector<uint8_t> WriteToMemory(Image::IImageFileFormat* format, Image::IImage* image, Qrn::IObject* params)
{
    Qrn::CMemoryFile file;
    CPtr<Image::IImageFileWriter> writer = format->CreateWriter(&file);
    writer->AddImagePage(image, params);
    // The writer is released before the bytes are copied, so that whatever it still does to the
    // file on its release is in the result. Left to the end of the scope, it would outlive the
    // copy.
    writer.Reset();
    return MemoryFileBytes(file);
}

namespace {

CPtr<Image::IImageServices> Services()
{
    return Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

}  // namespace

CPtr<Image::IImage> MakeRGBImage(const Pixels& rows, int32_t width, int32_t hdpi, int32_t vdpi)
{
    CPtr<Image::IImageInfo> info = Image::CreateImageInfo(width, int32_t(rows.size()), hdpi, vdpi);
    CPtr<Image::IImage> image = Services()->CreateEmptyRGBImage(info.Get(), 0);
    CPtr<Image::IRGBImageWriter> writer = Qrn::CheckedCast<Image::IRGBImageWriter>(image->GetImageWriter());
    for (int32_t y = 0; y < int32_t(rows.size()); ++y) {
        Image::CRGBColor* target = writer->BeginRow(y);
        // Copies the table's bytes as they are, so a row must hold at least width * 3 bytes; the
        // height is the number of rows.
        std::memcpy(target, rows[y].data(), size_t(width) * 3);
        writer->EndRow(y);
    }
    return image;
}

CPtr<Image::IImage> MakeRGBAImage(const Pixels& rows, int32_t width, int32_t hdpi, int32_t vdpi)
{
    CPtr<Image::IImageInfo> info = Image::CreateImageInfo(width, int32_t(rows.size()), hdpi, vdpi);
    CPtr<Image::IAlphaImageServices> alpha = Image::FindAlphaImageServices(Services().Get());
    // Alpha support is looked up separately and may be absent, which ends here with an exception
    // instead of a call through a null pointer.
    if (!alpha) Qrn::ThrowEmptyPointer();
    CPtr<Image::IImage> image = alpha->CreateEmptyRGBAImage(info.Get(), 0);
    CPtr<Image::IRGBAImageWriter> writer = Qrn::CheckedCast<Image::IRGBAImageWriter>(image->GetImageWriter());
    for (int32_t y = 0; y < int32_t(rows.size()); ++y) {
        std::memcpy(writer->BeginRow(y), rows[y].data(), size_t(width) * 4);
        writer->EndRow(y);
    }
    return image;
}

CPtr<Image::IImage> MakeGrayImage(const Pixels& rows, int32_t width, int32_t hdpi, int32_t vdpi)
{
    CPtr<Image::IImageInfo> info = Image::CreateImageInfo(width, int32_t(rows.size()), hdpi, vdpi);
    CPtr<Image::IImage> image = Services()->CreateEmptyGrayImage(info.Get(), 0);
    CPtr<Image::IGrayImageWriter> writer = Qrn::CheckedCast<Image::IGrayImageWriter>(image->GetImageWriter());
    for (int32_t y = 0; y < int32_t(rows.size()); ++y) {
        Image::CGrayColor* target = writer->BeginRow(y);
        std::memcpy(target, rows[y].data(), size_t(width));
        writer->EndRow(y);
    }
    return image;
}

CPtr<Image::IImage> MakeBlackWhiteImage(const Pixels& rows, int32_t width, int32_t hdpi, int32_t vdpi)
{
    CPtr<Image::IImageInfo> info = Image::CreateImageInfo(width, int32_t(rows.size()), hdpi, vdpi);
    CPtr<Image::IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    CPtr<Image::IRLEImageWriter> writer = Qrn::CheckedCast<Image::IRLEImageWriter>(image->GetImageWriter());
    for (int32_t y = 0; y < int32_t(rows.size()); ++y) {
        // Turns runs of black pixels into strokes whose end is exclusive: the row 1, 1, 0, 1 gives
        // {0, 2} and {3, 4}, then the terminator. A white row gives the terminator alone. Columns
        // are narrowed to 16 bits, so the width must fit in int16_t.
        Image::CRleStroke* stroke = writer->BeginRow(y);
        for (int32_t x = 0; x < width;) {
            if (!rows[y][x]) {
                ++x;
                continue;
            }
            int32_t end = x;
            while (end < width && rows[y][end]) ++end;
            *stroke++ = Image::CRleStroke{int16_t(x), int16_t(end)};
            x = end;
        }
        *stroke++ = Image::CRleStroke{Image::RleTerminatorStart, Image::RleTerminatorEnd};
        // The row's end is the position after the terminator, since the pointer has moved past it.
        writer->SetRowEnd(y, stroke);
        writer->EndRow(y);
    }
    return image;
}

CPtr<Image::IImage> MakeImage(Image::TImageType type, const Pixels& rows, int32_t width, int32_t hdpi, int32_t vdpi)
{
    if (type == Image::IT_RGBA) return MakeRGBAImage(rows, width, hdpi, vdpi);
    switch (type) {
    case Image::IT_RGB: return MakeRGBImage(rows, width, hdpi, vdpi);
    case Image::IT_Gray: return MakeGrayImage(rows, width, hdpi, vdpi);
    // Any type other than RGBA, RGB and gray is built as black-and-white, so its rows need one
    // byte per pixel.
    default: return MakeBlackWhiteImage(rows, width, hdpi, vdpi);
    }
}

Pixels ReadPixels(Image::IImage* image)
{
    CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    Pixels pixels;
    // One reader serves the whole image and is cast to the type's interface for each row.
    CPtr<Qrn::IObject> reader = image->GetImageReader();
    for (int32_t y = 0; y < height; ++y) {
        if (image->GetImageType() == Image::IT_RGBA) {
            CPtr<Image::IRGBAImageReader> rgba = Qrn::CheckedCast<Image::IRGBAImageReader>(reader);
            const uint8_t* row = reinterpret_cast<const uint8_t*>(rgba->GetRow(y));
            // The row is copied before ReleaseRow, as its pointer is not to be used after that.
            pixels.push_back(PixelRow(row, row + size_t(width) * 4));
            rgba->ReleaseRow(y);
            continue;
        }
        switch (image->GetImageType()) {
        case Image::IT_RGB: {
            CPtr<Image::IRGBImageReader> rgb = Qrn::CheckedCast<Image::IRGBImageReader>(reader);
            const uint8_t* row = reinterpret_cast<const uint8_t*>(rgb->GetRow(y));
            pixels.push_back(PixelRow(row, row + size_t(width) * 3));
            rgb->ReleaseRow(y);
            break;
        }
        case Image::IT_Gray: {
            CPtr<Image::IGrayImageReader> gray = Qrn::CheckedCast<Image::IGrayImageReader>(reader);
            const uint8_t* row = reinterpret_cast<const uint8_t*>(gray->GetRow(y));
            pixels.push_back(PixelRow(row, row + width));
            gray->ReleaseRow(y);
            break;
        }
        default: {
            CPtr<Image::IRLEImageReader> rle = Qrn::CheckedCast<Image::IRLEImageReader>(reader);
            PixelRow row(size_t(width), 0);
            for (const Image::CRleStroke* s = rle->GetRow(y); !Image::IsRleTerminator(*s); ++s) {
                // Expands strokes back into one byte per pixel. The row starts out white, and the
                // check against the width keeps a stroke that runs past the image from writing
                // outside the row.
                for (int32_t x = s->start; x < s->end && x < width; ++x) row[size_t(x)] = 1;
            }
            rle->ReleaseRow(y);
            pixels.push_back(row);
            break;
        }
        }
    }
    return pixels;
}

Pixels PatternPixels(Image::TImageType type, int32_t width, int32_t height, uint32_t seed)
{
    const int32_t bytesPerPixel = type == Image::IT_RGBA ? 4 : type == Image::IT_RGB ? 3 : 1;
    // Unsigned arithmetic wraps, so a seed gives the same table on every platform, and the added 1
    // keeps seed 0 from starting at zero.
    uint32_t state = seed * 2654435761u + 1;
    Pixels pixels;
    for (int32_t y = 0; y < height; ++y) {
        PixelRow row(size_t(width) * bytesPerPixel);
        for (auto& value : row) {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of such a generator repeat after short
            // cycles. Seed 0 starts at state 1, steps to 1103527590 and gives 198 as its first
            // byte.
            value = uint8_t(state >> 16);
            if (type == Image::IT_BlackWhite) value = (state >> 20) & 1;
        }
        pixels.push_back(row);
    }
    return pixels;
}

}  // namespace TestSupport
