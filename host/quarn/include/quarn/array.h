// The growable array: 32-bit element count, element pointer, 32-bit capacity.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include "quarn/errors.h"
#include "quarn/memory.h"

namespace Qrn {

// Elements live in one block from doAlloc. Growing past the capacity takes a new
// block of max(needed, capacity + max(capacity / 2, 1)) elements; a size that does
// not fit in memory (or overflows) raises the out-of-memory exception and leaves
// the array as it was. Elements that the array gains are value-initialised.
template <class T>
class CArray {
public:
    CArray() noexcept = default;
    CArray(const CArray& other) : CArray() { *this = other; }
    CArray& operator=(const CArray& other)
    {
        if (this == &other) return *this;
        RemoveAll();
        Reserve(other.count);
        for (uint32_t i = 0; i < other.count; ++i) new (data + i) T(other.data[i]);
        count = other.count;
        return *this;
    }
    ~CArray() { FreeAll(); }

    uint32_t GetCount() const noexcept { return count; }
    uint32_t GetCapacity() const noexcept { return capacity; }
    T* GetData() noexcept { return data; }
    const T* GetData() const noexcept { return data; }
    T& operator[](uint32_t i) noexcept { return data[i]; }
    const T& operator[](uint32_t i) const noexcept { return data[i]; }

    // Capacity of exactly `n` elements at least; never shrinks.
    void Reserve(uint32_t n)
    {
        if (n <= capacity) return;
        Reallocate(n);
    }

    void SetCount(uint32_t n)
    {
        if (n > capacity) Grow(n);
        if (n > count) {
            for (uint32_t i = count; i < n; ++i) new (data + i) T();
        } else {
            for (uint32_t i = n; i < count; ++i) data[i].~T();
        }
        count = n;
    }

    void Add(const T& value)
    {
        if (count == capacity) {
            // The 32-bit count cannot go past its largest value.
            if (count == 0xFFFFFFFFu) ThrowMemoryException();
            T copy(value);  // value may live inside the array
            Grow(count + 1);
            new (data + count) T(std::move(copy));
        } else {
            new (data + count) T(value);
        }
        ++count;
    }

    void RemoveAll() noexcept
    {
        for (uint32_t i = 0; i < count; ++i) data[i].~T();
        count = 0;
    }
    // Frees the block as well.
    void FreeAll() noexcept
    {
        RemoveAll();
        doFree(data);
        data = nullptr;
        capacity = 0;
    }

private:
    void Grow(uint32_t needed)
    {
        uint64_t step = capacity / 2 > 1 ? capacity / 2 : 1;
        uint64_t wanted = uint64_t(capacity) + step;
        if (wanted < needed) wanted = needed;
        if (wanted > 0xFFFFFFFFu) wanted = needed;
        Reallocate(uint32_t(wanted));
    }
    void Reallocate(uint32_t n)
    {
        uint64_t bytes = uint64_t(n) * sizeof(T);
        if (bytes > (uint64_t(1) << 40)) ThrowMemoryException();
        T* block = static_cast<T*>(doAlloc(size_t(bytes)));
        if (!block) ThrowMemoryException();
        for (uint32_t i = 0; i < count; ++i) {
            new (block + i) T(std::move(data[i]));
            data[i].~T();
        }
        doFree(data);
        data = block;
        capacity = n;
    }

    uint32_t count = 0;
    T* data = nullptr;
    uint32_t capacity = 0;
};

}  // namespace Qrn
