// Owning pointer for plain (uncounted) objects, such as files handed out by a
// file source: the owner deletes the object when it goes.
#pragma once
#include "quarn/errors.h"

namespace Qrn {

[[noreturn]] void ThrowEmptyOwner(int line);  // internal error "inc/ptrowner" at line

template <class T>
class CPtrOwner {
public:
    CPtrOwner() noexcept = default;
    explicit CPtrOwner(T* object) noexcept : p(object) {}
    CPtrOwner(const CPtrOwner&) = delete;
    CPtrOwner& operator=(const CPtrOwner&) = delete;
    ~CPtrOwner() { delete p; }

    void Reset(T* object = nullptr) noexcept
    {
        T* old = p;
        p = object;
        delete old;
    }
    T* Detach() noexcept
    {
        T* t = p;
        p = nullptr;
        return t;
    }
    T* Get() const noexcept { return p; }
    bool IsEmpty() const noexcept { return p == nullptr; }

    // Member access to an empty owner raises "inc/ptrowner" line 168.
    T* operator->() const
    {
        if (!p) ThrowEmptyOwner(168);
        return p;
    }
    // Taking the object itself from an empty owner raises "inc/ptrowner" line 184.
    T& operator*() const
    {
        if (!p) ThrowEmptyOwner(184);
        return *p;
    }

private:
    T* p = nullptr;
};

}  // namespace Qrn
