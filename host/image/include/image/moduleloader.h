// Loading and unloading format modules.
#pragma once
#include <string>
#include "image/imagefile.h"
#include "quarn/array.h"
#include "quarn/string.h"

namespace Image {

// A loaded module. Unloading first drops the formats that the module added to the
// registry (the host must not keep objects whose code is about to go), then
// dlcloses it. Loads and unloads are serialised process-wide.
class CLoadedModule {
public:
    CLoadedModule(const CLoadedModule&) = delete;
    CLoadedModule& operator=(const CLoadedModule&) = delete;
    ~CLoadedModule();  // unloads

    const std::string& GetPath() const { return path; }
    int32_t GetFormatCount() const { return int32_t(formats.GetCount()); }

private:
    friend CLoadedModule* LoadFormatModule(const std::string& path);
    CLoadedModule(const std::string& path, void* handle);
    std::string path;
    void* handle;
    // The formats the module added while loading (identity only, for removal).
    Qrn::CArray<IImageFileFormat*> formats;
};

// Loads the module at `path`; raises "ERR_MODULE_LOAD" (path, reason) with dlerror's
// text or the module's own report of a failed load. The caller owns the result
// (plain object, delete it to unload).
CLoadedModule* LoadFormatModule(const std::string& path);

// Loads every "*.so" module in `folder`, in name order; the caller owns the results.
void LoadFormatModules(const std::string& folder, Qrn::CArray<CLoadedModule*>& modules);

}  // namespace Image
