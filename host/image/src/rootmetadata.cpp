// The metadata container ("Image.RootMetadata"): entries under text keys.
#include "hostobjects.h"
#include "image/errorsources.h"
#include "quarn/array.h"
#include "quarn/errors.h"

namespace Image {

namespace {

// Keeps metadata entries in an array and finds them by comparing keys from the front. SetEntry and
// GetEntry both go through Find, which is also what keeps keys unique. References are counted by
// hand: SetEntry takes one, and replacement or destruction gives it back. Nothing here locks.
const char* const ErrorSource = HostErrorSource::RootMetadata;
enum { RootMetadataLineNullEntry = 40 };

// Keys in the order they were first set; setting a key again replaces its entry.
// Holds one reference to each entry.
class CRootMetadata : public IMetadata {
public:
    ~CRootMetadata() override
    {
        for (uint32_t i = 0; i < items.GetCount(); ++i) items[i].entry->Release();
    }

    void SetEntry(const Qrn::CUnicodeString& key, IMetadataEntry* entry) override
    {
        if (!entry) Qrn::InternalError(ErrorSource, RootMetadataLineNullEntry);
        int32_t at = Find(key);
        if (at >= 0) {
            // AddRef comes first in case the same entry is set again: releasing its last reference
            // beforehand would destroy it. The item keeps its place in the key order.
            entry->AddRef();
            items[uint32_t(at)].entry->Release();
            items[uint32_t(at)].entry = entry;
            return;
        }
        items.Add(CItem{key, entry});
        // Counted only after Add has succeeded, so an exception while the array grows leaks no
        // reference.
        entry->AddRef();
    }
    void GetKeys(Qrn::CArray<Qrn::CUnicodeString>& keys) override
    {
        keys.RemoveAll();
        keys.Reserve(items.GetCount());
        for (uint32_t i = 0; i < items.GetCount(); ++i) keys.Add(items[i].key);
    }
    Qrn::CPtr<IMetadataEntry> GetEntry(const Qrn::CUnicodeString& key) override
    {
        int32_t at = Find(key);
        // An unknown key is no error; the caller gets an empty pointer.
        if (at < 0) return Qrn::CPtr<IMetadataEntry>();
        return Qrn::CPtr<IMetadataEntry>(items[uint32_t(at)].entry);
    }

private:
    struct CItem {
        Qrn::CUnicodeString key;
        // Copying an item does not touch the count, so code that drops one must call Release
        // itself.
        IMetadataEntry* entry;  // one reference
    };

    int32_t Find(const Qrn::CUnicodeString& key) const
    {
        for (uint32_t i = 0; i < items.GetCount(); ++i) {
            if (items[i].key == key) return int32_t(i);
        }
        return -1;
    }

    Qrn::CArray<CItem> items;
};

}  // namespace

Qrn::IObject* CreateRootMetadataObject()
{
    return new CRootMetadata();
}

}  // namespace Image
