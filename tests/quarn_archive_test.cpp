// CArchive: the byte forms of raw values, small values, strings and rationals,
// values that straddle the inline buffer, early ends and state errors.
#include <gtest/gtest.h>
#include <climits>
#include <functional>
#include <string>
#include <vector>
#include "quarn/archive.h"
#include "quarn/errorsources.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/quarnerrors.h"

using namespace Qrn;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

// Pins down the byte format of CArchive and its behaviour at the edges of its buffer, using
// archives over memory files. Stored returns the bytes that a function writes and Load runs a
// function that reads given bytes, so a test can compare with literal bytes or chain the two into
// a round trip. Both use a 16-byte buffer unless told otherwise, small enough for ordinary values
// to cross its end. An archive works in one direction only, and what it stores may wait in the
// buffer until it is closed, so files are examined after that.
typedef std::vector<uint8_t> TBytes;

// The bytes that `store` writes through an archive with the given buffer size.
TBytes Stored(const std::function<void(CArchive&)>& store, uint32_t bufferSize = 16)
{
    CMemoryFile file(64);
    {
        CArchive archive(&file, CArchive::store, bufferSize);
        store(archive);
        // Writes out what is still in the buffer; the file's bytes are taken only after this.
        archive.Close();
    }
    // Copies the bytes, because the file and its buffer go away on return.
    return TBytes(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// Loads `bytes` through an archive named "stored.bin".
void Load(const TBytes& bytes, const std::function<void(CArchive&)>& load, uint32_t bufferSize = 16)
{
    CMemoryFile file(64);
    // The name matters to DataEndingEarlyRaisesBadArchive, which expects to find it in the error.
    file.SetName(L"stored.bin");
    if (!bytes.empty()) file.Write(bytes.data(), uint32_t(bytes.size()));
    // Writing left the position at the end of the file, where the archive would find nothing to
    // load.
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load, bufferSize);
    load(archive);
}

class QuarnArchive : public ::testing::Test {};

}  // namespace

