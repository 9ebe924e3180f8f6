// The leak check of every test: a GoogleTest listener that takes the foundation's
// live-block count when a test starts and fails the test whose count has not come
// back by its end, after its fixture is gone. It is installed for the whole test
// program before main runs; no fixture needs to repeat it.
#pragma once
#include <cstdint>
#include <gtest/gtest.h>

namespace TestSupport {

class CLiveBlockCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    // Live blocks, less those kept for the program, when the test started.
    int64_t atStart = 0;
};

// Blocks allocated while one of these lives are kept until the program ends (the
// loaded module, what the host keeps after a first load): they are not counted
// against the test that happens to make them first.
class CKeptForTheProgram {
public:
    CKeptForTheProgram();
    ~CKeptForTheProgram();
    CKeptForTheProgram(const CKeptForTheProgram&) = delete;
    CKeptForTheProgram& operator=(const CKeptForTheProgram&) = delete;

private:
    int64_t start;
};

}  // namespace TestSupport
