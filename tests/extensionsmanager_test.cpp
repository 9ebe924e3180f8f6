// Tests of the host's format registry ("Image.ExtensionsManager"): one object per
// process, its references, finding formats by extension and by file, and threads
// that use it at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include "image/errorsources.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/fakeformat.h"
#include "support/hosttest.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;
using TestSupport::ExpectInternalError;
using TestSupport::Formats;
using TestSupport::HostTest;
using TestSupport::Services;
using TestSupport::TempPath;
using TestSupport::WriteTextFile;

namespace {

// The registry is shared by the whole process, so these tests work relative to the formats already
// in it: they note the count or use extensions of their own, and remove what they added. Fake
// formats are added, looked up by extension or by file content, and removed, with reference counts
// showing what the registry holds. The last test does the same from four threads and checks the
// totals after they have joined.
typedef HostTest RegistryTest;

TEST_F(RegistryTest, IsOneObjectPerProcess)
{
    CPtr<Qrn::IObject> first = Qrn::DoCreateObject("Image.ExtensionsManager");
    CPtr<Qrn::IObject> second = Qrn::DoCreateObject("Image.ExtensionsManager");
    // Without this, two null results would pass the comparison below as the same object.
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(Qrn::DynamicCast<IExtensionsManager>(first));
}

TEST_F(RegistryTest, KeepsItsOwnReferenceUntilRemoved)
{
    IFormatList* list = Formats();
    int32_t before = list->GetCount();
    CPtr<IImageFileFormat> format(new TestSupport::CFakeFormat(L"fakeref", "REF"));
    list->AddFormat(format.Get());
    // One reference belongs to the local pointer and one to the list.
    EXPECT_EQ(2, format->GetRefCount());
    EXPECT_EQ(before + 1, list->GetCount());
    // A new format goes to the end, so its index is the count from before it was added.
    EXPECT_EQ(format.Get(), list->GetFormat(before).Get());
    list->RemoveFormat(format.Get());
    EXPECT_EQ(1, format->GetRefCount());
    EXPECT_EQ(before, list->GetCount());
    ExpectInternalError([&] { list->AddFormat(nullptr); }, Image::HostErrorSource::ExtensionsManager, 50);
    // With the format gone, this index is one past the last valid one.
    ExpectInternalError([&] { list->GetFormat(before); }, Image::HostErrorSource::ExtensionsManager, 51);
}

TEST_F(RegistryTest, FindsByExtensionIgnoringCaseInOrderOfAdding)
{
    IFormatList* list = Formats();
    CPtr<IImageFileFormat> first(new TestSupport::CFakeFormat(L"fakeext", "ONE"));
    CPtr<IImageFileFormat> second(new TestSupport::CFakeFormat(L"FakeExt", "TWO"));
    CPtr<IImageFileFormat> other(new TestSupport::CFakeFormat(L"fakeoth", "OTH"));
    list->AddFormat(first.Get());
    list->AddFormat(second.Get());
    list->AddFormat(other.Get());
    // Near misses, one character short or one too many, must not match, and an empty extension
    // finds nothing.
    struct {
        const wchar_t* extension;
        IImageFileFormat* expected;
    } cases[] = {
        {L"fakeext", first.Get()}, {L"FAKEEXT", first.Get()}, {L"fAkEoTh", other.Get()},
        {L"fakeex", nullptr},      {L"fakeextt", nullptr},    {L"", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, list->FindByExtension(c.extension).Get()) << CUnicodeString(c.extension).ToUtf8();
    }
    list->RemoveFormat(first.Get());
    // The later format with the same extension was hidden, not replaced, and takes over once the
    // first is removed.
    EXPECT_EQ(second.Get(), list->FindByExtension(L"fakeext").Get());
    list->RemoveFormat(second.Get());
    list->RemoveFormat(other.Get());
    EXPECT_FALSE(list->FindByExtension(L"fakeext"));
}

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
    // Added ahead of the others and with the same text as the second format, this one is asked
    // about alpha.dat first; its failure must not end the search.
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
            CPtr<IFileSource> source = services->CreateFileSource(CUnicodeString::FromUtf8(*c.path));
            EXPECT_EQ(c.expected, list->FindForFile(source.Get()).Get()) << *c.path;
        }
    }
    // The list holds its own references, so formats left here would outlive the test and turn up
    // in later lookups.
    list->RemoveFormat(failing.Get());
    list->RemoveFormat(a.Get());
    list->RemoveFormat(b.Get());
}

// Named for the concurrency runs (ctest -R Concurrency under ThreadSanitizer).
typedef HostTest RegistryConcurrencyTest;

TEST_F(RegistryConcurrencyTest, ThreadsAddFindAndRemoveFormatsAtOnce)
{
    IFormatList* list = Formats();
    const int32_t before = list->GetCount();
    CPtr<IImageFileFormat> shared(new TestSupport::CFakeFormat(L"fakeshared", "SHARED"));
    list->AddFormat(shared.Get());
    // Each thread has an extension of its own, so what the others add or remove can't change what
    // it finds.
    const wchar_t* const extensions[] = {L"fakethread0", L"fakethread1", L"fakethread2", L"fakethread3"};
    std::vector<CPtr<IImageFileFormat>> own;
    for (const wchar_t* extension : extensions) {
        own.push_back(CPtr<IImageFileFormat>(new TestSupport::CFakeFormat(extension, "OWN")));
    }
    // Sized before the threads start and never resized, so each thread writes only its own element
    // and needs no lock.
    std::vector<int> misses(own.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < own.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                list->AddFormat(own[t].Get());
                if (list->FindByExtension(extensions[t]).Get() != own[t].Get()) ++misses[t];
                if (list->FindByExtension(L"FAKESHARED").Get() != shared.Get()) ++misses[t];
                // The shared format and this thread's own are both registered here. The other
                // three may add up to three more, so only the lower bound is certain.
                if (list->GetCount() < before + 2) ++misses[t];
                list->RemoveFormat(own[t].Get());
            }
        });
    }
    // Joining comes before the counters are read, which makes the threads' writes visible here.
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < own.size(); ++t) {
        EXPECT_EQ(0, misses[t]) << t;
        // After 300 additions and removals, only the reference in the vector may remain.
        EXPECT_EQ(1, own[t]->GetRefCount()) << t;
        EXPECT_FALSE(list->FindByExtension(extensions[t]));
    }
    EXPECT_EQ(before + 1, list->GetCount());
    list->RemoveFormat(shared.Get());
    EXPECT_EQ(1, shared->GetRefCount());
    EXPECT_EQ(before, list->GetCount());
}

}  // namespace
