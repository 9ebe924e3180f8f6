// Storage for a static object of a loadable module that may fail to construct.
#pragma once
#include <new>
#include <utility>

#include "quarn/errors.h"
#include "quarn/errorsources.h"

namespace Image {

// Constructs its object when the module loads without letting an exception escape
// (that would end the process): the foundation records errors raised while the
// static part is open, and the module's main entry then refuses the load. Get on
// an object that was not built is internal error "quarnobjects/src/quarnstatic" 46.
template <class T>
class CStaticObject {
public:
    template <class... A>
    explicit CStaticObject(A&&... args) noexcept
    {
        try {
            new (storage) T(std::forward<A>(args)...);
            built = true;
        } catch (...) {
        }
    }
    ~CStaticObject()
    {
        if (built) Get().~T();
    }
    CStaticObject(const CStaticObject&) = delete;
    CStaticObject& operator=(const CStaticObject&) = delete;

    const T& Get() const
    {
        if (!built) Qrn::InternalError(Qrn::QuarnErrorSource::QuarnStatic, 46);
        return *reinterpret_cast<const T*>(storage);
    }

private:
    alignas(T) unsigned char storage[sizeof(T)];
    bool built = false;
};

}  // namespace Image
