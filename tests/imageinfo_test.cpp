// Tests of the host's image information.
#include <gtest/gtest.h>

#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;
using TestSupport::HostTest;

namespace {

// Builds image information through the host's factory and reads each argument back, then checks
// the defaults: no auxiliary information, and an empty metadata object, not a null one, when the
// caller passes none.
typedef HostTest HostImageInfoTest;

TEST_F(HostImageInfoTest, HoldsWhatItWasGiven)
{
    CPtr<IMetadata> metadata = Qrn::CheckedCast<IMetadata>(Qrn::DoCreateObject("Image.RootMetadata"));
    // Width and height differ, and so do the two resolutions, so that a swapped pair would be
    // noticed.
    CPtr<IImageInfo> info = CreateImageInfo(640, 480, 300, 150, metadata.Get());
    EXPECT_EQ(640, info->GetWidth());
    EXPECT_EQ(480, info->GetHeight());
    EXPECT_EQ(300, info->GetHorizontalResolution());
    EXPECT_EQ(150, info->GetVerticalResolution());
    EXPECT_EQ(metadata.Get(), info->GetMetadata().Get());
    EXPECT_FALSE(info->GetAuxiliaryInfo());
    CPtr<IImageInfo> bare = CreateImageInfo(1, 2, 0, 0);
    CPtr<IMetadata> empty = bare->GetMetadata();
    ASSERT_TRUE(empty);
    Qrn::CArray<CUnicodeString> keys;
    empty->GetKeys(keys);
    EXPECT_EQ(0u, keys.GetCount());
}

}  // namespace
