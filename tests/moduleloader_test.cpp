// Tests of the module loader: loading and unloading the tiny test modules, the
// refusal of a module whose load fails, and loading a folder of modules.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <memory>
#include <string>
#include "image/host.h"
#include "quarn/quarn.h"

using namespace Image;
using Qrn::CPtr;
using Qrn::CUnicodeString;

namespace {

// Loads real shared modules with LoadFormatModule and LoadFormatModules and watches the format
// list that Formats gets from the extensions manager. Each test takes the list's count or looks up
// an extension, so a format that failed to appear or to go away shows up there. Deleting a
// CLoadedModule unloads it and takes its format off the list, which is why the counts are compared
// again after the deletes. Refused loads go through ExpectLoadError, which checks the error and
// hands its reason back to the test.
IFormatList* Formats()
{
    return Qrn::CheckedCast<IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"))->GetFormatList();
}

// Raises what `action` raises; checks it is ERR_MODULE_LOAD for `path` and gives
// the reason.
template <class F>
std::string ExpectLoadError(F action, const std::string& path)
{
    try {
        action();
        ADD_FAILURE() << "no error loading " << path;
    } catch (const Qrn::CCheckException& error) {
        EXPECT_EQ("ERR_MODULE_LOAD", error.GetKey());
        EXPECT_EQ(path, error.GetParam(1).ToUtf8());
        EXPECT_TRUE(error.GetParam(3).IsEmpty());
        return error.GetParam(2).ToUtf8();
    }
    // Reached only when the action raised nothing. The failure is already recorded, and the empty
    // reason makes a caller's check of the text fail as well.
    return std::string();
}

void CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

class ModuleLoaderTest : public ::testing::Test {};

TEST_F(ModuleLoaderTest, LoadedModuleRegistersItsFormatAndUnloadingRemovesIt)
{
    IFormatList* list = Formats();
    int32_t before = list->GetCount();
    ASSERT_FALSE(list->FindByExtension(L"tiny"));
    // The second pass shows that unloading was complete: if the library stayed mapped, its
    // constructor would not run again and the count would not rise.
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<CLoadedModule> module(LoadFormatModule(TINYMODULE_PATH));
        EXPECT_EQ(TINYMODULE_PATH, module->GetPath());
        EXPECT_EQ(1, module->GetFormatCount());
        EXPECT_EQ(before + 1, list->GetCount());
        CPtr<IImageFileFormat> format = list->FindByExtension(L"TINY");
        ASSERT_TRUE(format);
        EXPECT_TRUE(format->GetDefaultExtension() == L"tiny");
        // The format's code lives in the module, so this reference has to go before the module
        // does. Released later, it would call into unmapped code.
        format.Reset();
        module.reset();
        EXPECT_EQ(before, list->GetCount());
        EXPECT_FALSE(list->FindByExtension(L"tiny"));
    }
}

TEST_F(ModuleLoaderTest, ModuleWhoseLoadFailsIsRefusedAndLeavesNoFormat)
{
    IFormatList* list = Formats();
    int32_t before = list->GetCount();
    std::string reason = ExpectLoadError([] { delete LoadFormatModule(FAILINGMODULE_PATH); }, FAILINGMODULE_PATH);
    EXPECT_EQ("static part failed", reason);
    EXPECT_EQ(before, list->GetCount());
    EXPECT_FALSE(list->FindByExtension(L"failing"));
    // The refusal is not held against the next module.
    std::unique_ptr<CLoadedModule> module(LoadFormatModule(TINYMODULE_PATH));
    EXPECT_EQ(1, module->GetFormatCount());
}

TEST_F(ModuleLoaderTest, MissingModuleGivesTheSystemReason)
{
    const std::string path = std::string(TEST_TMP_DIR) + "/no-such-module.so";
    std::string reason = ExpectLoadError([&] { delete LoadFormatModule(path); }, path);
    EXPECT_NE(std::string::npos, reason.find("no-such-module.so")) << reason;
}

TEST_F(ModuleLoaderTest, LoadsEveryModuleOfAFolderInNameOrder)
{
    const std::string folder = std::string(TEST_TMP_DIR) + "/moduleloader-folder";
    mkdir(folder.c_str(), 0755);
    // The copies are made in the order b, a, so that creation order cannot pass for name order.
    CopyFile(TINYMODULE_PATH, folder + "/b.so");
    CopyFile(TINYMODULE_PATH, folder + "/a.so");
    std::ofstream(folder + "/notes.txt") << "not a module";
    IFormatList* list = Formats();
    int32_t before = list->GetCount();
    Qrn::CArray<CLoadedModule*> modules;
    LoadFormatModules(folder, modules);
    ASSERT_EQ(2u, modules.GetCount());
    EXPECT_EQ(folder + "/a.so", modules[0]->GetPath());
    EXPECT_EQ(folder + "/b.so", modules[1]->GetPath());
    // Both copies register the extension "tiny", and the list counts the two formats separately.
    EXPECT_EQ(before + 2, list->GetCount());
    // The array holds plain pointers, so the modules are deleted one by one before it is emptied.
    for (uint32_t i = 0; i < modules.GetCount(); ++i) delete modules[i];
    modules.FreeAll();
    EXPECT_EQ(before, list->GetCount());

    // A module that fails stops the folder; those loaded before it stay the caller's.
    CopyFile(FAILINGMODULE_PATH, folder + "/c.so");
    ExpectLoadError([&] { LoadFormatModules(folder, modules); }, folder + "/c.so");
    EXPECT_EQ(2u, modules.GetCount());
    for (uint32_t i = 0; i < modules.GetCount(); ++i) delete modules[i];
    modules.FreeAll();
    EXPECT_EQ(before, list->GetCount());
    for (const char* name : {"/a.so", "/b.so", "/c.so", "/notes.txt"}) remove((folder + name).c_str());
    rmdir(folder.c_str());

    // With the folder gone, the error names the folder itself instead of a module in it.
    ExpectLoadError([&] { LoadFormatModules(folder, modules); }, folder);
}

}  // namespace
