// The buffered file read stream: reads, skips and resets over chunk boundaries,
// the limits of its byte range, its errors, and a file that shrinks under it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/errors.h"
#include "quarn/errorsources.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/quarnerrors.h"
#include "support/teststreams.h"
#include "toolset/errorsources.h"
#include "toolset/filereadstream.h"

using namespace Image;
using TestSupport::CTestFileSource;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {
const int32_t Chunk = CFileReadStream::ChunkSize;

// Bytes that do not repeat every 256, so that a shifted read shows.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

class FileReadStreamTest : public ::testing::Test {
protected:
    void TearDown() override { source.Reset(); }

    // A file of `size` pattern bytes named after the test.
    void MakeFile(size_t size)
    {
        content = Pattern(size);
        path = TestSupport::WriteTempFile(
            std::string("filereadstream_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(), content);
        source = Qrn::CPtr<CTestFileSource>(new CTestFileSource(path));
    }
    Qrn::CPtr<CFileReadStream> Open(int64_t start, int64_t maximum)
    {
        return Qrn::CPtr<CFileReadStream>(new CFileReadStream(source.Get(), start, maximum));
    }
    std::vector<uint8_t> Expected(int64_t from, int64_t count) const
    {
        return std::vector<uint8_t>(content.begin() + from, content.begin() + from + count);
    }
    static std::vector<uint8_t> ReadBytes(CFileReadStream& stream, int32_t count)
    {
        std::vector<uint8_t> out(size_t(count) + 1);
        int32_t got = stream.Read(out.data(), count);
        out.resize(size_t(got < 0 ? 0 : got));
        return out;
    }
    Qrn::CUnicodeString Name() const { return Qrn::CUnicodeString::FromUtf8(path); }

    std::vector<uint8_t> content;
    std::string path;
    Qrn::CPtr<CTestFileSource> source;
};

TEST_F(FileReadStreamTest, ReadSkipAndReset)
{
    MakeFile(1000);
    auto stream = Open(10, 500);
    EXPECT_EQ(stream->GetLength(), 500);
    EXPECT_EQ(stream->GetFileName(), Name());
    uint8_t unused = 0;
    EXPECT_EQ(stream->Read(&unused, 0), 0);
    EXPECT_EQ(ReadBytes(*stream, 100), Expected(10, 100));
    EXPECT_EQ(stream->Skip(50), 50);  // within the buffered chunk
    EXPECT_EQ(ReadBytes(*stream, 10), Expected(160, 10));
    EXPECT_EQ(stream->Skip(0), 0);
    stream->Reset();
    EXPECT_EQ(ReadBytes(*stream, 5), Expected(10, 5));
    // The rest of the range, then nothing more.
    EXPECT_EQ(ReadBytes(*stream, 1000), Expected(15, 495));
    EXPECT_EQ(ReadBytes(*stream, 10).size(), 0u);
    EXPECT_EQ(stream->Skip(10), 0);
}

TEST_F(FileReadStreamTest, ReadsCrossingChunkBoundaries)
{
    const int64_t size = 2 * int64_t(Chunk) + 1000;
    MakeFile(size_t(size));
    auto stream = Open(3, size);
    EXPECT_EQ(stream->GetLength(), size - 3);
    // One read larger than two chunks returns everything.
    EXPECT_EQ(ReadBytes(*stream, int32_t(size)), Expected(3, size - 3));
    // Pieces of an odd size line up with the file across every refill.
    stream->Reset();
    int64_t at = 3;
    for (;;) {
        std::vector<uint8_t> piece = ReadBytes(*stream, 99991);
        if (piece.empty()) break;
        ASSERT_EQ(piece, Expected(at, int64_t(piece.size()))) << "at " << at;
        at += int64_t(piece.size());
    }
    EXPECT_EQ(at, size);
    // A read that ends just before a boundary, then one across it.
    stream->Reset();
    EXPECT_EQ(ReadBytes(*stream, Chunk - 10), Expected(3, Chunk - 10));
    EXPECT_EQ(ReadBytes(*stream, 20), Expected(3 + Chunk - 10, 20));
}

TEST_F(FileReadStreamTest, SkipBeyondTheChunkEqualsReadingAndDiscarding)
{
    const int64_t size = 3 * int64_t(Chunk) / 2;
    MakeFile(size_t(size));
    auto stream = Open(0, size);
    EXPECT_EQ(ReadBytes(*stream, 7), Expected(0, 7));
    EXPECT_EQ(stream->Skip(600000), 600000);
    EXPECT_EQ(ReadBytes(*stream, 100), Expected(600007, 100));
    stream->Reset();
    EXPECT_EQ(stream->Skip(Chunk + 5), Chunk + 5);  // nothing buffered yet
    EXPECT_EQ(ReadBytes(*stream, 100), Expected(Chunk + 5, 100));
}

TEST_F(FileReadStreamTest, MaximumLengthBeyondTheEndStopsAtTheEnd)
{
    MakeFile(300);
    auto stream = Open(100, int64_t(1) << 40);
    EXPECT_EQ(stream->GetLength(), 200);
    EXPECT_EQ(ReadBytes(*stream, 1000), Expected(100, 200));
    EXPECT_EQ(ReadBytes(*stream, 1000).size(), 0u);
    EXPECT_EQ(stream->Skip(1), 0);
}

TEST_F(FileReadStreamTest, MaximumLengthShorterThanTheFile)
{
    MakeFile(300);
    auto stream = Open(0, 40);
    EXPECT_EQ(ReadBytes(*stream, 1000), Expected(0, 40));
    stream->Reset();
    // A skip to the end of the range, past the buffer, lands inside the file.
    EXPECT_EQ(stream->Skip(40), 40);
    EXPECT_EQ(ReadBytes(*stream, 10).size(), 0u);
}

TEST_F(FileReadStreamTest, StartOffsetAtOrPastTheEndFails)
{
    MakeFile(100);
    for (int64_t start : {int64_t(100), int64_t(101), int64_t(1) << 33}) {
        EXPECT_TRUE(RaisesCheck([&] { Open(start, 10); }, "ERR_IMAGE_INVALID_IMAGE_FILE", Name().c_str(), L"", L""));
    }
    auto last = Open(99, 10);
    EXPECT_EQ(ReadBytes(*last, 10), Expected(99, 1));
}

TEST_F(FileReadStreamTest, SkipToTheVeryEndOfTheFile)
{
    MakeFile(1000);
    auto stream = Open(0, 1000);
    // Past the (empty) buffer: the seek to the file's end is refused.
    EXPECT_TRUE(RaisesCheck([&] { stream->Skip(1000); }, "ERR_IMAGE_INVALID_IMAGE_FILE", Name().c_str(), L"", L""));
    // Within the buffered bytes the same skip succeeds.
    stream->Reset();
    EXPECT_EQ(ReadBytes(*stream, 1), Expected(0, 1));
    EXPECT_EQ(stream->Skip(999), 999);
    EXPECT_EQ(ReadBytes(*stream, 1).size(), 0u);
}

TEST_F(FileReadStreamTest, ArgumentAndSourceErrors)
{
    MakeFile(100);
    EXPECT_TRUE(
        RaisesInternal([] { CFileReadStream s(nullptr, 0, 10); }, Image::ToolsetErrorSource::CommonStreams, 709));
    EXPECT_TRUE(RaisesInternal([&] { Open(-1, 10); }, Image::ToolsetErrorSource::CommonStreams, 710));
    EXPECT_TRUE(RaisesInternal([&] { Open(0, -1); }, Image::ToolsetErrorSource::CommonStreams, 718));
    Qrn::CPtr<CTestFileSource> noFile(new CTestFileSource(path, true));
    EXPECT_TRUE(RaisesInternal([&] { CFileReadStream s(noFile.Get(), 0, 10); }, Qrn::QuarnErrorSource::PtrOwner, 184));
    EXPECT_EQ(noFile->OpenCalls(), 1);
    auto stream = Open(0, 100);
    uint8_t buffer[4];
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(nullptr, 1); }, Image::ToolsetErrorSource::CommonStreams, 729));
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(buffer, -1); }, Image::ToolsetErrorSource::CommonStreams, 729));
    EXPECT_TRUE(RaisesInternal([&] { stream->Skip(-1); }, Image::ToolsetErrorSource::CommonStreams, 767));
}

