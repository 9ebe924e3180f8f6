// Tests of the BMP module's load and unload: one format registered per load, the
// refusal of a foundation of another version, everything released at unload, and
// a dynamic symbol table that holds only the marker.
//
// Each test loads its own copy of the built module (a file of its own name), so
// that it gets a fresh instance even when another test of the same process keeps
// the module loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include "bmp/bmpinterfaces.h"
#include "bmpstatics.h"
#include "image/host.h"
#include "quarn/quarn.h"

using namespace Image;
using Qrn::CPtr;

namespace {

IFormatList* Formats()
{
    return Qrn::CheckedCast<IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"))->GetFormatList();
}

int32_t CountBmpFormats()
{
    IFormatList* list = Formats();
    int32_t count = 0;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
        if (dynamic_cast<IBmpImageFileFormat*>(list->GetFormat(i).Get())) ++count;
    }
    return count;
}

// The instance handle of the loaded module at `path`: the load base that holds its
// exported marker.
void* InstanceOf(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* marker = dlsym(handle, "__QuarnUsed");
    void* instance = marker ? Qrn::GetModuleHandleOf(marker) : nullptr;
    dlclose(handle);
    return instance;
}

// Makes the foundation report another version for the guard's lifetime.
class CReportedVersion {
public:
    explicit CReportedVersion(int version) { Qrn::SetReportedQuarnObjectsVersion(version); }
    ~CReportedVersion() { Qrn::SetReportedQuarnObjectsVersion(0); }
};

class BmpModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::string(TEST_TMP_DIR) + "/bmpmodule_" + test->name() + ".so";
        std::ifstream in(BMP_MODULE_PATH, std::ios::binary);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        ASSERT_TRUE(out.good());
    }
    void TearDown() override { std::remove(path.c_str()); }

    // One load and unload first, so that what the host keeps for good after a first
    // load (its registry, grown arrays) is not counted against the module.
    void WarmUp() { delete LoadFormatModule(path); }

    std::string path;
};

TEST_F(BmpModuleTest, LoadRegistersOneFormatAndUnloadRemovesIt)
{
    int32_t before = CountBmpFormats();
    std::unique_ptr<CLoadedModule> module(LoadFormatModule(path));
    EXPECT_EQ(1, module->GetFormatCount());
    EXPECT_EQ(before + 1, CountBmpFormats());

    void* instance = InstanceOf(path);
    ASSERT_NE(nullptr, instance);
    EXPECT_TRUE(Qrn::IsModuleRegistered(instance));
    EXPECT_TRUE(Qrn::IsResourceModuleRegistered(instance));

    module.reset();
    EXPECT_EQ(before, CountBmpFormats());
    EXPECT_EQ(nullptr, InstanceOf(path));
    EXPECT_FALSE(Qrn::IsModuleRegistered(instance));
    EXPECT_FALSE(Qrn::IsResourceModuleRegistered(instance));
}

TEST_F(BmpModuleTest, UnloadReleasesEverythingTheModuleHeld)
{
    WarmUp();
    int64_t baseline = Qrn::GetLiveBlockCount();
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<CLoadedModule> module(LoadFormatModule(path));
        EXPECT_GT(Qrn::GetLiveBlockCount(), baseline);
        module.reset();
        EXPECT_EQ(baseline, Qrn::GetLiveBlockCount()) << "pass " << pass;
    }
}

TEST_F(BmpModuleTest, LoadIsRefusedByAFoundationOfAnotherVersion)
{
    WarmUp();
    int32_t before = CountBmpFormats();
    int64_t baseline = Qrn::GetLiveBlockCount();
    {
        CReportedVersion version(1197);
        try {
            delete LoadFormatModule(path);
            ADD_FAILURE() << "the module loaded";
        } catch (const Qrn::CCheckException& error) {
            EXPECT_EQ("ERR_MODULE_LOAD", error.GetKey());
            EXPECT_EQ(path, error.GetParam(1).ToUtf8());
            // The reason names the version check's source position.
            EXPECT_NE(std::string::npos, error.GetParam(2).ToUtf8().find("quarnobjects/src/quarnstatic:114"))
                << error.GetParam(2).ToUtf8();
        }
    }
    EXPECT_EQ(nullptr, InstanceOf(path));
    EXPECT_EQ(before, CountBmpFormats());
    EXPECT_EQ(baseline, Qrn::GetLiveBlockCount());

    // With the right version again, the same file loads.
    std::unique_ptr<CLoadedModule> module(LoadFormatModule(path));
    EXPECT_EQ(1, module->GetFormatCount());
}

TEST_F(BmpModuleTest, ARefusedLoadLeavesNoRegistrationBehind)
{
    std::string reason;
    void* instance = nullptr;
    {
        CReportedVersion version(1199);
        // Load by hand to look at the module between its refusal and its unload.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle);
        ASSERT_TRUE(Qrn::TakeModuleLoadFailure(reason));
        instance = Qrn::GetModuleHandleOf(dlsym(handle, "__QuarnUsed"));
        ASSERT_NE(nullptr, instance);
        EXPECT_TRUE(Qrn::IsResourceModuleRegistered(instance));
        // The host drops the formats of a refused module before unloading it.
        IFormatList* list = Formats();
        for (int32_t i = list->GetCount() - 1; i >= 0; --i) {
            CPtr<IImageFileFormat> format = list->GetFormat(i);
            if (Qrn::GetModuleHandleOf(*reinterpret_cast<void**>(format.Get())) == instance) {
                list->RemoveFormat(format.Get());
            }
        }
        dlclose(handle);
    }
    EXPECT_NE(std::string::npos, reason.find("quarnobjects/src/quarnstatic:114")) << reason;
    EXPECT_FALSE(Qrn::IsModuleRegistered(instance));
    EXPECT_FALSE(Qrn::IsResourceModuleRegistered(instance));
}

// The resolution constant as a static of the main entry's priority sees it. This
// program links the module's static part directly, so its statics and the module's
// initialise in the same order; the main entry registers the format, which from
// then on may read and write resolutions on any host thread.
struct CResolutionConstantsAtMainEntry {
    Qrn::rational inchesPerMetre = Image::InchesPerMetre;
};
__attribute__((init_priority(300))) CResolutionConstantsAtMainEntry resolutionConstantsAtMainEntry;

TEST(BmpModuleStatics, ResolutionConstantsAreSetBeforeTheMainEntry)
{
    EXPECT_EQ(Qrn::rational(3937, 100), resolutionConstantsAtMainEntry.inchesPerMetre);
}

TEST(BmpModuleSymbols, OnlyTheMarkerIsExported)
{
    std::string command = std::string("nm -D --defined-only '") + BMP_MODULE_PATH + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::set<std::string> symbols;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t last = text.find_last_of(' ');
        symbols.insert(last == std::string::npos ? text : text.substr(last + 1));
    }
    ASSERT_EQ(0, pclose(pipe));
    EXPECT_EQ(std::set<std::string>{"__QuarnUsed"}, symbols);
}

}  // namespace
