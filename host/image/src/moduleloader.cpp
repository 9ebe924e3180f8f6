// Loading and unloading format modules with dlopen.
#include "image/moduleloader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>
#include "hostobjects.h"
#include "quarn/errors.h"
#include "quarn/message.h"
#include "quarn/platform.h"

namespace Image {

namespace {

// Recursive: a load that fails half-way disposes of its module under the lock.
std::recursive_mutex& LoaderMutex()
{
    // Constructed on first use, so a load started from another static initialiser finds it ready.
    static std::recursive_mutex mutex;
    return mutex;
}

// Does not return, so callers may go on as if the handle or folder were valid. The path may also
// be a folder, as in LoadFormatModules.
[[noreturn]] void RaiseLoadError(const std::string& path, const std::string& reason)
{
    Qrn::GenerateCheck(Qrn::CMessage("ERR_MODULE_LOAD"), Qrn::CUnicodeString::FromUtf8(path),
                       Qrn::CUnicodeString::FromUtf8(reason), Qrn::CUnicodeString());
}

// Stores bare pointers: the snapshot keeps no format alive and serves to compare addresses.
void TakeFormats(IFormatList* list, std::vector<IImageFileFormat*>& formats)
{
    formats.clear();
    int32_t count = list->GetCount();
    for (int32_t i = 0; i < count; ++i) formats.push_back(list->GetFormat(i).Get());
}

// The formats in `after` that were not in `before`.
std::vector<IImageFileFormat*> AddedFormats(const std::vector<IImageFileFormat*>& before,
                                            const std::vector<IImageFileFormat*>& after)
{
    // With A, B before and A, B, C after, the result is C; list order is kept.
    std::vector<IImageFileFormat*> added;
    for (IImageFileFormat* format : after) {
        if (std::find(before.begin(), before.end(), format) == before.end()) added.push_back(format);
    }
    return added;
}

void RemoveFormats(IFormatList* list, const std::vector<IImageFileFormat*>& formats)
{
    for (IImageFileFormat* format : formats) list->RemoveFormat(format);
}

}  // namespace

CLoadedModule::CLoadedModule(const std::string& path, void* handle) : path(path), handle(handle) {}

CLoadedModule::~CLoadedModule()
{
    // The formats leave the list before dlclose, since their code lies in the module and a call
    // into it after unmapping would crash.
    std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
    IFormatList* list = GetProcessFormatList();
    for (uint32_t i = 0; i < formats.GetCount(); ++i) list->RemoveFormat(formats[i]);
    formats.FreeAll();
    if (handle) dlclose(handle);
}

CLoadedModule* LoadFormatModule(const std::string& path)
{
    // Held across both snapshots, so that another load or unload here cannot change the list
    // between them and have its formats counted as this module's.
    std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
    IFormatList* list = GetProcessFormatList();
    std::vector<IImageFileFormat*> before;
    TakeFormats(list, before);

    // A stale report from someone else's load must not be blamed on this module.
    std::string reason;
    Qrn::TakeModuleLoadFailure(reason);

    // The module's static constructors run inside this call, so the first snapshot must precede
    // it. RTLD_NOW makes unresolved functions fail here instead of at their first call. A library
    // that is already loaded gives the same handle without running them again.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        RaiseLoadError(path, text ? text : "");
    }
    std::vector<IImageFileFormat*> after;
    std::vector<IImageFileFormat*> added;
    CLoadedModule* module = nullptr;
    try {
        // Taken before the failure report is checked, so that the handler below knows which
        // formats to remove when the module registered some and then failed.
        TakeFormats(list, after);
        added = AddedFormats(before, after);
        if (Qrn::TakeModuleLoadFailure(reason)) RaiseLoadError(path, reason);
        module = new CLoadedModule(path, handle);
        module->formats.Reserve(uint32_t(added.size()));
        for (IImageFileFormat* format : added) module->formats.Add(format);
    } catch (...) {
        // The module object is emptied and its handle cleared before the delete, so its destructor
        // neither removes formats nor closes the library; both happen once, below, whether or not
        // the object was built.
        if (module) {
            module->formats.FreeAll();
            module->handle = nullptr;
            delete module;
        }
        RemoveFormats(list, added);
        dlclose(handle);
        throw;
    }
    return module;
}

void LoadFormatModules(const std::string& folder, Qrn::CArray<CLoadedModule*>& modules)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) RaiseLoadError(folder, strerror(errno));
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // "a.so" is taken; a bare ".so" and "a.so.1" are not.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting by bytes makes the load order repeatable, with "f10.so"
    // before "f2.so".
    std::sort(names.begin(), names.end());

    modules.Reserve(modules.GetCount() + uint32_t(names.size()));
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // The first failure ends the loop by exception; modules loaded earlier stay loaded and remain
    // in the caller's array.
    for (const std::string& name : names) modules.Add(LoadFormatModule(base + name));
}

}  // namespace Image
