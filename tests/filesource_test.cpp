// Tests of the host's file sources over named files.
#include <gtest/gtest.h>

#include <string>
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;
using TestSupport::ExpectCheck;
using TestSupport::HostTest;
using TestSupport::Services;
using TestSupport::TempPath;
using TestSupport::WriteTextFile;

namespace {

// Checks that a file source made by the host keeps the name it was given, opens that file afresh
// on each request, and reports a failed open under the same name. The tests own what OpenFile
// returns through a CPtrOwner.
typedef HostTest FileSourceTest;

TEST_F(FileSourceTest, OpensTheNamedFileForReadingEachTime)
{
    std::string path = TempPath("source.dat");
    WriteTextFile(path, "hello");
    CUnicodeString name = CUnicodeString::FromUtf8(path);
    CPtr<IFileSource> source = Services()->CreateFileSource(name);
    EXPECT_TRUE(source->GetFileName() == name);
    // If the second open shared the first one's position, it would read 0 bytes instead of 5.
    for (int pass = 0; pass < 2; ++pass) {
        Qrn::CPtrOwner<Qrn::CBaseFile> file(source->OpenFile());
        ASSERT_FALSE(file.IsEmpty());
        // Larger than the file, so Read must report a short count; the zeros left over end the
        // string.
        char text[8] = {};
        EXPECT_EQ(5u, file->Read(text, sizeof(text)));
        EXPECT_STREQ("hello", text);
    }
}

TEST_F(FileSourceTest, MissingFileRaisesTheFileError)
{
    CUnicodeString name = CUnicodeString::FromUtf8(TempPath("missing.dat"));
    CPtr<IFileSource> source = Services()->CreateFileSource(name);
    // The source was created outside the lambda: a missing file must go unnoticed until OpenFile.
    ExpectCheck([&] { Qrn::CPtrOwner<Qrn::CBaseFile> file(source->OpenFile()); }, "ERR_FILE_OPEN", name);
}

}  // namespace
