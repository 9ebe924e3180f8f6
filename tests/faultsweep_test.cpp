// Fault sweeps over the loaded module: for every stored form, the DIB path and the
// writer of every image kind, the Nth allocation, the Nth file read or the Nth file
// write fails, for N = 1, 2, ... until the operation gets through. Every run must
// either raise the injected failure or succeed, and give back every memory block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/bmpbuilder.h"
#include "support/hosttest.h"
#include "support/imagekinds.h"
#include "support/loadedmodule.h"
#include "support/writefailures.h"
#include "support/writingsupport.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::PackRow;

namespace {

// A sweep that has not ended after this many runs is stuck, not slow.
const int MaxRuns = 5000;

// A file source over bytes in memory; with failAt > 0 its files fail that read.
class CSweepSource : public IFileSource {
public:
    CSweepSource(const Bytes& bytes, int failAt) : bytes(bytes), failAt(failAt) {}

    // Each file holds its own copy of the bytes; the reads of all of them count
    // towards the one that fails, as on a failing disk.
    Qrn::CBaseFile* OpenFile() override { return new TestSupport::CFailingFile(bytes, L"sweep.bmp", &reads, failAt); }
    Qrn::CUnicodeString GetFileName() override { return L"sweep.bmp"; }
    int Reads() const { return reads; }

private:
    Bytes bytes;
    int failAt;
    int reads = 0;
};

// Sets the host's loading policy for a scope.
class CPolicyScope {
public:
    explicit CPolicyScope(TImageLoadingPolicy policy) : previous(GetImageLoadingPolicy())
    {
        SetImageLoadingPolicy(policy);
    }
    ~CPolicyScope() { SetImageLoadingPolicy(previous); }

private:
    TImageLoadingPolicy previous;
};

std::vector<TestSupport::PaletteEntry> ColorPalette(int n)
{
    std::vector<TestSupport::PaletteEntry> p;
    for (int i = 0; i < n; ++i) p.push_back({uint8_t(i * 37), uint8_t(200 - i * 3), uint8_t(i * 11 + 1), 0});
    return p;
}

BmpDescription PaletteFixture(int bits, const std::vector<TestSupport::PaletteEntry>& palette)
{
    BmpDescription d;
    d.width = 11;
    d.height = 3;
    d.bitCount = uint16_t(bits);
    d.palette = palette;
    d.colorsUsed = uint32_t(palette.size());
    for (int32_t y = 0; y < d.height; ++y) {
        std::vector<uint8_t> values;
        for (int32_t x = 0; x < d.width; ++x) values.push_back(uint8_t((x + y) % palette.size()));
        d.rows.push_back(PackRow(values, bits));
    }
    return d;
}

BmpDescription DirectFixture(int bits, uint32_t compression)
{
    BmpDescription d;
    d.width = 5;
    d.height = 3;
    d.bitCount = uint16_t(bits);
    d.compression = compression;
    for (int32_t y = 0; y < d.height; ++y) {
        Bytes row;
        for (int32_t i = 0; i < d.width * bits / 8; ++i) row.push_back(uint8_t(i * 41 + y * 7));
        d.rows.push_back(row);
    }
    if (compression == 3) {
        d.hasMasks = true;
        d.redMask = bits == 16 ? 0xF800 : 0xFF0000;
        d.greenMask = bits == 16 ? 0x07E0 : 0x00FF00;
        d.blueMask = bits == 16 ? 0x001F : 0x0000FF;
    }
    return d;
}

// Pages with alpha: 8-8-8-8 masks inside a v4 header, and 16-bit 4-4-4-4 alpha
// bit fields after a 40-byte header.
BmpDescription AlphaFixture(int bits)
{
    BmpDescription d = DirectFixture(bits, 3);
    d.hasAlphaMask = true;
    if (bits == 32) {
        d.headerSize = 108;
        d.masksInHeader = true;
        d.alphaMask = 0xFF000000;
    } else {
        d.compression = 6;
        d.redMask = 0x0F00;
        d.greenMask = 0x00F0;
        d.blueMask = 0x000F;
        d.alphaMask = 0xF000;
    }
    return d;
}

BmpDescription RleFixture(uint32_t compression)
{
    BmpDescription d;
    d.width = 8;
    d.height = 3;
    d.compression = compression;
    if (compression == 1) {
        d.bitCount = 8;
        d.palette = ColorPalette(12);
        // runs, an absolute run with its alignment byte, a delta, end of bitmap
        d.pixelData = {3, 1, 5, 2, 0, 0, 0, 3, 7, 8, 9, 0, 2, 4, 0, 0, 0, 2, 1, 0, 4, 5, 0, 1};
    } else {
        d.bitCount = 4;
        d.palette = ColorPalette(16);
        d.pixelData = {8, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 3, 0xAB, 0, 0, 0, 2, 1, 0, 4, 0xCD, 0, 1};
    }
    d.colorsUsed = uint32_t(d.palette.size());
    d.imageSize = uint32_t(d.pixelData.size());  // what bounds the codes of a DIB
    return d;
}

struct FormatCase {
    const char* name;
    BmpDescription description;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<FormatCase> FormatCases()
{
    return {
        {"Palette1Color", PaletteFixture(1, ColorPalette(2))},
        {"Palette1Gray", PaletteFixture(1, TestSupport::GrayPalette(2))},
        {"Palette1BlackWhite", PaletteFixture(1, TestSupport::BlackWhitePalette())},
        {"Palette4Color", PaletteFixture(4, ColorPalette(9))},
        {"Palette4Gray", PaletteFixture(4, TestSupport::GrayPalette(16))},
        {"Palette4BlackWhite", PaletteFixture(4, TestSupport::BlackWhitePalette())},
        {"Palette8Color", PaletteFixture(8, ColorPalette(40))},
        {"Palette8Gray", PaletteFixture(8, TestSupport::GrayPalette(256))},
        {"Palette8BlackWhite", PaletteFixture(8, TestSupport::BlackWhitePalette())},
        {"Rgb555", DirectFixture(16, 0)},
        {"Bitfields565", DirectFixture(16, 3)},
        {"Rgb24", DirectFixture(24, 0)},
        {"Rgb32", DirectFixture(32, 0)},
        {"Bitfields32", DirectFixture(32, 3)},
        {"Bitfields32Alpha", AlphaFixture(32)},
        {"AlphaBitfields16", AlphaFixture(16)},
        {"Rle4", RleFixture(2)},
        {"Rle8", RleFixture(1)},
    };
}

// Decodes `source` through the format and reads every row.
TestSupport::Pixels DecodeSource(IBmpImageFileFormat& format, IFileSource* source)
{
    CPtr<IImageFile> file = format.OpenImageFile(source);
    CPtr<IImageInfo> info = file->GetImageInfo(0);
    CPtr<IImage> image = file->OpenImagePage(0);
    return TestSupport::ReadPixels(image.Get());
}

TestSupport::Pixels DecodeDib(IBmpImageFileFormat& format, const Bytes& dib)
{
    CPtr<IImage> image = format.CreateImageFromDIB(dib.data(), 0);
    return TestSupport::ReadPixels(image.Get());
}

// The outcome of one sweep: how many runs failed before one got through.
struct SweepResult {
    int failedRuns = 0;
    bool succeeded = false;
};

// Runs `operation` with the Nth allocation failing, N = 1, 2, ..., until a run
// fails no allocation. Each run must raise the out-of-memory exception or succeed
// and must leave the live-block counter where it found it.
SweepResult SweepAllocations(const std::function<void()>& operation)
{
    SweepResult result;
    for (int n = 1; n <= MaxRuns; ++n) {
        const int64_t baseline = Qrn::GetLiveBlockCount();
        Qrn::CFailingMemoryManager manager(n);
        bool raised = false;
        {
            Qrn::CMemoryManagerSwitcher switcher(&manager);
            try {
                operation();
            } catch (const Qrn::CMemoryException&) {
                raised = true;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "allocation " << n << " failed: other exception: " << e.what();
                return result;
            }
        }
        EXPECT_EQ(baseline, Qrn::GetLiveBlockCount()) << "allocation " << n << " failed";
        if (raised) {
            EXPECT_TRUE(manager.HasFailed()) << "out of memory without a failed allocation, run " << n;
            ++result.failedRuns;
            continue;
        }
        // A run that got through must not have swallowed a failed allocation.
        EXPECT_FALSE(manager.HasFailed()) << "allocation " << n << " failed and went unnoticed";
        result.succeeded = true;
        return result;
    }
    ADD_FAILURE() << "no run succeeded within " << MaxRuns << " runs";
    return result;
}

// The same with a failing check error of key `key` injected by `operation(n)`;
// `injected(n)` tells whether run n reached its injection point.
SweepResult SweepInjected(const std::string& key, const std::function<bool(int)>& operation)
{
    SweepResult result;
    for (int n = 1; n <= MaxRuns; ++n) {
        const int64_t baseline = Qrn::GetLiveBlockCount();
        bool raised = false;
        bool reached = false;
        try {
            reached = operation(n);
        } catch (const Qrn::CCheckException& e) {
            EXPECT_EQ(key, e.GetKey()) << "run " << n;
            raised = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "run " << n << ": other exception: " << e.what();
            return result;
        }
        EXPECT_EQ(baseline, Qrn::GetLiveBlockCount()) << "run " << n;
        if (raised) {
            ++result.failedRuns;
            continue;
        }
        EXPECT_FALSE(reached) << "run " << n << " failed an operation and still succeeded";
        result.succeeded = true;
        return result;
    }
    ADD_FAILURE() << "no run succeeded within " << MaxRuns << " runs";
    return result;
}

class FaultSweepTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        ASSERT_TRUE(format);
        file = TestSupport::BuildBmpFile(GetParam().description);
        dib = TestSupport::BuildDib(GetParam().description);
        CPtr<CSweepSource> source(new CSweepSource(file, 0));
        reference = DecodeSource(*format, source.Get());
        ASSERT_EQ(size_t(GetParam().description.height), reference.size());
    }

