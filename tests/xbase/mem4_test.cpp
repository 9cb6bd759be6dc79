/*
 * Tests the memory module, which has two parts: plain blocks from mem4alloc, and pools from
 * pool4create. Plain blocks carry guard bytes before and after the caller's bytes and are
 * registered in an allocation table of at most mem4tableMax entries. Pools hand out fixed-size,
 * zeroed, 8-byte-aligned elements taken from chunks. A shared pool (last argument 0) is reused for
 * an equal element size and counted in useCount; a private pool (last argument 1) never is.
 * Nothing is handed out while no environment is live, so the fixture checks for none and then
 * initialises one env4, releasing it after the test.
 */
#include "xbase/core/mem4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "error_capture.h"
#include "xbase/core/env4.h"
#include "xbase/table/env4release.h"

namespace {

class Mem4 : public ::testing::Test {
  protected:
    void SetUp() override {
        // A leftover live environment from an earlier test would let the idle-state checks pass
        // for the wrong reason, so the test stops here.
        ASSERT_EQ(mem4liveEnvironments(), 0);
        ASSERT_EQ(env4init(&env, env4version), 0);
    }
    // A nonzero result from env4release fails the test that ran before it.
    void TearDown() override { EXPECT_EQ(env4release(&env), 0); }
    env4 env;
};

TEST(Mem4Idle, NothingIsHandedOutWithoutALiveEnvironment) {
    ASSERT_EQ(mem4liveEnvironments(), 0);
    // No env4 is live in this test, so both the plain allocation and the pool creation return
    // null.
    EXPECT_EQ(mem4alloc(16), nullptr);
    EXPECT_EQ(pool4create(nullptr, 1, 16, 1, 0), nullptr);
}

TEST_F(Mem4, SharedPoolsAreCountedAndFreedAtTheLastRelease) {
    // Both calls ask for 12-byte shared elements, so the second joins the first pool: useCount
    // becomes 2, firstCount takes the larger first count (5 rather than 2), and growCount keeps
    // the 3 given at creation.
    pool4* a = pool4create(&env, 2, 12, 3, 0);
    pool4* b = pool4create(&env, 5, 12, 1, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->useCount, 2);
    EXPECT_EQ(a->firstCount, 5);
    EXPECT_EQ(a->growCount, 3);
    void* e = pool4alloc(a, &env);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(pool4free(a, e), 0);
    // The first release only drops useCount to 1 and keeps the pool's single chunk. The second
    // release, the last one, frees the chunk.
    pool4release(a);
    EXPECT_EQ(a->useCount, 1);
    EXPECT_EQ(a->chunks.nLink, 1);
    pool4release(a);
    EXPECT_EQ(a->chunks.nLink, 0);
    EXPECT_EQ(a->useCount, 0);
    // A private pool of the same size is never shared.
    pool4* p = pool4create(&env, 1, 12, 1, 1);
    pool4* q = pool4create(&env, 1, 12, 1, 1);
    EXPECT_NE(p, q);
    // A private pool marks itself with useCount -1 rather than a count of users.
    EXPECT_EQ(p->useCount, -1);
    pool4release(p);
    pool4release(q);
}

TEST_F(Mem4, ElementSizesIncludeTheFrame) {
    pool4* small = pool4create(&env, 1, 4, 1, 1);
    // A 4-byte request becomes a 32-byte element once the frame is added. The 13-byte case shows
    // the general rule: at least 13 + mem4frameBytes, rounded up to a multiple of 8.
    EXPECT_EQ(small->elementSize, 32);
    pool4* odd = pool4create(&env, 1, 13, 1, 1);
    EXPECT_EQ(odd->elementSize % 8, 0);
    EXPECT_GE(odd->elementSize, 13 + mem4frameBytes);
    pool4release(small);
    pool4release(odd);
    ErrorCapture errors;
    // A first count of 0 is refused with e4parm; the ErrorCapture above holds the report so it
    // does not fail the test.
    EXPECT_EQ(pool4create(&env, 0, 8, 1, 0), nullptr);
    EXPECT_EQ(env.errorCode, e4parm);
    env.errorCode = 0;
}

TEST_F(Mem4, PoolElementsAreZeroedAlignedAndReused) {
    // The pool is private, with chunks of 2 elements of 40 bytes each.
    pool4* pool = pool4create(&env, 2, 40, 2, 1);
    std::vector<void*> elements;
    for (int i = 0; i < 7; ++i) {
        auto* e = static_cast<unsigned char*>(pool4alloc(pool, &env));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 8, 0u);
        // Each element arrives zeroed. Filling it with 0xAB afterwards lets the reuse check below
        // prove that a recycled element is zeroed again.
        for (int k = 0; k < 40; ++k) ASSERT_EQ(e[k], 0);
        std::memset(e, 0xAB, 40);
        elements.push_back(e);
    }
    EXPECT_EQ(pool->inUse, 7);
    // Seven elements in chunks of two need four chunks, which leaves one spare element.
    EXPECT_EQ(pool->chunks.nLink, 4);  // 2 + 2 + 2 + 2 elements
    void* last = elements.back();
    EXPECT_EQ(pool4free(pool, last), 0);
    auto* again = static_cast<unsigned char*>(pool4alloc(pool, &env));
    // The element freed last is the next one handed out, and it reads as zero despite the 0xAB
    // written into it.
    EXPECT_EQ(again, last);
    EXPECT_EQ(again[0], 0);
    for (void* e : elements) EXPECT_EQ(pool4free(pool, e), 0);
    ErrorCapture errors;
    // The same element freed a second time, after all are free, is refused with e4result.
    EXPECT_EQ(pool4free(pool, elements[0]), e4result);  // nothing in use any more
    pool4release(pool);
}

