// Module registration, the static part's error record, resource modules and the
// reported foundation version.
#include "quarn/module.h"

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace Qrn {

namespace {

struct TModuleRecord {
    void* module;
    TModuleRoutine onUnload;
};

// Modules unregister from their own static destructors, which may run after this
// library's; so the registry is never destroyed.
struct TModuleRegistry {
    std::mutex lock;
    std::vector<TModuleRecord> modules;
    std::set<void*> resourceModules;
};

TModuleRegistry& Registry()
{
    static TModuleRegistry* registry = new TModuleRegistry();
    return *registry;
}

thread_local int staticPartDepth = 0;
thread_local bool staticPartFailed = false;
// A plain buffer, not a std::string: modules open a static part from their unload
// routines, which can run after this thread's thread-local destructors at exit.
thread_local char staticPartErrorText[512];

std::atomic<int> reportedVersion{0};

}  // namespace

void RegisterModule(void* module, TModuleRoutine onLoad, TModuleRoutine onUnload)
{
    TModuleRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.modules.push_back({module, onUnload});
    }
    if (!onLoad) return;
    try {
        onLoad();
    } catch (...) {
        // A module whose registration failed is not registered.
        std::lock_guard<std::mutex> guard(registry.lock);
        auto& modules = registry.modules;
        for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
            if (it->module == module) {
                modules.erase(std::next(it).base());
                break;
            }
        }
        throw;
    }
}

void UnregisterModule(void* module)
{
    TModuleRegistry& registry = Registry();
    TModuleRoutine onUnload = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        auto& modules = registry.modules;
        auto it = std::find_if(modules.begin(), modules.end(),
                               [module](const TModuleRecord& r) { return r.module == module; });
        if (it == modules.end()) return;
        onUnload = it->onUnload;
        modules.erase(it);
    }
    // Outside the lock: the routine may register or unregister other modules.
    if (onUnload) onUnload();
}

bool IsModuleRegistered(void* module)
{
    TModuleRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (const TModuleRecord& r : registry.modules) {
        if (r.module == module) return true;
    }
    return false;
}

void BeginStaticPart()
{
    if (staticPartDepth == 0) {
        staticPartFailed = false;
        staticPartErrorText[0] = '\0';
    }
    ++staticPartDepth;
}

void EndStaticPart()
{
    if (staticPartDepth > 0) --staticPartDepth;
}

bool HasStaticPartError()
{
    return staticPartFailed;
}

std::string GetStaticPartErrorText()
{
    return staticPartErrorText;
}

void RecordStaticPartError(const CException& error)
{
    if (staticPartDepth == 0 || staticPartFailed) return;
    staticPartFailed = true;
    std::snprintf(staticPartErrorText, sizeof staticPartErrorText, "%s", error.what());
}

void AddNotUnloadingResourceModule(void* instance)
{
    TModuleRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.resourceModules.insert(instance);
}

void RemoveResourceModule(void* instance)
{
    TModuleRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.resourceModules.erase(instance);
}

bool IsResourceModuleRegistered(void* instance)
{
    TModuleRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.resourceModules.count(instance) != 0;
}

int GetQuarnObjectsVersion()
{
    int version = reportedVersion.load(std::memory_order_relaxed);
    return version != 0 ? version : QuarnObjectsVersion;
}

void SetReportedQuarnObjectsVersion(int version)
{
    reportedVersion.store(version, std::memory_order_relaxed);
}

}  // namespace Qrn
