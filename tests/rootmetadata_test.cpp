// Tests of the host's root metadata: entries under keys, kept in first-set order.
#include <gtest/gtest.h>

#include "image/errorsources.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;
using TestSupport::ExpectInternalError;
using TestSupport::HostTest;

namespace {

// An entry that holds nothing: the container only keeps and hands back references.
class CEmptyEntry : public IMetadataEntry {
public:
    int32_t GetValueType() override { return MET_None; }
    int32_t GetValueCount() override { return 0; }
    bool GetDoubleArray(Qrn::CArray<double>&) override { return false; }
    bool GetRationalArray(Qrn::CArray<Qrn::rational>&) override { return false; }
    bool GetStringArray(Qrn::CArray<CUnicodeString>&) override { return false; }
    bool GetIntegerArray(Qrn::CArray<int64_t>&) override { return false; }
    bool GetDouble(double&) override { return false; }
    bool GetRational(Qrn::rational&) override { return false; }
    bool GetString(CUnicodeString&) override { return false; }
    bool GetInteger(int64_t&) override { return false; }
    bool GetBytes(Qrn::CArray<uint8_t>&) override { return false; }
    void SetStringArray(const Qrn::CArray<CUnicodeString>&, int32_t) override {}
    void SetDoubleArray(const Qrn::CArray<double>&, int32_t) override {}
    void SetRationalArray(const Qrn::CArray<Qrn::rational>&, int32_t) override {}
    void SetIntegerArray(const Qrn::CArray<int64_t>&, int32_t) override {}
    void SetString(const CUnicodeString&, int32_t) override {}
    void SetDouble(double, int32_t) override {}
    void SetRational(const Qrn::rational&, int32_t) override {}
    void SetInteger(int64_t, int32_t) override {}
    void SetBytes(const uint8_t*, int32_t, int32_t) override {}
};

typedef HostTest MetadataTest;

TEST_F(MetadataTest, KeepsEntriesUnderKeysInFirstSetOrder)
{
    CPtr<IMetadata> metadata = Qrn::CheckedCast<IMetadata>(Qrn::DoCreateObject("Image.RootMetadata"));
    CPtr<IMetadataEntry> a(new CEmptyEntry());
    CPtr<IMetadataEntry> b(new CEmptyEntry());
    CPtr<IMetadataEntry> c(new CEmptyEntry());
    metadata->SetEntry(L"img/second", a.Get());
    metadata->SetEntry(L"img/first", b.Get());
    metadata->SetEntry(L"img/second", c.Get());
    EXPECT_EQ(1, a->GetRefCount());
    EXPECT_EQ(2, c->GetRefCount());
    Qrn::CArray<CUnicodeString> keys;
    metadata->GetKeys(keys);
    ASSERT_EQ(2u, keys.GetCount());
    EXPECT_TRUE(keys[0] == L"img/second");
    EXPECT_TRUE(keys[1] == L"img/first");
    EXPECT_EQ(c.Get(), metadata->GetEntry(L"img/second").Get());
    EXPECT_EQ(b.Get(), metadata->GetEntry(L"img/first").Get());
    EXPECT_FALSE(metadata->GetEntry(L"img/third"));
    ExpectInternalError([&] { metadata->SetEntry(L"x", nullptr); }, Image::HostErrorSource::RootMetadata, 40);
    metadata.Reset();
    EXPECT_EQ(1, c->GetRefCount());
}

}  // namespace
