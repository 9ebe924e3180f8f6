// Writing through the loaded module: the writer object's page count and argument
// errors, host files, round trips through the module's reader, failing writes and
// exhausted memory.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>
#include <vector>
#include "bmperrorsources.h"
#include "image/imageservices.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"
#include "support/quarnerrors.h"
#include "support/writingsupport.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;
using TestSupport::Bytes;
using TestSupport::CFailingFile;
using TestSupport::Pixels;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

std::string TempPath(const std::string& name)
{
    return std::string(TEST_TMP_DIR) + "/bmpwriting_" + name + ".bmp";
}

CUnicodeString Wide(const std::string& text)
{
    return CUnicodeString::FromUtf8(text);
}

const TImageType AllKinds[] = {IT_BlackWhite, IT_Gray, IT_RGB};

class BmpWritingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        ASSERT_TRUE(format);
    }
    void TearDown() override
    {
        format.Reset();
        SetImageLoadingPolicy(ILP_Eager);
    }

    // The bytes of `image` written through a writer on a memory file.
    Bytes WriteToMemory(IImage* image, Qrn::IObject* params = nullptr)
    {
        return TestSupport::WriteToMemory(format.Get(), image, params);
    }

    CPtr<IBmpImageFileFormat> format;
};

TEST_F(BmpWritingTest, WriterTakesExactlyOnePage)
{
    const std::string path = TempPath("one_page");
    CPtr<IImage> image = TestSupport::MakeRGBImage({{1, 2, 3, 4, 5, 6}}, 2);
    CPtr<IImage> other = TestSupport::MakeRGBImage({{9, 9, 9}}, 1);
    {
        CPtr<IImageFileWriter> writer = format->CreateWriterByName(Wide(path));
        EXPECT_EQ(Wide(path), writer->GetFileName());
        EXPECT_EQ(1, writer->GetMaxPageCount());
        EXPECT_EQ(0, writer->GetPageCount());
        writer->AddImagePage(image.Get(), nullptr);
        EXPECT_EQ(1, writer->GetPageCount());
        EXPECT_EQ(1, writer->GetMaxPageCount());
        EXPECT_TRUE(RaisesInternal([&] { writer->AddImagePage(other.Get(), nullptr); },
                                   Image::BmpErrorSource::ImageFileImpl, 110));
        EXPECT_EQ(1, writer->GetPageCount());
    }
    // The second page touched nothing.
    EXPECT_EQ(WriteToMemory(image.Get()), TestSupport::ReadWholeFile(path));
}

TEST_F(BmpWritingTest, WriterRefusesBadArguments)
{
    CPtr<IImage> image = TestSupport::MakeGrayImage({{1, 2, 3}}, 3);
    CPtr<IBmpImageSaveParams> params = format->CreateSaveParams();
    params->SetPixelFormat(BPF_Palette8);
    CPtr<IImageInfo> notParams = CreateImageInfo(1, 1, 0, 0);

    Qrn::CMemoryFile file;
    CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
    EXPECT_TRUE(
        RaisesInternal([&] { writer->AddImagePage(nullptr, nullptr); }, Image::BmpErrorSource::ImageFileImpl, 110));
    EXPECT_TRUE(RaisesInternal([&] { writer->AddImagePage(nullptr, params.Get()); },
                               Image::BmpErrorSource::ImageFileImpl, 110));
    for (Qrn::IObject* wrong : {static_cast<Qrn::IObject*>(notParams.Get()), static_cast<Qrn::IObject*>(image.Get())}) {
        EXPECT_TRUE(RaisesCheck([&] { writer->AddImagePage(image.Get(), wrong); }, "ERR_IMAGE_BAD_PARAM_CALL",
                                L"IImageFile", L"AddImagePage", L"1"));
    }
    EXPECT_EQ(0, file.GetLength());
    EXPECT_EQ(0, writer->GetPageCount());

    writer->AddImagePage(image.Get(), params.Get());
    EXPECT_EQ(1, writer->GetPageCount());
    EXPECT_EQ(WriteToMemory(image.Get()), TestSupport::MemoryFileBytes(file));
    EXPECT_TRUE(
        RaisesInternal([&] { writer->AddImagePage(nullptr, nullptr); }, Image::BmpErrorSource::ImageFileImpl, 110));
}

