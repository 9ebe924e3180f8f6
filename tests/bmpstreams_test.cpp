// Tests of the pixel row sources over BMP files and DIB memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bmperrorsources.h"
#include "bmpimageinfo.h"
#include "bmpstreams.h"
#include "quarn/errorsources.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/quarnerrors.h"
#include "support/teststreams.h"

using namespace Image;
using TestSupport::BmpDescription;
using TestSupport::Bytes;

namespace {

// The key expected wherever these tests use RaisesCheck, that is, for pixel data the file reader
// rejects. Broken arguments are expected through RaisesInternal instead, so the two groups of
// failures stay apart.
const char* const InvalidFile = "ERR_IMAGE_INVALID_IMAGE_FILE";

// A file over memory that records the size of every Read and the target of every
// Seek, to see how the reader touches the file.
class CRecordingFile : public Qrn::CMemoryFile {
public:
    // The two logs are held by reference, so their owner has to outlive the file. CRecordingSource
    // owns both and passes its own members here.
    CRecordingFile(const Bytes& bytes, std::vector<uint32_t>& reads, std::vector<int64_t>& seeks)
        : reads(reads), seeks(seeks)
    {
        // This name comes back as the first message argument in the tests that expect a read
        // failure from a recorded file.
        SetName(L"recorded.bmp");
        Write(bytes.data(), uint32_t(bytes.size()));
        // The rewind calls the base class by name. A plain Seek here would run the override below
        // and leave a 0 at the front of the log, and the exact lists compared in
        // LargeImagesAreReadInBlocksOfWholeRows would no longer match.
        Qrn::CMemoryFile::Seek(0, begin);
    }
    // Logs the size asked for, not the size delivered, so a read that comes back short still shows
    // the full request.
    uint32_t Read(void* buffer, uint32_t count) override
    {
        reads.push_back(count);
        return Qrn::CMemoryFile::Read(buffer, count);
    }
    // Logs the offset without its origin. The expected lists hold positions counted from the start
    // of the file, such as 54 for the first pixel byte after a 14-byte and a 40-byte header.
    int64_t Seek(int64_t offset, TSeekPosition origin) override
    {
        seeks.push_back(offset);
        return Qrn::CMemoryFile::Seek(offset, origin);
    }

private:
    std::vector<uint32_t>& reads;
    std::vector<int64_t>& seeks;
};

// A file source over bytes in memory that keeps the logs of the files it opens. Tests build a
// reader from it, read rows, then compare `reads` and `seeks`. The logs are not cleared between
// opens, so a test that needs exact lists uses a fresh source.
class CRecordingSource : public IFileSource {
public:
    explicit CRecordingSource(Bytes bytes) : bytes(std::move(bytes)) {}
    // Gives out a new file over the current bytes and keeps no pointer to it, so releasing the
    // file is up to the caller. The file writes into this source's logs and must be gone before
    // the source is.
    Qrn::CBaseFile* OpenFile() override { return new CRecordingFile(bytes, reads, seeks); }
    Qrn::CUnicodeString GetFileName() override { return L"recorded.bmp"; }

    Bytes bytes;
    std::vector<uint32_t> reads;
    std::vector<int64_t> seeks;
};

// Rows of recognisable bytes, top row first.
BmpDescription Pattern(int32_t width, int32_t height, uint16_t bitCount, bool topDown)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = bitCount;
    d.topDown = topDown;
    // Depths up to 8 bits get a full table: 2 entries at 1 bit, 16 at 4 bits and 256 at 8 bits.
    // Deeper images keep an empty palette, and OpenReader relies on its size to find the pixels.
    if (bitCount <= 8) d.palette = TestSupport::GrayPalette(1 << bitCount);
    const int32_t rowBytes = TestSupport::RowBytes(width, bitCount);
    for (int32_t r = 0; r < height; ++r) {
        Bytes row(size_t(rowBytes), 0);
        // The value is cut to 8 bits. Row 0 starts 5, 16, 27 and row 1 starts 42, 53, 64, so
        // swapped rows or a shift by one byte show up. As 37 is odd, the first byte of a row
        // repeats only after 256 rows.
        for (int32_t i = 0; i < rowBytes; ++i) row[size_t(i)] = uint8_t(r * 37 + i * 11 + 5);
        d.rows.push_back(row);
    }
    return d;
}

