// The root metadata of a page.
#include "toolset/pagemetadata.h"

#include "quarn/factory.h"
#include "quarn/memory.h"
#include "toolset/metadataentry.h"

namespace Image {

Qrn::CPtr<IMetadata> CreateRootMetadata()
{
    // The metadata outlives the page that made it, so it comes from the default
    // manager whatever manager the caller has made current.
    Qrn::CMemoryManagerSwitcher defaultManager(nullptr);
    Qrn::CPtr<IMetadata> metadata =
        Qrn::CheckedCast<IMetadata>(Qrn::DoCreateObject("Image.RootMetadata"));
    Qrn::CPtr<CMetadataEntry> entry(new CMetadataEntry());
    entry->SetInteger(1, MET_SLong);
    metadata->SetEntry(L"img/sourceFileFormat", entry.Get());
    return metadata;
}

}  // namespace Image
