#pragma once
// Memory for arrays that grow to megabytes for the span of one operation (the rows a walk reads
// ahead). From the heap, so that the next operation takes the same pages again without a fault;
// a block of several large pages (2 MiB) is offered large pages past its first, so that the
// first touch of a fresh block costs a fault per 2 MiB rather than one per 4 KiB (on a loaded
// or virtual machine a fault costs more than the copy it serves). Only touched pages take
// memory either way.
#include <cstddef>
#include <new>

// Throws std::bad_alloc when the memory cannot be had.
void* ztLargeAllocate(size_t bytes);
void ztLargeFree(void* block, size_t bytes) noexcept;

template <class T>
struct ZTLargeAllocator {
    using value_type = T;
    ZTLargeAllocator() = default;
    template <class U>
    ZTLargeAllocator(const ZTLargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(ztLargeAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { ztLargeFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const ZTLargeAllocator<U>&) const noexcept {
        return true;
    }
};