    // One decode of the file under the sweep; what it decodes must be the reference.
    void DecodeOnce()
    {
        CPtr<CSweepSource> source(new CSweepSource(file, 0));
        if (DecodeSource(*format, source.Get()) != reference) ADD_FAILURE() << "pixels differ";
    }

    CPtr<IBmpImageFileFormat> format;
    Bytes file;
    Bytes dib;
    TestSupport::Pixels reference;
};

TEST_P(FaultSweepTest, FailedAllocationsWhileDecodingEagerly)
{
    CPolicyScope policy(ILP_Eager);
    SweepResult result = SweepAllocations([&] { DecodeOnce(); });
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 3);
}

TEST_P(FaultSweepTest, FailedAllocationsWhileDecodingLazily)
{
    CPolicyScope policy(ILP_Lazy);
    SweepResult result = SweepAllocations([&] { DecodeOnce(); });
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 3);
}

TEST_P(FaultSweepTest, FailedReads)
{
    for (TImageLoadingPolicy p : {ILP_Eager, ILP_Lazy}) {
        CPolicyScope policy(p);
        SweepResult result = SweepInjected("ERR_FILE_READ", [&](int n) {
            CPtr<CSweepSource> source(new CSweepSource(file, n));
            TestSupport::Pixels pixels = DecodeSource(*format, source.Get());
            EXPECT_EQ(reference, pixels);
            return source->Reads() >= n;
        });
        EXPECT_TRUE(result.succeeded);
        // The headers alone take several reads.
        EXPECT_GT(result.failedRuns, 2);
    }
}