TEST_F(BmpWritingTest, WriterOnAHostFileBorrowsIt)
{
    Qrn::CMemoryFile file;
    file.SetName(L"host.bmp");
    Bytes filler(10, 0x55);
    file.Write(filler.data(), uint32_t(filler.size()));
    CPtr<IImage> image = TestSupport::MakeBlackWhiteImage({{1, 0, 1}}, 3);
    {
        CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
        EXPECT_EQ(CUnicodeString(L"host.bmp"), writer->GetFileName());
        EXPECT_EQ(0, file.GetPosition());  // rewound at construction
        writer->AddImagePage(image.Get(), nullptr);
    }
    // Released with the writer, yet still the host's and still open.
    Bytes more = {0xAB};
    file.Write(more.data(), 1);
    Bytes written = TestSupport::MemoryFileBytes(file);
    ASSERT_EQ(67u, written.size());
    EXPECT_EQ(0xAB, written.back());
    EXPECT_EQ('B', written[0]);
}

TEST_F(BmpWritingTest, CreateWriterRefusesANullFile)
{
    EXPECT_TRUE(RaisesInternal([&] { format->CreateWriter(nullptr); }, Image::BmpErrorSource::ImageFileImpl, 80));
}

TEST_F(BmpWritingTest, CreateWriterByNameFailsForAnImpossiblePath)
{
    const std::string path = std::string(TEST_TMP_DIR) + "/no_such_directory/bmpwriting.bmp";
    EXPECT_TRUE(RaisesCheck([&] { format->CreateWriterByName(Wide(path)); }, "ERR_FILE_OPEN", Wide(path).c_str()));
}

TEST_F(BmpWritingTest, AHostFileLongerThanTheBmpKeepsItsTail)
{
    CPtr<IImage> image = TestSupport::MakeGrayImage({{10, 20}, {30, 40}}, 2);
    const Bytes bmp = WriteToMemory(image.Get());
    ASSERT_EQ(1078u + 8u, bmp.size());
    Bytes expected = bmp;
    for (size_t i = bmp.size(); i < 3000; ++i) expected.push_back(uint8_t(i * 7));
    Bytes prefill(3000);
    for (size_t i = 0; i < prefill.size(); ++i) prefill[i] = uint8_t(i * 7);

    {
        SCOPED_TRACE("memory file");
        Qrn::CMemoryFile file;
        file.Write(prefill.data(), uint32_t(prefill.size()));
        CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
        writer->AddImagePage(image.Get(), nullptr);
        EXPECT_EQ(expected, TestSupport::MemoryFileBytes(file));
    }
    {
        SCOPED_TRACE("file created for writing, then filled");
        const std::string path = TempPath("tail_created");
        {
            Qrn::CFile file(Wide(path), Qrn::CFile::modeCreateWrite);
            file.Write(prefill.data(), uint32_t(prefill.size()));
            CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
            EXPECT_EQ(Wide(path), writer->GetFileName());
            writer->AddImagePage(image.Get(), nullptr);
        }
        EXPECT_EQ(expected, TestSupport::ReadWholeFile(path));
    }
    {
        SCOPED_TRACE("existing file opened for update");
        const std::string path = TestSupport::WriteTempFile("bmpwriting_tail_existing.bmp", prefill);
        {
            Qrn::CFile file(Wide(path), 0);
            CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
            writer->AddImagePage(image.Get(), nullptr);
        }
        EXPECT_EQ(expected, TestSupport::ReadWholeFile(path));
    }
}