// The expected result of reading a whole image: the rows as described, top row first, joined
// without the alignment bytes that the stored form has between them.
Bytes Flat(const BmpDescription& d)
{
    Bytes flat;
    for (const Bytes& row : d.rows) flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

// Reads once and trims the buffer to the count returned, so comparing the result checks both the
// length and the bytes. The spare byte gives Read a real buffer even for a count of 0, and the
// 0xEE filling shows up where the stream claims bytes it did not write.
Bytes ReadBytes(CReadImageStream& stream, int32_t count)
{
    Bytes out(size_t(count) + 1, 0xEE);
    int32_t n = stream.Read(out.data(), count);
    out.resize(size_t(n));
    return out;
}

enum TReaderKind { FromFile, FromMemory };

class BmpStreamsTest : public ::testing::Test {
protected:
    // Names the file after the running test, which keeps tests from sharing files. Calls within
    // one test ask for the same name, so a loop works on one file whose content changes.
    std::string TempPath(const Bytes& bytes)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return TestSupport::WriteTempFile(std::string("streams_") + test->name() + ".bmp", bytes);
    }

    // Parses the headers the way a caller of the readers would, since both readers take their
    // geometry from a CBmpImageInfo. `fileHeader` tells whether the bytes start with the file
    // header, as BuildBmpFile makes them, or directly with the image header, as BuildDib does.
    static Qrn::CPtr<CBmpImageInfo> ParseBytes(const Bytes& bytes, bool fileHeader)
    {
        Qrn::CMemoryFile file(1024);
        file.Write(bytes.data(), uint32_t(bytes.size()));
        Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
        ParseBmpHeaders(fileHeader, *info, file);
        return info;
    }

    // A reader of either kind over the image `d`; `storage` keeps the bytes that a
    // memory reader reads in place.
    Qrn::CPtr<CReadImageStream> OpenReader(TReaderKind kind, const BmpDescription& d, Bytes& storage)
    {
        if (kind == FromFile) {
            storage = TestSupport::BuildBmpFile(d);
            Qrn::CPtr<CBmpImageInfo> info = ParseBytes(storage, true);
            path = TempPath(storage);
            Qrn::CPtr<IFileSource> source(new TestSupport::CTestFileSource(path));
            // The local handles to the source and the image info go away when this returns, so the
            // reader has to hold on to whatever it needs of them.
            return Qrn::CPtr<CReadImageStream>(new CBmpFromFileReader(source.Get(), *info));
        }
        storage = TestSupport::BuildDib(d);
        Qrn::CPtr<CBmpImageInfo> info = ParseBytes(storage, false);
        // A DIB has no file header, so the pixels follow the image header and the 4-byte palette
        // entries. With a 40-byte header that is 40 for a 24-bit image and 40 + 4 * 256 = 1064 for
        // an 8-bit one.
        const size_t offset = size_t(d.headerSize) + 4 * d.palette.size();
        return Qrn::CPtr<CReadImageStream>(new CBmpFromMemoryReader(*info, storage.data() + offset));
    }

    // Set by OpenReader for file readers and left as it was for memory readers.
    // FileNamesForMessages compares it with the name the reader reports.
    std::string path;
};

const TReaderKind BothKinds[] = {FromFile, FromMemory};

TEST_F(BmpStreamsTest, RowsComeTopFirstWithoutAlignmentBytes)
{
    for (TReaderKind kind : BothKinds) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (kind == FromFile ? "file" : "memory") << (topDown ? " top-down" : " bottom-up"));
            // Two pixels of 3 bytes make 6-byte rows, stored in 8. The read asks for 100 bytes and
            // must get the 12 pixel bytes without the padding, in the same order for both storage
            // directions.
            BmpDescription d = Pattern(2, 2, 24, topDown);
            Bytes storage;
            Qrn::CPtr<CReadImageStream> reader = OpenReader(kind, d, storage);
            EXPECT_EQ(ReadBytes(*reader, 100), Flat(d));
            // At the end both calls return 0 instead of raising an error. `storage` only lends a
            // buffer here.
            EXPECT_EQ(reader->Read(storage.data(), 1), 0);
            EXPECT_EQ(reader->Skip(1), 0);
        }
    }
}