std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryStoredForm, FaultSweepTest, ::testing::ValuesIn(FormatCases()), CaseName);

// The DIB path, for every form.
class FaultSweepDibTest : public FaultSweepTest {};

TEST_P(FaultSweepDibTest, FailedAllocations)
{
    for (TImageLoadingPolicy p : {ILP_Eager, ILP_Lazy}) {
        CPolicyScope policy(p);
        SweepResult result = SweepAllocations([&] {
            if (DecodeDib(*format, dib) != reference) ADD_FAILURE() << "DIB pixels differ";
        });
        EXPECT_TRUE(result.succeeded);
        EXPECT_GT(result.failedRuns, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStoredForm, FaultSweepDibTest, ::testing::ValuesIn(FormatCases()), CaseName);

// The writer, for each image kind.
class FaultSweepWriterTest : public ::testing::TestWithParam<TImageType> {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        ASSERT_TRUE(format);
        pixels = TestSupport::PatternPixels(GetParam(), 7, 3, 11);
        image = TestSupport::MakeImage(GetParam(), pixels, 7, 150, 72);
    }
    void TearDown() override { image.Reset(); }

    // What the bytes of a written file decode to.
    TestSupport::Pixels ReadBack(const Bytes& bytes)
    {
        CPtr<CSweepSource> source(new CSweepSource(bytes, 0));
        return DecodeSource(*format, source.Get());
    }

    CPtr<IBmpImageFileFormat> format;
    TestSupport::Pixels pixels;
    CPtr<IImage> image;
};

TEST_P(FaultSweepWriterTest, FailedAllocations)
{
    Bytes written;
    SweepResult result = SweepAllocations([&] {
        Qrn::CMemoryFile output;
        CPtr<IImageFileWriter> writer = format->CreateWriter(&output);
        writer->AddImagePage(image.Get(), nullptr);
        written = TestSupport::MemoryFileBytes(output);
    });
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 0);
    EXPECT_EQ(pixels, ReadBack(written));
}

