// Black-and-white host images: the rows stored as packed bits in one block, and
// turned into strokes (runs of black pixels, closed by the stroke (32767, -1)) for
// the readers and writers of strokes.
#include <cstring>
#include <mutex>
#include "hostobjects.h"
#include "image/errorsources.h"
#include "image/packedrows.h"
#include "pixelblock.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "rowtracker.h"

namespace Image {

namespace {

const char* const ErrorSource = HostErrorSource::RleImage;

// Stroke columns are 16-bit and 32767 marks the closing stroke, so no row can be wider.
const int32_t MaxRleWidth = 32767;

// The rows lie one after the other, top row first, PackedRowBytes(width) bytes each
// and not padded, in one block: a row is found by arithmetic alone, costs no
// allocation and no more than its bits, and is handed to packed readers and
// writers where it lies. Strokes would take 4 bytes a run, 8 KB for a row of
// noise 8000 pixels wide against its 1000 packed bytes, and a row of its own
// needs a pointer besides, 8 bytes against the one packed byte of a row 1 pixel
// wide.
// Stroke writers fill one scratch buffer of (width + 1) / 2 + 1 strokes, enough for
// the most broken row, and EndRow draws what SetRowEnd marked into the row's bits;
// stroke readers get the strokes of the bits in buffers of their own.
// Owns the pixel block and the scratch buffers; holds references to its image
// information and, under the lazy policy, to the fetcher.
class CRLEImage : public IImage {
public:
    // Only an image without a fetcher starts white: with one, no row is read before
    // the fetcher has filled it.
    CRLEImage(IImageInfo* imageInfo, bool paintWhite)
        : info(imageInfo), width(imageInfo->GetWidth()), height(imageInfo->GetHeight()),
          rows(ErrorSource, height < 0 ? 0 : height)
    {
        if (width < 0 || height < 0 || width > MaxRleWidth) {
            Qrn::InternalError(ErrorSource, IEL_BadSize);
        }
        rowBytes = PackedRowBytes(width);
        const size_t bytes = size_t(height) * rowBytes;
        bits = static_cast<uint8_t*>(AllocatePixelBlock(bytes));
        scratchCount = (width + 1) / 2 + 1;
        scratch = static_cast<CRleStroke*>(Qrn::doAlloc(size_t(scratchCount) * sizeof(CRleStroke)));
        drawn = static_cast<uint8_t*>(Qrn::doAlloc(PackedRowRoom(width)));
        if (!scratch || !drawn) {
            FreeBlocks();
            Qrn::ThrowMemoryException();
        }
        // White is 0, so the system's fresh pages would do; a block from the heap may
        // hold anything.
        if (paintWhite) std::memset(bits, 0, bytes);
    }
    ~CRLEImage() override { FreeBlocks(); }

