// CFile and CMemoryFile: seek, read and write semantics and their errors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>
#include "quarn/file.h"
#include "quarn/memory.h"
#include "quarn/ptrowner.h"
#include "support/quarnerrors.h"

using namespace Qrn;
using TestSupport::RaisesCheck;

namespace {

CUnicodeString TempPath(const char* leaf)
{
    return CUnicodeString::FromUtf8(std::string(TEST_TMP_DIR) + "/quarn_file_" + leaf);
}

class QuarnFile : public ::testing::Test {
protected:
    void SetUp() override { before = GetLiveBlockCount(); }
    void TearDown() override { EXPECT_EQ(GetLiveBlockCount(), before); }
    int64_t before = 0;
};

}  // namespace

TEST_F(QuarnFile, WritesReadsAndSeeks)
{
    const CUnicodeString path = TempPath("rw.bin");
    {
        CPtrOwner<CFile> file(new CFile(path, CFile::modeCreateWrite));
        EXPECT_EQ(file->GetFileName(), path);
        file->Write("0123456789", 10);
        EXPECT_EQ(file->GetPosition(), 10);
        EXPECT_EQ(file->GetLength(), 10);
        EXPECT_TRUE(file->IsEndOfFile());
        EXPECT_EQ(file->Seek(-4, CBaseFile::end), 6);
        char two[2];
        EXPECT_EQ(file->Read(two, 2), 2u);
        EXPECT_EQ(std::string(two, 2), "67");
        EXPECT_EQ(file->Seek(-3, CBaseFile::current), 5);
        file->SeekToBegin();
        EXPECT_EQ(file->GetPosition(), 0);
        file->SetLength(4);
        EXPECT_EQ(file->GetLength(), 4);
        file->Flush();
        file->Close();
        file->Close();  // a second close does nothing
    }
    CFile file(path, CFile::modeRead);
    EXPECT_EQ(file.GetLength(), 4);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 16), 4u);  // short only at the end
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    EXPECT_EQ(file.Seek(100, CBaseFile::begin), 100);  // beyond the end is allowed
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    EXPECT_TRUE(file.IsEndOfFile());
    ::unlink(path.ToUtf8().c_str());
}

TEST_F(QuarnFile, FailuresNameTheFileAndGiveTheReason)
{
    const CUnicodeString missing = TempPath("missing/none.bin");
    EXPECT_TRUE(RaisesCheck([&] { CFile file(missing, CFile::modeRead); }, "ERR_FILE_OPEN", missing.c_str(),
                            nullptr, L""));
    try {
        CFile file(missing, CFile::modeRead);
    } catch (const CCheckException& e) {
        EXPECT_FALSE(e.GetParam(2).IsEmpty());  // the system's reason
    }

    const CUnicodeString path = TempPath("errors.bin");
    { CFile create(path, CFile::modeCreateWrite); }
    CFile file(path, CFile::modeRead);
    EXPECT_TRUE(RaisesCheck([&] { file.Write("x", 1); }, "ERR_FILE_WRITE", path.c_str(), nullptr, L""));
    EXPECT_TRUE(RaisesCheck([&] { file.Seek(-1, CBaseFile::begin); }, "ERR_FILE_SEEK", path.c_str()));
    EXPECT_TRUE(RaisesCheck([&] { file.Seek(-1, CBaseFile::current); }, "ERR_FILE_SEEK", path.c_str()));
    EXPECT_TRUE(RaisesCheck([&] { file.SetLength(-1); }, "ERR_FILE_LENGTH", path.c_str()));
    EXPECT_EQ(file.GetPosition(), 0);  // failed seeks leave the position alone
    file.Close();
    char byte;
    EXPECT_TRUE(RaisesCheck([&] { file.Read(&byte, 1); }, "ERR_FILE_READ", path.c_str()));
    EXPECT_TRUE(RaisesCheck([&] { file.GetPosition(); }, "ERR_FILE_SEEK", path.c_str()));
    ::unlink(path.ToUtf8().c_str());
}

// A file size limit makes the system take only part of a write and refuse the
// rest: the write as a whole fails, naming the file.
TEST_F(QuarnFile, AShortWriteIsAFailure)
{
    const CUnicodeString path = TempPath("short.bin");
    CFile file(path, CFile::modeCreateWrite);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 5;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised = RaisesCheck([&] { file.Write("0123456789", 10); }, "ERR_FILE_WRITE", path.c_str(), nullptr, L"");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(raised);
    EXPECT_EQ(file.GetLength(), 5);  // the part the system took
    ::unlink(path.ToUtf8().c_str());
}

