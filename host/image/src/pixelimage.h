// Images whose rows are pixel arrays (RGB and gray), held in one block.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include "image/image.h"
#include "image/imageservices.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "quarn/object.h"
#include "hostobjects.h"
#include "pixelblock.h"
#include "rowtracker.h"

namespace Image {

// An image of width x height pixels stored row after row, top row first, in one
// doAlloc block, so a row is found by arithmetic alone. TTraits names the pixel,
// reader, writer and fetcher types, the image type, the source path for errors
// and the byte that paints a pixel white.
// Owns its pixel block and holds a reference to its image information and, under
// the lazy policy, to the fetcher. Readers and writers hold a reference to it.
template <class TTraits>
class CPixelImage : public IImage {
public:
    typedef typename TTraits::Pixel Pixel;
    typedef typename TTraits::Fetcher Fetcher;

    // Only an image without a fetcher is painted white: with one, no row is read
    // before the fetcher has filled it, and painting would be a wasted pass. Even
    // then a row is painted only when it is first begun or read, so that a caller
    // who writes every row does not pay for a pass over the whole image first.
    // With `paintOnlyUnbegun` the caller has promised to write every pixel of each
    // row it begins (IEO_RowsWrittenWhole), so only a row read before it was ever
    // begun is painted.
    CPixelImage(IImageInfo* imageInfo, bool paintWhite, bool paintOnlyUnbegun)
        : info(imageInfo), width(imageInfo->GetWidth()), height(imageInfo->GetHeight()),
          rows(TTraits::source, height < 0 ? 0 : height), paintAtBegin(!paintOnlyUnbegun)
    {
        if (width < 0 || height < 0) Qrn::InternalError(TTraits::source, IEL_BadSize);
        uint64_t bytes = uint64_t(width) * sizeof(Pixel) * uint64_t(height);
        if (bytes > uint64_t(SIZE_MAX)) Qrn::ThrowMemoryException();
        pixels = static_cast<Pixel*>(AllocatePixelBlock(size_t(bytes)));
        if (paintWhite && height > 0) {
            unpainted = static_cast<uint8_t*>(Qrn::doAlloc(size_t(height)));
            if (!unpainted) {
                Qrn::doFree(pixels);
                Qrn::ThrowMemoryException();
            }
            memset(unpainted, 1, size_t(height));
        }
    }
    ~CPixelImage() override
    {
        Qrn::doFree(unpainted);
        Qrn::doFree(pixels);
    }

    Qrn::CPtr<IImageInfo> GetImageInfo() override { return info; }
    TImageType GetImageType() override { return TTraits::type; }
    Qrn::CPtr<Qrn::IObject> GetImageReader() override
    {
        return Qrn::CPtr<Qrn::IObject>(new CReader(this));
    }
    Qrn::CPtr<Qrn::IObject> GetImageWriter() override
    {
        return Qrn::CPtr<Qrn::IObject>(new CWriter(this));
    }

    // Pulls every row now (eager) or keeps the fetcher for readers (lazy).
    void AttachFetcher(Fetcher* source, TImageLoadingPolicy policy)
    {
        rows.StartFillTracking();
        if (policy == ILP_Lazy) {
            fetcher = source;
            return;
        }
        Qrn::CPtr<CWriter> writer(new CWriter(this));
        FetchAllRows(rows, height, source, writer.Get());
        rows.StopFillTracking();
    }

private:
    class CReader : public TTraits::Reader {
    public:
        explicit CReader(CPixelImage* image) : image(image) {}
        void ReleaseRow(int32_t row) override { image->rows.CheckRow(row); }
        const Pixel* GetRow(int32_t row) override { return image->ReadRow(row); }

    private:
        Qrn::CPtr<CPixelImage> image;
    };

    class CWriter : public TTraits::Writer {
    public:
        explicit CWriter(CPixelImage* image) : image(image) {}
        void EndRow(int32_t row) override { image->rows.End(row); }
        Pixel* BeginRow(int32_t row) override
        {
            image->rows.Begin(row);
            image->PaintIfUnpainted(row, image->paintAtBegin);
            return image->RowAt(row);
        }

    private:
        Qrn::CPtr<CPixelImage> image;
    };

    Pixel* RowAt(int32_t row) const { return pixels + size_t(row) * size_t(width); }

    // A row of an image without a fetcher is white until written. Once begun or
    // read it is never painted again; a writer that fills the whole row (`paint`
    // false) takes it over unpainted. That needs no lock: a reader of the row
    // while it is being written would race on its pixels all the same, and rows
    // have flags of their own.
    void PaintIfUnpainted(int32_t row, bool paint = true)
    {
        if (!unpainted) return;
        if (!paint) {
            unpainted[row] = 0;
            return;
        }
        std::lock_guard<std::mutex> lock(fetchMutex);
        if (!unpainted[row]) return;
        memset(RowAt(row), TTraits::whiteByte, size_t(width) * sizeof(Pixel));
        unpainted[row] = 0;
    }

    const Pixel* ReadRow(int32_t row)
    {
        rows.CheckRow(row);
        PaintIfUnpainted(row);
        if (fetcher) {
            // The fetcher serves one caller at a time, and the fill flags change here.
            std::lock_guard<std::mutex> lock(fetchMutex);
            if (!rows.IsFilled(row)) {
                Qrn::CPtr<CWriter> writer(new CWriter(this));
                FetchRowThrough(rows, fetcher.Get(), writer.Get(), row);
            }
        }
        return RowAt(row);
    }

    Qrn::CPtr<IImageInfo> info;
    int32_t width;
    int32_t height;
    Pixel* pixels = nullptr;
    CRowTracker rows;
    Qrn::CPtr<Fetcher> fetcher;    // lazy policy only
    uint8_t* unpainted = nullptr;  // without a fetcher: one byte per row, 1 until painted
    bool paintAtBegin;             // false: writers fill every row they begin
    std::mutex fetchMutex;
};

// Creates a pixel image; see NewRGBImage.
template <class TTraits>
Qrn::CPtr<IImage> NewPixelImage(IImageInfo* info, typename TTraits::Fetcher* fetcher,
                                TImageLoadingPolicy policy, bool rowsWrittenWhole)
{
    if (!info) Qrn::InternalError(TTraits::source, IEL_NullArgument);
    CheckPixelBudget(*info);
    Qrn::CPtr<CPixelImage<TTraits>> image(
        new CPixelImage<TTraits>(info, fetcher == nullptr, rowsWrittenWhole));
    if (fetcher) image->AttachFetcher(fetcher, policy);
    return image;
}

}  // namespace Image
