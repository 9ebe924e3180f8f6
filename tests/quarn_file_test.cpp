// CFile and CMemoryFile: seek, read and write semantics and their errors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include "bmp/bmplayout.h"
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

class QuarnFile : public ::testing::Test {};

// The size of a file as the system has it, whatever a CFile still holds.
int64_t SizeOnDisk(const CUnicodeString& path)
{
    struct stat info;
    return ::stat(path.ToUtf8().c_str(), &info) == 0 ? int64_t(info.st_size) : -1;
}

const uint32_t Window = 1u << 20;  // CFile's write-behind window

// One operation on a file; Play does a list of them on any CBaseFile.
struct CStep {
    enum TKind { write, seek, read, length, setLength, flush, endOfFile };
    TKind kind;
    int64_t offset;  // seek offset, new length
    int origin;      // seek origin
    uint32_t count;  // bytes written or read
};
typedef std::vector<CStep> CScript;

CStep WriteStep(uint32_t count)
{
    return {CStep::write, 0, 0, count};
}
CStep SeekStep(int64_t offset, CBaseFile::TSeekPosition origin)
{
    return {CStep::seek, offset, origin, 0};
}
CStep ReadStep(uint32_t count)
{
    return {CStep::read, 0, 0, count};
}
CStep LengthStep()
{
    return {CStep::length, 0, 0, 0};
}
CStep SetLengthStep(int64_t length)
{
    return {CStep::setLength, length, 0, 0};
}
CStep FlushStep()
{
    return {CStep::flush, 0, 0, 0};
}
CStep EndOfFileStep()
{
    return {CStep::endOfFile, 0, 0, 0};
}

// What a step returned (bytes read, new position, length, end of file; 0 for the
// others) and the position after it.
struct CSeen {
    int64_t result;
    int64_t position;
    bool operator==(const CSeen& other) const { return result == other.result && position == other.position; }
};

struct CPlayed {
    std::vector<CSeen> seen;    // one per step
    std::vector<uint8_t> read;  // the bytes of every read, one after the other
};

// Each write's bytes depend on the step's index, so that overwrites show.
CPlayed Play(CBaseFile& file, const CScript& script)
{
    CPlayed played;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < script.size(); ++i) {
        const CStep& step = script[i];
        int64_t result = 0;
        switch (step.kind) {
        case CStep::write:
            data.resize(step.count);
            for (uint32_t b = 0; b < step.count; ++b) data[b] = uint8_t(i * 37 + b * 11 + (b >> 9));
            file.Write(data.data(), step.count);
            break;
        case CStep::seek: result = file.Seek(step.offset, CBaseFile::TSeekPosition(step.origin)); break;
        case CStep::read:
            data.resize(step.count);
            result = file.Read(data.data(), step.count);
            played.read.insert(played.read.end(), data.begin(), data.begin() + result);
            break;
        case CStep::length: result = file.GetLength(); break;
        case CStep::setLength: file.SetLength(step.offset); break;
        case CStep::flush: file.Flush(); break;
        case CStep::endOfFile: result = file.IsEndOfFile(); break;
        }
        played.seen.push_back({result, file.GetPosition()});
    }
    return played;
}

// The recorder's calls for a gray or RGB page: the header field by field from the
// start, then rows from the last stored one upwards, each row followed by its
// alignment bytes, a look at the position and a move back by two strides.
CScript DescendingRows(uint32_t rowBytes, int64_t rows)
{
    CScript script = {SeekStep(0, CBaseFile::begin)};
    for (uint32_t field : {2, 4, 2, 2, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4}) script.push_back(WriteStep(field));
    const int64_t stride = (int64_t(rowBytes) + 3) / 4 * 4;
    const int64_t headers = 14 + 40;
    script.push_back(SeekStep(headers + (rows - 1) * stride, CBaseFile::begin));
    for (int64_t row = 0; row < rows; ++row) {
        script.push_back(WriteStep(rowBytes));
        if (stride > rowBytes) script.push_back(WriteStep(uint32_t(stride - rowBytes)));
        script.push_back(SeekStep(0, CBaseFile::current));
        if (headers + (rows - row) * stride > 2 * stride) script.push_back(SeekStep(-2 * stride, CBaseFile::current));
    }
    return script;
}

