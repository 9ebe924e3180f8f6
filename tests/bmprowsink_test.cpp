// Tests of CBmpToFileWriter: rows and their alignment bytes written to the BMP file.
#include <gtest/gtest.h>

#include <vector>
#include "bmperrorsources.h"
#include "bmprowsink.h"
#include "quarn/memory.h"
#include "support/quarnerrors.h"
#include "support/writefailures.h"
#include "support/writingsupport.h"

using Image::CBmpToFileWriter;
using Qrn::CPtr;
using TestSupport::CFailingFile;
using TestSupport::ExpectWriteFailurePoints;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {
typedef std::vector<uint8_t> Bytes;

class BmpRowSinkTest : public ::testing::Test {};

Bytes Sequence(int32_t n, uint8_t first)
{
    Bytes bytes(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) bytes[size_t(i)] = uint8_t(first + i);
    return bytes;
}

TEST_F(BmpRowSinkTest, PadsEachRowToAMultipleOfFour)
{
    struct Case {
        int32_t rowBytes;
        int32_t padBytes;
    };
    for (Case c : {Case{1, 3}, Case{2, 2}, Case{3, 1}, Case{4, 0}, Case{6, 2}, Case{8, 0}, Case{9, 3}}) {
        SCOPED_TRACE(c.rowBytes);
        const Bytes first = Sequence(c.rowBytes, 1);
        const Bytes second = Sequence(c.rowBytes, 0x81);
        Bytes expected = first;
        expected.insert(expected.end(), size_t(c.padBytes), 0);
        expected.insert(expected.end(), second.begin(), second.end());
        expected.insert(expected.end(), size_t(c.padBytes), 0);
        CFailingFile file(0);
        {
            CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(&file, c.rowBytes, 0));
            sink->BeginImage();
            sink->WriteRow(first.data(), c.rowBytes);
            EXPECT_EQ(c.rowBytes + c.padBytes, file.GetPosition());
            sink->WriteRow(second.data(), c.rowBytes);
            sink->EndImage();
            EXPECT_EQ(expected, file.Contents());
        }
        ExpectWriteFailurePoints(
            [&](CFailingFile& f) {
                CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(&f, c.rowBytes, 0));
                sink->BeginImage();
                sink->WriteRow(first.data(), c.rowBytes);
                sink->WriteRow(second.data(), c.rowBytes);
                sink->EndImage();
            },
            expected);
    }
}

TEST_F(BmpRowSinkTest, StartsAtTheOffsetAndLeavesTheRestAlone)
{
    CFailingFile file(0);
    Bytes before(20, 0xEE);
    file.Write(before.data(), uint32_t(before.size()));
    {
        CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(&file, 5, 6));
        EXPECT_EQ(6, file.GetPosition());
        Bytes row = Sequence(5, 0x10);
        sink->WriteRow(row.data(), 5);
    }
    Bytes expected(20, 0xEE);
    for (int i = 0; i < 5; ++i) expected[size_t(6 + i)] = uint8_t(0x10 + i);
    for (int i = 11; i < 14; ++i) expected[size_t(i)] = 0;
    EXPECT_EQ(expected, file.Contents());
    EXPECT_EQ(14, file.GetPosition());
}

TEST_F(BmpRowSinkTest, WritesWhereverTheCallerMovedTheFile)
{
    CFailingFile file(0);
    {
        CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(&file, 2, 4));
        Bytes top = {0xA1, 0xA2};
        Bytes bottom = {0xB1, 0xB2};
        sink->WriteRow(top.data(), 2);
        file.Seek(0, Qrn::CBaseFile::begin);
        sink->WriteRow(bottom.data(), 2);
    }
    EXPECT_EQ((Bytes{0xB1, 0xB2, 0, 0, 0xA1, 0xA2, 0, 0}), file.Contents());
}

TEST_F(BmpRowSinkTest, RefusesBadConstruction)
{
    CFailingFile file(0);
    EXPECT_TRUE(RaisesInternal([&] { CPtr<CBmpToFileWriter> s(new CBmpToFileWriter(&file, 0, 0)); },
                               Image::BmpErrorSource::Streams, 328));
    EXPECT_TRUE(RaisesInternal([&] { CPtr<CBmpToFileWriter> s(new CBmpToFileWriter(&file, -4, 0)); },
                               Image::BmpErrorSource::Streams, 328));
    EXPECT_TRUE(RaisesInternal([&] { CPtr<CBmpToFileWriter> s(new CBmpToFileWriter(nullptr, 4, 0)); },
                               Image::BmpErrorSource::Streams, 328));
    // A file that cannot reach the start offset.
    file.SetSeekLimit(100);
    EXPECT_TRUE(RaisesInternal([&] { CPtr<CBmpToFileWriter> s(new CBmpToFileWriter(&file, 4, 101)); },
                               Image::BmpErrorSource::Streams, 328));
    CPtr<CBmpToFileWriter> reachable(new CBmpToFileWriter(&file, 4, 100));
    EXPECT_EQ(100, file.GetPosition());
    EXPECT_TRUE(file.Contents().empty());
}

TEST_F(BmpRowSinkTest, RefusesARowOfAnotherSizeWithoutWriting)
{
    CFailingFile file(0);
    CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(&file, 6, 0));
    Bytes row = Sequence(8, 1);
    for (int32_t size : {5, 7, 0, -6}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(RaisesInternal([&] { sink->WriteRow(row.data(), size); }, Image::BmpErrorSource::Streams, 334));
    }
    EXPECT_TRUE(RaisesInternal([&] { sink->WriteRow(nullptr, 6); }, Image::BmpErrorSource::Streams, 334));
    EXPECT_TRUE(file.Contents().empty());
    EXPECT_EQ(0, file.GetLength());
}

TEST_F(BmpRowSinkTest, FileWriteFailuresPropagate)
{
    for (int32_t failAt : {1, 2}) {
        SCOPED_TRACE(failAt);
        CFailingFile file(failAt, L"full.bmp");
        CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(&file, 3, 0));
        Bytes row = Sequence(3, 1);
        EXPECT_TRUE(
            RaisesCheck([&] { sink->WriteRow(row.data(), 3); }, "ERR_FILE_WRITE", L"full.bmp", L"disk full", L""));
    }
}

}  // namespace
