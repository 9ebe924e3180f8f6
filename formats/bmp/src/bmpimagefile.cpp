// The opened BMP file: page information and page opening, where the limits of a
// readable BMP are enforced and the run-length or the pixel path is chosen.
#include "bmpimagefile.h"

#include "bmpimagecreator.h"
#include "bmpimageinfo.h"
#include "bmppagecheck.h"
#include "bmprlereader.h"
#include "bmpstreams.h"
#include "quarn/errors.h"
#include "quarn/ptrowner.h"
#include "toolset/checkfailures.h"
#include "toolset/filereadstream.h"
#include "toolset/checkmessages.h"

namespace Image {
namespace {

// A file freshly opened from the source, owned by the caller's owner.
void OpenSourceFile(IFileSource& source, Qrn::CPtrOwner<Qrn::CBaseFile>& file)
{
    file.Reset(source.OpenFile());
    if (file.IsEmpty()) Qrn::ThrowEmptyOwner(168);
}

Qrn::CPtr<CBmpImageInfo> ParsePageInfo(IFileSource& source)
{
    Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
    Qrn::CPtrOwner<Qrn::CBaseFile> file;
    OpenSourceFile(source, file);
    ParseBmpHeaders(true, *info, *file);
    return info;
}

Qrn::CPtr<IImage> ReadRlePage(IFileSource* source, CBmpImageInfo& info)
{
    // Declared first so that it is released last, after the decoder and the file.
    Qrn::CPtr<CFileReadStream> stream;
    Qrn::CPtrOwner<Qrn::CBaseFile> file;
    OpenSourceFile(*source, file);
    // The header's pixel data offset is signed, as on the pixel path. A negative one
    // is bad data, reported as the pixel path's seek reports it; the read stream
    // would take it for a broken precondition.
    const int64_t dataOffset = info.layout.pixelDataOffset;
    if (dataOffset < 0) Qrn::GenerateCheck(MsgInvalidImageFile(), source->GetFileName(), L"", L"");
    int64_t length = file->GetLength();
    stream = new CFileReadStream(source, dataOffset, length);
    CBmpRleReader reader(&info, stream.Get());
    return reader.ReadImage();
}

}  // namespace

CBmpImageFile::CBmpImageFile(IFileSource* source) : source(source) {}

Qrn::CUnicodeString CBmpImageFile::GetFileName()
{
    return source->GetFileName();
}

int32_t CBmpImageFile::GetMaxPageCount()
{
    return 1;
}

int32_t CBmpImageFile::GetPageCount()
{
    return 1;
}

Qrn::CPtr<IImageInfo> CBmpImageFile::GetImageInfo(int32_t page)
{
    if (page != 0) ThrowBadParamCall(L"IImageFile", L"GetImageInfo", 0);
    return GetImageInfoFromSource(source.Get());
}

Qrn::CPtr<IImage> CBmpImageFile::OpenImagePage(int32_t page)
{
    if (page != 0) ThrowBadParamCall(L"IImageFile", L"OpenImagePage", 0);
    return OpenPageFromSource(source.Get());
}

// Both entry points hold their own reference to the source for the whole call.
Qrn::CPtr<IBmpImageInfo> GetImageInfoFromSource(IFileSource* source)
{
    Qrn::CPtr<IFileSource> held(source);
    return ParsePageInfo(*held);
}

Qrn::CPtr<IImage> OpenPageFromSource(IFileSource* source)
{
    Qrn::CPtr<IFileSource> held(source);
    Qrn::CPtr<CBmpImageInfo> info = ParsePageInfo(*held);

    // Files are limited, run-length ones too; DIBs in memory are not.
    CheckPageBeforeDecoding(*info, held->GetFileName(), true);

    // RLE codes decode only from their start, hence at once; plain rows are read as pulled.
    const TBmpPixelFormat format = info->GetPixelFormat();
    if (BmpLayout::IsRunLength(format)) return ReadRlePage(source, *info);

    Qrn::CPtr<CBmpFromFileReader> stream(new CBmpFromFileReader(source, *info));
    return CreateImageFromStream(*info, stream.Get());
}

}  // namespace Image