TEST_F(BmpStreamsTest, EveryWidthAndDepthDeliversExactlyItsRowBytes)
{
    for (TReaderKind kind : BothKinds) {
        for (uint16_t bitCount : {1, 4, 8, 16, 24, 32}) {
            // Widths 1 to 9 go through the different amounts of row padding and through rows that
            // end inside a byte. At 1 bit, width 8 fills one byte and width 9 needs a second.
            for (int32_t width = 1; width <= 9; ++width) {
                for (bool topDown : {false, true}) {
                    SCOPED_TRACE(testing::Message() << (kind == FromFile ? "file " : "memory ") << bitCount
                                                    << " bits, width " << width << (topDown ? " top-down" : ""));
                    BmpDescription d = Pattern(width, 3, bitCount, topDown);
                    Bytes storage;
                    Qrn::CPtr<CReadImageStream> reader = OpenReader(kind, d, storage);
                    const Bytes flat = Flat(d);
                    // Asking for 7 bytes more than the image has checks that the stream stops at
                    // the end by itself.
                    EXPECT_EQ(ReadBytes(*reader, int32_t(flat.size()) + 7), flat);
                    // Again in pieces that straddle the row ends.
                    reader->Reset();
                    Bytes pieces;
                    // The first empty read ends the loop. With 9-byte rows, the second piece takes
                    // the last 4 bytes of row 0 and the first of row 1, and the last piece of the
                    // 27 bytes is 2 long.
                    for (Bytes part = ReadBytes(*reader, 5); !part.empty(); part = ReadBytes(*reader, 5)) {
                        pieces.insert(pieces.end(), part.begin(), part.end());
                    }
                    EXPECT_EQ(pieces, flat);
                }
            }
        }
    }
}

TEST_F(BmpStreamsTest, LargeImagesAreReadInBlocksOfWholeRows)
{
    // Stride 3000: 174 rows to a 512 KiB block, so 400 rows take three blocks.
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        BmpDescription d = Pattern(1000, 400, 24, topDown);
        Qrn::CPtr<CRecordingSource> source(new CRecordingSource(TestSupport::BuildBmpFile(d)));
        Qrn::CPtr<CBmpImageInfo> info = ParseBytes(source->bytes, true);
        Qrn::CPtr<CReadImageStream> reader(new CBmpFromFileReader(source.Get(), *info));
        const Bytes flat = Flat(d);
        Bytes all;
        // Reading row by row makes 400 calls, yet the log below has three reads, so the calls in
        // between are served from the block in memory.
        for (int32_t row = 0; row < 400; ++row) {
            Bytes part = ReadBytes(*reader, 3000);
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_EQ(all, flat);
        // The pixel data offset comes from the parsed layout: only pixels are read.
        EXPECT_EQ(source->reads, (std::vector<uint32_t>{174 * 3000, 174 * 3000, 52 * 3000}));
        // Top-down blocks follow one another in the file, so one seek to the pixels is enough.
        // Bottom-up, the top 174 rows are stored last and start at stored row 400 - 174 = 226. The
        // next block starts at 226 - 174 = 52, and the remaining 52 rows lie at the start of the
        // pixel data.
        if (topDown) {
            EXPECT_EQ(source->seeks, (std::vector<int64_t>{54}));
        } else {
            EXPECT_EQ(source->seeks, (std::vector<int64_t>{54 + 226 * 3000, 54 + 52 * 3000, 54}));
        }
    }
}

TEST_F(BmpStreamsTest, RowsLongerThanABlockAreReadOneAtATime)
{
    // A row of 200000 * 3 = 600000 bytes is longer than the 524288 bytes of a block, so the block
    // size must give way to one whole row per read.
    BmpDescription d = Pattern(200000, 3, 24, true);
    Qrn::CPtr<CRecordingSource> source(new CRecordingSource(TestSupport::BuildBmpFile(d)));
    Qrn::CPtr<CBmpImageInfo> info = ParseBytes(source->bytes, true);
    Qrn::CPtr<CReadImageStream> reader(new CBmpFromFileReader(source.Get(), *info));
    EXPECT_EQ(ReadBytes(*reader, 3 * 600000), Flat(d));
    EXPECT_EQ(source->reads, (std::vector<uint32_t>{600000, 600000, 600000}));
}