    Qrn::CPtr<IImageInfo> GetImageInfo() override { return info; }
    TImageType GetImageType() override { return IT_BlackWhite; }
    Qrn::CPtr<Qrn::IObject> GetImageReader() override
    {
        return Qrn::CPtr<Qrn::IObject>(static_cast<IRLEImageReader*>(new CReader(this)));
    }
    Qrn::CPtr<Qrn::IObject> GetImageWriter() override
    {
        return Qrn::CPtr<Qrn::IObject>(static_cast<IRLEImageWriter*>(new CWriter(this)));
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
    // Hands out strokes and packed rows. The strokes of each row it has handed out and
    // not taken back lie in a buffer of the reader's own, so that they stay valid
    // until ReleaseRow whatever else is read; a buffer given back serves the next
    // row. Owns its buffers (a list, usually of one); the lock keeps them whole when
    // threads share the reader.
    class CReader : public IRLEImageReader, public IPackedRowReader {
    public:
        explicit CReader(CRLEImage* image) : image(image) {}
        ~CReader() override
        {
            while (held) {
                CHeldRow* next = held->next;
                Qrn::doFree(held);
                held = next;
            }
        }
        void ReleaseRow(int32_t row) override
        {
            image->rows.CheckRow(row);
            std::lock_guard<std::mutex> lock(heldMutex);
            for (CHeldRow* h = held; h; h = h->next) {
                if (h->row == row && h->holds > 0) {
                    --h->holds;
                    return;
                }
            }
        }
        const CRleStroke* GetRow(int32_t row) override
        {
            const uint8_t* packed = image->ReadRow(row);
            std::lock_guard<std::mutex> lock(heldMutex);
            CHeldRow* buffer = BufferFor(row);
            StrokesOfPackedRow(packed, image->width, buffer->Strokes());
            ++buffer->holds;
            return buffer->Strokes();
        }
        void ReleasePackedRow(int32_t row) override { image->rows.CheckRow(row); }
        const uint8_t* GetPackedRow(int32_t row) override { return image->ReadRow(row); }

    private:
        struct CHeldRow {
            CHeldRow* next;
            int32_t row;
            int32_t holds;  // GetRow calls not yet matched by ReleaseRow
            CRleStroke* Strokes() { return reinterpret_cast<CRleStroke*>(this + 1); }
        };

        // The buffer of `row` while it is held (read again: the same strokes), else
        // one given back, else a new one.
        CHeldRow* BufferFor(int32_t row)
        {
            CHeldRow* free = nullptr;
            for (CHeldRow* h = held; h; h = h->next) {
                if (h->holds > 0 && h->row == row) return h;
                if (h->holds == 0 && !free) free = h;
            }
            if (!free) {
                const size_t strokes = size_t(image->scratchCount) * sizeof(CRleStroke);
                free = static_cast<CHeldRow*>(Qrn::doAlloc(sizeof(CHeldRow) + strokes));
                if (!free) Qrn::ThrowMemoryException();
                free->next = held;
                free->holds = 0;
                held = free;
            }
            free->row = row;
            return free;
        }

        Qrn::CPtr<CRLEImage> image;
        CHeldRow* held = nullptr;
        std::mutex heldMutex;
    };

    class CWriter : public IRLEImageWriter, public IPackedRowWriter {
    public:
        explicit CWriter(CRLEImage* image) : image(image) {}
        void EndRow(int32_t row) override { image->EndRow(row); }
        CRleStroke* BeginRow(int32_t row) override
        {
            image->rows.Begin(row);
            image->rowEnd = nullptr;
            image->packedOpen = false;
            return image->scratch;
        }
        void SetRowEnd(int32_t row, CRleStroke* end) override
        {
            image->rows.CheckOpen(row);
            image->rowEnd = end;
        }
        void EndPackedRow(int32_t row) override { image->EndPackedRow(row); }
        uint8_t* BeginPackedRow(int32_t row) override
        {
            image->rows.Begin(row);
            image->rowEnd = nullptr;
            image->packedOpen = true;
            return image->RowAt(row);
        }

    private:
        Qrn::CPtr<CRLEImage> image;
    };

    uint8_t* RowAt(int32_t row) const { return bits + size_t(row) * rowBytes; }

    void FreeBlocks()
    {
        Qrn::doFree(bits);
        Qrn::doFree(scratch);
        Qrn::doFree(drawn);
        bits = nullptr;
        scratch = nullptr;
        drawn = nullptr;
    }

    void EndRow(int32_t row)
    {
        rows.CheckOpen(row);
        CRleStroke* end = rowEnd;
        const bool packed = packedOpen;
        rowEnd = nullptr;
        packedOpen = false;
        // The row is closed whatever follows, so that a failure here does not leave
        // the image with a row open for ever.
        rows.End(row);
        // Compared as addresses: `end` may point anywhere when the caller is wrong.
        uintptr_t first = uintptr_t(scratch) + sizeof(CRleStroke);
        uintptr_t last = uintptr_t(scratch + scratchCount);
        uintptr_t at = uintptr_t(end);
        bool inside = at >= first && at <= last && (at - first) % sizeof(CRleStroke) == 0;
        if (packed || !inside || !IsRleTerminator(end[-1])) {
            rows.ForgetFailedFetch(row);
            Qrn::InternalError(ErrorSource, IEL_BadRowEnd);
        }
        // Drawn aside first: the drawing stores whole words, past the row's own bytes.
        PackStrokeRow(scratch, width, drawn);
        std::memcpy(RowAt(row), drawn, rowBytes);
    }

    void EndPackedRow(int32_t row)
    {
        rows.CheckOpen(row);
        const bool packed = packedOpen;
        packedOpen = false;
        rows.End(row);
        if (!packed) {
            // Begun as strokes: its bits were not handed out, and stay as they were.
            rows.ForgetFailedFetch(row);
            Qrn::InternalError(ErrorSource, IEL_RowNotBegun);
        }
        // The caller wrote whole bytes; the pixels past the width stay white.
        if (width % 8 != 0) RowAt(row)[rowBytes - 1] &= uint8_t(0xFF << (8 - width % 8));
    }

    const uint8_t* ReadRow(int32_t row)
    {
        rows.CheckRow(row);
        if (fetcher) {
            std::lock_guard<std::mutex> lock(fetchMutex);
            if (!rows.IsFilled(row)) {
                Qrn::CPtr<CWriter> writer(new CWriter(this));
                FetchRowThrough(rows, fetcher.Get(), static_cast<IRLEImageWriter*>(writer.Get()), row);
            }
        }
        return RowAt(row);
    }

    Qrn::CPtr<IImageInfo> info;
    int32_t width;
    int32_t height;
    size_t rowBytes = 0;
    CRowTracker rows;
    uint8_t* bits = nullptr;  // height rows of rowBytes
    CRleStroke* scratch = nullptr;
    int32_t scratchCount = 0;
    uint8_t* drawn = nullptr;             // PackedRowRoom(width): a stroke row drawn
    CRleStroke* rowEnd = nullptr;         // what SetRowEnd gave for the open row
    bool packedOpen = false;              // the open row was begun as packed bits
    Qrn::CPtr<IRLEImageFetcher> fetcher;  // lazy policy only
    std::mutex fetchMutex;
};

}  // namespace

Qrn::CPtr<IImage> NewRLEImage(IImageInfo* info, IRLEImageFetcher* fetcher, TImageLoadingPolicy policy)
{
    if (!info) Qrn::InternalError(ErrorSource, IEL_NullArgument);
    CheckPixelBudget(*info);
    Qrn::CPtr<CRLEImage> image(new CRLEImage(info, fetcher == nullptr));
    if (fetcher) image->AttachFetcher(fetcher, policy);
    return image;
}

}  // namespace Image