TEST_F(FileReadStreamTest, OneBufferPerResetReusedForEveryChunk)
{
    const int64_t size = 2 * int64_t(Chunk) + 10;
    MakeFile(size_t(size));
    auto stream = Open(0, size);
    const int64_t opened = Qrn::GetLiveBlockCount();
    EXPECT_EQ(ReadBytes(*stream, 1).size(), 1u);
    EXPECT_EQ(Qrn::GetLiveBlockCount(), opened + 1);
    EXPECT_EQ(ReadBytes(*stream, int32_t(size)).size(), size_t(size - 1));
    EXPECT_EQ(Qrn::GetLiveBlockCount(), opened + 1);
    stream->Reset();
    EXPECT_EQ(Qrn::GetLiveBlockCount(), opened);
}

TEST_F(FileReadStreamTest, OutOfMemoryLeaksNothing)
{
    const int64_t size = int64_t(Chunk) + 10;
    MakeFile(size_t(size));
    const int64_t withSource = Qrn::GetLiveBlockCount();
    bool completed = false;
    for (int64_t failAt = 1; !completed && failAt < 50; ++failAt) {
        Qrn::CFailingMemoryManager manager(failAt);
        try {
            Qrn::CMemoryManagerSwitcher switcher(&manager);
            auto stream = Open(5, size);
            std::vector<uint8_t> out(static_cast<size_t>(size));
            EXPECT_EQ(stream->Read(out.data(), int32_t(size)), size - 5);
            stream->Reset();
            EXPECT_EQ(stream->Read(out.data(), 3), 3);
            completed = !manager.HasFailed();
        } catch (const Qrn::CMemoryException&) {
            EXPECT_TRUE(manager.HasFailed());
        }
        EXPECT_EQ(Qrn::GetLiveBlockCount(), withSource) << "fail at " << failAt;
    }
    EXPECT_TRUE(completed);
}