TEST_F(BmpStreamsTest, TheLastStoredRowNeedsOnlyItsPixelBytes)
{
    // Small images: one block, read at construction, whatever the order. Rows of 6
    // bytes and 2 of padding: without the last stored row's padding every pixel is
    // there; one byte less and one is not.
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const BmpDescription d = Pattern(2, 2, 24, topDown);
        Bytes file = TestSupport::BuildBmpFile(d);
        // The stored image takes 54 + 2 * 8 = 70 bytes. Cutting 2 leaves the last stored row with
        // its 6 pixel bytes and no padding.
        file.resize(file.size() - 2);
        Qrn::CPtr<CBmpImageInfo> info = ParseBytes(file, true);
        Qrn::CPtr<IFileSource> source(new CRecordingSource(file));
        Qrn::CPtr<CReadImageStream> reader(new CBmpFromFileReader(source.Get(), *info));
        EXPECT_EQ(ReadBytes(*reader, 12), Flat(d));

        file.pop_back();
        std::string name = TempPath(file);
        Qrn::CPtr<IFileSource> shortSource(new TestSupport::CTestFileSource(name));
        // Widening char by char works as long as the temporary path is plain ASCII.
        std::wstring wide(name.begin(), name.end());
        // Building the reader is enough to fail, because the single block of a small image is
        // loaded in the constructor. The info parsed from the longer file still fits, as the
        // headers are the same.
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { CBmpFromFileReader cut(shortSource.Get(), *info); }, InvalidFile,
                                             wide.c_str(), L"", L""));
    }
    // Several blocks, rows of 3003 bytes and 1 of padding: the last stored row is in
    // the first block read bottom-up and in the last one top-down.
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "blocks, top-down" : "blocks, bottom-up");
        const BmpDescription d = Pattern(1001, 400, 24, topDown);
        Bytes file = TestSupport::BuildBmpFile(d);
        // The first byte removed is the padding byte of the last stored row, the second one below
        // is a pixel byte. With a stride of 3004 a block holds 174 rows, so 400 rows take three
        // blocks.
        file.pop_back();
        Qrn::CPtr<CBmpImageInfo> info = ParseBytes(file, true);
        Qrn::CPtr<IFileSource> source(new CRecordingSource(file));
        Qrn::CPtr<CReadImageStream> reader(new CBmpFromFileReader(source.Get(), *info));
        EXPECT_EQ(ReadBytes(*reader, 400 * 3003), Flat(d));

        file.pop_back();
        Qrn::CPtr<IFileSource> shortSource(new CRecordingSource(file));
        EXPECT_TRUE(TestSupport::RaisesCheck(
            [&] {
                // Construction and reading are both inside the checked call, because bottom-up the
                // constructor fails and top-down the failure comes with the third block.
                Qrn::CPtr<CReadImageStream> cut(new CBmpFromFileReader(shortSource.Get(), *info));
                ReadBytes(*cut, 400 * 3003);
            },
            InvalidFile, L"recorded.bmp", L"", L""));
    }
}

TEST_F(BmpStreamsTest, TruncatedLargeFilesFailWhereTheirLastBlockIsRead)
{
    // Bottom-up, the top rows are stored last: the first block already fails.
    {
        Bytes file = TestSupport::BuildBmpFile(Pattern(1000, 400, 24, false));
        // Rows of 3000 bytes need no padding, so the byte removed belongs to a pixel.
        file.pop_back();
        Qrn::CPtr<CBmpImageInfo> info = ParseBytes(file, true);
        Qrn::CPtr<IFileSource> source(new CRecordingSource(file));
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { CBmpFromFileReader reader(source.Get(), *info); }, InvalidFile,
                                             L"recorded.bmp", L"", L""));
    }
    // Top-down, the rows before the last block are delivered first.
    BmpDescription d = Pattern(1000, 400, 24, true);
    Bytes file = TestSupport::BuildBmpFile(d);
    file.pop_back();
    Qrn::CPtr<CBmpImageInfo> info = ParseBytes(file, true);
    Qrn::CPtr<IFileSource> source(new CRecordingSource(file));
    Qrn::CPtr<CReadImageStream> reader(new CBmpFromFileReader(source.Get(), *info));
    const Bytes flat = Flat(d);
    // 348 rows are exactly two blocks of 174. Reading up to that border must not load the third
    // block yet, otherwise this call would fail instead of the next one.
    EXPECT_EQ(ReadBytes(*reader, 348 * 3000), Bytes(flat.begin(), flat.begin() + 348 * 3000));
    Bytes row(3000);
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { reader->Read(row.data(), 1); }, InvalidFile, L"recorded.bmp", L"", L""));
    // The failed block is not taken for loaded rows.
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { reader->Read(row.data(), 1); }, InvalidFile, L"recorded.bmp", L"", L""));
}