TEST_F(BmpWritingTest, AWriterByNameReplacesAnExistingFile)
{
    const std::string path = TestSupport::WriteTempFile("bmpwriting_replace.bmp", Bytes(5000, 0x11));
    CPtr<IImage> image = TestSupport::MakeRGBImage({{1, 2, 3}}, 1);
    {
        CPtr<IImageFileWriter> writer = format->CreateWriterByName(Wide(path));
        writer->AddImagePage(image.Get(), nullptr);
    }
    EXPECT_EQ(WriteToMemory(image.Get()), TestSupport::ReadWholeFile(path));
}

// Writes `pixels` of `type` through the module's writer and reads the file back
// through its reader.
struct RoundTrip {
    Pixels pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t hdpi = 0;
    int32_t vdpi = 0;
    TImageType type = IT_RGB;
};

RoundTrip WriteAndReadBack(IBmpImageFileFormat* format, const std::string& path, TImageType type, const Pixels& pixels,
                           int32_t width, int32_t hdpi, int32_t vdpi)
{
    {
        CPtr<IImage> image = TestSupport::MakeImage(type, pixels, width, hdpi, vdpi);
        CPtr<IImageFileWriter> writer = format->CreateWriterByName(Wide(path));
        writer->AddImagePage(image.Get(), nullptr);
    }
    CPtr<IImageFile> file = format->OpenImageFileByName(Wide(path));
    CPtr<IImage> page = file->OpenImagePage(0);
    CPtr<IImageInfo> info = page->GetImageInfo();
    RoundTrip back;
    back.type = page->GetImageType();
    back.width = info->GetWidth();
    back.height = info->GetHeight();
    back.hdpi = info->GetHorizontalResolution();
    back.vdpi = info->GetVerticalResolution();
    back.pixels = TestSupport::ReadPixels(page.Get());
    return back;
}

TEST_F(BmpWritingTest, EveryKindRoundTripsForWidthsOneToThirtyThree)
{
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        for (TImageType type : AllKinds) {
            const std::string path = TempPath("round_trip_" + std::to_string(int(type)));
            for (int32_t width = 1; width <= 33; ++width) {
                const int32_t height = 1 + width % 4;
                SCOPED_TRACE(testing::Message() << "policy " << policy << " type " << type << " width " << width);
                const Pixels pixels = TestSupport::PatternPixels(type, width, height, uint32_t(width));
                RoundTrip back = WriteAndReadBack(format.Get(), path, type, pixels, width, 300, 150);
                EXPECT_EQ(type, back.type);
                EXPECT_EQ(width, back.width);
                EXPECT_EQ(height, back.height);
                EXPECT_EQ(300, back.hdpi);
                EXPECT_EQ(150, back.vdpi);
                EXPECT_EQ(pixels, back.pixels);
            }
        }
    }
}

TEST_F(BmpWritingTest, ResolutionsAndExtremeValuesRoundTrip)
{
    struct Case {
        int32_t hdpi;
        int32_t vdpi;
    };
    const std::string path = TempPath("resolutions");
    for (Case c : {Case{0, 0}, Case{72, 96}, Case{96, 72}, Case{200, 600}, Case{1200, 2400}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.hdpi << "x" << c.vdpi);
        RoundTrip back = WriteAndReadBack(format.Get(), path, IT_RGB, {{0, 0, 0, 255, 255, 255}}, 2, c.hdpi, c.vdpi);
        EXPECT_EQ(c.hdpi, back.hdpi);
        EXPECT_EQ(c.vdpi, back.vdpi);
    }
    // Every gray level, all black, all white.
    Pixels levels(1);
    for (int i = 0; i < 256; ++i) levels[0].push_back(uint8_t(i));
    EXPECT_EQ(levels, WriteAndReadBack(format.Get(), path, IT_Gray, levels, 256, 0, 0).pixels);
    const Pixels black(3, TestSupport::PixelRow(40, 1));
    const Pixels white(3, TestSupport::PixelRow(40, 0));
    EXPECT_EQ(black, WriteAndReadBack(format.Get(), path, IT_BlackWhite, black, 40, 0, 0).pixels);
    EXPECT_EQ(white, WriteAndReadBack(format.Get(), path, IT_BlackWhite, white, 40, 0, 0).pixels);
}

