#include "macros/hook/cgmem.h"

#include <map>
#include <mutex>

namespace qv {

namespace {

std::mutex gBlocksMutex;
std::map<uintptr_t, size_t>& blocks() {
    static std::map<uintptr_t, size_t> table;
    return table;
}

}  // namespace

CGMem::~CGMem() {
    free();
}

bool CGMem::alloc(size_t size) {
    free();
    if (size == 0) return false;
    address_ = new uint8_t[size]();
    size_ = size;
    owned_ = true;
    std::lock_guard lock(gBlocksMutex);
    blocks()[handle()] = size;
    return true;
}

void CGMem::free() {
    if (owned_ && address_) {
        {
            std::lock_guard lock(gBlocksMutex);
            blocks().erase(handle());
        }
        delete[] address_;
    }
    address_ = nullptr;
    size_ = 0;
    owned_ = false;
}

bool CGMem::setHandle(uintptr_t handle) {
    free();
    const size_t size = sizeOf(handle);
    if (size == 0) return false;
    address_ = reinterpret_cast<uint8_t*>(handle);
    size_ = size;
    return true;
}

size_t CGMem::sizeOf(uintptr_t handle) {
    std::lock_guard lock(gBlocksMutex);
    auto it = blocks().find(handle);
    return it == blocks().end() ? 0 : it->second;
}

}  // namespace qv
