// The code bytes of a run-length DIB as a stream: bounded by the length given,
// whether read in place, copied or passed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmpdibcodes.h"
#include "bmperrorsources.h"
#include "support/quarnerrors.h"

using namespace Image;

namespace {

TEST(BmpDibCodesTest, NothingPastTheLengthIsDelivered)
{
    // Two bytes beyond the length that the stream must never hand out.
    const std::vector<uint8_t> memory = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE};
    Qrn::CPtr<CReadImageStream> codes(new CBmpCodesFromMemory(memory.data(), 6));
    int32_t got = -1;
    const uint8_t* at = codes->ReadInPlace(2, got);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(at, memory.data());
    EXPECT_EQ(codes->Skip(1), 1);
    std::vector<uint8_t> out(8, 0);
    EXPECT_EQ(codes->Read(out.data(), 8), 3);
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 5, 6, 0, 0, 0, 0, 0}));
    EXPECT_EQ(codes->Read(out.data(), 1), 0);
    EXPECT_EQ(codes->Skip(5), 0);
    codes->ReadInPlace(100, got);
    EXPECT_EQ(got, 0);

    codes->Reset();
    at = codes->ReadInPlace(100, got);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(at, memory.data());
    EXPECT_TRUE(codes->GetFileName().IsEmpty());
}

TEST(BmpDibCodesTest, BrokenPreconditionsAreInternalErrors)
{
    EXPECT_TRUE(TestSupport::RaisesInternal([] { CBmpCodesFromMemory codes(nullptr, 4); },
                                            Image::BmpErrorSource::DibCodes, 18));
    const uint8_t byte = 0;
    Qrn::CPtr<CReadImageStream> codes(new CBmpCodesFromMemory(&byte, 1));
    uint8_t out = 0;
    int32_t got = 0;
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { codes->Read(&out, -1); }, Image::BmpErrorSource::DibCodes, 29));
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { codes->Skip(-1); }, Image::BmpErrorSource::DibCodes, 38));
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { codes->ReadInPlace(-1, got); }, Image::BmpErrorSource::DibCodes, 51));
}

}  // namespace
