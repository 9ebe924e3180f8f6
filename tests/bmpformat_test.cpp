// Tests of the BMP format object, reached through the loaded module as the host
// reaches it: answers, signature tests, save parameter checks and the argument
// checks of the DIB operations.
#include <gtest/gtest.h>

#include <string>
#include "bmp/bmpinterfaces.h"
#include "image/host.h"
#include "quarn/errorsources.h"
#include "quarn/quarn.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"
#include "support/quarnerrors.h"
#include "support/teststreams.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;
using TestSupport::Bytes;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

// SetUp takes `format` from the loaded module before a test body runs, so the tests reach the
// object through its interfaces and the bodies share no state of their own.
class BmpFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests may
        // dereference `format` unchecked.
        ASSERT_TRUE(format);
    }

    // A temporary file named after the running test and `tag`.
    static std::string TempFile(const std::string& tag, const Bytes& bytes)
    {
        // Null outside a running test, so TempFile may be called from SetUp or a test body but not
        // from static initialisers. The test name in the file name keeps the two signature tests,
        // which use the same tags, from writing over each other's files.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return TestSupport::WriteTempFile(std::string("bmpformat_") + test->name() + "_" + tag, bytes);
    }

    CPtr<IBmpImageFileFormat> format;
};

// The first bytes of a file and whether it is a BMP.
struct SignatureCase {
    // Becomes part of a file name as well as the failure label, so it must hold only characters
    // that a file name allows.
    const char* tag;
    Bytes bytes;
    bool isBmp;
};

// The cases fix the rule from both sides: 0x42 0x4D at the very start is enough, whatever follows,
// while swapped, lower-case or missing bytes give false. A file of no or one byte is a plain false
// too, not an error. "hundred_bytes" is long enough but fails on its second byte.
std::vector<SignatureCase> SignatureCases()
{
    return {
        {"empty", {}, false},
        {"one_b", {0x42}, false},
        {"bm", {0x42, 0x4D}, true},
        {"bm_and_more", {0x42, 0x4D, 0x00, 0xFF, 0x13}, true},
        {"mb", {0x4D, 0x42, 0x00}, false},
        {"ba", {0x42, 0x41, 0x4D}, false},
        {"lower_bm", {0x62, 0x6D}, false},
        {"hundred_bytes", Bytes(100, 0x42), false},
    };
}

TEST_F(BmpFormatTest, IsRegisteredExactlyOnceUnderEachExtension)
{
    IFormatList* list =
        Qrn::CheckedCast<IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"))->GetFormatList();
    // Counted over the whole list, because a second registration would not show in
    // FindByExtension, which returns a single format.
    int32_t bmpFormats = 0;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
        if (dynamic_cast<IBmpImageFileFormat*>(list->GetFormat(i).Get())) ++bmpFormats;
    }
    EXPECT_EQ(1, bmpFormats);
    for (const wchar_t* extension : {L"bmp", L"dib", L"rle", L"BMP"}) {
        // Compares addresses: the list must hold the very object that the fixture got, not another
        // one of the same type. L"BMP" shows that the lookup ignores case.
        EXPECT_EQ(static_cast<IImageFileFormat*>(format.Get()), list->FindByExtension(extension).Get())
            << CUnicodeString(extension).ToUtf8();
    }
}

TEST_F(BmpFormatTest, PlainAnswers)
{
    EXPECT_EQ(1, format->GetInterfaceVersion());
    EXPECT_EQ(0, format->GetFormatOptions());
    EXPECT_TRUE(format->GetDefaultExtension() == L"bmp");
    EXPECT_TRUE(format->GetDescription() == Qrn::CMessage("MSG_IMAGE_BMP_FORMAT_DESCRIPTION").UnicodeStr());
}

TEST_F(BmpFormatTest, DefaultExtensionSharesTheStaticString)
{
    CUnicodeString first = format->GetDefaultExtension();
    CUnicodeString second = format->GetDefaultExtension();
    // Equal text is not enough here: a getter that built a new string on each call would return
    // equal strings with separate bodies and fail.
    EXPECT_TRUE(first.SharesBodyWith(second));
}