TEST_F(Mem4, AllocationFailsQuietlyWhileAnErrorIsPending) {
    pool4* pool = pool4create(&env, 1, 8, 1, 1);
    // While an error code is pending, pool4alloc returns null and leaves e4write in place instead
    // of reporting its own error.
    env.errorCode = e4write;
    EXPECT_EQ(pool4alloc(pool, &env), nullptr);
    EXPECT_EQ(env.errorCode, e4write);
    env.errorCode = 0;
    pool4release(pool);
}

TEST_F(Mem4, ADamagedElementIsNeverHandedOutAgain) {
    pool4* pool = pool4create(&env, 1, 16, 1, 1);
    auto* e = static_cast<unsigned char*>(pool4alloc(pool, &env));
    // The write lands in the trailing guard, so the free reports e4result and keeps the element
    // out of circulation: the next allocation must be a different element.
    e[16] = 0;  // one byte past the caller's bytes
    ErrorCapture errors;
    EXPECT_EQ(pool4free(pool, e), e4result);
    void* next = pool4alloc(pool, &env);
    EXPECT_NE(next, e);
    pool4free(pool, next);
    pool4release(pool);
}

TEST_F(Mem4, AnOverrunBlockIsReportedAndLeftAllocated) {
    ErrorCapture errors;
    auto* block = static_cast<unsigned char*>(mem4alloc(10));
    ASSERT_NE(block, nullptr);
    int32_t registered = mem4registeredCount();
    // Overwriting the first byte past a 10-byte block makes mem4free return -1 and report
    // e4result, and the block stays registered.
    block[10] = 'x';
    EXPECT_EQ(mem4free(block), -1);
    EXPECT_TRUE(errors.saw(e4result));
    EXPECT_EQ(mem4registeredCount(), registered);
    // With 0x55 written back the guard passes again and the block is freed, dropping the
    // registered count by one.
    block[10] = 0x55;  // mend it so the block can go
    EXPECT_EQ(mem4free(block), 0);
    EXPECT_EQ(mem4registeredCount(), registered - 1);
    // An underrun hits the front guard the same way.
    block = static_cast<unsigned char*>(mem4alloc(3));
    block[-1] = 0;
    EXPECT_EQ(mem4free(block), -1);
    block[-1] = 0x55;
    EXPECT_EQ(mem4free(block), 0);
    // A zero-byte request gives null.
    EXPECT_EQ(mem4alloc(0), nullptr);
}

// A full allocation table leaves plain blocks unregistered and never limits pool
// elements, which their pool accounts for.
TEST_F(Mem4, BlocksBeyondTheAllocationTableAreStillHandedOut) {
    std::vector<void*> blocks;
    while (mem4registeredCount() < mem4tableMax) blocks.push_back(mem4alloc(8));
    ErrorCapture errors;
    // The block beyond the table is still returned, with an e4result report. Freeing it later
    // succeeds (returns 0) but reports again, because no table entry matches it.
    void* extra = mem4alloc(8);
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(errors.saw(e4result));
    EXPECT_EQ(mem4registeredCount(), mem4tableMax);
    errors.clear();
    EXPECT_EQ(mem4free(extra), 0);
    EXPECT_TRUE(errors.saw(e4result));  // it was never registered

    errors.clear();
    // A shared pool with 64-element chunks serves mem4tableMax/4 elements with no error and
    // without changing the registered count, although the table is full.
    pool4* pool = pool4create(&env, 64, 16, 64, 0);
    std::vector<void*> elements;
    for (int i = 0; i < mem4tableMax / 4; ++i) {
        elements.push_back(pool4alloc(pool, &env));
        ASSERT_NE(elements.back(), nullptr) << i;
    }
    EXPECT_EQ(pool->inUse, mem4tableMax / 4);
    for (void* e : elements) EXPECT_EQ(pool4free(pool, e), 0);
    EXPECT_EQ(env.errorCode, 0);
    EXPECT_FALSE(errors.saw(e4result));
    EXPECT_FALSE(errors.saw(e4memory));
    EXPECT_EQ(mem4registeredCount(), mem4tableMax);
    pool4release(pool);

    // Freeing the table-filling blocks empties the table completely.
    for (void* b : blocks) EXPECT_EQ(mem4free(b), 0);
    EXPECT_EQ(mem4registeredCount(), 0);
}