TEST_F(BmpStreamsTest, ReadSkipAndResetFollowTheRowStream)
{
    // Three rows of six bytes.
    struct Step {
        char op;  // 'r' read, 's' skip, 'z' reset
        int32_t count;
        int32_t result;
        int32_t from;  // offset in the flat rows of the bytes read
    };
    // A named script of steps, run from start to end on one fresh reader, so the position carries
    // over from step to step.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The flat image is 18 bytes long. Skipping 7 lands on the second byte of the second row, so
    // the 3 bytes read next are flat bytes 7 to 9. After 1 byte read, a skip of 1000 is cut to the
    // 17 bytes left.
    const Case cases[] = {
        {"skip 0 changes nothing", {{'s', 0, 0, 0}, {'r', 4, 4, 0}}},
        {"skip the bytes left, then the next row", {{'r', 2, 2, 0}, {'s', 4, 4, 0}, {'r', 6, 6, 6}}},
        {"skip into a row", {{'s', 7, 7, 0}, {'r', 3, 3, 7}}},
        {"skip past the end", {{'r', 1, 1, 0}, {'s', 1000, 17, 0}, {'r', 5, 0, 0}, {'s', 5, 0, 0}}},
        {"reset after a partial read", {{'r', 4, 4, 0}, {'z', 0, 0, 0}, {'r', 6, 6, 0}}},
        {"read after the whole image", {{'r', 18, 18, 0}, {'r', 1, 0, 0}, {'s', 1, 0, 0}}},
        {"reset after the end", {{'s', 18, 18, 0}, {'z', 0, 0, 0}, {'r', 18, 18, 0}}},
        {"read of nothing", {{'r', 0, 0, 0}, {'r', 6, 6, 0}}},
    };
    for (TReaderKind kind : BothKinds) {
        for (bool topDown : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << (kind == FromFile ? "file " : "memory ")
                                                << (topDown ? "top-down: " : "bottom-up: ") << c.what);
                BmpDescription d = Pattern(2, 3, 24, topDown);
                const Bytes flat = Flat(d);
                Bytes storage;
                Qrn::CPtr<CReadImageStream> reader = OpenReader(kind, d, storage);
                for (const Step& s : c.steps) {
                    if (s.op == 'z') {
                        reader->Reset();
                    } else if (s.op == 's') {
                        EXPECT_EQ(reader->Skip(s.count), s.result);
                    } else {
                        Bytes got = ReadBytes(*reader, s.count);
                        // ReadBytes trims to the returned count, so this one comparison checks the
                        // count and the content. A result of 0 compares two empty ranges.
                        EXPECT_EQ(got, Bytes(flat.begin() + s.from, flat.begin() + s.from + s.result));
                    }
                }
            }
        }
    }
}

TEST_F(BmpStreamsTest, MixedReadsAndSkipsAcrossBlocksMatchTheRows)
{
    for (TReaderKind kind : BothKinds) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (kind == FromFile ? "file " : "memory ") << (topDown ? "top-down" : "bottom-up"));
            BmpDescription d = Pattern(999, 400, 24, topDown);  // 2997 bytes a row, stride 3000
            const Bytes flat = Flat(d);
            Bytes storage;
            Qrn::CPtr<CReadImageStream> reader = OpenReader(kind, d, storage);
            int64_t position = 0;
            // A fixed start value makes the sequence of steps the same in each run, so a failing
            // step number can be reproduced. The unsigned arithmetic wraps, which is well defined.
            uint32_t seed = 12345;
            for (int step = 0; step < 400; ++step) {
                seed = seed * 1103515245u + 12345u;
                const int32_t count = int32_t((seed >> 8) % 40000);
                // The stream may deliver no more than what is left. At the end this is 0 and stays
                // 0 until a step resets the reader.
                const int64_t expected = std::min<int64_t>(count, int64_t(flat.size()) - position);
                // Of the eight outcomes one resets, three skip and four read. Counts go up to
                // 39999 bytes, about 13 rows of 2997, so single steps cross many row ends.
                switch ((seed >> 4) % 8) {
                case 0:
                    reader->Reset();
                    position = 0;
                    break;
                case 1:
                case 2:
                case 3:
                    ASSERT_EQ(reader->Skip(count), expected) << step;
                    position += expected;
                    break;
                default: {
                    Bytes got = ReadBytes(*reader, count);
                    ASSERT_EQ(int64_t(got.size()), expected) << step;
                    // ASSERT rather than EXPECT, since after one wrong step `position` no longer
                    // describes the reader and the later comparisons would mean nothing.
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), flat.begin() + position)) << step;
                    position += expected;
                }
                }
            }
        }
    }
}

