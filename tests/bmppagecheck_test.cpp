// Tests of the size limit of files: the message states the limit.
#include <gtest/gtest.h>

#include "bmppagecheck.h"
#include "support/quarnerrors.h"

using namespace Image;
using TestSupport::RaisesCheck;

namespace {

TEST(BmpPageCheckTest, ImageTooBigStatesTheLimit)
{
    EXPECT_TRUE(RaisesCheck([] { ThrowImageTooBig(L"huge.bmp"); }, "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG", L"huge.bmp",
                            L"32512 x 32512", L""));
}

}  // namespace
