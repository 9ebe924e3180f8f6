// Tests of the guarded file access: seeks inside the file only, exact reads and
// little-endian values, every failure "ERR_IMAGE_INVALID_IMAGE_FILE" with the name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/errors.h"
#include "quarn/file.h"
#include "support/bmpbuilder.h"
#include "support/quarnerrors.h"
#include "toolset/errorsources.h"
#include "toolset/guardedfile.h"

using namespace Image;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

// Exercises the guarded file functions on temporary files of known bytes. A table of seeks drives
// both the predicate and the seek that enforces it; further tests cover unknown origins,
// exact-length reads and the decoding of integers. Targets outside the file and short reads are
// expected as the invalid-file check carrying the path, while an unknown origin is an internal
// error.
const char* const InvalidFile = "ERR_IMAGE_INVALID_IMAGE_FILE";

class GuardedFileTest : public ::testing::Test {
protected:
    // A file of the given bytes, named after the test so that parallel runs do not meet.
    std::string MakeFile(const std::vector<uint8_t>& bytes, const std::string& suffix = "")
    {
        std::string name =
            std::string("guardedfile_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
        return TestSupport::WriteTempFile(name, bytes);
    }
    // Byte i holds i modulo 256, so up to size 256 a byte's value tells its offset. The size goes
    // into the file name; cases of equal size write the same path again.
    std::string MakeFileOfSize(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i);
        return MakeFile(bytes, "_" + std::to_string(size));
    }
    static Qrn::CUnicodeString Wide(const std::string& path) { return Qrn::CUnicodeString::FromUtf8(path); }
};

// One seek and its expected verdict. Origin 0 counts from the file's start, 1 from the current
// position and 2 from its end.
struct SeekCase {
    size_t fileSize;
    int64_t startPosition;  // where the file stands before the seek
    int origin;
    int64_t offset;
    bool valid;
};

// A target is valid when 0 <= base + offset < size, so the end itself is refused: with 100 bytes
// and origin 2, offset -1 lands on 99 and passes, 0 lands on 100 and fails. An empty file has no
// valid target at all. In the INT64_MAX row the base is 50, so a plain signed sum would overflow.
const SeekCase SeekCases[] = {
    {100, 0, 0, 99, true},
    {100, 0, 0, 100, false},
    {100, 0, 0, -1, false},
    {100, 0, 0, 0, true},
    {100, 0, 2, -100, true},
    {100, 0, 2, 0, false},
    {100, 0, 2, -101, false},
    {100, 0, 2, -1, true},
    {100, 50, 1, 49, true},
    {100, 50, 1, 50, false},
    {100, 50, 1, -50, true},
    {100, 50, 1, -51, false},
    {100, 50, 1, INT64_MAX, false},
    {100, 0, 2, INT64_MIN, false},
    {0, 0, 0, 0, false},
    {0, 0, 1, 0, false},
    {0, 0, 2, 0, false},
    {0, 0, 2, -1, false},
    {1, 0, 0, 0, true},
    {1, 0, 0, 1, false},
    {1, 0, 2, -1, true},
    {1, 0, 1, 1, false},
    {2, 0, 0, 1, true},
    {2, 0, 2, -2, true},
    {2, 0, 2, -3, false},
    {2, 1, 1, 0, true},
    {2, 1, 1, 1, false},
};

TEST_F(GuardedFileTest, SeekTargetsInsideTheFileOnly)
{
    for (const SeekCase& c : SeekCases) {
        SCOPED_TRACE(testing::Message() << "size " << c.fileSize << " at " << c.startPosition << " origin " << c.origin
                                        << " offset " << c.offset);
        std::string path = MakeFileOfSize(c.fileSize);
        Qrn::CFile file(Wide(path), Qrn::CFile::modeRead);
        // The file's own Seek is used because the guarded one would refuse position 0 in the empty
        // files.
        file.Seek(c.startPosition, Qrn::CBaseFile::begin);
        EXPECT_EQ(IsValidSeekTarget(file, c.origin, c.offset), c.valid);
        EXPECT_EQ(file.GetPosition(), c.startPosition);  // the test moves nothing
        if (c.valid) {
            CheckedSeek(file, c.origin, c.offset);
            // For origin 1 the base is the position before the seek: 50 with offset 49 ends at 99.
            int64_t base = c.origin == 0 ? 0 : c.origin == 1 ? c.startPosition : int64_t(c.fileSize);
            EXPECT_EQ(file.GetPosition(), base + c.offset);
        } else {
            EXPECT_TRUE(
                RaisesCheck([&] { CheckedSeek(file, c.origin, c.offset); }, InvalidFile, Wide(path).c_str(), L"", L""));
            EXPECT_EQ(file.GetPosition(), c.startPosition);
        }
    }
}