TEST_F(BmpStreamsTest, NegativeCountsAreInternalErrors)
{
    for (TReaderKind kind : BothKinds) {
        // A negative count is a mistake of the caller, not bad image data, so an internal error is
        // expected instead of the invalid file key. File and memory reader check on their own,
        // hence the two expected values.
        BmpDescription d = Pattern(2, 2, 24, false);
        Bytes storage;
        Qrn::CPtr<CReadImageStream> reader = OpenReader(kind, d, storage);
        uint8_t byte = 0;
        EXPECT_TRUE(TestSupport::RaisesInternal([&] { reader->Read(&byte, -1); }, Image::BmpErrorSource::Streams,
                                                kind == FromFile ? 68 : 238));
        EXPECT_TRUE(TestSupport::RaisesInternal([&] { reader->Skip(-1); }, Image::BmpErrorSource::Streams,
                                                kind == FromFile ? 88 : 258));
    }
}

TEST_F(BmpStreamsTest, FileReaderRefusesWhatItCannotRead)
{
    Bytes good = TestSupport::BuildBmpFile(Pattern(2, 2, 24, false));
    const std::string goodPath = TempPath(good);
    std::wstring wideGood(goodPath.begin(), goodPath.end());
    Qrn::CPtr<IFileSource> source(new TestSupport::CTestFileSource(goodPath));
    Qrn::CPtr<IFileSource> noFile(new TestSupport::CTestFileSource(goodPath, true));

    struct Case {
        const char* what;
        TBmpPixelFormat format;
        int32_t width, height;
        IFileSource* source;
        int line;  // internal error of bmpstreams, or 0 for another check below
    };
    // Some cases break two rules at once to pin the order of the checks. PNG without a source
    // reports the format, and too long a row without a source reports the source, so the order is
    // format, size, source, then row length.
    const Case cases[] = {
        {"no pixel format", BPF_None, 2, 2, source.Get(), 34},
        {"jpeg", BPF_Jpeg, 2, 2, source.Get(), 34},
        {"png before an empty source", BPF_Png, 2, 2, nullptr, 34},
        {"width 0", BPF_Rgb24, 0, 2, source.Get(), 38},
        {"height 0", BPF_Rgb24, 2, 0, source.Get(), 38},
        {"negative width", BPF_Rgb24, -2, 2, source.Get(), 38},
        {"empty source", BPF_Rgb24, 2, 2, nullptr, 48},
        {"too long a row and no source", BPF_Rgb32, 0x7FFFFFFF, 1, nullptr, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
        info->pixelFormat = c.format;
        info->width = c.width;
        info->storedHeight = c.height;
        EXPECT_TRUE(TestSupport::RaisesInternal([&] { CBmpFromFileReader reader(c.source, *info); },
                                                Image::BmpErrorSource::Streams, c.line));
    }

    Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
    info->pixelFormat = BPF_Rgb24;
    info->width = 2;
    info->storedHeight = 2;
    // The source exists but yields no file. The error is expected from the pointer owner that
    // receives the file, not from a check of the reader itself.
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { CBmpFromFileReader reader(noFile.Get(), *info); },
                                            Qrn::QuarnErrorSource::PtrOwner, 168));
    // Rows that 32-bit arithmetic cannot address are bad data, whatever the file holds.
    info->pixelFormat = BPF_Rgb32;
    // 0x7FFFFFFF pixels of 4 bytes make 8589934588 bytes a row, which does not fit 32 bits.
    info->width = 0x7FFFFFFF;
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { CBmpFromFileReader reader(source.Get(), *info); }, InvalidFile,
                                         wideGood.c_str(), L"", L""));

    // The pixel data offset is the parsed layout's; the reader refuses pixels that
    // the file does not hold there.
    struct FileCase {
        const char* what;
        Bytes bytes;
        int64_t pixelDataOffset;
    };
    // The good file has 54 + 16 = 70 bytes, so an offset of 240 points behind its end and
    // INT32_MIN + 54 before its start. The first case keeps the usual offset but cuts the file to
    // 12 bytes.
    const FileCase fileCases[] = {
        {"shorter than the file header", Bytes(good.begin(), good.begin() + 12), 54},
        {"pixel data beyond the end", good, 240},
        {"negative pixel data offset", good, int64_t(INT32_MIN) + 54},
    };
    // Back to a format and width that pass, so that the offset or the file length is the one thing
    // wrong below.
    info->pixelFormat = BPF_Rgb24;
    info->width = 2;
    for (const FileCase& c : fileCases) {
        SCOPED_TRACE(c.what);
        info->layout.pixelDataOffset = c.pixelDataOffset;
        Qrn::CPtr<IFileSource> recorded(new CRecordingSource(c.bytes));
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { CBmpFromFileReader reader(recorded.Get(), *info); }, InvalidFile,
                                             L"recorded.bmp", L"", L""));
    }
}

