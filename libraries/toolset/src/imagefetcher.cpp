// The fetchers that the host's image services pull rows through, and the
// functions that build host images from pull streams with them.
#include "toolset/imagefetcher.h"

#include <cstring>

#include "image/imageservices.h"
#include "image/packedrows.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "toolset/errorsources.h"
#include "toolset/checkmessages.h"
#include "toolset/strokes.h"
#include "temporaryblock.h"

namespace Image {
namespace {

const char* const ErrorSource = ToolsetErrorSource::CommonServices;

[[noreturn]] void ThrowShortRow(CReadImageStream& stream)
{
    Qrn::GenerateCheck(MsgInvalidImageFile(), stream.GetFileName(), Qrn::CUnicodeString(),
                       Qrn::CUnicodeString());
}

// The row length is 64-bit but the stream takes 32-bit counts, so the row goes through in pieces
// of at most LargestPiece bytes. The first short piece ends the loop, and the result is true only
// for a complete row.
bool ReadRow(CReadImageStream& stream, uint8_t* buffer, int64_t bytes, int32_t bytesPerPixel)
{
    const int32_t largest = LargestPiece(bytesPerPixel);
    int64_t done = 0;
    while (done < bytes) {
        // The comparison is made in 64 bits, so the narrowing cast is reached only by a remainder
        // already smaller than a piece.
        int32_t piece = bytes - done < largest ? int32_t(bytes - done) : largest;
        int32_t got = stream.Read(buffer + done, piece);
        done += got;
        if (got != piece) break;
    }
    return done == bytes;
}

// Unlike ReadRow this reports nothing: a short skip just ends the loop, and missing data can show
// only when the wanted row itself is read.
void SkipRow(CReadImageStream& stream, int64_t bytes, int32_t bytesPerPixel)
{
    const int32_t largest = LargestPiece(bytesPerPixel);
    int64_t done = 0;
    while (done < bytes) {
        int32_t piece = bytes - done < largest ? int32_t(bytes - done) : largest;
        int32_t passed = stream.Skip(piece);
        done += passed;
        if (passed != piece) break;
    }
}

}  // namespace

// Only the size is taken from the info. The two checks let the derived fetchers rely on a width
// and height of at least 1 without testing again.
CFetcherRows::CFetcherRows(IImageInfo* info, CReadImageStream* from) : stream(from)
{
    if (!info) Qrn::ThrowEmptyPointer();
    width = info->GetWidth();
    height = info->GetHeight();
    if (width <= 0) Qrn::InternalError(ErrorSource, 387);
    if (height <= 0) Qrn::InternalError(ErrorSource, 388);
}

// Tells the stroke fetchers where to start writing. With position 5, a request for row 7 returns
// 5, so rows 5, 6 and 7 are delivered; a request for row 3 rewinds the stream and returns 0, so
// rows 0 to 3 are. The position itself is not changed here: the callers set it to row + 1 after
// their loop.
int32_t CFetcherRows::FirstStrokeRow(int32_t row, IRLEImageWriter* writer)
{
    if (row < 0 || row >= height) Qrn::InternalError(ErrorSource, 469);
    if (!writer) Qrn::InternalError(ErrorSource, 470);
    if (row >= position) return position;
    stream->Reset();
    return 0;
}

template <class TFetcher, class TWriter, class TPixel>
CSimpleImageFetcher<TFetcher, TWriter, TPixel>::CSimpleImageFetcher(IImageInfo* info,
                                                                    CReadImageStream* from)
    : CFetcherRows(info, from)
{
}

// RGB and gray: rows before the wanted one are skipped, the wanted one is read
// straight into the writer's row.
template <class TFetcher, class TWriter, class TPixel>
void CSimpleImageFetcher<TFetcher, TWriter, TPixel>::FetchRows(int32_t row, TWriter* writer)
{
    if (row < 0 || row >= height) Qrn::InternalError(ErrorSource, 405);
    if (!writer) Qrn::InternalError(ErrorSource, 406);
    const int32_t bytesPerPixel = int32_t(sizeof(TPixel));
    // Widened before multiplying: a row of 1,000,000,000 four-byte pixels takes 4,000,000,000
    // bytes, more than 32 signed bits hold.
    const int64_t rowBytes = int64_t(width) * bytesPerPixel;
    // The stream cannot step back, so an earlier row means starting again from row 0 and skipping
    // forward.
    if (row < position) {
        stream->Reset();
        position = 0;
    }
    while (position < row) {
        SkipRow(*stream, rowBytes, bytesPerPixel);
        ++position;
    }
    TPixel* pixels = writer->BeginRow(row);
    try {
        // The bytes land in the writer's pixels unconverted, so the stream must deliver them in
        // exactly the memory layout of TPixel, with no padding between rows.
        if (!ReadRow(*stream, reinterpret_cast<uint8_t*>(pixels), rowBytes, bytesPerPixel)) {
            ThrowShortRow(*stream);
        }
    } catch (...) {
        // A row that was begun must be ended, whatever went wrong.
        writer->EndRow(row);
        throw;
    }
    writer->EndRow(row);
    ++position;
    if (row + 1 == height) {
        // Back at the start after a complete pass.
        stream->Reset();
        position = 0;
    }
}

// Strokes: every row from the position up to the wanted one goes to the writer,
// since a stroke row cannot be left unfilled.
template <>
void CSimpleImageFetcher<IRLEImageFetcher, IRLEImageWriter, CRleStroke>::FetchRows(
    int32_t row, IRLEImageWriter* writer)
{
    const int32_t first = FirstStrokeRow(row, writer);
    // This stream carries one byte per pixel, so a row is width bytes; the block is reused for
    // each row.
    CTemporaryBlock bytes{size_t(width)};
    for (int32_t i = first; i <= row; ++i) {
        // Read before BeginRow, so a short row throws while no row is open and no EndRow is owed.
        if (stream->Read(bytes.Get(), width) != width) ThrowShortRow(*stream);
        CRleStroke* strokes = writer->BeginRow(i);
        EndStrokeRow(writer, i, BytesToStrokes(bytes.Get(), width, strokes));
    }
    position = row + 1;
}

CBitsImageFetcher::CBitsImageFetcher(IImageInfo* info, CReadImageStream* from, bool blackIsOne)
    : CFetcherRows(info, from), blackIsOne(blackIsOne)
{
    // Rows are packed to whole bytes: a width of 10 gives 17 / 8 = 2 bytes. The sum is made in 64
    // bits, since adding 7 to a width near the 32-bit limit would overflow.
    rowBytes = int32_t((int64_t(width) + 7) / 8);
    rowBuffer = static_cast<uint8_t*>(Qrn::doAlloc(size_t(rowBytes)));
    if (!rowBuffer) Qrn::ThrowMemoryException();
}

CBitsImageFetcher::~CBitsImageFetcher()
{
    Qrn::doFree(rowBuffer);
}

// The next row's bits: where the stream holds them, or put together in the row
// buffer.
const uint8_t* CBitsImageFetcher::NextRow()
{
    // The returned pointer is good only until the next call on the stream or the next NextRow,
    // since either may reuse the memory behind it.
    int32_t got = 0;
    const uint8_t* bits = stream->ReadInPlace(rowBytes, got);
    if (bits && got == rowBytes) return bits;
    // A row cut by the end of the stream's buffer: with rowBytes 100 and got 30, the 30 bytes are
    // saved first, then the other 70 are read in behind them. The copy must come before the Read,
    // which may replace the buffer that bits points into. With a null result got is 0 and the
    // whole row is read.
    if (bits) std::memcpy(rowBuffer, bits, size_t(got));
    const int32_t rest = rowBytes - got;
    if (stream->Read(rowBuffer + got, rest) != rest) ThrowShortRow(*stream);
    return rowBuffer;
}

void CBitsImageFetcher::FetchRows(int32_t row, IRLEImageWriter* writer)
{
    const int32_t first = FirstStrokeRow(row, writer);
    // A host that takes packed rows gets the bits as they are, turned over when
    // the palette has black first; any other gets strokes.
    IPackedRowWriter* packed = dynamic_cast<IPackedRowWriter*>(writer);
    for (int32_t i = first; i <= row; ++i) {
        // Fetched before either kind of row is begun, so a short stream throws with no row left
        // open.
        const uint8_t* bits = NextRow();
        if (packed) {
            CopyPackedRow(bits, rowBytes, !blackIsOne, packed->BeginPackedRow(i));
            packed->EndPackedRow(i);
            continue;
        }
        CRleStroke* strokes = writer->BeginRow(i);
        EndStrokeRow(writer, i, BitsToStrokes(bits, width, blackIsOne, strokes));
    }
    position = row + 1;
}

// The member templates are defined in this file, so other files can link only against the fetchers
// instantiated here. The stroke instantiation uses the FetchRows specialisation above, which has
// to be declared before it.
template class CSimpleImageFetcher<IRGBImageFetcher, IRGBImageWriter, CRGBColor>;
template class CSimpleImageFetcher<IRGBAImageFetcher, IRGBAImageWriter, CRGBAColor>;
template class CSimpleImageFetcher<IGrayImageFetcher, IGrayImageWriter, CGrayColor>;
template class CSimpleImageFetcher<IRLEImageFetcher, IRLEImageWriter, CRleStroke>;

namespace {

Qrn::CPtr<IImageServices> ImageServices()
{
    return Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

}  // namespace

Qrn::CPtr<IImage> CreateRGBImageFromStream(IImageInfo* info, CReadImageStream* stream)
{
    // Built before the services are asked for, so a null info or an empty size fails before any
    // host object is created. The same order holds in the gray and stroke functions below.
    Qrn::CPtr<CRGBImageFetcher> fetcher(new CRGBImageFetcher(info, stream));
    return ImageServices()->CreateRGBImage(info, fetcher.Get());
}

Qrn::CPtr<IImage> CreateRGBAImageFromStream(IImageInfo* info, CReadImageStream* stream,
                                            IAlphaImageServices* services)
{
    // The services come from the caller here, for example from HostAlphaImageServices, and a null
    // pointer is refused before the stream is touched.
    if (!services) Qrn::ThrowEmptyPointer();
    Qrn::CPtr<CRGBAImageFetcher> fetcher(new CRGBAImageFetcher(info, stream));
    return services->CreateRGBAImage(info, fetcher.Get());
}

Qrn::CPtr<IAlphaImageServices> HostAlphaImageServices()
{
    Qrn::CPtr<IImageServices> services = ImageServices();
    return FindAlphaImageServices(services.Get());
}

Qrn::CPtr<IImage> CreateGrayImageFromStream(IImageInfo* info, CReadImageStream* stream)
{
    Qrn::CPtr<CGrayImageFetcher> fetcher(new CGrayImageFetcher(info, stream));
    return ImageServices()->CreateGrayImage(info, fetcher.Get());
}

Qrn::CPtr<IImage> CreateRLEImageFromStream(IImageInfo* info, CReadImageStream* stream)
{
    Qrn::CPtr<CStrokeImageFetcher> fetcher(new CStrokeImageFetcher(info, stream));
    return ImageServices()->CreateRLEImage(info, fetcher.Get());
}

// Takes packed bits, eight pixels to a byte, and blackIsOne tells which bit value is black. The
// host still pulls through the stroke interface; the fetcher decides for each call whether strokes
// or packed rows are delivered.
Qrn::CPtr<IImage> CreateStrokeImageFromBits(IImageInfo* info, CReadImageStream* stream, bool blackIsOne)
{
    Qrn::CPtr<CBitsImageFetcher> fetcher(new CBitsImageFetcher(info, stream, blackIsOne));
    return ImageServices()->CreateRLEImage(info, fetcher.Get());
}

}  // namespace Image
