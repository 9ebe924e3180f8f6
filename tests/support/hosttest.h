// Shared pieces of the host image library's tests: the fixture that every suite of
// them uses, expectations of the host's errors, the host's services and registry,
// and temporary files.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include "image/host.h"
#include "quarn/quarn.h"

namespace TestSupport {

template <class F>
void ExpectInternalError(F action, const char* file, int line)
{
    try {
        action();
        ADD_FAILURE() << "no internal error raised, expected " << file << " " << line;
    } catch (const Qrn::CInternalError& error) {
        EXPECT_EQ(file, error.GetFile());
        EXPECT_EQ(line, error.GetLine());
    }
}

template <class F>
void ExpectCheck(F action, const char* key, const Qrn::CUnicodeString& first)
{
    try {
        action();
        ADD_FAILURE() << "no check error raised, expected " << key;
    } catch (const Qrn::CCheckException& error) {
        EXPECT_EQ(key, error.GetKey());
        EXPECT_EQ(first.ToUtf8(), error.GetParam(1).ToUtf8());
    }
}

inline Qrn::CPtr<Image::IImageServices> Services()
{
    return Qrn::CheckedCast<Image::IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

inline Image::IFormatList* Formats()
{
    return Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"))->GetFormatList();
}

inline std::string TempPath(const char* name)
{
    return std::string(TEST_TMP_DIR) + "/imagehost_" + name;
}

inline void WriteTextFile(const std::string& path, const char* text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every test leaves the loading policy at its default. `baseline` is the live-block
// count when the test began, for checks within a test.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { baseline = Qrn::GetLiveBlockCount(); }
    void TearDown() override { Image::SetImageLoadingPolicy(Image::ILP_Eager); }
    int64_t baseline = 0;
};

}  // namespace TestSupport
