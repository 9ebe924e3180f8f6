// Black-and-white images, readers and writers as a host without packed rows offers
// them: the stroke interfaces alone, over the host's own. Module code that takes
// packed rows where it finds them takes strokes from these.
#pragma once
#include "image/host.h"
#include "quarn/quarn.h"

namespace TestSupport {

// The stroke reader of a host image, without its packed rows.
class CStrokeOnlyReader : public Image::IRLEImageReader {
public:
    explicit CStrokeOnlyReader(Image::IRLEImageReader* reader) : reader(reader) {}
    void ReleaseRow(int32_t row) override { reader->ReleaseRow(row); }
    const Image::CRleStroke* GetRow(int32_t row) override { return reader->GetRow(row); }

private:
    Qrn::CPtr<Image::IRLEImageReader> reader;
};

// The stroke writer of a host image, without its packed rows.
class CStrokeOnlyWriter : public Image::IRLEImageWriter {
public:
    explicit CStrokeOnlyWriter(Image::IRLEImageWriter* writer) : writer(writer) {}
    void EndRow(int32_t row) override { writer->EndRow(row); }
    Image::CRleStroke* BeginRow(int32_t row) override { return writer->BeginRow(row); }
    void SetRowEnd(int32_t row, Image::CRleStroke* end) override { writer->SetRowEnd(row, end); }

private:
    Qrn::CPtr<Image::IRLEImageWriter> writer;
};

// A black-and-white image whose readers and writers are those above.
class CStrokeOnlyImage : public Image::IImage {
public:
    explicit CStrokeOnlyImage(Image::IImage* image) : image(image) {}
    Qrn::CPtr<Image::IImageInfo> GetImageInfo() override { return image->GetImageInfo(); }
    Image::TImageType GetImageType() override { return image->GetImageType(); }
    Qrn::CPtr<Qrn::IObject> GetImageReader() override
    {
        Qrn::CPtr<Image::IRLEImageReader> reader = Qrn::CheckedCast<Image::IRLEImageReader>(image->GetImageReader());
        return Qrn::CPtr<Qrn::IObject>(new CStrokeOnlyReader(reader.Get()));
    }
    Qrn::CPtr<Qrn::IObject> GetImageWriter() override
    {
        Qrn::CPtr<Image::IRLEImageWriter> writer = Qrn::CheckedCast<Image::IRLEImageWriter>(image->GetImageWriter());
        return Qrn::CPtr<Qrn::IObject>(new CStrokeOnlyWriter(writer.Get()));
    }

private:
    Qrn::CPtr<Image::IImage> image;
};

}  // namespace TestSupport
