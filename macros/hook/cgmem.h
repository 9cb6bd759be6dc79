#pragma once
// A shared memory block handed between the macro engine and the key-hook library by handle. The
// handle is the block's address; the library keeps a table of the blocks it made so that a
// handle taken from elsewhere (setHandle) gets its size, and a handle it never made gets none
// and so is never read or written.

#include <cstddef>
#include <cstdint>

namespace qv {

class CGMem {
  public:
    CGMem() = default;
    ~CGMem();  // frees a block it allocated, never one it was handed
    CGMem(const CGMem&) = delete;
    CGMem& operator=(const CGMem&) = delete;

    // A new zero-filled block of size bytes; false when size is 0. Frees the previous own block.
    bool alloc(size_t size);
    void free();
    // Takes a block made elsewhere; false (and no block) for a handle no live block has.
    bool setHandle(uintptr_t handle);

    uintptr_t handle() const { return reinterpret_cast<uintptr_t>(address_); }
    size_t size() const { return size_; }
    uint8_t* address() const { return address_; }

    // The size of the live block with that handle, 0 when there is none.
    static size_t sizeOf(uintptr_t handle);

  private:
    uint8_t* address_ = nullptr;
    size_t size_ = 0;
    bool owned_ = false;
};

}  // namespace qv
