// Counted objects: allocation through doAlloc, the atomic release, and the
// internal errors of empty and mistyped counted pointers.
#include "quarn/object.h"
#include "quarn/errorsources.h"
#include "quarn/memory.h"
#include "quarn/ptrowner.h"

namespace Qrn {

void* CFoundationAllocated::operator new(size_t size)
{
    void* block = doAlloc(size);
    if (!block) ThrowMemoryException();
    return block;
}

void CFoundationAllocated::operator delete(void* block) noexcept
{
    doFree(block);
}

void* doAllocOrThrow(size_t size)
{
    void* block = doAlloc(size);
    if (!block) ThrowMemoryException();
    return block;
}

void IObject::Serialize(CArchive&)
{
    InternalError(QuarnErrorSource::Object, 22);
}

IObject::~IObject() = default;

void IObject::Release() const noexcept
{
    // acq_rel: the deleting thread must see every write made before the other
    // threads let go of their references.
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CFastObject::~CFastObject() = default;

void ThrowEmptyPointer()
{
    InternalError(QuarnErrorSource::Object, 268);
}

void ThrowWrongInterface()
{
    InternalError(QuarnErrorSource::Errors, 140);
}

void ThrowEmptyOwner(int line)
{
    InternalError(QuarnErrorSource::PtrOwner, line);
}

}  // namespace Qrn
