// Tests of the host image library: the format registry, file sources, images and
// their loading policies, thresholding, palettes, bit masks, metadata and image
// information.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/fakeformat.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;

namespace {

// The action must throw CInternalError with this source name and number; returning normally is a
// failure too. The numbers identify the check that tripped. The three image kinds share them: 101
// bad size, 102 row out of range, 103 another row already open, 104 that row not open, 105 fetcher
// left the row unfilled, 107 no image info. A renumbered error in the library must be changed here
// as well.
template <class F>
void ExpectInternalError(F action, const char* file, int line)
{
    try {
        action();
        // Reached only when the action returned. ADD_FAILURE is not fatal, so the rest of the
        // calling test still runs.
        ADD_FAILURE() << "no internal error raised, expected " << file << " " << line;
    } catch (const Qrn::CInternalError& error) {
        EXPECT_EQ(file, error.GetFile());
        EXPECT_EQ(line, error.GetLine());
    }
}

// Counterpart of ExpectInternalError for errors meant for the user: it compares the message key
// and the first message parameter. For a file that cannot be opened, that is ERR_FILE_OPEN and the
// file name.
template <class F>
void ExpectCheck(F action, const char* key, const CUnicodeString& first)
{
    try {
        action();
        ADD_FAILURE() << "no check error raised, expected " << key;
    } catch (const Qrn::CCheckException& error) {
        EXPECT_EQ(key, error.GetKey());
        // Parameters count from 1. The test fetcher raises ERR_TEST_FETCH with L"fetcher" as its
        // first text, and that is what the tests expect back here.
        EXPECT_EQ(first.ToUtf8(), error.GetParam(1).ToUtf8());
    }
}

// Most callers use the result as a temporary inside one expression, so images made through it have
// to outlive this reference to the services.
CPtr<IImageServices> Services()
{
    return Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
}

// The returned raw pointer is used after the temporary reference to the manager is gone. This
// relies on the registry object living on without it, so callers need not hold the manager
// themselves.
IFormatList* Formats()
{
    return Qrn::CheckedCast<IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"))
        ->GetFormatList();
}

// Only builds the path; nothing is created. The missing file test depends on that, so no other
// test may write a file under the name it uses. TEST_TMP_DIR comes from the build.
std::string TempPath(const char* name)
{
    return std::string(TEST_TMP_DIR) + "/imagehost_" + name;
}

// Binary mode keeps the byte count exact on every platform, so "hello" reads back as 5 bytes. The
// stream closes on return, which puts the text on disk before the test opens the file.
void WriteTextFile(const std::string& path, const char* text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every test leaves the live-block count where it found it and the loading policy
// at its default.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { baseline = Qrn::GetLiveBlockCount(); }
    void TearDown() override
    {
        // The policy belongs to the process, not to an image, so a test that left ILP_Lazy behind
        // would change how the next test's images load. TearDown also runs after a failed ASSERT.
        SetImageLoadingPolicy(ILP_Eager);
    }
    // Live blocks counted before the test body starts. The failed allocation test compares against
    // it after each attempt, once the objects of that attempt are gone.
    int64_t baseline = 0;
};

// ---------------------------------------------------------------- registry

typedef HostTest RegistryTest;

TEST_F(RegistryTest, IsOneObjectPerProcess)
{
    CPtr<Qrn::IObject> first = Qrn::DoCreateObject("Image.ExtensionsManager");
    CPtr<Qrn::IObject> second = Qrn::DoCreateObject("Image.ExtensionsManager");
    ASSERT_TRUE(first);
    // Both references are still held here, so equal addresses mean one object and not memory that
    // was reused.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(Qrn::DynamicCast<IExtensionsManager>(first));
}

// Follows the reference count: 1 for the test's own pointer, 2 once the list holds the format, 1
// again after removal. Formats may already be registered, so counts are taken relative to the
// number found at the start.
TEST_F(RegistryTest, KeepsItsOwnReferenceUntilRemoved)
{
    IFormatList* list = Formats();
    int32_t before = list->GetCount();
    CPtr<IImageFileFormat> format(new TestSupport::CFakeFormat(L"fakeref", "REF"));
    list->AddFormat(format.Get());
    EXPECT_EQ(2, format->GetRefCount());
    EXPECT_EQ(before + 1, list->GetCount());
    // New formats go to the end. If 5 were registered, the new one sits at index 5 and the count
    // becomes 6. The temporary reference from GetFormat is released at the end of the statement
    // and does not disturb the later count.
    EXPECT_EQ(format.Get(), list->GetFormat(before).Get());
    list->RemoveFormat(format.Get());
    EXPECT_EQ(1, format->GetRefCount());
    EXPECT_EQ(before, list->GetCount());
    ExpectInternalError([&] { list->AddFormat(nullptr); }, "image/host/extensionsmanager", 50);
    // After the removal, index before is one past the last format again, so the same call that
    // succeeded above must now raise.
    ExpectInternalError([&] { list->GetFormat(before); }, "image/host/extensionsmanager", 51);
}

// The first two formats have extensions that differ only in case, so both match and the one added
// first must win. The shorter and longer spellings show that the whole extension is compared, not
// a prefix.
TEST_F(RegistryTest, FindsByExtensionIgnoringCaseInOrderOfAdding)
{
    IFormatList* list = Formats();
    CPtr<IImageFileFormat> first(new TestSupport::CFakeFormat(L"fakeext", "ONE"));
    CPtr<IImageFileFormat> second(new TestSupport::CFakeFormat(L"FakeExt", "TWO"));
    CPtr<IImageFileFormat> other(new TestSupport::CFakeFormat(L"fakeoth", "OTH"));
    list->AddFormat(first.Get());
    list->AddFormat(second.Get());
    list->AddFormat(other.Get());
    struct {
        const wchar_t* extension;
        IImageFileFormat* expected;
    } cases[] = {
        {L"fakeext", first.Get()}, {L"FAKEEXT", first.Get()}, {L"fAkEoTh", other.Get()},
        {L"fakeex", nullptr},      {L"fakeextt", nullptr},    {L"", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, list->FindByExtension(c.extension).Get())
            << CUnicodeString(c.extension).ToUtf8();
    }
    // With the first format gone the second becomes reachable under the same extension, so the
    // later duplicate was kept in the list and not dropped when it was added.
    list->RemoveFormat(first.Get());
    EXPECT_EQ(second.Get(), list->FindByExtension(L"fakeext").Get());
    list->RemoveFormat(second.Get());
    list->RemoveFormat(other.Get());
    EXPECT_FALSE(list->FindByExtension(L"fakeext"));
}

// The list is asked in order of adding. The failing format carries the same signature as the next
// one and comes before it, so finding the right format for alpha.dat proves that the search goes
// on after an error. A file that no format accepts gives null.
TEST_F(RegistryTest, FindsTheFormatWhoseTestAcceptsTheFile)
{
    std::string alpha = TempPath("alpha.dat");
    std::string beta = TempPath("beta.dat");
    std::string neither = TempPath("neither.dat");
    WriteTextFile(alpha, "ALPHA and more");
    WriteTextFile(beta, "BETA");
    WriteTextFile(neither, "GAMMA");
    IFormatList* list = Formats();
    // The first format fails on every file; a failing test means "not mine".
    CPtr<IImageFileFormat> failing(new TestSupport::CFakeFormat(L"fakefail", "ALPHA", true));
    CPtr<IImageFileFormat> a(new TestSupport::CFakeFormat(L"fakea", "ALPHA"));
    CPtr<IImageFileFormat> b(new TestSupport::CFakeFormat(L"fakeb", "BETA"));
    list->AddFormat(failing.Get());
    list->AddFormat(a.Get());
    list->AddFormat(b.Get());
    {
        CPtr<IImageServices> services = Services();
        struct {
            const std::string* path;
            IImageFileFormat* expected;
        } cases[] = {{&alpha, a.Get()}, {&beta, b.Get()}, {&neither, nullptr}};
        for (const auto& c : cases) {
            CPtr<IFileSource> source =
                services->CreateFileSource(CUnicodeString::FromUtf8(*c.path));
            EXPECT_EQ(c.expected, list->FindForFile(source.Get()).Get()) << *c.path;
        }
    }
    list->RemoveFormat(failing.Get());
    list->RemoveFormat(a.Get());
    list->RemoveFormat(b.Get());
}

// Named for the concurrency runs (ctest -R Concurrency under ThreadSanitizer).
typedef HostTest RegistryConcurrencyTest;

// Four threads each add, find and remove their own format 300 times while a shared format stays
// registered. Distinct extensions let a thread know exactly what its own lookup must return,
// whatever the others are doing at that moment.
TEST_F(RegistryConcurrencyTest, ThreadsAddFindAndRemoveFormatsAtOnce)
{
    IFormatList* list = Formats();
    const int32_t before = list->GetCount();
    CPtr<IImageFileFormat> shared(new TestSupport::CFakeFormat(L"fakeshared", "SHARED"));
    list->AddFormat(shared.Get());
    const wchar_t* const extensions[] = {L"fakethread0", L"fakethread1", L"fakethread2", L"fakethread3"};
    std::vector<CPtr<IImageFileFormat>> own;
    for (const wchar_t* extension : extensions) {
        own.push_back(CPtr<IImageFileFormat>(new TestSupport::CFakeFormat(extension, "OWN")));
    }
    // One counter per thread, so no two threads write the same int. The threads only count, and
    // the assertions run in the main thread after the joins.
    std::vector<int> misses(own.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < own.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; the rest is captured by reference and outlives the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                list->AddFormat(own[t].Get());
                if (list->FindByExtension(extensions[t]).Get() != own[t].Get()) ++misses[t];
                if (list->FindByExtension(L"FAKESHARED").Get() != shared.Get()) ++misses[t];
                // At this point the list holds at least the earlier formats, the shared one and
                // this thread's own, hence before + 2. Other threads can only raise the number, so
                // a smaller count means an entry was lost.
                if (list->GetCount() < before + 2) ++misses[t];
                list->RemoveFormat(own[t].Get());
            }
        });
    }
    // The counters and the lists are checked only after this; reading them earlier would race with
    // the threads.
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < own.size(); ++t) {
        EXPECT_EQ(0, misses[t]) << t;
        // A count of 1 shows that all 300 rounds gave back both the list's reference and those
        // returned by the lookups.
        EXPECT_EQ(1, own[t]->GetRefCount()) << t;
        EXPECT_FALSE(list->FindByExtension(extensions[t]));
    }
    EXPECT_EQ(before + 1, list->GetCount());
    list->RemoveFormat(shared.Get());
    EXPECT_EQ(1, shared->GetRefCount());
    EXPECT_EQ(before, list->GetCount());
}

