// The leak check of every test, and its installation in the test program.
#include "support/liveblockcheck.h"

#include <atomic>
#include "quarn/memory.h"

namespace TestSupport {

namespace {

// The blocks made for the rest of the program so far. Atomic, since such a block
// may be made on a thread of a test.
std::atomic<int64_t> keptForTheProgram{0};

int64_t CountedBlocks()
{
    return Qrn::GetLiveBlockCount() - keptForTheProgram.load();
}

// Appended after the default printer, so that it hears of a test's end first and
// its failure shows in the printed result.
[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CLiveBlockCheck);
    return true;
}();

}  // namespace

void CLiveBlockCheck::OnTestStart(const ::testing::TestInfo&)
{
    atStart = CountedBlocks();
}

void CLiveBlockCheck::OnTestEnd(const ::testing::TestInfo&)
{
    EXPECT_EQ(atStart, CountedBlocks()) << "live memory blocks at the end of the test differ from its start";
}

CKeptForTheProgram::CKeptForTheProgram() : start(Qrn::GetLiveBlockCount()) {}

CKeptForTheProgram::~CKeptForTheProgram()
{
    keptForTheProgram += Qrn::GetLiveBlockCount() - start;
}

}  // namespace TestSupport
