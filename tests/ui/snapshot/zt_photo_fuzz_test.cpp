// Damaged sessions: random and mutated registry values read as photos must give a result, a
// truncated field or an empty photo, never a crash, a hang or an allocation the stored bytes do
// not pay for. The largest single allocation made while reading is watched through the global
// allocation functions of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "support/damaged_photos.h"
#include "ui/snapshot/zt_file_names.h"
#include "ui/snapshot/zt_photo_maker.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t n) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
// The library's temporary buffers (std::stable_sort) take the nothrow form and give it back
// through the sized delete: both must come from the same allocator.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using qv::damaged::Bytes;
using qv::damaged::randomBytes;
using qv::damaged::randomSize;

// One damaged photo: its registry values, then every reading path a view takes.
struct Damage {
    int32_t size = 0;
    Bytes data;
    int32_t indexSize = 0;
    Bytes indexData;
};

void readEveryWay(const Damage& d) {
    qv::RegistryStore store("");
    qv::Registry reg(store);
    ASSERT_EQ(reg.openKey("\\Session\\1", true), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger("Size", d.size), qv::RegResult::ok);
    ASSERT_EQ(reg.writeBinary("Data", d.data), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger("IndexSize", d.indexSize), qv::RegResult::ok);
    ASSERT_EQ(reg.writeBinary("IndexData", d.indexData), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger("FNIndex", d.size), qv::RegResult::ok);

    qv::TZTFileNames names;
    names.getFNIndex("/data/a");
    qv::ZTPhotoMaker photo(
        0, qv::phRead, [&names](const std::string& n) { return names.getFNIndex(n); },
        [&names](uint32_t i) { return names.getFileName(i); },
        [](const std::string&) -> ZTFile* { return nullptr; });

    watching = true;
    ASSERT_TRUE(photo.readFromRegistry(&reg));
    const std::size_t bound = d.data.size() + d.indexData.size();
    ASSERT_LE(photo.getSize(), d.data.size());
    ASSERT_LE(photo.fileIndexes().size(), d.indexData.size() / 4);
    photo.evalPhotoID(qv::rsStart);
    for (uint32_t user : {0u, 1u, 2u, 3u}) {
        photo.restart(qv::rsStart);
        photo.setUserID(user);
        int steps = 0;
        while (!photo.isEnd() && photo.readNextField() == qv::kFieldRead) {
            ASSERT_LE(photo.getLength(), photo.getSize());
            ASSERT_LT(++steps, 1 + int(photo.getSize() / 12));  // each field takes 12 bytes
        }
        photo.evalPhotoID(qv::rsMark);
        photo.restart(qv::rsMark);
    }
    photo.getLName();
    names.updateFlag(photo);
    watching = false;
    // Registry reads copy what is stored (twice at most, store and result); nothing allocates
    // what a length field claims.
    EXPECT_LE(largest.load(), 2 * bound + 4096);
    largest = 0;
}

void fuzz(int rounds, uint32_t seed) {
    qv::damaged::fuzzRounds(rounds, seed, [](std::mt19937& rng) {
        Damage d;
        d.data = rng() % 2 ? randomBytes(rng, 96)
                           : qv::damaged::mutatedStream(rng, {0, 1, 2, 3}, {0, 1, 2}, 23);
        d.size = randomSize(rng, d.data.size());
        d.indexData = randomBytes(rng, 16);
        d.indexSize = randomSize(rng, d.indexData.size() / 4);
        readEveryWay(d);
    });
}

TEST(ZTPhotoFuzz, DamagedSessionsReadSafely) {
    fuzz(2000, 20240611u);
}

TEST(ZTPhotoFuzz, LONG_DamagedSessionsReadSafely) {
    for (uint32_t seed = 1; seed <= 200; ++seed) fuzz(4000, seed);
}

TEST(ZTPhotoFuzz, HugeLengthsAllocateNothing) {
    Damage d;
    d.size = INT32_MIN;
    d.data = Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    d.indexSize = 1000;
    d.indexData = Bytes(8, 0);
    readEveryWay(d);
}

}  // namespace