TEST_P(FaultSweepWriterTest, FailedWrites)
{
    Bytes written;
    SweepResult result = SweepInjected("ERR_FILE_WRITE", [&](int n) {
        TestSupport::CFailingFile output(n);
        CPtr<IImageFileWriter> writer = format->CreateWriter(&output);
        writer->AddImagePage(image.Get(), nullptr);
        written = output.Contents();
        return output.WriteCalls() >= n;
    });
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 0);
    // Wherever a write fails, the file holds only bytes of the complete one.
    TestSupport::ExpectWriteFailurePoints(
        [&](TestSupport::CFailingFile& output) {
            CPtr<IImageFileWriter> writer = format->CreateWriter(&output);
            writer->AddImagePage(image.Get(), nullptr);
        },
        written);
    EXPECT_EQ(pixels, ReadBack(written));
}

TEST_P(FaultSweepWriterTest, AWriterThatFailedWritesThePageAgain)
{
    // After a failed page the writer takes the page again, from the file's start.
    TestSupport::CFailingFile output(20);
    CPtr<IImageFileWriter> writer = format->CreateWriter(&output);
    EXPECT_THROW(writer->AddImagePage(image.Get(), nullptr), Qrn::CCheckException);
    EXPECT_EQ(0, writer->GetPageCount());
    writer->AddImagePage(image.Get(), nullptr);
    EXPECT_EQ(1, writer->GetPageCount());
    EXPECT_EQ(pixels, ReadBack(output.Contents()));
}

// The host's black-and-white storage: a page made through strokes and through packed
// rows, and read back both ways, under the failing allocations.
TEST(FaultSweepHostTest, BlackWhiteImagesMadeAndReadBothWays)
{
    const TestSupport::Pixels pixels = TestSupport::PatternPixels(IT_BlackWhite, 37, 5, 3);
    SweepResult result = SweepAllocations([&] {
        CPtr<IImage> image = TestSupport::MakeBlackWhiteImage(pixels, 37);
        if (TestSupport::ReadPixels(image.Get()) != pixels) ADD_FAILURE() << "stroke rows differ";
        CPtr<IImageInfo> info = image->GetImageInfo();
        CPtr<IImage> copy = TestSupport::Services()->CreateEmptyRLEImage(info.Get());
        CPtr<IPackedRowReader> from = Qrn::CheckedCast<IPackedRowReader>(image->GetImageReader());
        CPtr<IPackedRowWriter> to = Qrn::CheckedCast<IPackedRowWriter>(copy->GetImageWriter());
        for (int32_t row = 0; row < 5; ++row) {
            std::memcpy(to->BeginPackedRow(row), from->GetPackedRow(row), PackedRowBytes(37));
            to->EndPackedRow(row);
            from->ReleasePackedRow(row);
        }
        if (TestSupport::ReadPixels(copy.Get()) != pixels) ADD_FAILURE() << "packed rows differ";
    });
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 5);
}

// The host's RGBA images: made through a fetcher under both loading policies and
// empty, filled by a writer, and read back, under the failing allocations.
TEST(FaultSweepHostTest, RgbaImagesMadeAndReadUnderBothPolicies)
{
    typedef TestSupport::RGBAKind Kind;
    const int32_t width = 7;
    const int32_t height = 4;
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SCOPED_TRACE("policy " + std::to_string(policy));
        CPolicyScope scope(policy);
        SweepResult result = SweepAllocations([&] {
            CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
            CPtr<TestSupport::CTestFetcher<Kind>> fetcher(new TestSupport::CTestFetcher<Kind>(width, height));
            CPtr<IImage> fetched = Kind::Create(info.Get(), fetcher.Get());
            CPtr<IImage> filled = Kind::CreateEmpty(info.Get(), IEO_Plain | IEO_RowsWrittenWhole);
            CPtr<Kind::Reader> from = Qrn::CheckedCast<Kind::Reader>(fetched->GetImageReader());
            CPtr<Kind::Writer> to = Qrn::CheckedCast<Kind::Writer>(filled->GetImageWriter());
            for (int32_t row = height - 1; row >= 0; --row) {
                if (!Kind::HasPattern(from.Get(), row, width)) ADD_FAILURE() << "fetched row " << row;
                Kind::WriteRow(to.Get(), row, width);
            }
            CPtr<Kind::Reader> back = Qrn::CheckedCast<Kind::Reader>(filled->GetImageReader());
            for (int32_t row = 0; row < height; ++row) {
                if (!Kind::HasPattern(back.Get(), row, width)) ADD_FAILURE() << "written row " << row;
            }
        });
        EXPECT_TRUE(result.succeeded);
        EXPECT_GT(result.failedRuns, 5);
    }
}

