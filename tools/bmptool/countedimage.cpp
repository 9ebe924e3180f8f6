// An image wrapper whose row readers count the rows they hand out.
#include "countedimage.h"

#include "image/alphaimage.h"
#include "image/packedrows.h"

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

// A black-and-white reader that offers packed rows too (image/packedrows.h): each
// row counted once it is had either way.
class CCountingPackedReader : public CCountingReader<Image::IRLEImageReader, Image::CRleStroke>,
                              public Image::IPackedRowReader {
public:
    CCountingPackedReader(Image::IRLEImageReader* reader, Image::IPackedRowReader* packed,
                          CCountedImage* image)
        : CCountingReader(reader, image), packed(packed), image(image)
    {
    }
    const uint8_t* GetPackedRow(int32_t row) override
    {
        const uint8_t* bits = packed->GetPackedRow(row);
        image->Counted();
        return bits;
    }
    void ReleasePackedRow(int32_t row) override { packed->ReleasePackedRow(row); }

private:
    Qrn::CPtr<Image::IPackedRowReader> packed;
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
    if (!counting) counting = Counting<Image::IRGBAImageReader, Image::CRGBAColor>(reader, this);
    Qrn::CPtr<Image::IPackedRowReader> packed = Qrn::DynamicCast<Image::IPackedRowReader>(reader);
    Qrn::CPtr<Image::IRLEImageReader> strokes = Qrn::DynamicCast<Image::IRLEImageReader>(reader);
    if (!counting && packed && strokes)
        counting = Qrn::CPtr<Qrn::IObject>(static_cast<Image::IRLEImageReader*>(
            new CCountingPackedReader(strokes.Get(), packed.Get(), this)));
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