// ---------------------------------------------------------------- file source

typedef HostTest FileSourceTest;

// Opening twice through one source must give a fresh file at its start each time. If the second
// pass shared the first one's position, it would read nothing.
TEST_F(FileSourceTest, OpensTheNamedFileForReadingEachTime)
{
    std::string path = TempPath("source.dat");
    WriteTextFile(path, "hello");
    CUnicodeString name = CUnicodeString::FromUtf8(path);
    CPtr<IFileSource> source = Services()->CreateFileSource(name);
    EXPECT_TRUE(source->GetFileName() == name);
    for (int pass = 0; pass < 2; ++pass) {
        // The caller owns the opened file, so it goes into an owner that ends with each pass.
        Qrn::CPtrOwner<Qrn::CBaseFile> file(source->OpenFile());
        ASSERT_FALSE(file.IsEmpty());
        // Zeroed and larger than the content: after 5 bytes are read, text[5] is still 0 and ends
        // the string for the comparison. Asking for 8 bytes and getting 5 also checks the count
        // returned at the end of a file.
        char text[8] = {};
        EXPECT_EQ(5u, file->Read(text, sizeof(text)));
        EXPECT_STREQ("hello", text);
    }
}

TEST_F(FileSourceTest, MissingFileRaisesTheFileError)
{
    CUnicodeString name = CUnicodeString::FromUtf8(TempPath("missing.dat"));
    // Creating the source for a missing file must succeed, as this line is outside the expected
    // error. The error belongs to OpenFile and carries the file name.
    CPtr<IFileSource> source = Services()->CreateFileSource(name);
    ExpectCheck([&] { Qrn::CPtrOwner<Qrn::CBaseFile> file(source->OpenFile()); }, "ERR_FILE_OPEN",
                name);
}

// ---------------------------------------------------------------- images

// Row contents of the test patterns: every pixel depends on row and column.
CRGBColor RgbPixel(int32_t x, int32_t row)
{
    // The initialisers are in the order blue, green, red, and the casts keep the low 8 bits. For x
    // = 2, row = 3 this gives blue 5, green 10, red 12.
    return CRGBColor{uint8_t(x + row), uint8_t(row * 3 + 1), uint8_t(x * 5 + 2)};
}
uint8_t GrayPixel(int32_t x, int32_t row)
{
    // For x = 3, row = 2 this is 21 + 26 + 1 = 48. The + 1 keeps the pixel at column 0 of row 0
    // from being 0, which reads as white in a gray image and would look like an unwritten pixel.
    return uint8_t(x * 7 + row * 13 + 1);
}
// Strokes of two pixels every four, starting at row % 3; so row 0 of width 1 has
// one stroke and some rows of narrow images have none.
std::vector<CRleStroke> RleStrokes(int32_t row, int32_t width)
{
    std::vector<CRleStroke> strokes;
    for (int32_t k = row % 3; k < width; k += 4) {
        // The end column is exclusive and is clipped to the width. Row 2 of width 7 gives {2, 4}
        // and then {6, 7} instead of {6, 8}.
        strokes.push_back(CRleStroke{int16_t(k), int16_t(std::min(k + 2, width))});
    }
    // A row carries no stroke count, so the terminator is what tells a reader where it ends. A row
    // without strokes still has one.
    strokes.push_back(CRleStroke{RleTerminatorStart, RleTerminatorEnd});
    return strokes;
}

// The expected list must end with the terminator, as the loop runs over it and the row itself has
// no length. A row that is too short differs at its own terminator, so nothing behind that is
// read; one that is too long differs at the expected terminator.
bool SameStrokes(const CRleStroke* got, const std::vector<CRleStroke>& expected)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        if (got[i].start != expected[i].start || got[i].end != expected[i].end) return false;
    }
    return true;
}

// Describes one kind of image to the typed tests: its interfaces, the type and error source to
// expect, and static helpers that hide how a row is written, closed and checked. GrayKind and
// RLEKind offer the same members, so a member added here for a shared test is needed there too.
struct RGBKind {
    typedef IRGBImageReader Reader;
    typedef IRGBImageWriter Writer;
    typedef IRGBImageFetcher Fetcher;
    static constexpr TImageType type = IT_RGB;
    static constexpr const char* source = "image/host/rgbimage";
    static CPtr<IImage> Create(IImageInfo* info, Fetcher* fetcher)
    {
        return Services()->CreateRGBImage(info, fetcher);
    }
    static CPtr<IImage> CreateEmpty(IImageInfo* info)
    {
        return Services()->CreateEmptyRGBImage(info, 4);
    }
    static void WriteRow(Writer* writer, int32_t row, int32_t width)
    {
        CRGBColor* pixels = writer->BeginRow(row);
        for (int32_t x = 0; x < width; ++x) pixels[x] = RgbPixel(x, row);
        writer->EndRow(row);
    }
    // A pixel row needs no end mark, so the buffer is ignored. The parameter exists because stroke
    // rows do need it and the fetcher calls all kinds alike.
    static void CloseRow(Writer* writer, int32_t row, CRGBColor*) { writer->EndRow(row); }
    static bool HasPattern(Reader* reader, int32_t row, int32_t width)
    {
        const CRGBColor* pixels = reader->GetRow(row);
        // The result is gathered in a flag instead of returning at the first difference, so that
        // ReleaseRow below is reached in either case and GetRow stays paired with it.
        bool same = true;
        for (int32_t x = 0; x < width; ++x) {
            CRGBColor e = RgbPixel(x, row);
            same = same && pixels[x].blue == e.blue && pixels[x].green == e.green &&
                   pixels[x].red == e.red;
        }
        reader->ReleaseRow(row);
        return same;
    }
    // White is full intensity in all three channels here, unlike the gray kind, where it is 0.
    static bool IsWhite(Reader* reader, int32_t row, int32_t width)
    {
        const CRGBColor* pixels = reader->GetRow(row);
        bool white = true;
        for (int32_t x = 0; x < width; ++x) {
            white = white && pixels[x].blue == 255 && pixels[x].green == 255 &&
                    pixels[x].red == 255;
        }
        reader->ReleaseRow(row);
        return white;
    }
};

