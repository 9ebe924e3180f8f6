// Reference-counted objects and the counted pointer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "quarn/errors.h"

namespace Qrn {

class CArchive;

// Allocation through doAlloc for every counted object: a failed allocation raises
// the out-of-memory exception instead of returning null.
struct CFoundationAllocated {
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;
};

// Base of all host interfaces. The count starts at 0; the creator takes the first
// reference, and the Release that brings the count to 0 deletes the object. Counts
// change atomically. Virtual operations, in order: Serialize, the destructor.
class IObject : public CFoundationAllocated {
public:
    IObject() noexcept = default;
    IObject(const IObject&) = delete;
    IObject& operator=(const IObject&) = delete;

    // Objects that cannot be stored raise internal error "quarnobjects/inc/object" 22.
    virtual void Serialize(CArchive& archive);
    virtual ~IObject();

    void AddRef() const noexcept { count.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept;
    int32_t GetRefCount() const noexcept { return count.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<int32_t> count{0};
};

// Base of objects that one thread uses at a time (streams): a plain count.
// Virtual operations, in order: the destructor.
class CFastObject : public CFoundationAllocated {
public:
    CFastObject() noexcept = default;
    CFastObject(const CFastObject&) = delete;
    CFastObject& operator=(const CFastObject&) = delete;
    virtual ~CFastObject();

    void AddRef() const noexcept { ++count; }
    void Release() const noexcept
    {
        if (--count == 0) delete this;
    }
    int32_t GetRefCount() const noexcept { return count; }

private:
    mutable int32_t count = 0;
};

[[noreturn]] void ThrowEmptyPointer();    // internal error "quarnobjects/inc/object" 268
[[noreturn]] void ThrowWrongInterface();  // internal error "quarnobjects/inc/errors" 140

// Counted pointer: holds one reference to a T (an IObject or a CFastObject).
// Dereferencing an empty pointer raises internal error "quarnobjects/inc/object" 268.
template <class T>
class CPtr {
public:
    CPtr() noexcept = default;
    CPtr(std::nullptr_t) noexcept {}
    CPtr(T* object) noexcept : p(object)  // takes a new reference
    {
        if (p) p->AddRef();
    }
    CPtr(const CPtr& other) noexcept : CPtr(other.p) {}
    template <class U>
    CPtr(const CPtr<U>& other) noexcept : CPtr(other.Get())
    {
    }
    CPtr(CPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CPtr() { Reset(); }

    CPtr& operator=(const CPtr& other) noexcept
    {
        CPtr copy(other);
        Swap(copy);
        return *this;
    }
    CPtr& operator=(CPtr&& other) noexcept
    {
        CPtr moved(static_cast<CPtr&&>(other));
        Swap(moved);
        return *this;
    }
    CPtr& operator=(T* object) noexcept
    {
        CPtr copy(object);
        Swap(copy);
        return *this;
    }

    void Reset() noexcept
    {
        T* old = p;
        p = nullptr;
        if (old) old->Release();
    }
    void Swap(CPtr& other) noexcept
    {
        T* t = p;
        p = other.p;
        other.p = t;
    }

    T* Get() const noexcept { return p; }
    bool IsEmpty() const noexcept { return p == nullptr; }
    explicit operator bool() const noexcept { return p != nullptr; }
    T* operator->() const
    {
        if (!p) ThrowEmptyPointer();
        return p;
    }
    T& operator*() const
    {
        if (!p) ThrowEmptyPointer();
        return *p;
    }

private:
    T* p = nullptr;
};

// dynamic_cast of a counted object; an empty result stays empty.
template <class T, class U>
CPtr<T> DynamicCast(U* object)
{
    return CPtr<T>(dynamic_cast<T*>(object));
}
template <class T, class U>
CPtr<T> DynamicCast(const CPtr<U>& object)
{
    return CPtr<T>(dynamic_cast<T*>(object.Get()));
}

// dynamic_cast that must succeed: an object of another interface, or none at all,
// raises internal error "quarnobjects/inc/errors" 140.
template <class T, class U>
CPtr<T> CheckedCast(U* object)
{
    T* t = dynamic_cast<T*>(object);
    if (!t) ThrowWrongInterface();
    return CPtr<T>(t);
}
template <class T, class U>
CPtr<T> CheckedCast(const CPtr<U>& object)
{
    return CheckedCast<T>(object.Get());
}

}  // namespace Qrn
