// Tests of the standard check failures: their keys and their parameters.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/quarnerrors.h"
#include "support/teststreams.h"
#include "toolset/checkfailures.h"

using namespace Image;
using TestSupport::RaisesCheck;

namespace {

const char* const InvalidFile = "ERR_IMAGE_INVALID_IMAGE_FILE";

TEST(CheckFailuresTest, StreamDataErrorNamesTheStreamsFile)
{
    auto named = TestSupport::MakeVectorStream({1, 2}, -1, L"rows.bmp");
    EXPECT_TRUE(RaisesCheck([&] { ThrowStreamDataError(*named); }, InvalidFile, L"rows.bmp", L"", L""));
    auto inMemory = TestSupport::MakeVectorStream({1, 2});
    EXPECT_TRUE(RaisesCheck([&] { ThrowStreamDataError(*inMemory); }, InvalidFile, L"", L"", L""));
}

TEST(CheckFailuresTest, BadParamCallGivesTheIndexInDecimal)
{
    struct {
        int32_t index;
        const wchar_t* text;
    } cases[] = {{0, L"0"}, {2, L"2"}, {12, L"12"}, {-3, L"-3"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(RaisesCheck([&] { ThrowBadParamCall(L"IImageFile", L"OpenImagePage", c.index); },
                                "ERR_IMAGE_BAD_PARAM_CALL", L"IImageFile", L"OpenImagePage", c.text));
    }
}

}  // namespace
