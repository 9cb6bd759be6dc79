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

using Bytes = std::vector<unsigned char>;

// One damaged photo: its registry values, then every reading path a view takes.
struct Damage {
    int32_t size = 0;
    Bytes data;
    int32_t indexSize = 0;
    Bytes indexData;
};

Bytes randomBytes(std::mt19937& rng, std::size_t maxLength) {
    Bytes out(rng() % (maxLength + 1));
    for (auto& b : out) b = static_cast<unsigned char>(rng());
    return out;
}

// Plausible streams damaged a little: fields with lengths near or past the end, users and types
// from a small set so that user selection has something to find.
Bytes mutatedStream(std::mt19937& rng) {
    Bytes out;
    const int fields = int(rng() % 6);
    for (int f = 0; f < fields; ++f) {
        unsigned char header[12];
        uint32_t length = rng() % 24;
        qv::storeLE32(header, rng() % 4);
        qv::storeLE32(header + 4, rng() % 3);
        qv::storeLE32(header + 8, length);
        out.insert(out.end(), header, header + 12);
        for (uint32_t i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(rng()));
    }
    switch (rng() % 4) {
        case 0:  // cut anywhere
            out.resize(out.empty() ? 0 : rng() % out.size());
            break;
        case 1:  // one length word made huge
            if (out.size() >= 12) qv::storeLE32(out.data() + 8, 0xFFFFFFF0u | (rng() & 15));
            break;
        case 2:  // a flipped byte
            if (!out.empty())
                out[rng() % out.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
            break;
        default:
            break;
    }
    return out;
}

int32_t randomSize(std::mt19937& rng, std::size_t stored) {
    switch (rng() % 4) {
        case 0:
            return int32_t(stored);
        case 1:
            return INT32_MIN;  // 2^31
        case 2:
            return -1;  // 0xFFFFFFFF
        default:
            return int32_t(rng());
    }
}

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
    std::mt19937 rng(seed);
    for (int i = 0; i < rounds; ++i) {
        Damage d;
        d.data = rng() % 2 ? randomBytes(rng, 96) : mutatedStream(rng);
        d.size = randomSize(rng, d.data.size());
        d.indexData = randomBytes(rng, 16);
        d.indexSize = randomSize(rng, d.indexData.size() / 4);
        SCOPED_TRACE("round " + std::to_string(i) + " of seed " + std::to_string(seed));
        readEveryWay(d);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(ZTPhotoFuzz, DamagedSessionsReadSafely) {
    fuzz(2000, 20240611u);
}

TEST(ZTPhotoFuzz, LONG_DamagedSessionsReadSafely) {
    for (uint32_t seed = 1; seed <= 50; ++seed) fuzz(4000, seed);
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
