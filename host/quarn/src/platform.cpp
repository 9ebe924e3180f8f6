// The Linux platform layer for loadable modules: module handles through the
// dynamic loader and the report of a module that refused its load.
#include "quarn/platform.h"
#include <dlfcn.h>
#include <mutex>

namespace Qrn {

namespace {

struct TLoadFailure {
    std::mutex lock;
    bool pending = false;
    std::string reason;
};

// Never destroyed: a module may report from its entry while the process exits.
TLoadFailure& LoadFailure()
{
    static TLoadFailure* failure = new TLoadFailure();
    return *failure;
}

}  // namespace

void* GetModuleHandleOf(const void* address)
{
    Dl_info info;
    if (!address || dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

void* GetMainModuleHandle()
{
    static void* const handle = dlopen(nullptr, RTLD_NOW);
    return handle;
}

void ReportModuleLoadFailure(const std::string& reason)
{
    TLoadFailure& failure = LoadFailure();
    std::lock_guard<std::mutex> guard(failure.lock);
    // The first report explains the failure; later ones follow from it.
    if (failure.pending) return;
    failure.pending = true;
    failure.reason = reason;
}

bool TakeModuleLoadFailure(std::string& reason)
{
    TLoadFailure& failure = LoadFailure();
    std::lock_guard<std::mutex> guard(failure.lock);
    if (!failure.pending) return false;
    reason = failure.reason;
    failure.pending = false;
    failure.reason.clear();
    return true;
}

}  // namespace Qrn