// A free checks the frame before the element goes back: a second free finds it free
// already (zeroed guards, or poisoned under the sanitizer) and is refused.
TEST_F(Mem4, AnElementFreedTwiceIsRefused) {
    pool4* pool = pool4create(&env, 4, 24, 4, 1);
    // kept stays in use throughout, so the pool is never empty and must not hand this element out
    // again.
    void* kept = pool4alloc(pool, &env);
    void* e = pool4alloc(pool, &env);
    ASSERT_EQ(pool4free(pool, e), 0);
    ErrorCapture errors;
    // The second free of e is refused. As a result, e comes back exactly once: first is e, and
    // second is a fresh element.
    EXPECT_EQ(pool4free(pool, e), e4result);
    // Refused, so it is on the free list once, not twice.
    void* first = pool4alloc(pool, &env);
    void* second = pool4alloc(pool, &env);
    EXPECT_EQ(first, e);
    EXPECT_NE(second, e);
    EXPECT_NE(second, kept);
    pool4release(pool);
}

#if MEM4_POISONS
// Under the sanitizer a freed element is poisoned until the pool hands it out again:
// a read through a stale handle is reported where it happens.
using Mem4DeathTest = Mem4;

TEST_F(Mem4DeathTest, AReadOfAFreedElementIsReported) {
    pool4* pool = pool4create(&env, 2, 40, 2, 0);
    // volatile makes every read reach memory, so the poisoned access really happens inside
    // EXPECT_DEATH.
    auto* e = static_cast<volatile unsigned char*>(pool4alloc(pool, &env));
    ASSERT_NE(e, nullptr);
    e[39] = 7;
    EXPECT_EQ(e[39], 7);
    ASSERT_EQ(pool4free(pool, const_cast<unsigned char*>(e)), 0);
    EXPECT_DEATH((void)e[0], "use-after-poison");
    // The frame sits in front of the caller's bytes; e[-16] reads inside it and is poisoned as
    // well.
    EXPECT_DEATH((void)e[-16], "use-after-poison");  // its frame as well
    // Handed out again, it reads as a fresh zeroed element.
    auto* again = static_cast<volatile unsigned char*>(pool4alloc(pool, &env));
    ASSERT_EQ(again, e);
    EXPECT_EQ(again[39], 0);
    EXPECT_EQ(pool4free(pool, const_cast<unsigned char*>(again)), 0);
    pool4release(pool);
}
#endif

TEST(Mem4Threads, EnvironmentsOnSeveralThreadsShareOnePoolSafely) {
    env4 keeper;  // keeps the module alive while the workers come and go
    ASSERT_EQ(env4init(&keeper, env4version), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // All four workers ask for the same shared 48-byte pool, so they allocate and free on one
        // pool at once. Each of the 2000 rounds frees its element on every third round (667
        // rounds), so 1333 elements are held until the end.
        workers.emplace_back([] {
            env4 env;
            (void)env4init(&env, env4version);
            pool4* pool = pool4create(&env, 4, 48, 4, 0);
            std::vector<void*> held;
            for (int round = 0; round < 2000; ++round) {
                held.push_back(pool4alloc(pool, &env));
                if (round % 3 == 0) {
                    pool4free(pool, held.back());
                    held.pop_back();
                }
            }
            for (void* e : held) pool4free(pool, e);
            pool4release(pool);
            (void)env4release(&env);
        });
    }
    for (auto& w : workers) w.join();
    // Pool elements take no table entries, and every worker released its pool, so the table is
    // empty.
    EXPECT_EQ(mem4registeredCount(), 0);
    EXPECT_EQ(env4release(&keeper), 0);
    // After the keeper goes, no environment remains live.
    EXPECT_EQ(mem4liveEnvironments(), 0);
}

TEST(Mem4Threads, ThreadsMissingTheSamePoolTogetherMakeItOnce) {
    env4 env;
    ASSERT_EQ(env4init(&env, env4version), 0);
    // slot starts null. pool4allocCreate must create the pool on the first miss and store it here,
    // with four threads racing to do so.
    pool4* slot = nullptr;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<void*>> got(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(pool4allocCreate(&env, &slot, 4, 32, 4, 0));
        });
    for (auto& w : workers) w.join();
    ASSERT_NE(slot, nullptr);
    // One pool: every element came from it, none twice, and all go back to it.
    std::vector<void*> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    // After sorting, any element handed out twice would sit next to its copy, and adjacent_find
    // would find it.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(std::count(all.begin(), all.end(), nullptr), 0);
    for (void* e : all) EXPECT_EQ(pool4free(slot, e), 0);
    pool4release(slot);
    EXPECT_EQ(env4release(&env), 0);
}

}  // namespace
