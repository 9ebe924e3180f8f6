// The format registry ("Image.ExtensionsManager") and its list of formats.
#include <cwctype>
#include <mutex>
#include <new>
#include "hostobjects.h"
#include "image/errorsources.h"
#include "quarn/array.h"
#include "quarn/errors.h"

namespace Image {

namespace {

const char* const ErrorSource = HostErrorSource::ExtensionsManager;
enum {
    ExtensionsManagerLineNullFormat = 50,  // AddFormat of no format
    ExtensionsManagerLineBadIndex = 51,    // GetFormat outside 0 .. count - 1
};

bool SameExtension(const Qrn::CUnicodeString& a, const Qrn::CUnicodeString& b)
{
    if (a.GetLength() != b.GetLength()) return false;
    const wchar_t* x = a.c_str();
    const wchar_t* y = b.c_str();
    for (size_t i = 0; i < a.GetLength(); ++i) {
        if (std::towlower(wint_t(x[i])) != std::towlower(wint_t(y[i]))) return false;
    }
    return true;
}

// The formats in the order they were added, each holding one reference. Searches
// work on a snapshot taken under the lock, so that a format's own code (TestFile
// opens files) runs without it.
class CFormatList final : public IFormatList {
public:
    ~CFormatList()
    {
        for (uint32_t i = 0; i < formats.GetCount(); ++i) formats[i]->Release();
    }

    void AddFormat(IImageFileFormat* format) override
    {
        if (!format) Qrn::InternalError(ErrorSource, ExtensionsManagerLineNullFormat);
        std::lock_guard<std::mutex> lock(mutex);
        formats.Add(format);
        format->AddRef();
    }
    int32_t GetCount() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int32_t(formats.GetCount());
    }
    Qrn::CPtr<IImageFileFormat> GetFormat(int32_t index) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index < 0 || uint32_t(index) >= formats.GetCount()) {
            Qrn::InternalError(ErrorSource, ExtensionsManagerLineBadIndex);
        }
        return Qrn::CPtr<IImageFileFormat>(formats[uint32_t(index)]);
    }
    void RemoveFormat(IImageFileFormat* format) override
    {
        IImageFileFormat* removed = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            uint32_t count = formats.GetCount();
            for (uint32_t i = 0; i < count; ++i) {
                if (formats[i] != format) continue;
                removed = format;
                for (uint32_t j = i + 1; j < count; ++j) formats[j - 1] = formats[j];
                formats.SetCount(count - 1);
                break;
            }
            // An empty list gives its block back, so that loading and unloading a
            // module leaves the live-block count where it was.
            if (formats.GetCount() == 0) formats.FreeAll();
        }
        // Released outside the lock: the format's destructor is the module's code.
        if (removed) removed->Release();
    }
    Qrn::CPtr<IImageFileFormat> FindByExtension(const Qrn::CUnicodeString& extension) override
    {
        Qrn::CArray<Qrn::CPtr<IImageFileFormat>> all;
        Snapshot(all);
        Qrn::CArray<Qrn::CUnicodeString> extensions;
        for (uint32_t i = 0; i < all.GetCount(); ++i) {
            extensions.RemoveAll();
            all[i]->GetExtensions(extensions);
            for (uint32_t j = 0; j < extensions.GetCount(); ++j) {
                if (SameExtension(extensions[j], extension)) return all[i];
            }
        }
        return Qrn::CPtr<IImageFileFormat>();
    }
    Qrn::CPtr<IImageFileFormat> FindForFile(IFileSource* source) override
    {
        Qrn::CArray<Qrn::CPtr<IImageFileFormat>> all;
        Snapshot(all);
        for (uint32_t i = 0; i < all.GetCount(); ++i) {
            // A format that fails on the file does not claim it; running out of
            // memory is no answer about the file and goes on up.
            try {
                if (all[i]->TestFile(source)) return all[i];
            } catch (const Qrn::CMemoryException&) {
                throw;
            } catch (const Qrn::CException&) {
            }
        }
        return Qrn::CPtr<IImageFileFormat>();
    }

private:
    void Snapshot(Qrn::CArray<Qrn::CPtr<IImageFileFormat>>& all)
    {
        std::lock_guard<std::mutex> lock(mutex);
        all.Reserve(formats.GetCount());
        for (uint32_t i = 0; i < formats.GetCount(); ++i) {
            all.Add(Qrn::CPtr<IImageFileFormat>(formats[i]));
        }
    }

    std::mutex mutex;
    Qrn::CArray<IImageFileFormat*> formats;
};

// The one registry of the process. Holds the format list.
class CExtensionsManager : public IExtensionsManager {
public:
    IFormatList* GetFormatList() override { return &list; }

private:
    CFormatList list;
};

// Created on first use and never destroyed: formats of modules that are still
// loaded when the process ends must not be destroyed after their module's static
// objects are gone, so the registry outlives every module's teardown. It lives in
// static storage rather than on the heap, so that leak checkers see memory in use
// to the end, not a block that only a pointer into its middle reaches (the
// allocator's header comes first). Its own reference keeps Release from ever
// deleting it.
CExtensionsManager* TheExtensionsManager()
{
    alignas(CExtensionsManager) static unsigned char storage[sizeof(CExtensionsManager)];
    static CExtensionsManager* const manager = [] {
        CExtensionsManager* created = ::new (static_cast<void*>(storage)) CExtensionsManager();
        created->AddRef();
        return created;
    }();
    return manager;
}

}  // namespace

Qrn::IObject* CreateExtensionsManagerObject()
{
    return TheExtensionsManager();
}

IFormatList* GetProcessFormatList()
{
    return TheExtensionsManager()->GetFormatList();
}

}  // namespace Image