// The gray version of the kind description. It differs mainly in its single value per pixel, which
// measures darkness and not brightness.
struct GrayKind {
    typedef IGrayImageReader Reader;
    typedef IGrayImageWriter Writer;
    typedef IGrayImageFetcher Fetcher;
    static constexpr TImageType type = IT_Gray;
    static constexpr const char* source = "image/host/grayimage";
    static CPtr<IImage> Create(IImageInfo* info, Fetcher* fetcher)
    {
        return Services()->CreateGrayImage(info, fetcher);
    }
    static CPtr<IImage> CreateEmpty(IImageInfo* info)
    {
        return Services()->CreateEmptyGrayImage(info, 4);
    }
    static void WriteRow(Writer* writer, int32_t row, int32_t width)
    {
        CGrayColor* pixels = writer->BeginRow(row);
        for (int32_t x = 0; x < width; ++x) pixels[x].value = GrayPixel(x, row);
        writer->EndRow(row);
    }
    static void CloseRow(Writer* writer, int32_t row, CGrayColor*) { writer->EndRow(row); }
    static bool HasPattern(Reader* reader, int32_t row, int32_t width)
    {
        const CGrayColor* pixels = reader->GetRow(row);
        bool same = true;
        for (int32_t x = 0; x < width; ++x) same = same && pixels[x].value == GrayPixel(x, row);
        reader->ReleaseRow(row);
        return same;
    }
    static bool IsWhite(Reader* reader, int32_t row, int32_t width)
    {
        const CGrayColor* pixels = reader->GetRow(row);
        bool white = true;
        // Gray values count darkness, so white is 0. The thresholding tests agree with this: 255
        // turns black there.
        for (int32_t x = 0; x < width; ++x) white = white && pixels[x].value == 0;
        reader->ReleaseRow(row);
        return white;
    }
};

// The black-and-white version, whose rows are strokes of black pixels closed by a terminator. Its
// writer needs one step more than the pixel kinds: SetRowEnd between BeginRow and EndRow.
struct RLEKind {
    typedef IRLEImageReader Reader;
    typedef IRLEImageWriter Writer;
    typedef IRLEImageFetcher Fetcher;
    static constexpr TImageType type = IT_BlackWhite;
    static constexpr const char* source = "image/host/rleimage";
    static CPtr<IImage> Create(IImageInfo* info, Fetcher* fetcher)
    {
        return Services()->CreateRLEImage(info, fetcher);
    }
    static CPtr<IImage> CreateEmpty(IImageInfo* info) { return Services()->CreateEmptyRLEImage(info); }
    static void WriteRow(Writer* writer, int32_t row, int32_t width)
    {
        std::vector<CRleStroke> strokes = RleStrokes(row, width);
        CRleStroke* buffer = writer->BeginRow(row);
        for (size_t i = 0; i < strokes.size(); ++i) buffer[i] = strokes[i];
        // The end points one past the terminator, not at it. Row 1 of width 7 has the entries {1,
        // 3}, {5, 7} and the terminator, so the end is buffer + 3.
        writer->SetRowEnd(row, buffer + strokes.size());
        writer->EndRow(row);
    }
    // A stroke row is closed by marking its end, here just a terminator.
    static void CloseRow(Writer* writer, int32_t row, CRleStroke* buffer)
    {
        buffer[0] = {RleTerminatorStart, RleTerminatorEnd};
        writer->SetRowEnd(row, buffer + 1);
        writer->EndRow(row);
    }
    static bool HasPattern(Reader* reader, int32_t row, int32_t width)
    {
        bool same = SameStrokes(reader->GetRow(row), RleStrokes(row, width));
        reader->ReleaseRow(row);
        return same;
    }
    static bool IsWhite(Reader* reader, int32_t row, int32_t)
    {
        // A white row has no strokes, so its first entry is already the terminator. The width does
        // not matter, which is why that parameter has no name.
        bool white = IsRleTerminator(reader->GetRow(row)[0]);
        reader->ReleaseRow(row);
        return white;
    }
};

// A fetcher that writes the kind's pattern and records what it was asked for.
template <class TKind>
class CTestFetcher : public TKind::Fetcher {
public:
    // The size must match the image info given to the image: the width sets how many pixels are
    // written and the height clips the last row. The other settings are plain fields that a test
    // changes before or between fetches.
    explicit CTestFetcher(int32_t width, int32_t height) : width(width), height(height) {}

    void FetchRows(int32_t row, typename TKind::Writer* writer) override
    {
        // Recorded before anything can fail or be skipped, so the tests also see requests that
        // ended in an error.
        calls.push_back(row);
        if (row == failAt) {
            // The failing row is opened first, so the error arrives either with the row still open
            // or with it closed but holding no pattern. The image has to cope with both.
            auto* buffer = writer->BeginRow(row);
            if (endBeforeFailing) TKind::CloseRow(writer, row, buffer);
            Qrn::GenerateCheck(Qrn::CMessage("ERR_TEST_FETCH"), L"fetcher", L"", L"");
        }
        if (skip) return;
        int32_t first = fromTop ? 0 : row;
        // Clipped to the last row of the image. With height 10 and three rows per call, a request
        // for row 9 gives min(9, 11) = 9 and writes one row. With fromTop and one row per call, a
        // request for row 4 writes rows 0 to 4.
        int32_t last = std::min(height - 1, row + rowsPerCall - 1);
        for (int32_t r = first; r <= last; ++r) TKind::WriteRow(writer, r, width);
    }

    int32_t width;
    int32_t height;
    int32_t rowsPerCall = 1;   // rows row .. row + rowsPerCall - 1
    bool fromTop = false;      // rows 0 .. row instead
    bool skip = false;         // fills nothing at all
    int32_t failAt = -1;       // raises ERR_TEST_FETCH when asked for this row
    // When false, the row of failAt is left open as the error is raised; when true, it is ended
    // first although its contents are not the pattern.
    bool endBeforeFailing = true;
    // The rows asked for, in order of asking and with repeats. Rows filled without being asked for
    // do not appear.
    std::vector<int32_t> calls;
};

// Fixture shared by the three kinds. The image hands out general reader and writer interfaces, and
// the helpers turn them into those of the kind under test, with a checked cast. Tests call them
// through this-> because the base class depends on the template parameter.
template <class TKind>
class ImageTest : public HostTest {
protected:
    static CPtr<typename TKind::Reader> ReaderOf(const CPtr<IImage>& image)
    {
        return Qrn::CheckedCast<typename TKind::Reader>(image->GetImageReader());
    }
    static CPtr<typename TKind::Writer> WriterOf(const CPtr<IImage>& image)
    {
        return Qrn::CheckedCast<typename TKind::Writer>(image->GetImageWriter());
    }
};

// Each TYPED_TEST below runs once per kind in this list.
typedef ::testing::Types<RGBKind, GrayKind, RLEKind> ImageKinds;
TYPED_TEST_SUITE(ImageTest, ImageKinds);

// Checks an image without a fetcher. Rows are first read while unwritten, so the later checks also
// show that a write is visible through a reader that existed before it and that reading a white
// row does not fix its contents.
TYPED_TEST(ImageTest, EmptyImageReadsWhiteUntilRowsAreWritten)
{
    const int32_t width = 9;
    const int32_t height = 5;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 72, 96);
    CPtr<IImage> image = TypeParam::CreateEmpty(info.Get());
    EXPECT_EQ(TypeParam::type, image->GetImageType());
    EXPECT_EQ(info.Get(), image->GetImageInfo().Get());
    auto reader = this->ReaderOf(image);
    auto writer = this->WriterOf(image);
    for (int32_t row = 0; row < height; ++row) EXPECT_TRUE(TypeParam::IsWhite(reader.Get(), row, width));
    // Written rows keep their contents, out of order; the others stay white.
    for (int32_t row : {3, 0, 4}) TypeParam::WriteRow(writer.Get(), row, width);
    for (int32_t row = 0; row < height; ++row) {
        if (row == 1 || row == 2) {
            EXPECT_TRUE(TypeParam::IsWhite(reader.Get(), row, width)) << row;
        } else {
            EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width)) << row;
        }
    }
    // The reader keeps the image alive.
    image.Reset();
    writer.Reset();
    EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), 3, width));
}

TYPED_TEST(ImageTest, EagerPolicyFetchesEveryRowInOrderAndDropsTheFetcher)
{
    const int32_t width = 6;
    const int32_t height = 10;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
    // All rows were asked for inside the creating call, one by one from the top, before any reader
    // existed.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), fetcher->calls);
    // Only the test's reference is left. With every row filled the image has no more use for the
    // fetcher and must not keep it.
    EXPECT_EQ(1, fetcher->GetRefCount());
    auto reader = this->ReaderOf(image);
    for (int32_t row = 0; row < height; ++row) EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
    EXPECT_EQ(10u, fetcher->calls.size());
}