// Writes of 1 to 37 bytes, one after the other, with a look at the position now and then.
CScript AscendingWrites(int count)
{
    CScript script;
    for (int i = 0; i < count; ++i) {
        script.push_back(WriteStep(uint32_t(1 + i % 37)));
        if (i % 101 == 0) script.push_back(SeekStep(0, CBaseFile::current));
    }
    return script;
}

struct CScriptCase {
    const char* what;
    CScript script;
};

std::vector<CScriptCase> ScriptCases()
{
    const CBaseFile::TSeekPosition begin = CBaseFile::begin, current = CBaseFile::current, end = CBaseFile::end;
    return {
        {"ascending small writes across windows", AscendingWrites(60000)},
        {"descending rows, no alignment", DescendingRows(4096, 300)},
        {"descending rows, one alignment byte", DescendingRows(4095, 600)},
        {"descending rows, three alignment bytes", DescendingRows(12285, 200)},
        {"descending short rows", DescendingRows(9, 2000)},
        {"seeks back and overwrites",
         {WriteStep(100),       SeekStep(10, begin), WriteStep(5),         SeekStep(-3, current), WriteStep(20),
          SeekStep(200, begin), WriteStep(10),       SeekStep(150, begin), WriteStep(50),         SeekStep(-3, end),
          WriteStep(10),        SeekStep(0, begin),  ReadStep(300),        SeekStep(1000, begin), LengthStep(),
          EndOfFileStep(),      WriteStep(1),        SeekStep(999, begin), WriteStep(1),          FlushStep(),
          SeekStep(0, current), SeekStep(5, begin),  WriteStep(3),         FlushStep(),           WriteStep(2)}},
        {"writes of the window size and more",
         {WriteStep(300), SeekStep(100, begin), WriteStep(Window + 17), WriteStep(30), SeekStep(50, begin),
          WriteStep(20), SeekStep(0, end), WriteStep(Window), SeekStep(-int64_t(Window) / 2, current), WriteStep(10),
          SeekStep(-5, current), WriteStep(Window - 1), WriteStep(Window - 1), LengthStep()}},
        {"writes far apart",
         {WriteStep(10), SeekStep(5 << 20, begin), WriteStep(10), SeekStep(2 << 20, begin), WriteStep(10),
          SeekStep((5 << 20) - 3, begin), WriteStep(3), SeekStep(3 << 20, begin), WriteStep(100),
          SeekStep(-200, current), WriteStep(50), SeekStep(-500, current), WriteStep(50),
          SeekStep((3 << 20) - 50, begin), WriteStep(Window - 100), SeekStep(1, begin), WriteStep(1),
          SeekStep(0, current), LengthStep()}},
        {"two runs in a window, then a third",
         {SeekStep(1000, begin), WriteStep(10), SeekStep(900, begin), WriteStep(10), SeekStep(800, begin),
          WriteStep(10), SeekStep(1010, begin), WriteStep(5), SeekStep(910, begin), WriteStep(90), SeekStep(700, begin),
          WriteStep(5), SeekStep(705, begin), WriteStep(95), SeekStep(0, begin), ReadStep(2000)}},
        {"reads, lengths and truncation between writes",
         {WriteStep(500),         SeekStep(100, begin),   ReadStep(50),       WriteStep(20),      LengthStep(),
          SeekStep(-10, current), ReadStep(30),           SetLengthStep(300), LengthStep(),       WriteStep(10),
          SeekStep(400, begin),   WriteStep(10),          SetLengthStep(405), SeekStep(0, begin), ReadStep(1000),
          EndOfFileStep(),        WriteStep(5),           EndOfFileStep(),    SeekStep(-2, end),  WriteStep(4),
          EndOfFileStep(),        SeekStep(-20, current), EndOfFileStep(),    FlushStep(),        ReadStep(10),
          SetLengthStep(2000),    WriteStep(3),           SeekStep(0, end),   ReadStep(1)}},
    };
}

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
    file.Close();
    {
        // A file that holds bytes is emptied for writing anew.
        CFile again(path, CFile::modeCreateWrite);
        EXPECT_EQ(again.GetLength(), 0);
        again.Write("ab", 2);
    }
    CFile rewritten(path, CFile::modeRead);
    EXPECT_EQ(rewritten.GetLength(), 2);
    ::unlink(path.ToUtf8().c_str());
}

