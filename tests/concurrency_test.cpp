// The format object is stateless: eight threads decode files and DIBs and write
// files at the same time through the one format object of the loaded module, each
// thread with its own files, and get what a lone thread gets. Run under
// ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"
#include "support/writingsupport.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::BmpDescription;
using TestSupport::Bytes;

namespace {

// SetUp makes one ThreadWork per thread. Fixture knows seven forms, so eight threads cover them
// all, and thread 7 repeats the 24-bit form with another size and other data.
const int ThreadCount = 8;
const int Rounds = 8;

std::vector<TestSupport::PaletteEntry> ColorPalette(int n)
{
    std::vector<TestSupport::PaletteEntry> p;
    // The third component falls by one per entry and does not wrap for the sizes used here, so no
    // two colours are equal and a wrong index shows in the decoded pixels.
    for (int i = 0; i < n; ++i) p.push_back({uint8_t(i * 13), uint8_t(i * 7 + 3), uint8_t(250 - i), 0});
    return p;
}

// A fixture of one stored form, varied by `seed` so that no two threads share data.
BmpDescription Fixture(int kind, int seed)
{
    BmpDescription d;
    // Seeds 0 to 7 give widths from 37 to 44, so the rows end at different places within a byte
    // and within a four-byte group.
    d.width = 37 + seed;
    d.height = 19 + seed % 5;
    d.topDown = seed % 2 == 1;
    // The remainder keeps each value within the bit depth before packing: with 4 bits, x = 5, y =
    // 2 and seed = 3 give 20 % 16 = 4.
    auto paletteRows = [&](int bits) {
        for (int32_t y = 0; y < d.height; ++y) {
            std::vector<uint8_t> values;
            for (int32_t x = 0; x < d.width; ++x) values.push_back(uint8_t((x * 3 + y + seed) % (1 << bits)));
            d.rows.push_back(TestSupport::PackRow(values, bits));
        }
    };
    auto byteRows = [&](int bytesPerPixel) {
        for (int32_t y = 0; y < d.height; ++y) {
            Bytes row;
            for (int32_t i = 0; i < d.width * bytesPerPixel; ++i) row.push_back(uint8_t(i * 5 + y * 17 + seed));
            d.rows.push_back(row);
        }
    };
    // Remainder 5 is the only one without a case of its own, so it is the one that reaches the
    // RLE8 form under default.
    switch (kind % 7) {
    case 0:
        d.bitCount = 24;
        byteRows(3);
        break;
    case 1:
        d.bitCount = 8;
        d.palette = TestSupport::GrayPalette(256);
        paletteRows(8);
        break;
    case 2:
        d.bitCount = 1;
        d.palette = TestSupport::BlackWhitePalette();
        paletteRows(1);
        break;
    case 3:
        d.bitCount = 4;
        d.palette = ColorPalette(16);
        paletteRows(4);
        break;
    case 4:
        // The helper returns a new description that replaces d. byteRows holds d by reference, so
        // it must run afterwards to fill the rows of the new one.
        d = TestSupport::With565Masks(d);
        byteRows(2);
        break;
    case 6:
        // Alpha bit fields of 8-8-8-8, read as RGBA.
        d.bitCount = 32;
        d.compression = 6;
        d.hasMasks = true;
        d.redMask = 0x00FF0000;
        d.greenMask = 0x0000FF00;
        d.blueMask = 0x000000FF;
        d.hasAlphaMask = true;
        d.alphaMask = 0xFF000000;
        byteRows(4);
        break;
    default:
        // RLE8: per row a run, an absolute run of three and an end of line.
        d.bitCount = 8;
        d.compression = 1;
        d.palette = ColorPalette(64);
        d.colorsUsed = 64;
        for (int32_t y = 0; y < d.height; ++y) {
            // The run covers all but three pixels and the absolute run adds those three: with seed
            // 5 that is 39 + 3 = 42. The first 0 after the three values pads the absolute run to
            // an even length, and the last two zeros end the line.
            Bytes codes = {uint8_t(d.width - 3), uint8_t(y % 64), 0, 3, 1, 2, uint8_t(seed % 64), 0, 0, 0};
            d.pixelData.insert(d.pixelData.end(), codes.begin(), codes.end());
        }
        // The pair 0, 1 marks the end of the bitmap and follows the last row only.
        d.pixelData.push_back(0);
        d.pixelData.push_back(1);
        break;
    }
    return d;
}

// Opens the file anew on each call and copies the pixels out, so the result does not depend on the
// file or image objects, which are released on return.
TestSupport::Pixels DecodeFile(IBmpImageFileFormat& format, const std::string& path)
{
    CPtr<IImageFile> file = format.OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
    CPtr<IImage> image = file->OpenImagePage(0);
    return TestSupport::ReadPixels(image.Get());
}

TestSupport::Pixels DecodeDib(IBmpImageFileFormat& format, const Bytes& dib)
{
    CPtr<IImage> image = format.CreateImageFromDIB(dib.data(), 0);
    return TestSupport::ReadPixels(image.Get());
}

// One thread's files and what a lone thread decodes from them.
struct ThreadWork {
    std::string input;
    TestSupport::Pixels inputPixels;
    Bytes dib;  // empty for the RLE form
    TestSupport::Pixels dibPixels;
    std::string output;
    TImageType outputType = IT_RGB;
    TestSupport::Pixels outputPixels;
    // Written only by the thread that owns this entry and read after all threads have joined, so
    // it needs no lock.
    std::string failure;
};

class ConcurrencyTest : public ::testing::TestWithParam<TImageLoadingPolicy> {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        ASSERT_TRUE(format);
        previousPolicy = GetImageLoadingPolicy();
        // The policy is set before any thread starts and restored in TearDown after they have
        // joined, so it does not change while they decode.
        SetImageLoadingPolicy(GetParam());
        // The name of a parameterised test ends in a slash and the parameter's name. The slash
        // would split the file path, so the tag takes the part before it and adds the policy
        // itself, keeping the files of different tests apart.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string tag =
            "concurrency_" + test.substr(0, test.find('/')) + (GetParam() == ILP_Lazy ? "_lazy_" : "_eager_");
        for (int t = 0; t < ThreadCount; ++t) {
            ThreadWork w;
            BmpDescription d = Fixture(t, t);
            w.input = TestSupport::WriteTempFile(tag + std::to_string(t) + ".bmp", TestSupport::BuildBmpFile(d));
            // Decoded here on a single thread, before the others exist. This is the result each
            // thread must reproduce.
            w.inputPixels = DecodeFile(*format, w.input);
            if (d.compression != 1) {
                w.dib = TestSupport::BuildDib(d);
                w.dibPixels = DecodeDib(*format, w.dib);
            }
            w.output = std::string(TEST_TMP_DIR) + "/" + tag + std::to_string(t) + "_out.bmp";
            w.outputType = TImageType(t % 4);  // RGBA images too
            w.outputPixels = TestSupport::PatternPixels(w.outputType, 23 + t, 9 + t, uint32_t(t));
            // The vector is complete before the threads start and does not grow afterwards, so the
            // references they take to its elements stay valid.
            work.push_back(w);
        }
    }
    void TearDown() override { SetImageLoadingPolicy(previousPolicy); }

