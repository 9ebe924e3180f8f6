// An image wrapper whose row readers count the rows they hand out.
#include "countedimage.h"

namespace BmpTool {
namespace {

class CCountedImage : public Image::IImage {
public:
    CCountedImage(Image::IImage* image, CRowProgress& progress) : image(image), progress(progress) {}
    Qrn::CPtr<Image::IImageInfo> GetImageInfo() override { return image->GetImageInfo(); }
    Image::TImageType GetImageType() override { return image->GetImageType(); }
    Qrn::CPtr<Qrn::IObject> GetImageReader() override;
    Qrn::CPtr<Qrn::IObject> GetImageWriter() override { return image->GetImageWriter(); }

    // One more row handed out, by any of the image's readers.
    void Counted() { progress.SetRows(++rows); }

private:
    Qrn::CPtr<Image::IImage> image;
    CRowProgress& progress;
    int64_t rows = 0;
};

// A reader of the image's that counts each row once it has it; it holds the
// counted image, whose count all its readers share.
template <class Reader, class Pixel>
class CCountingReader : public Reader {
public:
    CCountingReader(Reader* reader, CCountedImage* image) : reader(reader), image(image) {}
    const Pixel* GetRow(int32_t row) override
    {
        const Pixel* pixels = reader->GetRow(row);
        image->Counted();
        return pixels;
    }
    void ReleaseRow(int32_t row) override { reader->ReleaseRow(row); }

private:
    Qrn::CPtr<Reader> reader;
    Qrn::CPtr<CCountedImage> image;
};

template <class Reader, class Pixel>
Qrn::CPtr<Qrn::IObject> Counting(const Qrn::CPtr<Qrn::IObject>& reader, CCountedImage* image)
{
    Qrn::CPtr<Reader> typed = Qrn::DynamicCast<Reader>(reader);
    if (!typed) return nullptr;
    return Qrn::CPtr<Qrn::IObject>(new CCountingReader<Reader, Pixel>(typed.Get(), image));
}

Qrn::CPtr<Qrn::IObject> CCountedImage::GetImageReader()
{
    Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
    Qrn::CPtr<Qrn::IObject> counting = Counting<Image::IRGBImageReader, Image::CRGBColor>(reader, this);
    if (!counting) counting = Counting<Image::IGrayImageReader, Image::CGrayColor>(reader, this);
    if (!counting) counting = Counting<Image::IRLEImageReader, Image::CRleStroke>(reader, this);
    // A reader of no kind known here is handed out as it is, uncounted.
    return counting ? counting : reader;
}

}  // namespace

Qrn::CPtr<Image::IImage> NewCountedImage(Image::IImage* image, CRowProgress& progress)
{
    return Qrn::CPtr<Image::IImage>(new CCountedImage(image, progress));
}

}  // namespace BmpTool
