// Reading the module's record of an incomplete page.
#include "incompletepage.h"

#include "image/metadata.h"

namespace BmpTool {

std::string IncompleteReason(Image::IImageInfo& info)
{
    Qrn::CPtr<Image::IMetadata> metadata = info.GetMetadata();
    if (!metadata) return "";
    Qrn::CPtr<Image::IMetadataEntry> entry = metadata->GetEntry(L"bmp/incomplete");
    Qrn::CUnicodeString reason;
    if (!entry || !entry->GetString(reason)) return "";
    return reason.ToUtf8();
}

}  // namespace BmpTool