    // Runs `body(thread index)` on every thread at once.
    template <class Body>
    void RunThreads(Body body)
    {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < ThreadCount; ++t) {
            // The index is captured by value because the loop goes on changing t. Everything else
            // may be captured by reference, since all threads are joined before this function
            // returns.
            threads.emplace_back([&, t] {
                // Each thread reports itself and then waits for the other seven, so the work
                // overlaps and early threads do not finish before late ones begin.
                ready.fetch_add(1);
                while (ready.load() < ThreadCount) std::this_thread::yield();
                // An exception leaving a thread's function would end the whole process, so its
                // message is kept and checked on the main thread.
                try {
                    body(t);
                } catch (const std::exception& e) {
                    work[size_t(t)].failure = e.what();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < ThreadCount; ++t) EXPECT_EQ("", work[size_t(t)].failure) << "thread " << t;
    }

    CPtr<IBmpImageFileFormat> format;
    // The initial value is what TearDown sets if SetUp stops before the current policy has been
    // read.
    TImageLoadingPolicy previousPolicy = ILP_Eager;
    std::vector<ThreadWork> work;
};

TEST_P(ConcurrencyTest, EightThreadsDecodeAndWriteTheirOwnFiles)
{
    std::atomic<int> mismatches{0};
    RunThreads([&](int t) {
        ThreadWork& w = work[size_t(t)];
        for (int round = 0; round < Rounds; ++round) {
            if (DecodeFile(*format, w.input) != w.inputPixels) mismatches.fetch_add(1);
            if (!w.dib.empty() && DecodeDib(*format, w.dib) != w.dibPixels) mismatches.fetch_add(1);
            {
                // The width is the byte length of the first row divided by the bytes per pixel: 69
                // / 3 = 23 for RGB. The braces release image and writer before the file is decoded
                // again, and each round writes over the same path.
                CPtr<IImage> image =
                    TestSupport::MakeImage(w.outputType, w.outputPixels,
                                           int32_t(w.outputPixels[0].size()) / (w.outputType == IT_RGBA  ? 4
                                                                                : w.outputType == IT_RGB ? 3
                                                                                                         : 1));
                CPtr<IImageFileWriter> writer = format->CreateWriterByName(Qrn::CUnicodeString::FromUtf8(w.output));
                writer->AddImagePage(image.Get(), nullptr);
            }
            if (DecodeFile(*format, w.output) != w.outputPixels) mismatches.fetch_add(1);
        }
    });
    EXPECT_EQ(0, mismatches.load());
}

TEST_P(ConcurrencyTest, EightThreadsShareOneOpenedFile)
{
    // An opened file keeps no file open: each call opens its own from the source.
    CPtr<IImageFile> shared = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(work[0].input));
    std::atomic<int> mismatches{0};
    RunThreads([&](int) {
        for (int round = 0; round < Rounds; ++round) {
            CPtr<IImageInfo> info = shared->GetImageInfo(0);
            CPtr<IImage> image = shared->OpenImagePage(0);
            if (TestSupport::ReadPixels(image.Get()) != work[0].inputPixels) mismatches.fetch_add(1);
            // Entry 0 is the 24-bit fixture, 37 pixels wide, so its decoded row has 111 bytes and
            // 111 / 3 gives the width that the info must report.
            if (info->GetWidth() != int32_t(work[0].inputPixels[0].size() / 3)) mismatches.fetch_add(1);
        }
    });
    EXPECT_EQ(0, mismatches.load());
}

// Both tests run once under each policy. The function supplies the readable ending of the test
// name, which SetUp cuts off again.
INSTANTIATE_TEST_SUITE_P(LoadingPolicies, ConcurrencyTest, ::testing::Values(ILP_Eager, ILP_Lazy),
                         [](const ::testing::TestParamInfo<TImageLoadingPolicy>& info) {
                             return std::string(info.param == ILP_Lazy ? "Lazy" : "Eager");
                         });

}  // namespace
