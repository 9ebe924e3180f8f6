// Tests of the root metadata that every page carries.
#include <gtest/gtest.h>

#include <cstdint>

#include "image/metadata.h"
#include "quarn/memory.h"
#include "toolset/pagemetadata.h"

using namespace Image;

namespace {

TEST(PageMetadataTest, RootMetadataHoldsTheSourceFormat)
{
    Qrn::CPtr<IMetadata> metadata = CreateRootMetadata();
    ASSERT_FALSE(metadata.IsEmpty());
    Qrn::CArray<Qrn::CUnicodeString> keys;
    metadata->GetKeys(keys);
    ASSERT_EQ(keys.GetCount(), 1u);
    EXPECT_EQ(keys[0], L"img/sourceFileFormat");
    Qrn::CPtr<IMetadataEntry> entry = metadata->GetEntry(L"img/sourceFileFormat");
    ASSERT_FALSE(entry.IsEmpty());
    EXPECT_EQ(entry->GetValueType(), MET_SLong);
    EXPECT_EQ(entry->GetValueCount(), 1);
    int64_t value = 0;
    EXPECT_TRUE(entry->GetInteger(value));
    EXPECT_EQ(value, 1);
    // The container keeps its own reference; ours and the container's are all there are.
    EXPECT_EQ(entry->GetRefCount(), 2);
    EXPECT_EQ(metadata->GetRefCount(), 1);
}

TEST(PageMetadataTest, RootMetadataComesFromTheDefaultManager)
{
    // A manager that refuses every block: the routine must not ask it for any.
    Qrn::CFailingMemoryManager refusing(1, true);
    Qrn::CPtr<IMetadata> metadata;
    {
        Qrn::CMemoryManagerSwitcher switcher(&refusing);
        metadata = CreateRootMetadata();
    }
    EXPECT_EQ(refusing.AllocationCount(), 0);
    EXPECT_FALSE(metadata->GetEntry(L"img/sourceFileFormat").IsEmpty());
}

}  // namespace
