// Tests of the host's image services: the process-wide loading policy.
#include <gtest/gtest.h>

#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"

using namespace Image;
using TestSupport::HostTest;

namespace {

typedef HostTest PolicyTest;

TEST_F(PolicyTest, LoadingPolicyIsEagerByDefaultAndProcessWide)
{
    EXPECT_EQ(ILP_Eager, GetImageLoadingPolicy());
    SetImageLoadingPolicy(ILP_Lazy);
    EXPECT_EQ(ILP_Lazy, GetImageLoadingPolicy());
    SetImageLoadingPolicy(ILP_Eager);
    EXPECT_EQ(ILP_Eager, GetImageLoadingPolicy());
}

}  // namespace
