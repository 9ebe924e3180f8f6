// Tests of the leak check that every test runs under.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "quarn/memory.h"
#include "support/liveblockcheck.h"

using TestSupport::CKeptForTheProgram;
using TestSupport::CLiveBlockCheck;

namespace {

// Drives a CLiveBlockCheck by hand inside a running test, calling its start and end hooks around
// allocations so that its verdict can be observed. The hooks must enclose the allocations, since
// the verdict rests on how the live blocks change between them.
const ::testing::TestInfo& ThisTest()
{
    return *::testing::UnitTest::GetInstance()->current_test_info();
}

TEST(LiveBlockCheck, FailsATestThatEndsWithABlockMoreOrLess)
{
    CLiveBlockCheck check;
    void* block = nullptr;
    EXPECT_NONFATAL_FAILURE(
        {
            check.OnTestStart(ThisTest());
            block = Qrn::doAlloc(16);
            check.OnTestEnd(ThisTest());
        },
        "live memory blocks");
    ASSERT_NE(nullptr, block);
    // The block of the first round is freed between the hooks, so this round ends one block lower
    // than it began; it also gives that block back before the test ends.
    EXPECT_NONFATAL_FAILURE(
        {
            check.OnTestStart(ThisTest());
            Qrn::doFree(block);
            check.OnTestEnd(ThisTest());
        },
        "live memory blocks");
}

TEST(LiveBlockCheck, PassesATestThatGivesBackWhatItTook)
{
    CLiveBlockCheck check;
    check.OnTestStart(ThisTest());
    void* first = Qrn::doAlloc(8);
    void* second = Qrn::doAlloc(8);
    Qrn::doFree(first);
    Qrn::doFree(second);
    check.OnTestEnd(ThisTest());
    EXPECT_FALSE(::testing::Test::HasFailure());
}

TEST(LiveBlockCheck, BlocksKeptForTheProgramAreNotCounted)
{
    // Kept for good, as the scope says: the pointer stays reachable to the end.
    static void* kept = nullptr;
    CLiveBlockCheck check;
    check.OnTestStart(ThisTest());
    {
        CKeptForTheProgram scope;
        kept = Qrn::doAlloc(8);
    }
    check.OnTestEnd(ThisTest());
    EXPECT_NE(nullptr, kept);
    EXPECT_FALSE(::testing::Test::HasFailure());
}

}  // namespace
