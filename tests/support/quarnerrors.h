// Expectations on foundation exceptions: a check error's key and parameters, an
// internal error's source path and line. Tests never look at message texts.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "quarn/errors.h"

namespace TestSupport {

// Runs `action` and checks that it raises the check error `key` with the
// parameters given (a null parameter is not compared).
template <class F>
::testing::AssertionResult RaisesCheck(F action, const std::string& key, const wchar_t* p1 = nullptr,
                                       const wchar_t* p2 = nullptr, const wchar_t* p3 = nullptr)
{
    try {
        action();
    } catch (const Qrn::CCheckException& e) {
        if (e.GetKey() != key) return ::testing::AssertionFailure() << "key " << e.GetKey() << ", expected " << key;
        const wchar_t* expected[3] = {p1, p2, p3};
        for (int i = 0; i < 3; ++i) {
            if (expected[i] && e.GetParam(i + 1) != expected[i]) {
                return ::testing::AssertionFailure()
                       << "parameter " << (i + 1) << " is \"" << e.GetParam(i + 1).ToUtf8() << "\"";
            }
        }
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "other exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "nothing raised";
}

// Runs `action` and checks that it raises the internal error at file:line.
template <class F>
::testing::AssertionResult RaisesInternal(F action, const std::string& file, int line)
{
    try {
        action();
    } catch (const Qrn::CInternalError& e) {
        if (e.GetFile() != file || e.GetLine() != line) {
            return ::testing::AssertionFailure() << "internal error at " << e.GetFile() << ":" << e.GetLine();
        }
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "other exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "nothing raised";
}

template <class F>
::testing::AssertionResult RaisesOutOfMemory(F action)
{
    try {
        action();
    } catch (const Qrn::CMemoryException&) {
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "other exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "nothing raised";
}

}  // namespace TestSupport
