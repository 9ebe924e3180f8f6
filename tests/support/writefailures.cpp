// The failure points of a write.
#include "support/writefailures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "quarn/errors.h"
#include "quarn/memory.h"

namespace TestSupport {

namespace {

// A write that has not got through after this many failing runs is stuck.
const int32_t MaxRuns = 100000;

}  // namespace

// Finds the number of writes by trial: each pass takes a new file whose write number failAt fails,
// and the first pass that raises nothing ends the loop. A write that makes three Write calls fails
// in passes 1 to 3 and gets through in pass 4, where 3 < 4 holds.
void ExpectWriteFailurePoints(const std::function<void(CFailingFile&)>& write, const std::vector<uint8_t>& expected,
                              const std::vector<uint8_t>& before)
{
    size_t previousLength = 0;
    for (int32_t failAt = 1; failAt <= MaxRuns; ++failAt) {
        SCOPED_TRACE(testing::Message() << "write " << failAt << " fails");
        const int64_t baseline = Qrn::GetLiveBlockCount();
        bool failed = false;
        int32_t writes = 0;
        std::vector<uint8_t> onFile;
        {
            // The inner scope destroys the file before the live blocks are compared with the
            // baseline, so its own memory is not taken for a leak. Count and contents must be
            // copied out before that.
            CFailingFile file(failAt, L"full.bmp");
            try {
                write(file);
            } catch (const Qrn::CCheckException& e) {
                failed = true;
                EXPECT_EQ("ERR_FILE_WRITE", e.GetKey());
                EXPECT_TRUE(e.GetParam(1) == L"full.bmp");
                EXPECT_TRUE(e.GetParam(2) == L"disk full");
            }
            writes = file.WriteCalls();
            onFile = file.Contents();
        }
        EXPECT_EQ(baseline, Qrn::GetLiveBlockCount());
        if (!failed) {
            EXPECT_GT(failAt, 1) << "the write wrote nothing";
            EXPECT_LT(writes, failAt) << "a failed write went unnoticed";
            EXPECT_EQ(expected, onFile);
            return;
        }
        EXPECT_LE(onFile.size(), std::max(expected.size(), before.size()));
        for (size_t i = 0; i < onFile.size(); ++i) {
            const uint8_t old = i < before.size() ? before[i] : 0;
            // Past the end of `expected` the earlier byte is the one accepted value; past the end
            // of both it is 0.
            const uint8_t complete = i < expected.size() ? expected[i] : old;
            if (onFile[i] != complete && onFile[i] != old) {
                ADD_FAILURE() << "byte " << i << " is " << int(onFile[i]) << ", neither the complete file's "
                              << int(complete) << " nor the earlier " << int(old);
                // One report per pass is enough; a wrong block would otherwise flood the output.
                break;
            }
        }
        EXPECT_GE(onFile.size(), previousLength) << "a later failure left less on file";
        previousLength = onFile.size();
    }
    ADD_FAILURE() << "no run got through within " << MaxRuns << " runs";
}

}  // namespace TestSupport