// The sign is folded into the lowest bit: n is stored as 2n, and a negative n as -2n - 1. The
// result goes out in groups of seven bits, lowest first, with 0x80 set while more follow. So 300
// becomes 600 = 4 * 128 + 0x58, written as 0xD8 0x04, and -65 becomes 129, written as 0x81 0x01.
TEST_F(QuarnArchive, SmallValuesHaveTheirFixedBytes)
{
    struct TCase {
        int64_t value;
        TBytes bytes;
    } cases[] = {
        {0, {0x00}},
        {-1, {0x01}},
        {1, {0x02}},
        {63, {0x7E}},
        {-64, {0x7F}},
        {64, {0x80, 0x01}},
        {-65, {0x81, 0x01}},
        {300, {0xD8, 0x04}},
        {INT64_MAX, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {INT64_MIN, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Stored([&](CArchive& a) { a.WriteSmallValue(c.value); }), c.bytes) << c.value;
        // A start value that is not among the cases, so a load that sets nothing is noticed.
        int64_t loaded = 12345;
        Load(c.bytes, [&](CArchive& a) { loaded = a.ReadSmallValue(); });
        EXPECT_EQ(loaded, c.value);
    }
}

TEST_F(QuarnArchive, RawValuesAreLittleEndian)
{
    TBytes bytes = Stored([](CArchive& a) {
        // The values take 38 bytes in all, so they fill the 16-byte buffer more than twice. No
        // padding goes between them, and 1.0 is stored as its eight IEEE bytes, ending in 0xF0
        // 0x3F.
        a << int8_t(-2) << uint8_t(0xAB) << int16_t(-2) << uint16_t(0x1234) << int32_t(-2) << uint32_t(0x01020304)
          << int64_t(-2) << uint64_t(0x0102030405060708ull) << 1.0;
    });
    TBytes expected = {0xFE, 0xAB, 0xFE, 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02,
                       0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05,
                       0x04, 0x03, 0x02, 0x01, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F};
    EXPECT_EQ(bytes, expected);
    Load(bytes, [](CArchive& a) {
        int8_t i8;
        uint8_t u8;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        double d;
        a >> i8 >> u8 >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> d;
        EXPECT_EQ(i8, -2);
        EXPECT_EQ(u8, 0xAB);
        EXPECT_EQ(i16, -2);
        EXPECT_EQ(u16, 0x1234);
        EXPECT_EQ(i32, -2);
        EXPECT_EQ(u32, 0x01020304u);
        EXPECT_EQ(i64, -2);
        EXPECT_EQ(u64, 0x0102030405060708ull);
        EXPECT_EQ(d, 1.0);
    });
}

TEST_F(QuarnArchive, StringsAndRationalsHaveTheirFixedBytes)
{
    EXPECT_EQ(Stored([](CArchive& a) { a << CUnicodeString(); }), TBytes{0x00});
    // The length comes first, as a small value counting UTF-8 bytes and not characters. The two
    // characters here take 3 bytes, and 3 is stored as 0x06. No closing zero follows the text.
    EXPECT_EQ(Stored([](CArchive& a) { a << CUnicodeString(L"a\u00e9"); }), (TBytes{0x06, 'a', 0xC3, 0xA9}));
    // A rational is two raw 32-bit integers, numerator first, eight bytes whatever the values.
    EXPECT_EQ(Stored([](CArchive& a) { a << rational(-1, 3); }),
              (TBytes{0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}));
}

// Every value is stored after `offset` filler bytes, so with a 16-byte buffer each
// one starts at every position of the buffer and many cross its end.
TEST_F(QuarnArchive, ValuesStraddlingTheBufferRoundTrip)
{
    // Besides the extremes, these lie where the stored form grows by a byte: 63 takes one byte and
    // 64 two, 8191 takes two and 8192 three.
    const int64_t smallValues[] = {0, 1, -1, 63, 64, -64, -65, 8191, 8192, INT32_MIN, INT64_MIN, INT64_MAX};
    // The 15-character text and its length byte make 16 bytes, exactly one buffer. The last text
    // is longer than a buffer and ends in a character of three UTF-8 bytes.
    const CUnicodeString texts[] = {CUnicodeString(), CUnicodeString(L"x"), CUnicodeString(L"fifteen chars!!"),
                                    CUnicodeString(L"a longer text that spans several buffers \u20ac")};
    const rational rationals[] = {rational(), rational(-7, 3), rational(INT32_MIN, INT32_MAX)};
    // Offset 16 fills the buffer exactly, so the first value starts with the buffer full.
    for (uint32_t offset = 0; offset < 17; ++offset) {
        TBytes bytes = Stored([&](CArchive& a) {
            for (uint32_t i = 0; i < offset; ++i) a << uint8_t(i);
            for (int64_t v : smallValues) a.WriteSmallValue(v);
            for (const CUnicodeString& t : texts) a << t;
            for (const rational& r : rationals) a << r;
            a << int64_t(-3) << 2.5;
        });
        Load(bytes, [&](CArchive& a) {
            for (uint32_t i = 0; i < offset; ++i) {
                uint8_t filler;
                a >> filler;
                // A wrong filler byte ends this function at once, since the reads after it would
                // be out of step too.
                ASSERT_EQ(filler, i);
            }
            for (int64_t v : smallValues) EXPECT_EQ(a.ReadSmallValue(), v) << offset;
            for (const CUnicodeString& t : texts) {
                CUnicodeString loaded;
                a >> loaded;
                EXPECT_EQ(loaded, t) << offset;
            }
            for (const rational& r : rationals) {
                rational loaded;
                a >> loaded;
                EXPECT_EQ(loaded, r) << offset;
            }
            int64_t i64;
            double d;
            a >> i64 >> d;
            EXPECT_EQ(i64, -3);
            EXPECT_EQ(d, 2.5);
        });
    }
}

TEST_F(QuarnArchive, LargeBlocksPassAroundTheBuffer)
{
    TBytes block(1000);
    // The pattern repeats only after 256 bytes, so a piece of the block that is shifted, lost or
    // doubled changes the result.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    TBytes bytes = Stored([&](CArchive& a) {
        // This byte is still in the buffer when the large block is written, so it has to reach the
        // file ahead of the block. The total is 1 + 1000 + 20 = 1021 bytes.
        a << uint8_t(1);
        a.writeOverBuffer(block.data(), uint32_t(block.size()));
        a.Write(block.data(), 20);
    });
    ASSERT_EQ(bytes.size(), 1021u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + 1));
    Load(bytes, [&](CArchive& a) {
        uint8_t first;
        // Loading one byte reads more of the file ahead into the buffer. readOverBuffer has to
        // hand out those bytes first and only then take the rest from the file.
        a >> first;
        TBytes loaded(1000);
        a.readOverBuffer(loaded.data(), 1000);
        EXPECT_EQ(loaded, block);
        a.Read(loaded.data(), 20);
        EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + 20, block.begin()));
    });
}