TYPED_TEST(ImageTest, EagerPolicyAsksOnlyForRowsNotYetFilled)
{
    const int32_t width = 5;
    const int32_t height = 10;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> ahead(new CTestFetcher<TypeParam>(width, height));
    ahead->rowsPerCall = 3;
    CPtr<IImage> image = TypeParam::Create(info.Get(), ahead.Get());
    // The first request fills rows 0 to 2, so the next row not yet filled is 3, then 6, then 9,
    // where the fetcher clips to a single row.
    EXPECT_EQ((std::vector<int32_t>{0, 3, 6, 9}), ahead->calls);
    CPtr<CTestFetcher<TypeParam>> fromTop(new CTestFetcher<TypeParam>(width, height));
    fromTop->fromTop = true;
    CPtr<IImage> second = TypeParam::Create(info.Get(), fromTop.Get());
    // This fetcher fills backwards, so a request for row r leaves r + 1 unfilled and all ten rows
    // are still asked for. Row 0 is written ten times on the way, and the pattern must survive
    // that.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), fromTop->calls);
    auto reader = this->ReaderOf(image);
    auto secondReader = this->ReaderOf(second);
    for (int32_t row = 0; row < height; ++row) {
        EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
        EXPECT_TRUE(TypeParam::HasPattern(secondReader.Get(), row, width));
    }
}

TYPED_TEST(ImageTest, LazyPolicyFetchesEachRowOnFirstRequestInAnyOrder)
{
    SetImageLoadingPolicy(ILP_Lazy);
    EXPECT_EQ(ILP_Lazy, GetImageLoadingPolicy());
    const int32_t width = 7;
    const int32_t height = 12;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
    {
        CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
        // Creating a lazy image must not call the fetcher. The image keeps a reference instead,
        // hence the count of 2 below.
        EXPECT_TRUE(fetcher->calls.empty());
        EXPECT_EQ(2, fetcher->GetRefCount());
        auto reader = this->ReaderOf(image);
        for (int32_t row : {5, 2, 11, 5, 0, 2}) {
            EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width)) << row;
        }
        // The second requests for rows 5 and 2 are served from the rows already stored, so they
        // add no calls.
        EXPECT_EQ((std::vector<int32_t>{5, 2, 11, 0}), fetcher->calls);
    }
    // Unlike an eager image, a lazy one holds its fetcher for as long as it lives: the reference
    // goes when the image and its reader end with the block above.
    EXPECT_EQ(1, fetcher->GetRefCount());
}

TYPED_TEST(ImageTest, LazyPolicyKeepsRowsAFetcherFilledAhead)
{
    SetImageLoadingPolicy(ILP_Lazy);
    const int32_t width = 4;
    const int32_t height = 8;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
    fetcher->fromTop = true;
    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
    auto reader = this->ReaderOf(image);
    for (int32_t row : {4, 1, 3, 6, 0}) EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
    // The request for row 4 fills rows 0 to 4, so rows 1 and 3 need no call. Row 6 does, and row 0
    // is served from what is stored.
    EXPECT_EQ((std::vector<int32_t>{4, 6}), fetcher->calls);
}

TYPED_TEST(ImageTest, EagerFetchErrorReachesTheCreatorAndLeaksNothing)
{
    const int32_t width = 3;
    const int32_t height = 6;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    for (bool endBeforeFailing : {true, false}) {
        CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
        fetcher->failAt = 4;
        fetcher->endBeforeFailing = endBeforeFailing;
        // The error is raised out of the creating call itself, so no image comes back and the
        // half-built one has to clean up after itself.
        ExpectCheck([&] { TypeParam::Create(info.Get(), fetcher.Get()); }, "ERR_TEST_FETCH",
                    L"fetcher");
        // Rows 0 to 3 succeeded and row 4 failed. Loading stops there and row 5 is not asked for.
        EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4}), fetcher->calls);
        // The abandoned image must give up its reference to the fetcher, whether or not a row was
        // still open when the error was raised.
        EXPECT_EQ(1, fetcher->GetRefCount());
    }
}

TYPED_TEST(ImageTest, LazyFetchErrorReachesTheReaderAndTheRowIsAskedForAgain)
{
    SetImageLoadingPolicy(ILP_Lazy);
    const int32_t width = 3;
    const int32_t height = 6;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    for (bool endBeforeFailing : {true, false}) {
        CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
        fetcher->failAt = 2;
        fetcher->endBeforeFailing = endBeforeFailing;
        CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
        auto reader = this->ReaderOf(image);
        ExpectCheck([&] { reader->GetRow(2); }, "ERR_TEST_FETCH", L"fetcher");
        // Reading another row straight after the failure shows that the image did not stay stuck
        // on row 2. When the fetcher left that row open, beginning row 3 would otherwise raise
        // error 103.
        EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), 3, width));
        fetcher->failAt = -1;
        // Row 2 must be fetched anew even when the fetcher had ended it before raising: a row
        // ended in a failed fetch does not count as filled. That is why row 2 appears twice in the
        // calls.
        EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), 2, width));
        EXPECT_EQ((std::vector<int32_t>{2, 3, 2}), fetcher->calls);
    }
}

// A fetcher may fill more than the row asked for, but not less. The eager image notices inside the
// creating call; the lazy one is created without trouble and raises when the row is first read.
TYPED_TEST(ImageTest, FetcherThatLeavesTheRowUnfilledIsAnInternalError)
{
    CPtr<IImageInfo> info = CreateImageInfo(4, 4, 0, 0);
    CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(4, 4));
    fetcher->skip = true;
    ExpectInternalError([&] { TypeParam::Create(info.Get(), fetcher.Get()); }, TypeParam::source,
                        105);
    SetImageLoadingPolicy(ILP_Lazy);
    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
    auto reader = this->ReaderOf(image);
    ExpectInternalError([&] { reader->GetRow(1); }, TypeParam::source, 105);
}

TYPED_TEST(ImageTest, RowsMustBeBegunAndEndedInPairsWithinTheImage)
{
    const int32_t height = 3;
    CPtr<IImageInfo> info = CreateImageInfo(4, height, 0, 0);
    CPtr<IImage> image = TypeParam::CreateEmpty(info.Get());
    auto writer = this->WriterOf(image);
    auto reader = this->ReaderOf(image);
    const char* source = TypeParam::source;
    // No row is open yet, so there is nothing to end. This and the range checks below come before
    // the first successful BeginRow, so the open row cannot affect their error numbers.
    ExpectInternalError([&] { writer->EndRow(0); }, source, 104);
    ExpectInternalError([&] { writer->BeginRow(-1); }, source, 102);
    ExpectInternalError([&] { writer->BeginRow(height); }, source, 102);
    ExpectInternalError([&] { reader->GetRow(height); }, source, 102);
    ExpectInternalError([&] { reader->GetRow(-1); }, source, 102);
    // This row is left open on purpose until the end of the test, which also lets the image be
    // destroyed with an open row.
    writer->BeginRow(1);
    // A second writer shares the image's open row.
    auto other = this->WriterOf(image);
    ExpectInternalError([&] { other->BeginRow(2); }, source, 103);
    // Ending a row other than the open one gives the same error as ending one when none is open.
    ExpectInternalError([&] { writer->EndRow(2); }, source, 104);
}

// The image info takes a negative size without complaint, since it is created outside the expected
// error. The check belongs to the image, and it covers width and height alike.
TYPED_TEST(ImageTest, NegativeSizeIsAnInternalError)
{
    for (auto size : {std::make_pair(-1, 4), std::make_pair(4, -1)}) {
        CPtr<IImageInfo> info = CreateImageInfo(size.first, size.second, 0, 0);
        ExpectInternalError([&] { TypeParam::CreateEmpty(info.Get()); }, TypeParam::source, 101);
    }
}