TEST_F(BmpFormatTest, ExtensionsAreAppendedAfterWhatTheArrayHeld)
{
    Qrn::CArray<CUnicodeString> extensions;
    // The two entries put in first would be lost or moved if GetExtensions cleared the array or
    // inserted at its front.
    extensions.Add(L"tif");
    extensions.Add(L"png");
    format->GetExtensions(extensions);
    // Fatal, since the loop below indexes entries 0 to 4: the two held before and the three
    // appended.
    ASSERT_EQ(5u, extensions.GetCount());
    const wchar_t* expected[] = {L"tif", L"png", L"bmp", L"dib", L"rle"};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(extensions[i] == expected[i]) << i << ": " << extensions[i].ToUtf8();
    }
}

TEST_F(BmpFormatTest, CanReadAndCanWrite)
{
    for (uint32_t options : {0u, 1u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_TRUE(format->CanRead(options)) << options;
    }
    EXPECT_TRUE(format->CanWrite(false));
    EXPECT_FALSE(format->CanWrite(true));
}

TEST_F(BmpFormatTest, ImageKindsSupported)
{
    // The supported kinds form two runs, 1 to 3 and 5 to 8, so a single range check cannot answer.
    // The largest value catches an implementation that shifts a bit mask by the kind without
    // limiting it first.
    struct {
        uint32_t kind;
        bool supported;
    } cases[] = {{0, false},  {1, true},   {2, true},   {3, true},   {4, false},
                 {5, true},   {6, true},   {7, true},   {8, true},   {9, false},
                 {10, false}, {11, false}, {12, false}, {13, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) EXPECT_EQ(c.supported, format->IsImageKindSupported(c.kind)) << c.kind;
}

TEST_F(BmpFormatTest, TestFileAnswersBySignatureAndClosesTheFile)
{
    for (const SignatureCase& c : SignatureCases()) {
        std::string path = TempFile(c.tag, c.bytes);
        // A new source for each case, so that its count of open calls starts from zero.
        CPtr<TestSupport::CTestFileSource> source(new TestSupport::CTestFileSource(path));
        EXPECT_EQ(c.isBmp, format->TestFile(source.Get())) << c.tag;
        EXPECT_EQ(1, source->OpenCalls()) << c.tag;
    }
}

TEST_F(BmpFormatTest, TestFileByNameAnswersBySignature)
{
    for (const SignatureCase& c : SignatureCases()) {
        std::string path = TempFile(c.tag, c.bytes);
        EXPECT_EQ(c.isBmp, format->TestFileByName(CUnicodeString::FromUtf8(path))) << c.tag;
    }
}

TEST_F(BmpFormatTest, TestFileOfASourceWithoutFileIsAnInternalError)
{
    // This source has no file to hand out. That must surface as an internal error, neither as the
    // answer false nor as the ERR_FILE_OPEN check that a missing file raises.
    CPtr<TestSupport::CTestFileSource> source(new TestSupport::CTestFileSource("none", true));
    EXPECT_TRUE(RaisesInternal([&] { format->TestFile(source.Get()); }, Qrn::QuarnErrorSource::PtrOwner, 168));
}

TEST_F(BmpFormatTest, TestingAMissingFileRaisesTheOpenError)
{
    // Nothing here creates this file, and the test holds only while the directory has none of that
    // name.
    std::string path = std::string(TEST_TMP_DIR) + "/bmpformat_missing_file.bmp";
    CUnicodeString name = CUnicodeString::FromUtf8(path);
    EXPECT_TRUE(RaisesCheck([&] { format->TestFileByName(name); }, "ERR_FILE_OPEN", name.c_str()));
    CPtr<IImageServices> services = Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    // The module's own file source instead of the test double, so both routes end in the real open
    // error and must report the same name.
    CPtr<IFileSource> source = services->CreateFileSource(name);
    EXPECT_TRUE(RaisesCheck([&] { format->TestFile(source.Get()); }, "ERR_FILE_OPEN", name.c_str()));
}

TEST_F(BmpFormatTest, OpenImageFileReadsNothing)
{
    CPtr<TestSupport::CTestFileSource> source(
        new TestSupport::CTestFileSource(std::string(TEST_TMP_DIR) + "/bmpformat_not_there.bmp"));
    CPtr<IImageFile> file = format->OpenImageFile(source.Get());
    ASSERT_TRUE(file);
    EXPECT_TRUE(dynamic_cast<IBmpImageFile*>(file.Get()));
    EXPECT_EQ(1, file->GetRefCount());
    // Opening is deferred: the path does not exist, yet the object is made and knows its file name
    // without a single open call.
    EXPECT_EQ(0, source->OpenCalls());
    EXPECT_TRUE(file->GetFileName() == source->GetFileName());
}

TEST_F(BmpFormatTest, OpenImageFileByNameFailsOnlyWhenTheFileIsRead)
{
    CUnicodeString name = CUnicodeString::FromUtf8(std::string(TEST_TMP_DIR) + "/bmpformat_missing_by_name.bmp");
    CPtr<IImageFile> file = format->OpenImageFileByName(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(1, file->GetRefCount());
    EXPECT_TRUE(file->GetFileName() == name);
    // The page count is answered without the file, which does not exist; the open error comes with
    // the first call that needs its contents, GetImageInfo.
    EXPECT_EQ(1, file->GetPageCount());
    EXPECT_TRUE(RaisesCheck([&] { file->GetImageInfo(0); }, "ERR_FILE_OPEN", name.c_str()));
}

TEST_F(BmpFormatTest, OpenImageFileByNameDescribesTheFile)
{
    TestSupport::BmpDescription d;
    d.width = 3;
    d.height = 2;
    // Three pixels of 3 bytes make 9 bytes a row, given without the 3 padding bytes that bring a
    // BMP row to a multiple of 4.
    d.rows = {Bytes(9, 0x10), Bytes(9, 0x20)};
    CUnicodeString name = CUnicodeString::FromUtf8(TempFile("rgb24", TestSupport::BuildBmpFile(d)));
    // The image file is a temporary that is released at the end of this statement, so the info
    // must stay usable without it.
    CPtr<IImageInfo> info = format->OpenImageFileByName(name)->GetImageInfo(0);
    EXPECT_EQ(3, info->GetWidth());
    EXPECT_EQ(2, info->GetHeight());
}

TEST_F(BmpFormatTest, CheckSaveImageParamsAcceptsOnlyBmpSaveParameters)
{
    CPtr<IBmpImageSaveParams> params = format->CreateSaveParams();
    ASSERT_TRUE(params);
    EXPECT_EQ(1, params->GetRefCount());
    EXPECT_EQ(int32_t(BPF_None), params->GetPixelFormat());
    // Freshly created parameters must pass as they are; an exception here fails the test.
    format->CheckSaveImageParams(params.Get());

    CPtr<IImageInfo> notParams = CreateImageInfo(1, 1, 0, 0);
    CPtr<TestSupport::CTestFileSource> source(new TestSupport::CTestFileSource("x"));
    // Null, an object of another kind and an object of the test's own class: all must be refused
    // as argument 0.
    Qrn::IObject* wrong[] = {nullptr, notParams.Get(), source.Get()};
    for (Qrn::IObject* object : wrong) {
        EXPECT_TRUE(RaisesCheck([&] { format->CheckSaveImageParams(object); }, "ERR_IMAGE_BAD_PARAM_CALL",
                                L"IImageFileFormat", L"CheckSaveImageParams", L"0"));
    }
}

TEST_F(BmpFormatTest, CreateImageFromDibChecksItsArgumentsInOrder)
{
    Bytes dib = TestSupport::BuildDib(TestSupport::BmpDescription());
    // Points into `dib`, which must outlive it. The cases that use it have a bad resolution, so
    // the call raises instead of returning an image.
    const void* some = dib.data();
    struct {
        const void* dib;
        int32_t horizontal, vertical;
        // Position, counted from 0, of the argument that the error must name. When several are bad
        // the first one wins: null with -1, -1 gives 0, and a sound pointer with -1, -1 gives 1.
        const wchar_t* index;
    } two[] = {{nullptr, 0, 0, L"0"}, {nullptr, -1, -1, L"0"}, {some, -1, 0, L"1"},
               {some, -1, -1, L"1"},  {some, 0, -1, L"2"},     {some, 96, -2147483647 - 1, L"2"}};
    for (const auto& c : two) {
        EXPECT_TRUE(RaisesCheck([&] { format->CreateImageFromDIB(c.dib, c.horizontal, c.vertical); },
                                "ERR_IMAGE_BAD_PARAM_CALL", L"IImageFile", L"CreateImageFromDIB", c.index))
            << c.horizontal << " " << c.vertical;
    }
    // The overload with one resolution for both axes keeps the same order, so its index never goes
    // past 1.
    struct {
        const void* dib;
        int32_t dpi;
        const wchar_t* index;
    } one[] = {{nullptr, 0, L"0"}, {nullptr, -1, L"0"}, {some, -1, L"1"}};
    for (const auto& c : one) {
        EXPECT_TRUE(RaisesCheck([&] { format->CreateImageFromDIB(c.dib, c.dpi); }, "ERR_IMAGE_BAD_PARAM_CALL",
                                L"IImageFile", L"CreateImageFromDIB", c.index))
            << c.dpi;
    }
}

TEST_F(BmpFormatTest, CreateImageFromDibWithZeroResolutionsBuildsTheImage)
{
    TestSupport::BmpDescription d;
    d.width = 2;
    d.height = 3;
    // 3780 pixels per metre times 0.0254 is 96.01 dpi, and 11811 gives 299.9994. The expected 300
    // therefore needs rounding to the nearest; cutting off the fraction would give 299.
    d.xPelsPerMeter = 3780;
    d.yPelsPerMeter = 11811;
    d.rows = {Bytes(6, 0x01), Bytes(6, 0x02), Bytes(6, 0x03)};
    Bytes dib = TestSupport::BuildDib(d);

    // Zero is a valid argument, unlike a negative one, and keeps the resolution stored in the DIB.
    CPtr<IImage> kept = format->CreateImageFromDIB(dib.data(), 0, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(1, kept->GetRefCount());
    CPtr<IImageInfo> info = kept->GetImageInfo();
    EXPECT_EQ(2, info->GetWidth());
    EXPECT_EQ(3, info->GetHeight());
    EXPECT_EQ(96, info->GetHorizontalResolution());
    EXPECT_EQ(300, info->GetVerticalResolution());

    // A resolution above zero replaces the stored values, here on both axes at once.
    CPtr<IImage> both = format->CreateImageFromDIB(dib.data(), 150);
    EXPECT_EQ(150, both->GetImageInfo()->GetHorizontalResolution());
    EXPECT_EQ(150, both->GetImageInfo()->GetVerticalResolution());
}

TEST_F(BmpFormatTest, CreatedObjectsAreHandedOutWithOneReference)
{
    CUnicodeString name = CUnicodeString::FromUtf8(std::string(TEST_TMP_DIR) + "/bmpformat_writer_by_name.bmp");
    CPtr<IImageFileWriter> byName = format->CreateWriterByName(name);
    ASSERT_TRUE(byName);
    // One reference means that the returned pointer is the sole owner; a higher count would keep
    // the writer alive after the caller drops it.
    EXPECT_EQ(1, byName->GetRefCount());
    EXPECT_TRUE(byName->GetFileName() == name);

    // Declared before the writer that uses it, so it is destroyed after that writer.
    Qrn::CMemoryFile memory;
    CPtr<IImageFileWriter> onFile = format->CreateWriter(&memory);
    ASSERT_TRUE(onFile);
    EXPECT_EQ(1, onFile->GetRefCount());
    EXPECT_EQ(0, onFile->GetPageCount());
}

}  // namespace