TEST_F(QuarnArchive, BufferCursorGivesDirectAccess)
{
    TBytes bytes = Stored([](CArchive& a) {
        // While storing, BytesInBuffer gives the room left in the buffer; while loading, it gives
        // the bytes read ahead and not yet used.
        ASSERT_EQ(a.BytesInBuffer(), 16u);
        a.BufferCursor()[0] = 0x5A;
        // Writing through the cursor does not move it. Advance is what makes the byte part of the
        // data, so that the small value lands after it.
        a.Advance(1);
        EXPECT_EQ(a.BytesInBuffer(), 15u);
        a.WriteSmallValue(64);
    });
    EXPECT_EQ(bytes, (TBytes{0x5A, 0x80, 0x01}));
    Load(bytes, [](CArchive& a) {
        EXPECT_EQ(a.BytesInBuffer(), 0u);   // nothing is read before it is needed
        EXPECT_EQ(a.ReadSmallValue(), 45);  // 0x5A
        // The first read brought in all three bytes and used one, which leaves the two bytes of
        // the stored 64.
        ASSERT_EQ(a.BytesInBuffer(), 2u);
        EXPECT_EQ(a.BufferCursor()[0], 0x80);
        a.Advance(2);
        EXPECT_EQ(a.BytesInBuffer(), 0u);
    });
}

// Malformed data raises the same error as missing data. The byte 0x80 promises another that is not
// there, and eleven bytes of 0xFF run past the ten a small value can take. Nine bytes carry 63
// bits, so the tenth has room for one more, and 0x02 there would be a 65th.
TEST_F(QuarnArchive, DataEndingEarlyRaisesBadArchive)
{
    struct TCase {
        const char* what;
        TBytes bytes;
        std::function<void(CArchive&)> load;
    } cases[] = {
        {"empty small value", {}, [](CArchive& a) { a.ReadSmallValue(); }},
        {"small value cut", {0x80}, [](CArchive& a) { a.ReadSmallValue(); }},
        {"small value too long", TBytes(11, 0xFF), [](CArchive& a) { a.ReadSmallValue(); }},
        {"tenth byte too big",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
         [](CArchive& a) { a.ReadSmallValue(); }},
        {"raw cut",
         {1, 2, 3},
         [](CArchive& a) {
             int32_t v;
             a >> v;
         }},
        {"string cut",
         {0x08, 'a', 'b'},
         [](CArchive& a) {
             // 0x08 announces four bytes of text, and only two follow.
             CUnicodeString s;
             a >> s;
         }},
        {"negative string length",
         {0x01},
         [](CArchive& a) {
             // 0x01 is the stored form of -1, which cannot be a length.
             CUnicodeString s;
             a >> s;
         }},
        {"huge string length",
         {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 'a'},
         [](CArchive& a) {
             // The five length bytes decode to 2147483647, with a single byte of text behind them.
             // The outcome must still be the archive error, not one from trying to get that much
             // memory.
             CUnicodeString s;
             a >> s;
         }},
        {"rational cut",
         {1, 0, 0, 0, 1},
         [](CArchive& a) {
             // Five of the eight bytes are there: the numerator is whole and the denominator is
             // cut.
             rational r;
             a >> r;
         }},
        {"large block cut", TBytes(40, 0),
         [](CArchive& a) {
             uint8_t b[41];
             a.readOverBuffer(b, 41);
         }},
    };
    for (const TCase& c : cases) {
        EXPECT_TRUE(RaisesCheck([&] { Load(c.bytes, c.load); }, "ERR_BAD_ARCHIVE", L"stored.bin", L"", L"")) << c.what;
    }
}

