#include "ztdb/util/ztlargealloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

void* ztLargeAllocate(size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    if (bytes >= 2 * kLargePage) {
        // The large pages the block holds whole, past its first: a hint (refused, pages stay
        // small). A block reserved for much but filled with little touches only the small pages
        // it needs at its start, where a large page would be cleared whole.
        const uintptr_t from =
            (reinterpret_cast<uintptr_t>(p) + 2 * kLargePage - 1) / kLargePage * kLargePage;
        const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) / kLargePage * kLargePage;
        if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    return p;
}

void ztLargeFree(void* block, size_t) noexcept {
    std::free(block);
}