std::string KindName(const ::testing::TestParamInfo<TImageType>& info)
{
    switch (info.param) {
    case IT_BlackWhite: return "BlackWhite";
    case IT_Gray: return "Gray";
    case IT_RGB: return "Rgb";
    default: return "Rgba";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryImageKind, FaultSweepWriterTest,
                         ::testing::Values(IT_BlackWhite, IT_Gray, IT_RGB, IT_RGBA), KindName);

// The writer of RGB images as palette BMPs, with and without a palette to keep,
// under both loading policies (the lazy one fetches rows while the palette is
// counted).
struct PaletteWriterCase {
    const char* name;
    int32_t colors;  // in the image
    int32_t kept;    // palette colours given in the parameters, the image's first ones,
                     // which leave room for the rest in their bits
};

void PrintTo(const PaletteWriterCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultSweepPaletteWriterTest : public ::testing::TestWithParam<PaletteWriterCase> {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        ASSERT_TRUE(format);
        const int32_t width = 7, height = 3;
        std::vector<CRGBColor> colors;
        for (int32_t i = 0; i < GetParam().colors; ++i)
            colors.push_back({uint8_t(i * 37 + 5), uint8_t(200 - i), uint8_t(i * 11)});
        // Every colour occurs: the image holds the colours a row at a time.
        const int32_t rows = std::max(height, (GetParam().colors + width - 1) / width);
        for (int32_t y = 0; y < rows; ++y) {
            TestSupport::PixelRow row;
            for (int32_t x = 0; x < width; ++x) {
                const CRGBColor& c = colors[size_t(y * width + x) % colors.size()];
                row.insert(row.end(), {c.blue, c.green, c.red});
            }
            pixels.push_back(row);
        }
        params = format->CreateSaveParams();
        params->SetPixelFormat(BPF_Rgb24);
        params->SetPaletteOutput(BPO_FewestBits);
        params->SetPaletteColors(colors.data(), GetParam().kept);
    }
    void TearDown() override { params.Reset(); }

    // Writes the image, made afresh under the current loading policy.
    void WriteOnce(Qrn::CBaseFile& output)
    {
        CPtr<IImage> image = TestSupport::MakeRGBImage(pixels, 7);
        CPtr<IImageFileWriter> writer = format->CreateWriter(&output);
        writer->AddImagePage(image.Get(), params.Get());
    }

    TestSupport::Pixels ReadBack(const Bytes& bytes)
    {
        CPtr<CSweepSource> source(new CSweepSource(bytes, 0));
        return DecodeSource(*format, source.Get());
    }

    CPtr<IBmpImageFileFormat> format;
    TestSupport::Pixels pixels;
    CPtr<IBmpImageSaveParams> params;
};

TEST_P(FaultSweepPaletteWriterTest, FailedAllocations)
{
    for (TImageLoadingPolicy p : {ILP_Eager, ILP_Lazy}) {
        CPolicyScope policy(p);
        SCOPED_TRACE(testing::Message() << "policy " << p);
        Bytes written;
        SweepResult result = SweepAllocations([&] {
            Qrn::CMemoryFile output;
            WriteOnce(output);
            written = TestSupport::MemoryFileBytes(output);
        });
        EXPECT_TRUE(result.succeeded);
        EXPECT_GT(result.failedRuns, 0);
        EXPECT_EQ(pixels, ReadBack(written));
    }
}

TEST_P(FaultSweepPaletteWriterTest, FailedWrites)
{
    Bytes written;
    SweepResult result = SweepInjected("ERR_FILE_WRITE", [&](int n) {
        TestSupport::CFailingFile output(n);
        WriteOnce(output);
        written = output.Contents();
        return output.WriteCalls() >= n;
    });
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 0);
    TestSupport::ExpectWriteFailurePoints([&](TestSupport::CFailingFile& output) { WriteOnce(output); }, written);
    EXPECT_EQ(pixels, ReadBack(written));
}

INSTANTIATE_TEST_SUITE_P(PaletteForms, FaultSweepPaletteWriterTest,
                         ::testing::Values(PaletteWriterCase{"OneBit", 2, 0}, PaletteWriterCase{"FourBits", 9, 0},
                                           PaletteWriterCase{"EightBitsKept", 40, 40},
                                           PaletteWriterCase{"KeptAndAdded", 14, 12},
                                           PaletteWriterCase{"TooManyColours", 257, 0}),
                         [](const ::testing::TestParamInfo<PaletteWriterCase>& info) { return info.param.name; });

}  // namespace
