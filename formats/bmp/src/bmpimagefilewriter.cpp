// CBmpImageFileWriter: the host's handle on one BMP file being written.
#include "bmpimagefilewriter.h"

#include "bmperrorsources.h"
#include "bmpimagerecorder.h"
#include "quarn/errors.h"
#include "toolset/checkfailures.h"

namespace Image {
namespace {

const char* const ErrorSource = BmpErrorSource::ImageFileImpl;

}  // namespace

CBmpImageFileWriter::CBmpImageFileWriter(const Qrn::CUnicodeString& name) : fileName(name)
{
    file = new Qrn::CFile(name, Qrn::CFile::modeCreateWrite);
    ownsFile = true;
}

CBmpImageFileWriter::CBmpImageFileWriter(Qrn::CBaseFile* hostFile) : file(hostFile)
{
    if (!hostFile) Qrn::InternalError(ErrorSource, 80);
    fileName = hostFile->GetFileName();
    hostFile->SeekToBegin();
}

CBmpImageFileWriter::~CBmpImageFileWriter()
{
    if (ownsFile) delete file;
}

Qrn::CUnicodeString CBmpImageFileWriter::GetFileName()
{
    return fileName;
}

int32_t CBmpImageFileWriter::GetMaxPageCount()
{
    return 1;
}

int32_t CBmpImageFileWriter::GetPageCount()
{
    return pageWritten ? 1 : 0;
}

void CBmpImageFileWriter::AddImagePage(IImage* image, Qrn::IObject* saveParams)
{
    if (pageWritten || !image) Qrn::InternalError(ErrorSource, 110);
    Qrn::CPtr<IBmpImageSaveParams> params;
    if (saveParams) {
        params = Qrn::DynamicCast<IBmpImageSaveParams>(saveParams);
        // The message names the generic file interface, as the host's callers know it.
        if (!params) ThrowBadParamCall(L"IImageFile", L"AddImagePage", 1);
    }
    // A failed recording leaves the writer ready to write the page again from the start.
    RecordBmpPage(params.Get(), file, image);
    pageWritten = true;
}

}  // namespace Image