TEST_F(QuarnFile, FailuresNameTheFileAndGiveTheReason)
{
    const CUnicodeString missing = TempPath("missing/none.bin");
    EXPECT_TRUE(
        RaisesCheck([&] { CFile file(missing, CFile::modeRead); }, "ERR_FILE_OPEN", missing.c_str(), nullptr, L""));
    try {
        CFile file(missing, CFile::modeRead);
    } catch (const CCheckException& e) {
        EXPECT_FALSE(e.GetParam(2).IsEmpty());  // the system's reason
    }

    const CUnicodeString path = TempPath("errors.bin");
    {
        CFile create(path, CFile::modeCreateWrite);
    }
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
// rest: the write as a whole fails, naming the file. A write of the window size
// fails at once; a small one when its bytes go out, and the bytes refused stay
// held for a later attempt.
TEST_F(QuarnFile, AShortWriteIsAFailure)
{
    const CUnicodeString direct = TempPath("short.bin");
    const CUnicodeString held = TempPath("short_held.bin");
    CFile directFile(direct, CFile::modeCreateWrite);
    CFile heldFile(held, CFile::modeCreateWrite);
    const std::vector<uint8_t> big(Window, 7);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 5;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised =
        RaisesCheck([&] { directFile.Write(big.data(), Window); }, "ERR_FILE_WRITE", direct.c_str(), nullptr, L"");
    heldFile.Write("0123456789", 10);
    bool raisedHeld = RaisesCheck([&] { heldFile.Flush(); }, "ERR_FILE_WRITE", held.c_str(), nullptr, L"");
    const int64_t heldOnDisk = SizeOnDisk(held);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(raised);
    EXPECT_EQ(directFile.GetLength(), 5);  // the part the system took
    EXPECT_TRUE(raisedHeld);
    EXPECT_EQ(heldOnDisk, 5);
    EXPECT_EQ(heldFile.GetPosition(), 10);
    heldFile.Flush();  // the rest, now that the system takes it
    EXPECT_EQ(SizeOnDisk(held), 10);
    heldFile.SeekToBegin();
    char buffer[10];
    EXPECT_EQ(heldFile.Read(buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    ::unlink(direct.ToUtf8().c_str());
    ::unlink(held.ToUtf8().c_str());
}

// The same steps on a CFile and on a CMemoryFile return the same, leave the same
// positions, and leave the same bytes.
TEST_F(QuarnFile, BufferedWritesGiveTheBytesAndPositionsOfUnbufferedOnes)
{
    const CUnicodeString path = TempPath("script.bin");
    for (const CScriptCase& c : ScriptCases()) {
        SCOPED_TRACE(c.what);
        CMemoryFile reference(1u << 20);
        const CPlayed expected = Play(reference, c.script);
        CPlayed played;
        {
            CFile file(path, CFile::modeCreateWrite);
            played = Play(file, c.script);
            file.Close();
        }
        ASSERT_EQ(played.seen.size(), expected.seen.size());
        for (size_t i = 0; i < expected.seen.size(); ++i) {
            if (!(played.seen[i] == expected.seen[i])) {
                ADD_FAILURE() << "step " << i << ": result " << played.seen[i].result << ", position "
                              << played.seen[i].position << "; expected " << expected.seen[i].result << ", "
                              << expected.seen[i].position;
                break;
            }
        }
        EXPECT_TRUE(played.read == expected.read);
        CFile file(path, CFile::modeRead);
        const int64_t length = file.GetLength();
        ASSERT_EQ(length, reference.GetLength());
        std::vector<uint8_t> bytes(size_t(length) + 1);
        EXPECT_EQ(file.Read(bytes.data(), uint32_t(bytes.size())), uint32_t(length));
        EXPECT_EQ(std::memcmp(bytes.data(), reference.GetBuffer(), size_t(length)), 0);
    }
    ::unlink(path.ToUtf8().c_str());
}

TEST_F(QuarnFile, HeldBytesGoOutOnFlushAndAbortDropsThem)
{
    const CUnicodeString path = TempPath("held.bin");
    {
        CFile file(path, CFile::modeCreateWrite);
        file.Write("0123456789", 10);
        EXPECT_EQ(SizeOnDisk(path), 0);
        file.Flush();
        EXPECT_EQ(SizeOnDisk(path), 10);
        file.Write("abc", 3);
        file.Abort();
        EXPECT_EQ(SizeOnDisk(path), 10);
    }
    {
        CFile file(path, 0);
        file.Seek(4, CBaseFile::begin);
        file.Write("xy", 2);
    }  // the destructor writes them out
    CFile file(path, CFile::modeRead);
    char buffer[16];
    EXPECT_EQ(file.Read(buffer, 16), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123xy6789");
    ::unlink(path.ToUtf8().c_str());
}

// A file over a descriptor the caller opened writes through it alone, buffered as
// a file opened by name is, and closes it: nothing opens the name again, so a name
// removed meanwhile stays removed. A descriptor that is not open is refused.
TEST_F(QuarnFile, AnAdoptedDescriptorIsWrittenAndClosedWithoutItsName)
{
    const CUnicodeString path = TempPath("adopted.bin");
    const std::string name = path.ToUtf8();
    ::unlink(name.c_str());
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    {
        CFile file(fd, path);
        EXPECT_EQ(file.GetFileName(), path);
        file.Write("0123456789", 10);
        EXPECT_EQ(SizeOnDisk(path), 0);  // held in the window
        file.Flush();
        EXPECT_EQ(SizeOnDisk(path), 10);
        file.Close();
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
    }
    CFile check(path, CFile::modeRead);
    char buffer[16];
    EXPECT_EQ(check.Read(buffer, 16), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    check.Close();

    ::unlink(name.c_str());
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::unlink(name.c_str());
    {
        CFile file(fd, path);
        file.Write("abc", 3);
        file.Seek(0, CBaseFile::begin);
        file.Write("x", 1);
        EXPECT_EQ(file.GetLength(), 3);
    }  // the destructor writes out and closes
    EXPECT_EQ(SizeOnDisk(path), -1);

    EXPECT_TRUE(RaisesCheck([&] { CFile file(-1, path); }, "ERR_FILE_OPEN", path.c_str()));
}

// Closed files hand their window on to the next file. Nothing of what an earlier
// file held reaches a later one: the gap that a seek leaves reads as zeros, with
// two files open at once, and after a file that was aborted.
TEST_F(QuarnFile, AWindowHandedOnHoldsNothingOfTheFileBefore)
{
    const CUnicodeString first = TempPath("window-first.bin");
    const CUnicodeString second = TempPath("window-second.bin");
    const std::vector<uint8_t> filled(4096, 0xAA);
    auto fillAndEnd = [&](const CUnicodeString& path, bool abort) {
        CFile file(path, CFile::modeCreateWrite);
        for (uint32_t at = 0; at + filled.size() <= Window; at += uint32_t(filled.size()))
            file.Write(filled.data(), uint32_t(filled.size()));
        if (abort) {
            file.Abort();
        } else {
            file.Close();
        }
    };
    auto writeWithGap = [](CFile& file) {
        file.Write("head", 4);
        file.Seek(5000, CBaseFile::begin);
        file.Write("tail", 4);
    };
    auto expectGapOfZeros = [](const CUnicodeString& path) {
        CFile file(path, CFile::modeRead);
        std::vector<uint8_t> bytes(6000, 1);
        ASSERT_EQ(file.Read(bytes.data(), uint32_t(bytes.size())), 5004u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "head");
        EXPECT_TRUE(std::all_of(bytes.begin() + 4, bytes.begin() + 5000, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 5000, 4), "tail");
    };
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "after an aborted file" : "after a closed file");
        fillAndEnd(first, abort);
        {
            CFile one(first, CFile::modeCreateWrite);
            CFile other(second, CFile::modeCreateWrite);
            writeWithGap(one);
            writeWithGap(other);
            other.Close();
            one.Close();
        }
        expectGapOfZeros(first);
        expectGapOfZeros(second);
    }
    ::unlink(first.ToUtf8().c_str());
    ::unlink(second.ToUtf8().c_str());
}

// While bytes are held, seeks are the file's own; they refuse the same targets.
TEST_F(QuarnFile, HeldSeeksRefuseTargetsBeforeTheStart)
{
    const CUnicodeString path = TempPath("held_seek.bin");
    CFile file(path, CFile::modeCreateWrite);
    file.Write("0123456789", 10);
    EXPECT_TRUE(RaisesCheck([&] { file.Seek(-1, CBaseFile::begin); }, "ERR_FILE_SEEK", path.c_str(), nullptr, L""));
    EXPECT_TRUE(RaisesCheck([&] { file.Seek(-11, CBaseFile::current); }, "ERR_FILE_SEEK", path.c_str()));
    EXPECT_EQ(file.GetPosition(), 10);
    EXPECT_EQ(file.Seek(INT64_MAX, CBaseFile::begin), INT64_MAX);
    EXPECT_TRUE(RaisesCheck([&] { file.Seek(1, CBaseFile::current); }, "ERR_FILE_SEEK", path.c_str()));
    EXPECT_EQ(file.Seek(-10, CBaseFile::end), 0);  // the system's answer again
    EXPECT_EQ(file.Seek(3, CBaseFile::current), 3);
    ::unlink(path.ToUtf8().c_str());
}

// /dev/full takes no byte: each operation that must write the held bytes out first
// raises the write failure, naming the file with the system's reason.
TEST_F(QuarnFile, AFailedWriteOutRaisesFromTheOperationThatNeedsIt)
{
    const CUnicodeString full = L"/dev/full";
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const CUnicodeString reason = CUnicodeString::FromUtf8(std::strerror(ENOSPC));
    const std::vector<uint8_t> big(Window, 1);
    char byte;
    struct CCase {
        const char* what;
        std::function<void(CFile&)> action;
    };
    const CCase cases[] = {
        {"Flush", [](CFile& f) { f.Flush(); }},
        {"Close", [](CFile& f) { f.Close(); }},
        {"Read", [&](CFile& f) { f.Read(&byte, 1); }},
        {"GetLength", [](CFile& f) { f.GetLength(); }},
        {"SetLength", [](CFile& f) { f.SetLength(0); }},
        {"IsEndOfFile", [](CFile& f) { f.IsEndOfFile(); }},
        {"Seek from the end", [](CFile& f) { f.Seek(0, CBaseFile::end); }},
        {"a write of the window size", [&](CFile& f) { f.Write(big.data(), Window); }},
        {"a small write elsewhere",
         [](CFile& f) {
             f.Seek(1 << 30, CBaseFile::begin);
             f.Write("x", 1);
         }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFile file(full, CFile::modeCreateWrite);
        file.Write("abc", 3);
        EXPECT_TRUE(RaisesCheck([&] { c.action(file); }, "ERR_FILE_WRITE", full.c_str(), reason.c_str(), L""));
    }
    {
        CFile file(full, CFile::modeCreateWrite);
        file.Write("abc", 3);
        EXPECT_TRUE(RaisesCheck([&] { file.Flush(); }, "ERR_FILE_WRITE", full.c_str()));
        EXPECT_TRUE(RaisesCheck([&] { file.Flush(); }, "ERR_FILE_WRITE", full.c_str()));  // still held
        EXPECT_TRUE(RaisesCheck([&] { file.Close(); }, "ERR_FILE_WRITE", full.c_str()));
        file.Close();  // closed all the same
        EXPECT_TRUE(RaisesCheck([&] { file.GetPosition(); }, "ERR_FILE_SEEK", full.c_str()));
    }
    EXPECT_NO_THROW({
        CFile file(full, CFile::modeCreateWrite);
        file.Write("abc", 3);
    });  // the destructor swallows it
    EXPECT_NO_THROW({
        CFile file(full, CFile::modeCreateWrite);
        file.Write("abc", 3);
        file.Abort();
    });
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
