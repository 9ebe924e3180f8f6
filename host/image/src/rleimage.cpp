// Black-and-white host images: each row is its own block of strokes (runs of
// black pixels), closed by the stroke (32767, -1).
#include <cstring>
#include <mutex>
#include "hostobjects.h"
#include "image/errorsources.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "rowtracker.h"

namespace Image {

namespace {

const char* const ErrorSource = HostErrorSource::RleImage;

// Stroke columns are 16-bit and 32767 marks the closing stroke, so no row can be wider.
const int32_t MaxRleWidth = 32767;

// A row never written: all white.
const CRleStroke WhiteRow[1] = {{RleTerminatorStart, RleTerminatorEnd}};

// Rows are separate doAlloc blocks, each holding exactly the row's strokes and the
// closing one; a null row reads as white. Writers fill one scratch buffer of
// (width + 1) / 2 + 1 strokes, enough for the most broken row, and EndRow copies
// what SetRowEnd marked into the row's own block.
// Owns the row blocks and the scratch buffer; holds references to its image
// information and, under the lazy policy, to the fetcher.
class CRLEImage : public IImage {
public:
    explicit CRLEImage(IImageInfo* imageInfo)
        : info(imageInfo), width(imageInfo->GetWidth()), height(imageInfo->GetHeight()),
          rows(ErrorSource, height < 0 ? 0 : height)
    {
        if (width < 0 || height < 0 || width > MaxRleWidth) {
            Qrn::InternalError(ErrorSource, IEL_BadSize);
        }
        rowStrokes = static_cast<CRleStroke**>(Qrn::doAlloc(size_t(height) * sizeof(CRleStroke*)));
        if (!rowStrokes) Qrn::ThrowMemoryException();
        memset(rowStrokes, 0, size_t(height) * sizeof(CRleStroke*));
        scratchCount = (width + 1) / 2 + 1;
        scratch = static_cast<CRleStroke*>(Qrn::doAlloc(size_t(scratchCount) * sizeof(CRleStroke)));
        if (!scratch) {
            Qrn::doFree(rowStrokes);
            Qrn::ThrowMemoryException();
        }
    }
    ~CRLEImage() override
    {
        for (int32_t row = 0; row < height; ++row) Qrn::doFree(rowStrokes[row]);
        Qrn::doFree(rowStrokes);
        Qrn::doFree(scratch);
    }

    Qrn::CPtr<IImageInfo> GetImageInfo() override { return info; }
    TImageType GetImageType() override { return IT_BlackWhite; }
    Qrn::CPtr<Qrn::IObject> GetImageReader() override
    {
        return Qrn::CPtr<Qrn::IObject>(new CReader(this));
    }
    Qrn::CPtr<Qrn::IObject> GetImageWriter() override
    {
        return Qrn::CPtr<Qrn::IObject>(new CWriter(this));
    }

    void AttachFetcher(IRLEImageFetcher* source, TImageLoadingPolicy policy)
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
    class CReader : public IRLEImageReader {
    public:
        explicit CReader(CRLEImage* image) : image(image) {}
        void ReleaseRow(int32_t row) override { image->rows.CheckRow(row); }
        const CRleStroke* GetRow(int32_t row) override { return image->ReadRow(row); }

    private:
        Qrn::CPtr<CRLEImage> image;
    };

    class CWriter : public IRLEImageWriter {
    public:
        explicit CWriter(CRLEImage* image) : image(image) {}
        void EndRow(int32_t row) override { image->EndRow(row); }
        CRleStroke* BeginRow(int32_t row) override
        {
            image->rows.Begin(row);
            image->rowEnd = nullptr;
            return image->scratch;
        }
        void SetRowEnd(int32_t row, CRleStroke* end) override
        {
            image->rows.CheckOpen(row);
            image->rowEnd = end;
        }

    private:
        Qrn::CPtr<CRLEImage> image;
    };

    void EndRow(int32_t row)
    {
        rows.CheckOpen(row);
        CRleStroke* end = rowEnd;
        rowEnd = nullptr;
        // The row is closed whatever follows, so that a failure here does not leave
        // the image with a row open for ever.
        rows.End(row);
        // Compared as addresses: `end` may point anywhere when the caller is wrong.
        uintptr_t first = uintptr_t(scratch) + sizeof(CRleStroke);
        uintptr_t last = uintptr_t(scratch + scratchCount);
        uintptr_t at = uintptr_t(end);
        bool inside = at >= first && at <= last && (at - first) % sizeof(CRleStroke) == 0;
        if (!inside || !IsRleTerminator(end[-1])) {
            rows.ForgetFailedFetch(row);
            Qrn::InternalError(ErrorSource, IEL_BadRowEnd);
        }
        size_t count = size_t(end - scratch);
        CRleStroke* block = static_cast<CRleStroke*>(Qrn::doAlloc(count * sizeof(CRleStroke)));
        if (!block) {
            rows.ForgetFailedFetch(row);
            Qrn::ThrowMemoryException();
        }
        memcpy(block, scratch, count * sizeof(CRleStroke));
        Qrn::doFree(rowStrokes[row]);
        rowStrokes[row] = block;
    }

    const CRleStroke* ReadRow(int32_t row)
    {
        rows.CheckRow(row);
        if (fetcher) {
            std::lock_guard<std::mutex> lock(fetchMutex);
            if (!rows.IsFilled(row)) {
                Qrn::CPtr<CWriter> writer(new CWriter(this));
                FetchRowThrough(rows, fetcher.Get(), writer.Get(), row);
            }
        }
        const CRleStroke* strokes = rowStrokes[row];
        return strokes ? strokes : WhiteRow;
    }

    Qrn::CPtr<IImageInfo> info;
    int32_t width;
    int32_t height;
    CRowTracker rows;
    CRleStroke** rowStrokes = nullptr;
    CRleStroke* scratch = nullptr;
    int32_t scratchCount = 0;
    CRleStroke* rowEnd = nullptr;         // what SetRowEnd gave for the open row
    Qrn::CPtr<IRLEImageFetcher> fetcher;  // lazy policy only
    std::mutex fetchMutex;
};

}  // namespace

Qrn::CPtr<IImage> NewRLEImage(IImageInfo* info, IRLEImageFetcher* fetcher, TImageLoadingPolicy policy)
{
    if (!info) Qrn::InternalError(ErrorSource, IEL_NullArgument);
    CheckPixelBudget(*info);
    Qrn::CPtr<CRLEImage> image(new CRLEImage(info));
    if (fetcher) image->AttachFetcher(fetcher, policy);
    return image;
}

}  // namespace Image