// Each misuse has its own number: 187 for reading from a storing archive, 209 for using it once
// closed, 207 for writing to a loading archive and 189 for using that one once closed.
TEST_F(QuarnArchive, WrongDirectionAndClosedArchivesRaiseInternalErrors)
{
    const char* source = Qrn::QuarnErrorSource::Archive;
    CMemoryFile file;
    {
        CArchive storing(&file, CArchive::store, 16);
        uint8_t byte = 0;
        EXPECT_TRUE(RaisesInternal([&] { storing.ReadSmallValue(); }, source, 187));
        EXPECT_TRUE(RaisesInternal([&] { storing.Read(&byte, 1); }, source, 187));
        EXPECT_TRUE(RaisesInternal([&] { storing >> byte; }, source, 187));
        EXPECT_TRUE(RaisesInternal([&] { storing.readOverBuffer(&byte, 1); }, source, 187));
        // The only accepted write. The file length of 1 checked below shows that the refused
        // calls, and the destructor after Close, added nothing.
        storing << uint8_t(9);
        storing.Close();
        EXPECT_TRUE(RaisesInternal([&] { storing.WriteSmallValue(1); }, source, 209));
        EXPECT_TRUE(RaisesInternal([&] { storing << CUnicodeString(L"x"); }, source, 209));
        EXPECT_TRUE(RaisesInternal([&] { storing.writeOverBuffer(&byte, 1); }, source, 209));
        EXPECT_TRUE(RaisesInternal([&] { storing.BufferCursor(); }, source, 209));
        EXPECT_TRUE(RaisesInternal([&] { storing.BytesInBuffer(); }, source, 209));
    }
    EXPECT_EQ(file.GetLength(), 1);
    file.SeekToBegin();
    {
        CArchive loading(&file, CArchive::load, 16);
        EXPECT_TRUE(RaisesInternal([&] { loading.WriteSmallValue(1); }, source, 207));
        EXPECT_TRUE(RaisesInternal([&] { loading << rational(); }, source, 207));
        EXPECT_TRUE(RaisesInternal([&] { loading.Write("x", 1); }, source, 207));
        EXPECT_TRUE(RaisesInternal([&] { loading.writeOverBuffer("x", 1); }, source, 207));
        EXPECT_TRUE(loading.IsLoading());
        EXPECT_FALSE(loading.IsStoring());
        // The archive takes its name from the file, and a memory file that was given none answers
        // "memory".
        EXPECT_EQ(loading.UnicodeName(), L"memory");
        loading.Close();
        EXPECT_TRUE(RaisesInternal([&] { loading.ReadSmallValue(); }, source, 189));
        EXPECT_TRUE(RaisesInternal([&] { loading.BufferCursor(); }, source, 189));
        EXPECT_TRUE(RaisesInternal([&] { loading.BytesInBuffer(); }, source, 189));
        EXPECT_TRUE(RaisesInternal(
            [&] {
                CUnicodeString s;
                loading >> s;
            },
            source, 189));
    }
}

TEST_F(QuarnArchive, CloseGivesBackReadAheadBytes)
{
    CMemoryFile file;
    const uint8_t data[] = {0x02, 0x04, 0x06, 0x08};
    file.Write(data, 4);
    file.SeekToBegin();
    {
        CArchive archive(&file, CArchive::load, 16);
        EXPECT_EQ(archive.ReadSmallValue(), 1);
        // The archive may have read all four bytes ahead, but only the first was used. Close moves
        // the file back to position 1, so whoever reads the file next goes on at 0x04.
        archive.Close();
    }
    EXPECT_EQ(file.GetPosition(), 1);
}

TEST_F(QuarnArchive, DestructorFlushesAStoringArchive)
{
    CMemoryFile file;
    {
        // There is no call to Close here: leaving the block has to write the buffered byte out. -1
        // is stored as the single byte 0x01.
        CArchive archive(&file, CArchive::store);
        archive.WriteSmallValue(-1);
    }
    ASSERT_EQ(file.GetLength(), 1);
    EXPECT_EQ(file.GetBuffer()[0], 0x01);
}

TEST_F(QuarnArchive, FailedBufferAllocationRaisesOutOfMemory)
{
    CMemoryFile file;
    // The file is made before the managers are switched, so that the refused allocation is the
    // archive's buffer and not something the file needs.
    CFailingMemoryManager failing(1);
    CMemoryManagerSwitcher use(&failing);
    EXPECT_TRUE(TestSupport::RaisesOutOfMemory([&] { CArchive archive(&file, CArchive::store); }));
}