TEST_F(GuardedFileTest, UnknownSeekOriginIsAnInternalError)
{
    std::string path = MakeFileOfSize(100);
    Qrn::CFile file(Wide(path), Qrn::CFile::modeRead);
    // Values on both sides of the range 0 to 2. The predicate must raise for them too, not return
    // false.
    for (int origin : {-1, 3, 47}) {
        EXPECT_TRUE(
            RaisesInternal([&] { IsValidSeekTarget(file, origin, 0); }, Image::ToolsetErrorSource::CommonServices, 47));
        EXPECT_TRUE(
            RaisesInternal([&] { CheckedSeek(file, origin, 0); }, Image::ToolsetErrorSource::CommonServices, 47));
    }
}

TEST_F(GuardedFileTest, CheckedReadDeliversExactlyOrRaises)
{
    std::string path = MakeFileOfSize(100);
    Qrn::CFile file(Wide(path), Qrn::CFile::modeRead);
    uint8_t buffer[128] = {};
    // A read of nothing succeeds and moves nothing: the next read still starts at byte 0.
    CheckedRead(file, buffer, 0);
    CheckedRead(file, buffer, 60);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[59], 59);
    CheckedRead(file, buffer, 40);  // exactly the rest
    EXPECT_EQ(buffer[39], 99);
    file.Seek(90, Qrn::CBaseFile::begin);
    // Only ten bytes remain from 90, so the eleventh must raise rather than shorten the read.
    EXPECT_TRUE(RaisesCheck([&] { CheckedRead(file, buffer, 11); }, InvalidFile, Wide(path).c_str(), L"", L""));
}

TEST_F(GuardedFileTest, WordsAndDoubleWordsAreLittleEndianAndUnsigned)
{
    // Two words and two double words take 12 bytes and leave one over. The runs of 0xFF would come
    // out negative if the values were sign-extended.
    std::string path = MakeFile({0xFF, 0xFF, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB});
    Qrn::CFile file(Wide(path), Qrn::CFile::modeRead);
    EXPECT_EQ(ReadWord(file), 65535u);
    EXPECT_EQ(ReadWord(file), 0x1234u);
    EXPECT_EQ(ReadDword(file), 0x12345678u);
    EXPECT_EQ(ReadDword(file), 0xFFFFFFFFu);
    // The single byte left cannot fill a word.
    EXPECT_TRUE(RaisesCheck([&] { ReadWord(file); }, InvalidFile, Wide(path).c_str(), L"", L""));
    file.Seek(10, Qrn::CBaseFile::begin);  // three bytes left
    EXPECT_TRUE(RaisesCheck([&] { ReadDword(file); }, InvalidFile, Wide(path).c_str(), L"", L""));
}

TEST_F(GuardedFileTest, ValuesFromAnEmptyFileRaise)
{
    std::string path = MakeFileOfSize(0);
    Qrn::CFile file(Wide(path), Qrn::CFile::modeRead);
    uint8_t byte = 0;
    EXPECT_TRUE(RaisesCheck([&] { ReadWord(file); }, InvalidFile, Wide(path).c_str(), L"", L""));
    EXPECT_TRUE(RaisesCheck([&] { ReadDword(file); }, InvalidFile, Wide(path).c_str(), L"", L""));
    EXPECT_TRUE(RaisesCheck([&] { CheckedRead(file, &byte, 1); }, InvalidFile, Wide(path).c_str(), L"", L""));
}

}  // namespace