// Repeats the whole life of an image, letting allocation 1 fail, then 2 and so on, until a round
// finishes without reaching the failing one. In this way each allocation on the path fails once,
// under both policies, and after each round the number of live blocks must be back at its start.
TYPED_TEST(ImageTest, FailedAllocationWhileBuildingRaisesAndLeaksNothing)
{
    const int32_t width = 5;
    const int32_t height = 4;
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        bool succeeded = false;
        for (int64_t failAt = 1; !succeeded; ++failAt) {
            // Stops the loop if failures go on without end, for example when a retry allocates
            // more each time.
            ASSERT_LT(failAt, 200) << "never succeeded";
            Qrn::CFailingMemoryManager manager(failAt);
            {
                // The switcher is declared before the objects and in its own block, so they are
                // destroyed while the failing manager is still in place. The manager itself is
                // declared outside and outlives them.
                Qrn::CMemoryManagerSwitcher switcher(&manager);
                try {
                    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
                    CPtr<CTestFetcher<TypeParam>> fetcher(
                        new CTestFetcher<TypeParam>(width, height));
                    CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
                    auto reader = this->ReaderOf(image);
                    // From the last row up, so a lazy image fetches in a different order from an
                    // eager one.
                    for (int32_t row = height - 1; row >= 0; --row) {
                        ASSERT_TRUE(TypeParam::HasPattern(reader.Get(), row, width));
                    }
                    // A round in which an allocation failed without an exception reaching the test
                    // does not count as success, so the loop goes on to the next allocation.
                    succeeded = !manager.HasFailed();
                } catch (const Qrn::CMemoryException&) {
                    EXPECT_TRUE(manager.HasFailed());
                }
            }
            EXPECT_EQ(this->baseline, Qrn::GetLiveBlockCount()) << "allocation " << failAt;
        }
    }
}

// Here only the read runs under the failing manager; fetcher, image and reader are built before
// it. The same image must then deliver all rows correctly under the normal manager, which the loop
// at the end checks.
TYPED_TEST(ImageTest, LazyImageRecoversFromAFailedAllocationDuringAFetch)
{
    SetImageLoadingPolicy(ILP_Lazy);
    const int32_t width = 5;
    const int32_t height = 4;
    CPtr<IImageInfo> info = CreateImageInfo(width, height, 0, 0);
    bool succeeded = false;
    for (int64_t failAt = 1; !succeeded; ++failAt) {
        ASSERT_LT(failAt, 200) << "never succeeded";
        // A fetcher that fills every row up to the one asked for, so a failure can
        // hit a row other than the one asked for.
        CPtr<CTestFetcher<TypeParam>> fetcher(new CTestFetcher<TypeParam>(width, height));
        fetcher->fromTop = true;
        CPtr<IImage> image = TypeParam::Create(info.Get(), fetcher.Get());
        auto reader = this->ReaderOf(image);
        Qrn::CFailingMemoryManager manager(failAt);
        try {
            // Declared inside the try block, so the normal manager is back before the exception is
            // handled and before the rows are read again.
            Qrn::CMemoryManagerSwitcher switcher(&manager);
            reader->GetRow(height - 1);
        } catch (const Qrn::CMemoryException&) {
        }
        succeeded = !manager.HasFailed();
        // Whatever failed is fetched again; nothing reads as filled that was not.
        for (int32_t row = 0; row < height; ++row) {
            EXPECT_TRUE(TypeParam::HasPattern(reader.Get(), row, width))
                << "allocation " << failAt << " row " << row;
        }
    }
}

// ---------------------------------------------------------------- black-and-white rows

typedef HostTest RleImageTest;

TEST_F(RleImageTest, RowBufferHoldsTheMostBrokenRowAndItsTerminator)
{
    // The widths cover odd and even cases: 7 and 8 both need 4 strokes, plus one entry for the
    // terminator. A buffer sized by width / 2 would be one entry short for 7.
    for (int32_t width : {1, 2, 7, 8, 33}) {
        CPtr<IImageInfo> info = CreateImageInfo(width, 1, 0, 0);
        CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
        auto writer = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
        // Every other pixel black: (width + 1) / 2 strokes.
        std::vector<CRleStroke> strokes;
        for (int32_t x = 0; x < width; x += 2) strokes.push_back({int16_t(x), int16_t(x + 1)});
        strokes.push_back({RleTerminatorStart, RleTerminatorEnd});
        // Checks the test's own row before it is written: it must be exactly as long as the buffer
        // is meant to hold.
        ASSERT_EQ(size_t((width + 1) / 2 + 1), strokes.size());
        CRleStroke* buffer = writer->BeginRow(0);
        for (size_t i = 0; i < strokes.size(); ++i) buffer[i] = strokes[i];
        writer->SetRowEnd(0, buffer + strokes.size());
        writer->EndRow(0);
        auto reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
        EXPECT_TRUE(SameStrokes(reader->GetRow(0), strokes)) << width;
    }
}

TEST_F(RleImageTest, RewrittenRowReplacesTheOldStrokes)
{
    CPtr<IImageInfo> info = CreateImageInfo(10, 2, 0, 0);
    CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    auto writer = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
    auto reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
    // Row 1 of width 10 first gets three strokes and a terminator. The second write has one
    // stroke, so leftovers from the longer row would show up if the new end were not respected.
    RLEKind::WriteRow(writer.Get(), 1, 10);
    CRleStroke* buffer = writer->BeginRow(1);
    buffer[0] = {4, 9};
    buffer[1] = {RleTerminatorStart, RleTerminatorEnd};
    writer->SetRowEnd(1, buffer + 2);
    writer->EndRow(1);
    EXPECT_TRUE(SameStrokes(reader->GetRow(1), {{4, 9}, {RleTerminatorStart, RleTerminatorEnd}}));
}

TEST_F(RleImageTest, RowEndMustCloseTheStrokesInsideTheBuffer)
{
    const int32_t width = 6;  // room for 3 strokes and the terminator
    CPtr<IImageInfo> info = CreateImageInfo(width, 1, 0, 0);
    CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    auto writer = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
    auto reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
    struct {
        const char* what;
        int offsetBytes;  // from the buffer's start; -1: SetRowEnd not called
        bool terminated;
    } cases[] = {
        {"no row end", -1, true},           {"empty row", 0, true},
        {"past the buffer", 5 * 4, true},   {"not on a stroke", 4 + 2, true},
        {"no terminator", 2 * 4, false},
    };
    for (const auto& c : cases) {
        CRleStroke* buffer = writer->BeginRow(0);
        // Fills the whole buffer with harmless strokes. The room is (6 + 1) / 2 + 1 = 4 entries,
        // and the second condition keeps the loop inside it.
        for (int i = 0; i < 5 && i < (width + 1) / 2 + 1; ++i) buffer[i] = {1, 2};
        // A terminator goes into the last entry before the row end, provided that entry lies
        // inside the buffer. The case of 20 bytes is past the 16 available, so nothing is written
        // for it.
        if (c.terminated && c.offsetBytes >= 4 && c.offsetBytes % 4 == 0 &&
            c.offsetBytes <= 4 * ((width + 1) / 2 + 1)) {
            buffer[c.offsetBytes / 4 - 1] = {RleTerminatorStart, RleTerminatorEnd};
        }
        if (c.offsetBytes >= 0) {
            // The offset is added in bytes because a pointer to strokes could not express an end
            // in the middle of one: 6 bytes is one and a half strokes.
            writer->SetRowEnd(0, reinterpret_cast<CRleStroke*>(
                                     reinterpret_cast<uint8_t*>(buffer) + c.offsetBytes));
        }
        // A bad row end is reported when the row is ended, not when the end is set. The row must
        // be closed by the failure, or the next pass could not begin it again.
        ExpectInternalError([&] { writer->EndRow(0); }, "image/host/rleimage", 106);
        // The failed row is closed and keeps what it had: white.
        EXPECT_TRUE(RLEKind::IsWhite(reader.Get(), 0, width)) << c.what;
    }
    // With no row open, SetRowEnd fails with the same number as an unmatched EndRow, here even for
    // a null end.
    ExpectInternalError([&] { writer->SetRowEnd(0, nullptr); }, "image/host/rleimage", 104);
}

// Stroke columns are int16_t, and an exclusive end can equal the width, so 32767 is the widest row
// whose strokes can be written. One pixel more is refused as a bad size.
TEST_F(RleImageTest, RowsWiderThanStrokeColumnsAreRefused)
{
    CPtr<IImageInfo> widest = CreateImageInfo(32767, 1, 0, 0);
    EXPECT_TRUE(Services()->CreateEmptyRLEImage(widest.Get()));
    CPtr<IImageInfo> tooWide = CreateImageInfo(32768, 1, 0, 0);
    ExpectInternalError([&] { Services()->CreateEmptyRLEImage(tooWide.Get()); },
                        "image/host/rleimage", 101);
}

// The source names show where each argument is checked: the services object looks at the fetcher
// and at the image to convert, while the missing image info is found by the image code, with the
// same number for stroke and RGB images.
TEST_F(RleImageTest, ServicesRefuseMissingArguments)
{
    CPtr<IImageServices> services = Services();
    CPtr<IImageInfo> info = CreateImageInfo(2, 2, 0, 0);
    ExpectInternalError([&] { services->CreateRLEImage(info.Get(), nullptr); },
                        "image/host/imageservices", 60);
    ExpectInternalError([&] { services->CreateEmptyRLEImage(nullptr); }, "image/host/rleimage", 107);
    ExpectInternalError([&] { services->CreateEmptyRGBImage(nullptr, 4); }, "image/host/rgbimage",
                        107);
    ExpectInternalError([&] { services->ConvertImage(nullptr, 4); }, "image/host/imageservices", 61);
}