TEST_F(BmpStreamsTest, MemoryReaderRefusesBrokenPreconditions)
{
    const uint8_t pixels[16] = {};
    struct Case {
        const char* what;
        const uint8_t* pixels;
        TBmpPixelFormat format;
        int32_t width, height;
        int line;
    };
    // The order of the checks shows here too: null pixels are reported before the missing format.
    // Unlike in the file reader, a row too long for 32 bits is an internal error, as there is no
    // file to blame.
    const Case cases[] = {
        {"no pixels", nullptr, BPF_None, 2, 2, 206},
        {"no pixel format", pixels, BPF_None, 2, 2, 209},
        {"png", pixels, BPF_Png, 2, 2, 209},
        {"height 0", pixels, BPF_Rgb24, 2, 0, 212},
        {"width 0", pixels, BPF_Rgb24, 0, 2, 214},
        {"negative width", pixels, BPF_Palette1, -9, 2, 214},
        {"row too long for 32 bits", pixels, BPF_Rgb32, 0x7FFFFFFF, 1, 214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
        info->pixelFormat = c.format;
        info->width = c.width;
        info->storedHeight = c.height;
        EXPECT_TRUE(TestSupport::RaisesInternal([&] { CBmpFromMemoryReader reader(*info, c.pixels); },
                                                Image::BmpErrorSource::Streams, c.line));
    }
}

TEST_F(BmpStreamsTest, FileNamesForMessages)
{
    BmpDescription d = Pattern(2, 2, 24, false);
    Bytes storage;
    Qrn::CPtr<CReadImageStream> fileReader = OpenReader(FromFile, d, storage);
    EXPECT_EQ(fileReader->GetFileName(), Qrn::CUnicodeString::FromUtf8(path));
    Bytes dib;
    Qrn::CPtr<CReadImageStream> memoryReader = OpenReader(FromMemory, d, dib);
    // Pixels in memory have no file, so the name is empty and a caller composing a message must
    // cope with that.
    EXPECT_TRUE(memoryReader->GetFileName().IsEmpty());
}

TEST_F(BmpStreamsTest, AllocationFailuresInTheFileReaderLeakNothing)
{
    BmpDescription d = Pattern(5, 4, 8, false);
    Bytes file = TestSupport::BuildBmpFile(d);
    Qrn::CPtr<CBmpImageInfo> info = ParseBytes(file, true);
    const std::string name = TempPath(file);
    // Counted after the headers are parsed and the file is written, so the blocks of `info` are
    // part of the base value and only the reader's own work is measured.
    const int64_t before = Qrn::GetLiveBlockCount();
    bool succeeded = false;
    // Moves the failing allocation one further in each round, until a round gets through without
    // reaching it. The limit of 100 stops the test if that does not happen.
    for (int64_t failAt = 1; !succeeded; ++failAt) {
        ASSERT_LT(failAt, 100);
        Qrn::CFailingMemoryManager manager(failAt);
        {
            Qrn::CMemoryManagerSwitcher use(&manager);
            try {
                Qrn::CPtr<IFileSource> source(new TestSupport::CTestFileSource(name));
                Qrn::CPtr<CReadImageStream> reader(new CBmpFromFileReader(source.Get(), *info));
                EXPECT_EQ(ReadBytes(*reader, 100), Flat(d));
            } catch (const Qrn::CMemoryException&) {
            }
        }
        // No failure reported means that the whole run needed fewer than `failAt` allocations, so
        // every earlier one has had its turn.
        succeeded = !manager.HasFailed();
        EXPECT_EQ(Qrn::GetLiveBlockCount(), before) << failAt;
    }
}

}  // namespace