TEST_F(QuarnFile, ADirectoryCannotBeRead)
{
    const CUnicodeString dir = CUnicodeString::FromUtf8(TEST_TMP_DIR);
    CFile file(dir, CFile::modeRead);  // opening a directory for reading succeeds on Linux
    char byte;
    EXPECT_TRUE(RaisesCheck([&] { file.Read(&byte, 1); }, "ERR_FILE_READ", dir.c_str()));
}

TEST_F(QuarnFile, OwnedMemoryFileGrows)
{
    CMemoryFile file(4);
    EXPECT_EQ(file.GetFileName(), L"memory");
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_TRUE(file.IsEndOfFile());
    file.Write("abcdef", 6);
    EXPECT_EQ(file.GetLength(), 6);
    EXPECT_EQ(std::memcmp(file.GetBuffer(), "abcdef", 6), 0);
    EXPECT_EQ(file.Seek(10, CBaseFile::begin), 10);  // beyond the end
    char buffer[8];
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    file.Write("z", 1);
    EXPECT_EQ(file.GetLength(), 11);
    file.SeekToBegin();
    EXPECT_EQ(file.Read(buffer, 8), 8u);
    EXPECT_EQ(std::memcmp(buffer, "abcdef\0\0", 8), 0);  // the gap reads as zeros
    EXPECT_EQ(file.Read(buffer, 8), 3u);
    EXPECT_EQ(file.Seek(-2, CBaseFile::end), 9);
    EXPECT_EQ(file.Seek(1, CBaseFile::current), 10);
    file.SetLength(2);
    file.SetLength(5);
    file.SeekToBegin();
    EXPECT_EQ(file.Read(buffer, 8), 5u);
    EXPECT_EQ(std::memcmp(buffer, "ab\0\0\0", 5), 0);
    EXPECT_TRUE(RaisesCheck([&] { file.Seek(-6, CBaseFile::current); }, "ERR_FILE_SEEK", L"memory"));
    EXPECT_TRUE(RaisesCheck([&] { file.SetLength(-1); }, "ERR_FILE_LENGTH", L"memory"));
    EXPECT_EQ(file.GetPosition(), 5);
}

TEST_F(QuarnFile, AttachedMemoryIsUsedInPlaceAndNeverFreed)
{
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMemoryFile file(1024);
    file.SetName(L"dib");
    file.Write("xy", 2);  // an owned block first, freed by Attach
    file.Attach(block, 8, 1);
    EXPECT_EQ(file.GetLength(), 0);  // lent as room; the caller sets the length
    file.SetLength(8);
    EXPECT_EQ(file.GetBuffer(), block);
    uint8_t buffer[8];
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(buffer[2], 3);  // the data stands: SetLength clears nothing
    file.Write("\x09", 1);
    EXPECT_EQ(block[3], 9);  // written in place
    EXPECT_EQ(file.Read(buffer, 8), 4u);
    EXPECT_TRUE(RaisesCheck([&] { file.Write("q", 1); }, "ERR_FILE_WRITE", L"dib", nullptr, L""));
    file.Seek(6, CBaseFile::begin);
    EXPECT_TRUE(RaisesCheck([&] { file.Write("abc", 3); }, "ERR_FILE_WRITE", L"dib"));
    EXPECT_EQ(block[6], 7);  // nothing of a refused write lands
    EXPECT_TRUE(RaisesCheck([&] { file.SetLength(9); }, "ERR_FILE_LENGTH", L"dib"));
    file.SetLength(4);
    EXPECT_EQ(file.GetLength(), 4);
    EXPECT_EQ(file.Detach(), block);
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_EQ(file.GetBuffer(), nullptr);
    file.Write("after", 5);  // an owned block again
    EXPECT_EQ(file.GetLength(), 5);
}

TEST_F(QuarnFile, AttachWithoutGrowthTakesTheBlockAsContents)
{
    uint8_t block[4] = {1, 2, 3, 4};
    CMemoryFile file;
    file.Attach(block, 4, 0);
    EXPECT_EQ(file.GetLength(), 4);
    uint8_t buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(buffer[3], 4);
}

TEST_F(QuarnFile, DetachHandsOverAnOwnedBlock)
{
    CMemoryFile file;
    file.Write("abc", 3);
    void* block = file.Detach();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    doFree(block);
}

TEST_F(QuarnFile, FailedGrowthRaisesOutOfMemoryAndKeepsTheData)
{
    CMemoryFile file(4);
    file.Write("abcd", 4);
    {
        CFailingMemoryManager failing(1);
        CMemoryManagerSwitcher use(&failing);
        EXPECT_TRUE(TestSupport::RaisesOutOfMemory([&] { file.Write("e", 1); }));
    }
    EXPECT_EQ(file.GetLength(), 4);
    EXPECT_EQ(std::memcmp(file.GetBuffer(), "abcd", 4), 0);
}