TEST_F(FileReadStreamTest, FileThatShrinksAfterOpeningEndsEarly)
{
    const int64_t size = 2 * int64_t(Chunk) + 100;
    MakeFile(size_t(size));
    auto stream = Open(10, size);
    ASSERT_EQ(::truncate(path.c_str(), 100000), 0);
    // The first refill gets part of a chunk, the next one nothing: the data ends.
    EXPECT_EQ(ReadBytes(*stream, int32_t(size)), Expected(10, 100000 - 10));
    EXPECT_EQ(ReadBytes(*stream, 10).size(), 0u);
    EXPECT_EQ(stream->Skip(10), 0);
    // Reset goes back to the start; reading ends at the file's new end again.
    stream->Reset();
    EXPECT_EQ(ReadBytes(*stream, 20), Expected(10, 20));
    EXPECT_EQ(stream->Skip(50000), 50000);
    EXPECT_EQ(ReadBytes(*stream, Chunk), Expected(50030, 100000 - 50030));
    // A skip whose target the shrunk file no longer holds is refused by the seek.
    stream->Reset();
    EXPECT_TRUE(RaisesCheck([&] { stream->Skip(200000); }, "ERR_IMAGE_INVALID_IMAGE_FILE", Name().c_str(), L"", L""));
}

TEST_F(FileReadStreamTest, FileThatShrinksToNothingEndsAtOnce)
{
    MakeFile(5000);
    auto stream = Open(0, 5000);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(ReadBytes(*stream, 100).size(), 0u);
    EXPECT_EQ(stream->Skip(100), 0);
}

}  // namespace