TEST_F(BmpWritingTest, AFailedWriteNamesTheFileAndThePageCanBeWrittenAgain)
{
    for (TImageType type : AllKinds) {
        CPtr<IImage> image = TestSupport::MakeImage(type, TestSupport::PatternPixels(type, 6, 3, 11), 6, 96, 96);
        const Bytes reference = WriteToMemory(image.Get());
        CFailingFile counting(0);
        {
            CPtr<IImageFileWriter> writer = format->CreateWriter(&counting);
            writer->AddImagePage(image.Get(), nullptr);
        }
        ASSERT_EQ(reference, counting.Contents());
        for (int32_t failAt = 1; failAt <= counting.WriteCalls(); ++failAt) {
            SCOPED_TRACE(testing::Message() << "type " << type << " write " << failAt);
            CFailingFile file(failAt, L"full.bmp");
            CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
            EXPECT_TRUE(RaisesCheck([&] { writer->AddImagePage(image.Get(), nullptr); }, "ERR_FILE_WRITE", L"full.bmp",
                                    L"disk full", L""));
            EXPECT_EQ(0, writer->GetPageCount());
            writer->AddImagePage(image.Get(), nullptr);
            EXPECT_EQ(1, writer->GetPageCount());
            EXPECT_EQ(reference, file.Contents());
        }
        EXPECT_EQ(1, image->GetRefCount());
    }
}

// The host's file holds written bytes back until it is flushed; a writer that owns
// its file still reports their failure from AddImagePage, not lost in its destructor.
TEST_F(BmpWritingTest, AWriterByNameOnAFullDeviceRaisesFromAddImagePage)
{
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    for (TImageType type : AllKinds) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        CPtr<IImage> image = TestSupport::MakeImage(type, TestSupport::PatternPixels(type, 6, 3, 11), 6);
        CPtr<IImageFileWriter> writer = format->CreateWriterByName(L"/dev/full");
        EXPECT_TRUE(RaisesCheck([&] { writer->AddImagePage(image.Get(), nullptr); }, "ERR_FILE_WRITE", L"/dev/full",
                                nullptr, L""));
        EXPECT_EQ(0, writer->GetPageCount());
    }
}

TEST_F(BmpWritingTest, OutOfMemoryWhileWritingRaisesAndLeaksNothing)
{
    for (TImageType type : AllKinds) {
        CPtr<IImage> image = TestSupport::MakeImage(type, TestSupport::PatternPixels(type, 13, 4, 2), 13, 300, 300);
        const Bytes reference = WriteToMemory(image.Get());
        bool succeeded = false;
        int failures = 0;
        for (int64_t failAt = 1; !succeeded; ++failAt) {
            SCOPED_TRACE(testing::Message() << "type " << type << " allocation " << failAt);
            ASSERT_LT(failAt, 1000);
            const int64_t before = Qrn::GetLiveBlockCount();
            {
                Qrn::CMemoryFile file;
                Qrn::CFailingMemoryManager failing(failAt);
                try {
                    Qrn::CMemoryManagerSwitcher switcher(&failing);
                    CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
                    writer->AddImagePage(image.Get(), nullptr);
                    succeeded = !failing.HasFailed();
                    if (succeeded) {
                        EXPECT_EQ(reference, TestSupport::MemoryFileBytes(file));
                    }
                } catch (const Qrn::CMemoryException&) {
                    EXPECT_TRUE(failing.HasFailed());
                    ++failures;
                }
            }
            EXPECT_EQ(before, Qrn::GetLiveBlockCount());
        }
        EXPECT_GT(failures, 0);
        EXPECT_EQ(1, image->GetRefCount());
    }
}

}  // namespace