// ---------------------------------------------------------------- thresholding

typedef HostTest ConvertImageTest;

// Expands a stroke row to one flag per pixel: {2, 4} sets pixels 2 and 3. The row must end with a
// terminator and its strokes must lie within the width, since neither is checked here.
std::vector<bool> BlackPixels(const CRleStroke* strokes, int32_t width)
{
    std::vector<bool> black(size_t(width), false);
    for (; !IsRleTerminator(*strokes); ++strokes) {
        for (int32_t x = strokes->start; x < strokes->end; ++x) black[size_t(x)] = true;
    }
    return black;
}

TEST_F(ConvertImageTest, BlackWhiteImageComesBackItself)
{
    CPtr<IImageInfo> info = CreateImageInfo(3, 3, 0, 0);
    CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    CPtr<IImage> converted = Services()->ConvertImage(image.Get(), 4);
    EXPECT_EQ(image.Get(), converted.Get());
    // The two references are the test's own pointers, so the conversion keeps none for itself.
    EXPECT_EQ(2, image->GetRefCount());
}

// The limit lies between 127 and 128, with 128 already black. Row 0 is left unwritten to show that
// a white gray row becomes a row with no strokes.
TEST_F(ConvertImageTest, GrayIsBlackFromHalfDarkness)
{
    const uint8_t values[] = {0, 127, 128, 255, 1, 200, 129, 126};
    const bool black[] = {false, false, true, true, false, true, true, false};
    const int32_t width = 8;
    CPtr<IImageInfo> info = CreateImageInfo(width, 2, 0, 0);
    CPtr<IImage> gray = Services()->CreateEmptyGrayImage(info.Get(), 4);
    auto writer = Qrn::CheckedCast<IGrayImageWriter>(gray->GetImageWriter());
    CGrayColor* pixels = writer->BeginRow(1);
    for (int32_t x = 0; x < width; ++x) pixels[x].value = values[x];
    writer->EndRow(1);
    CPtr<IImage> converted = Services()->ConvertImage(gray.Get(), 4);
    EXPECT_EQ(IT_BlackWhite, converted->GetImageType());
    EXPECT_EQ(info.Get(), converted->GetImageInfo().Get());
    auto reader = Qrn::CheckedCast<IRLEImageReader>(converted->GetImageReader());
    EXPECT_TRUE(IsRleTerminator(reader->GetRow(0)[0]));
    EXPECT_EQ(std::vector<bool>(black, black + width), BlackPixels(reader->GetRow(1), width));
    // Comparing pixels alone would also accept {2, 3}, {3, 4}. This demands that neighbouring
    // black pixels form one stroke.
    EXPECT_TRUE(SameStrokes(reader->GetRow(1),
                            {{2, 4}, {5, 7}, {RleTerminatorStart, RleTerminatorEnd}}));
}

TEST_F(ConvertImageTest, RgbIsBlackBelowHalfLuminance)
{
    // The luminance is a weighted sum divided by 1000 without rounding, and a result below 128 is
    // black. Green weighs 587, so 218 gives 127966 / 1000 = 127 and 219 gives 128. Blue weighs
    // 114: lowering it from 128 to 127 takes 128000 down to 127886, which is enough to turn the
    // pixel black. Red weighs 299, so even pure red stays at 76.
    struct {
        CRGBColor color;  // blue, green, red
        bool black;
    } cases[] = {
        {{0, 0, 0}, true},         {{255, 255, 255}, false}, {{127, 127, 127}, true},
        {{128, 128, 128}, false},  {{127, 128, 128}, true},  // 127886 / 1000 = 127
        {{255, 0, 0}, true},       {{0, 255, 0}, false},     {{0, 0, 255}, true},
        {{0, 218, 0}, true},       {{0, 219, 0}, false},     // 127966 and 128553
    };
    // One pixel for each case, so the column printed on a failure is the index of the case.
    const int32_t width = int32_t(sizeof(cases) / sizeof(cases[0]));
    CPtr<IImageInfo> info = CreateImageInfo(width, 1, 0, 0);
    CPtr<IImage> rgb = Services()->CreateEmptyRGBImage(info.Get(), 4);
    auto writer = Qrn::CheckedCast<IRGBImageWriter>(rgb->GetImageWriter());
    CRGBColor* pixels = writer->BeginRow(0);
    for (int32_t x = 0; x < width; ++x) pixels[x] = cases[x].color;
    writer->EndRow(0);
    CPtr<IImage> converted = Services()->ConvertImage(rgb.Get(), 4);
    auto reader = Qrn::CheckedCast<IRLEImageReader>(converted->GetImageReader());
    std::vector<bool> black = BlackPixels(reader->GetRow(0), width);
    for (int32_t x = 0; x < width; ++x) EXPECT_EQ(cases[x].black, black[size_t(x)]) << x;
}

TEST_F(ConvertImageTest, LazySourceRowsArePulledWhileConverting)
{
    SetImageLoadingPolicy(ILP_Lazy);
    CPtr<IImageInfo> info = CreateImageInfo(4, 3, 0, 0);
    CPtr<CTestFetcher<GrayKind>> fetcher(new CTestFetcher<GrayKind>(4, 3));
    CPtr<IImage> gray = Services()->CreateGrayImage(info.Get(), fetcher.Get());
    CPtr<IImage> converted = Services()->ConvertImage(gray.Get(), 4);
    // The conversion reads each source row once, from the top, before anyone reads the result. The
    // lazy policy delays the source rows but not the conversion.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), fetcher->calls);
    auto reader = Qrn::CheckedCast<IRLEImageReader>(converted->GetImageReader());
    for (int32_t row = 0; row < 3; ++row) {
        std::vector<bool> black = BlackPixels(reader->GetRow(row), 4);
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(GrayPixel(x, row) >= 128, black[size_t(x)]);
    }
}

// ---------------------------------------------------------------- palettes

typedef HostTest ColorMapTest;

