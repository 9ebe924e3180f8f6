// The fetchers that the module hands to the host's image services, each adapting a
// pull stream of rows to a host fetcher interface, and the functions that build
// host images with them.
#pragma once
#include <cstdint>
#include "image/alphaimage.h"
#include "image/image.h"
#include "image/imageinfo.h"
#include "quarn/object.h"
#include "toolset/readimagestream.h"

namespace Image {

// What every fetcher here holds: a reference to the stream, and through it the
// whole chain and the data it reads; the page's size, checked once at construction;
// and the number of rows the stream has delivered or passed over.
class CFetcherRows {
protected:
    CFetcherRows(IImageInfo* info, CReadImageStream* stream);
    // Stroke rows, where every row from the position up to the wanted one goes to
    // the writer: checks the call, rewinds the stream when `row` lies behind the
    // position, and gives the first row to deliver.
    int32_t FirstStrokeRow(int32_t row, IRLEImageWriter* writer);

    Qrn::CPtr<CReadImageStream> stream;
    int32_t position = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One template, four instances (RGB, RGBA, gray, strokes). Its only state is that of
// CFetcherRows.
template <class TFetcher, class TWriter, class TPixel>
class CSimpleImageFetcher : public TFetcher, private CFetcherRows {
public:
    CSimpleImageFetcher(IImageInfo* info, CReadImageStream* stream);
    void FetchRows(int32_t row, TWriter* writer) override;
};

// Black-and-white rows stored as packed bits, (width + 7) / 8 bytes each, turned into
// strokes straight from the bits. Like the stroke instance above, every row from
// the position up to the wanted one goes to the writer. Holds, besides CFetcherRows,
// one row buffer, allocated at construction, for a stream that does not read in
// place.
class CBitsImageFetcher : public IRLEImageFetcher, private CFetcherRows {
public:
    CBitsImageFetcher(IImageInfo* info, CReadImageStream* stream, bool blackIsOne);
    ~CBitsImageFetcher() override;
    void FetchRows(int32_t row, IRLEImageWriter* writer) override;

private:
    const uint8_t* NextRow();

    int32_t rowBytes = 0;
    bool blackIsOne = false;
    uint8_t* rowBuffer = nullptr;
};

typedef CSimpleImageFetcher<IRGBImageFetcher, IRGBImageWriter, CRGBColor> CRGBImageFetcher;
typedef CSimpleImageFetcher<IRGBAImageFetcher, IRGBAImageWriter, CRGBAColor> CRGBAImageFetcher;
typedef CSimpleImageFetcher<IGrayImageFetcher, IGrayImageWriter, CGrayColor> CGrayImageFetcher;
typedef CSimpleImageFetcher<IRLEImageFetcher, IRLEImageWriter, CRleStroke> CStrokeImageFetcher;

// Host images whose rows a fetcher pulls from `stream` (the caller keeps its own
// reference): RGB rows of width * 3 bytes, gray rows of width bytes, black-and-white
// rows of width bytes (0 black, anything else white), made into the host's stroke
// ("RLE") image.
Qrn::CPtr<IImage> CreateRGBImageFromStream(IImageInfo* info, CReadImageStream* stream);
Qrn::CPtr<IImage> CreateGrayImageFromStream(IImageInfo* info, CReadImageStream* stream);
// RGBA rows of width * 4 bytes, made by the host's extension for them.
Qrn::CPtr<IImage> CreateRGBAImageFromStream(IImageInfo* info, CReadImageStream* stream,
                                            IAlphaImageServices* services);
// The host's extension for RGBA images, or none where the host does not offer it.
Qrn::CPtr<IAlphaImageServices> HostAlphaImageServices();
Qrn::CPtr<IImage> CreateRLEImageFromStream(IImageInfo* info, CReadImageStream* stream);
// Black-and-white rows of packed bits, (width + 7) / 8 bytes, leftmost pixel in the
// high bit; a bit of 1 is black when `blackIsOne`, else a bit of 0.
Qrn::CPtr<IImage> CreateStrokeImageFromBits(IImageInfo* info, CReadImageStream* stream, bool blackIsOne);

}  // namespace Image