CPtr<IRGBColorMap> NewColorMap(const std::vector<CRGBColor>& colors)
{
    CPtr<IRGBColorMap> map = Qrn::CheckedCast<IRGBColorMap>(Qrn::DoCreateObject("Image.RgbColorMap"));
    // The count has to come first, because SetColor refuses an index at or beyond it.
    map->SetColorCount(int32_t(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i) map->SetColor(int32_t(i), colors[i]);
    return map;
}

TEST_F(ColorMapTest, ColoursBeyondTheCountReadAsBlack)
{
    CPtr<IRGBColorMap> map = NewColorMap({{1, 2, 3}, {4, 5, 6}});
    // The index limit is separate from the number of colours: raising it to 256 leaves the count
    // at 2, as checked below.
    map->SetIndexLimit(256);
    EXPECT_EQ(256, map->GetIndexLimit());
    EXPECT_EQ(2, map->GetColorCount());
    struct {
        int32_t index;
        CRGBColor expected;
    } cases[] = {{0, {1, 2, 3}}, {1, {4, 5, 6}}, {2, {0, 0, 0}},
                 {255, {0, 0, 0}}, {70000, {0, 0, 0}}, {-1, {0, 0, 0}}};
    // Reading is lenient where writing is strict: an index beyond the colours, or a negative one,
    // gives black here, while SetColor raises for it.
    for (const auto& c : cases) {
        CRGBColor got = map->GetColor(c.index);
        EXPECT_EQ(c.expected.blue, got.blue) << c.index;
        EXPECT_EQ(c.expected.green, got.green) << c.index;
        EXPECT_EQ(c.expected.red, got.red) << c.index;
    }
    // Growing adds black colours; shrinking forgets colours.
    map->SetColorCount(3);
    EXPECT_EQ(0, map->GetColor(2).red);
    map->SetColorCount(1);
    EXPECT_EQ(0, map->GetColor(1).red);
    // 65536 is the largest count accepted; the next test shows 65537 being refused.
    map->SetColorCount(65536);
    EXPECT_EQ(65536, map->GetColorCount());
}

// With one colour, index 0 is the only one that can be set. The three error numbers tell a bad
// count, a bad colour index and a bad index limit apart.
TEST_F(ColorMapTest, RefusesIndicesWithoutAColourAndCountsOutOfRange)
{
    CPtr<IRGBColorMap> map = NewColorMap({{0, 0, 0}});
    ExpectInternalError([&] { map->SetColor(1, {1, 1, 1}); }, "image/host/colormap", 21);
    ExpectInternalError([&] { map->SetColor(-1, {1, 1, 1}); }, "image/host/colormap", 21);
    ExpectInternalError([&] { map->SetColorCount(65537); }, "image/host/colormap", 20);
    ExpectInternalError([&] { map->SetColorCount(-1); }, "image/host/colormap", 20);
    ExpectInternalError([&] { map->SetIndexLimit(-1); }, "image/host/colormap", 22);
}

// A palette is gray if it has colours and the channels of each are equal. It is black-white only
// with exactly two colours, one black and one white in either order, so a third colour or a
// repeated one rules it out. The empty palette is neither.
TEST_F(ColorMapTest, GrayAndBlackWhitePalettes)
{
    const CRGBColor black{0, 0, 0};
    const CRGBColor white{255, 255, 255};
    struct {
        const char* what;
        std::vector<CRGBColor> colors;
        bool gray;
        bool blackWhite;
    } cases[] = {
        {"empty", {}, false, false},
        {"one gray", {{9, 9, 9}}, true, false},
        {"black, white", {black, white}, true, true},
        {"white, black", {white, black}, true, true},
        {"black, black", {black, black}, true, false},
        {"white, white", {white, white}, true, false},
        {"black, near white", {black, {255, 255, 254}}, false, false},
        {"black, white, black", {black, white, black}, true, false},
        {"blue differs", {{1, 2, 2}}, false, false},
        {"red differs", {{2, 2, 1}}, false, false},
        {"ramp", {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}, true, false},
    };
    for (const auto& c : cases) {
        CPtr<IRGBColorMap> map = NewColorMap(c.colors);
        EXPECT_EQ(c.gray, map->IsGrayPalette()) << c.what;
        EXPECT_EQ(c.blackWhite, map->IsBlackWhitePalette()) << c.what;
    }
}

// ---------------------------------------------------------------- bit masks

typedef HostTest ColorMaskTest;

CPtr<IRGBColorMask> NewColorMask()
{
    return Qrn::CheckedCast<IRGBColorMask>(Qrn::DoCreateObject("Image.RgbColorMask"));
}

// The field value scaled to 0..255, rounded to nearest (the field's maximum is
// odd, so there are no halves).
uint8_t Expected(uint32_t pixel, uint32_t mask)
{
    // A field without bits reads as 0. Returning here also protects the loop below, which would
    // find no set bit to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // The mask's bits must be contiguous for this to be the largest value of the field. For mask
    // 0x07E0 the shift is 5 and the maximum 63; pixel 0x0400 has the value 32 there, and 32 * 255
    // / 63 = 129.52 rounds to 130.
    double max = double(mask >> shift);
    double v = double((pixel & mask) >> shift);
    return uint8_t(std::lround(v * 255.0 / max));
}

// One set of masks for ExpectConverted. The kind selects 2 or 4 bytes per pixel, and the text
// names the case in failure messages.
struct CMaskCase {
    const char* what;
    int32_t kind;
    uint32_t red, green, blue;
};

// Packs the pixels into bytes, converts them in a single call and compares each result with
// Expected, which computes it separately in floating point.
void ExpectConverted(IRGBColorMask* mask, const CMaskCase& c, const std::vector<uint32_t>& pixels)
{
    const size_t bytes = c.kind == IRGBColorMask::MK_16 ? 2 : 4;
    // One byte of offset: the pixels need not be aligned.
    std::vector<uint8_t> data(1 + pixels.size() * bytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The low byte goes first, whatever the byte order of the machine: 0x7C1F is stored as 1F
        // 7C.
        for (size_t b = 0; b < bytes; ++b) data[1 + i * bytes + b] = uint8_t(pixels[i] >> (8 * b));
    }
    std::vector<CRGBColor> out(pixels.size());
    if (bytes == 2) {
        mask->ConvertPixels16(data.data() + 1, out.data(), int32_t(pixels.size()));
    } else {
        mask->ConvertPixels32(data.data() + 1, out.data(), int32_t(pixels.size()));
    }
    int failures = 0;
    // Stops after five wrong pixels, since a mistake in one mask could otherwise print tens of
    // thousands of lines.
    for (size_t i = 0; i < pixels.size() && failures < 5; ++i) {
        bool ok = out[i].red == Expected(pixels[i], c.red) &&
                  out[i].green == Expected(pixels[i], c.green) &&
                  out[i].blue == Expected(pixels[i], c.blue);
        if (!ok) {
            ++failures;
            ADD_FAILURE() << c.what << ": pixel " << std::hex << pixels[i] << " gave "
                          << int(out[i].red) << "," << int(out[i].green) << "," << int(out[i].blue);
        }
    }
}

TEST_F(ColorMaskTest, SixteenBitMasksConvertEveryPixel)
{
    // Besides the usual layouts: a field wider than 8 bits that must be scaled down, a missing
    // field, two fields sharing the same bits, and a blue mask above the 16 bits of the pixel, for
    // which blue must come out as 0.
    const CMaskCase cases[] = {
        {"5-5-5", IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F},
        {"5-6-5", IRGBColorMask::MK_16, 0xF800, 0x07E0, 0x001F},
        {"3-10-3", IRGBColorMask::MK_16, 0xE000, 0x1FF8, 0x0007},
        {"no blue", IRGBColorMask::MK_16, 0xF800, 0x07E0, 0},
        {"whole bytes, shared", IRGBColorMask::MK_16, 0xFF00, 0x00FF, 0xFF00},
        {"a whole byte beyond 16 bits", IRGBColorMask::MK_16, 0xFF00, 0x00FF, 0xFF0000},
    };
    std::vector<uint32_t> all(65536);
    for (uint32_t p = 0; p < 65536; ++p) all[p] = p;
    for (const CMaskCase& c : cases) {
        CPtr<IRGBColorMask> mask = NewColorMask();
        mask->SetMasks(c.kind, c.red, c.green, c.blue);
        EXPECT_EQ(IRGBColorMask::MK_16, mask->GetMaskKind());
        ExpectConverted(mask.Get(), c, all);
    }
}

TEST_F(ColorMaskTest, ThirtyTwoBitMasksConvertEveryFieldValue)
{
    const CMaskCase cases[] = {
        {"8-8-8", IRGBColorMask::MK_32, 0xFF0000, 0xFF00, 0xFF},
        {"8-8-8 in other bytes", IRGBColorMask::MK_32, 0xFF, 0xFF000000, 0xFF0000},
        {"10-10-10", IRGBColorMask::MK_32, 0x3FF00000, 0x000FFC00, 0x000003FF},
        {"5-6-5 in 32", IRGBColorMask::MK_32, 0xF800, 0x07E0, 0x001F},
        {"wide red", IRGBColorMask::MK_32, 0xFFFFF000, 0x00000F00, 0},
        {"all red", IRGBColorMask::MK_32, 0xFFFFFFFF, 0, 0},
    };
    for (const CMaskCase& c : cases) {
        CPtr<IRGBColorMask> mask = NewColorMask();
        mask->SetMasks(c.kind, c.red, c.green, c.blue);
        std::vector<uint32_t> pixels;
        // Every value of each field up to 12 bits, the other bits set in a pattern;
        // wider fields at their ends, middle and a spread of values.
        for (uint32_t field : {c.red, c.green, c.blue}) {
            // An absent field has no values to step through, and the search for its lowest bit
            // would not end.
            if (field == 0) continue;
            int shift = 0;
            while (((field >> shift) & 1) == 0) ++shift;
            // 64 bits, so that for a full 32-bit field v can go past the maximum and end the loop
            // instead of wrapping round to 0.
            uint64_t max = field >> shift;
            // Fields up to 12 bits take each value. The 20-bit red field has the maximum 1048575
            // and so a step of 256, which gives about 4096 samples.
            uint64_t step = max < 4096 ? 1 : max / 4093;
            for (uint64_t v = 0; v <= max; v += step) {
                // The bits outside the field are filled in so that a converter which forgets to
                // mask off its neighbours gives a wrong result.
                pixels.push_back((uint32_t(v << shift) & field) | (0xA5C3E1F7u & ~field));
            }
            // The steps can miss the maximum: with a step of 256 the last sample of the 20-bit
            // field is 1048320. The line after next adds the value just above the middle, 16 for a
            // 5-bit field.
            pixels.push_back(field);
            pixels.push_back(uint32_t((max / 2 + 1) << shift));
        }
        ExpectConverted(mask.Get(), c, pixels);
    }
}

TEST_F(ColorMaskTest, RoundsToTheNearestLevel)
{
    CPtr<IRGBColorMask> mask = NewColorMask();
    // Red covers all 32 bits and overlaps the other two, so each pixel tests several fields at
    // once. Its two middle values lie a hair above and below 127.5 and must round apart, to 128
    // and 127, which takes a product wider than 32 bits.
    mask->SetMasks(IRGBColorMask::MK_32, 0xFFFFFFFF, 0x001F, 0x07E0);
    struct {
        uint32_t pixel;
        uint8_t red, green, blue;
    } cases[] = {
        {0xFFFFFFFF, 255, 255, 255},
        {0x80000000, 128, 0, 0},     // 2^31 * 255 / (2^32 - 1) = 127.50000003
        {0x7FFFFFFF, 127, 255, 255},
        {0x00000001, 0, 8, 0},       // 5 bits: 1 is 8.2, 16 is 131.6
        {0x00000010, 0, 132, 0},
        {0x00000020, 0, 0, 4},       // 6 bits: 1 is 4.05, 32 is 129.52
        {0x00000400, 0, 0, 130},
    };
    for (const auto& c : cases) {
        const uint8_t bytes[4] = {uint8_t(c.pixel), uint8_t(c.pixel >> 8), uint8_t(c.pixel >> 16),
                                  uint8_t(c.pixel >> 24)};
        CRGBColor out{};
        mask->ConvertPixels32(bytes, &out, 1);
        EXPECT_EQ(c.red, out.red) << std::hex << c.pixel;
        EXPECT_EQ(c.green, out.green) << std::hex << c.pixel;
        EXPECT_EQ(c.blue, out.blue) << std::hex << c.pixel;
    }
}

TEST_F(ColorMaskTest, StartsUnsetAndKeepsTheMasksGiven)
{
    CPtr<IRGBColorMask> mask = NewColorMask();
    EXPECT_EQ(IRGBColorMask::MK_None, mask->GetMaskKind());
    const uint8_t pixel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Starts with non-zero channels, so black afterwards shows that the unset mask wrote the pixel
    // and did not leave it alone.
    CRGBColor out{1, 2, 3};
    mask->ConvertPixels32(pixel, &out, 1);
    EXPECT_EQ(0, out.red + out.green + out.blue);
    mask->SetMasks(IRGBColorMask::MK_32, 0, 0, 0);
    mask->ConvertPixels32(pixel, &out, 1);
    EXPECT_EQ(0, out.red + out.green + out.blue);
    mask->SetMasks(IRGBColorMask::MK_32, 0xFF0000, 0xFF00, 0xFF);
    uint32_t red = 0, green = 0, blue = 0;
    mask->GetMasks(red, green, blue);
    EXPECT_EQ(0xFF0000u, red);
    EXPECT_EQ(0xFF00u, green);
    EXPECT_EQ(0xFFu, blue);
    EXPECT_EQ(IRGBColorMask::MK_32, mask->GetMaskKind());
    // The kind is checked as well as stored: 3 is none of the known kinds and is refused.
    ExpectInternalError([&] { mask->SetMasks(3, 1, 2, 4); }, "image/host/colormask", 30);
}

// ---------------------------------------------------------------- metadata and info

// An entry that holds nothing: the container only keeps and hands back references.
class CEmptyEntry : public IMetadataEntry {
public:
    // The getters return false and leave their arguments untouched, and the setters drop what they
    // are given. The metadata tests look only at addresses and reference counts, so this is
    // enough.
    int32_t GetValueType() override { return MET_None; }
    int32_t GetValueCount() override { return 0; }
    bool GetDoubleArray(Qrn::CArray<double>&) override { return false; }
    bool GetRationalArray(Qrn::CArray<Qrn::rational>&) override { return false; }
    bool GetStringArray(Qrn::CArray<CUnicodeString>&) override { return false; }
    bool GetIntegerArray(Qrn::CArray<int64_t>&) override { return false; }
    bool GetDouble(double&) override { return false; }
    bool GetRational(Qrn::rational&) override { return false; }
    bool GetString(CUnicodeString&) override { return false; }
    bool GetInteger(int64_t&) override { return false; }
    bool GetBytes(Qrn::CArray<uint8_t>&) override { return false; }
    void SetStringArray(const Qrn::CArray<CUnicodeString>&, int32_t) override {}
    void SetDoubleArray(const Qrn::CArray<double>&, int32_t) override {}
    void SetRationalArray(const Qrn::CArray<Qrn::rational>&, int32_t) override {}
    void SetIntegerArray(const Qrn::CArray<int64_t>&, int32_t) override {}
    void SetString(const CUnicodeString&, int32_t) override {}
    void SetDouble(double, int32_t) override {}
    void SetRational(const Qrn::rational&, int32_t) override {}
    void SetInteger(int64_t, int32_t) override {}
    void SetBytes(const uint8_t*, int32_t, int32_t) override {}
};

typedef HostTest MetadataTest;

TEST_F(MetadataTest, KeepsEntriesUnderKeysInFirstSetOrder)
{
    CPtr<IMetadata> metadata = Qrn::CheckedCast<IMetadata>(Qrn::DoCreateObject("Image.RootMetadata"));
    CPtr<IMetadataEntry> a(new CEmptyEntry());
    CPtr<IMetadataEntry> b(new CEmptyEntry());
    CPtr<IMetadataEntry> c(new CEmptyEntry());
    metadata->SetEntry(L"img/second", a.Get());
    metadata->SetEntry(L"img/first", b.Get());
    // Setting a key again replaces the entry but keeps the key's place, so img/second stays first.
    // The old entry is released, which brings its count back to 1.
    metadata->SetEntry(L"img/second", c.Get());
    EXPECT_EQ(1, a->GetRefCount());
    EXPECT_EQ(2, c->GetRefCount());
    Qrn::CArray<CUnicodeString> keys;
    metadata->GetKeys(keys);
    // Fatal if wrong, because the next lines index both keys.
    ASSERT_EQ(2u, keys.GetCount());
    EXPECT_TRUE(keys[0] == L"img/second");
    EXPECT_TRUE(keys[1] == L"img/first");
    EXPECT_EQ(c.Get(), metadata->GetEntry(L"img/second").Get());
    EXPECT_EQ(b.Get(), metadata->GetEntry(L"img/first").Get());
    EXPECT_FALSE(metadata->GetEntry(L"img/third"));
    ExpectInternalError([&] { metadata->SetEntry(L"x", nullptr); }, "image/host/rootmetadata", 40);
    metadata.Reset();
    // Destroying the container gives back the references it held, leaving the test's own.
    EXPECT_EQ(1, c->GetRefCount());
}

TEST_F(MetadataTest, HostImageInfoHoldsWhatItWasGiven)
{
    CPtr<IMetadata> metadata = Qrn::CheckedCast<IMetadata>(Qrn::DoCreateObject("Image.RootMetadata"));
    // Horizontal resolution comes before vertical; the two values differ so that a swap would be
    // noticed. The metadata passed in must come back as the same object, not as a copy.
    CPtr<IImageInfo> info = CreateImageInfo(640, 480, 300, 150, metadata.Get());
    EXPECT_EQ(640, info->GetWidth());
    EXPECT_EQ(480, info->GetHeight());
    EXPECT_EQ(300, info->GetHorizontalResolution());
    EXPECT_EQ(150, info->GetVerticalResolution());
    EXPECT_EQ(metadata.Get(), info->GetMetadata().Get());
    EXPECT_FALSE(info->GetAuxiliaryInfo());
    CPtr<IImageInfo> bare = CreateImageInfo(1, 2, 0, 0);
    CPtr<IMetadata> empty = bare->GetMetadata();
    // An info created without metadata still returns a container, just an empty one, so callers
    // can ask for its keys without testing for null.
    ASSERT_TRUE(empty);
    Qrn::CArray<CUnicodeString> keys;
    empty->GetKeys(keys);
    EXPECT_EQ(0u, keys.GetCount());
}

// The typedef gives these tests a suite name of their own while reusing the fixture, whose
// TearDown resets the policy. The first check below depends on that when other tests ran earlier
// in the same process.
typedef HostTest PolicyTest;

TEST_F(PolicyTest, LoadingPolicyIsEagerByDefaultAndProcessWide)
{
    EXPECT_EQ(ILP_Eager, GetImageLoadingPolicy());
    SetImageLoadingPolicy(ILP_Lazy);
    EXPECT_EQ(ILP_Lazy, GetImageLoadingPolicy());
    SetImageLoadingPolicy(ILP_Eager);
    EXPECT_EQ(ILP_Eager, GetImageLoadingPolicy());
}

}  // namespace
