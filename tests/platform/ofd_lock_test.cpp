#include "platform/ofd_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/share_mode.h"

namespace {

class OfdLock : public ::testing::Test {
  protected:
    void SetUp() override {
        path = "/tmp/qvofdXXXXXX";
        int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override { unlink(path.c_str()); }
    int openRw() { return open(path.c_str(), O_RDWR | O_CLOEXEC); }
    std::string path;
};

TEST_F(OfdLock, DescriptorsOfOneProcessExcludeEachOther) {
    int a = openRw(), b = openRw(), c = openRw();
    EXPECT_EQ(qv::ofdTryLock(a, 0x7FFFFFFE, 1, true), qv::OfdResult::ok);
    EXPECT_EQ(qv::ofdTryLock(b, 0x7FFFFFFE, 1, true), qv::OfdResult::busy);
    EXPECT_TRUE(qv::ofdHeldByOther(b, 0x7FFFFFFE, 1));
    EXPECT_FALSE(qv::ofdHeldByOther(a, 0x7FFFFFFE, 1));  // its own lock does not count
    close(c);  // closing another descriptor keeps a's lock
    EXPECT_EQ(qv::ofdTryLock(b, 0x7FFFFFFE, 1, true), qv::OfdResult::busy);
    EXPECT_TRUE(qv::ofdUnlock(a, 0x7FFFFFFE, 1));
    EXPECT_EQ(qv::ofdTryLock(b, 0x7FFFFFFE, 1, true), qv::OfdResult::ok);
    EXPECT_EQ(qv::ofdTryLock(a, 0x7FFFFFFE, 1, false), qv::OfdResult::busy);
    close(a);
    close(b);
}

TEST_F(OfdLock, ShareMarkersLieAboveEveryDataOffset) {
    int a = openRw(), b = openRw();
    ASSERT_EQ(qv::shareAcquire(a, true, qv::ShareMode::exclusive), qv::ShareResult::ok);
    EXPECT_EQ(qv::shareAcquire(b, false, qv::ShareMode::denyNone), qv::ShareResult::conflict);
    EXPECT_TRUE(qv::shareInUseByOther(b));
    // Byte-range locks of the data area are untouched by the markers.
    EXPECT_EQ(qv::ofdTryLock(b, 0x40000000, 0x3FFFFFFF, true), qv::OfdResult::ok);
    close(a);
    EXPECT_FALSE(qv::shareInUseByOther(b));
    EXPECT_EQ(qv::shareAcquire(b, true, qv::ShareMode::denyWrite), qv::ShareResult::ok);
    close(b);
}

// The wait for a free range ends once the exclusive holder lets go, and never before; shared
// holders keep nobody waiting; a file that cannot be opened fails the wait.
TEST_F(OfdLock, AWaitForAFreeRangeEndsWhenTheHolderLetsGo) {
    const std::vector<qv::OfdRange> range{{path, 100, 10}};
    int a = openRw(), b = openRw();
    ASSERT_EQ(qv::ofdTryLock(b, 105, 1, false), qv::OfdResult::ok);
    EXPECT_TRUE(qv::ofdAwaitFree(range));
    ASSERT_EQ(qv::ofdTryLock(a, 109, 1, true), qv::OfdResult::ok);
    std::atomic<bool> started{false}, released{false}, sawReleased{false}, free{false};
    std::thread waiter([&] {
        started = true;
        free = qv::ofdAwaitFree(range);
        sawReleased = released.load();
    });
    while (!started) std::this_thread::yield();
    released = true;
    EXPECT_TRUE(qv::ofdUnlock(a, 109, 1));
    waiter.join();
    EXPECT_TRUE(free);
    EXPECT_TRUE(sawReleased);
    // The wait took nothing: the range can be locked at once.
    EXPECT_EQ(qv::ofdTryLock(a, 100, 10, false), qv::OfdResult::ok);
    EXPECT_FALSE(qv::ofdAwaitFree({{path + ".missing", 0, 1}}));
    close(a);
    close(b);
}

// A paced wait calls its pace while the range is held and gives up when the pace says so; the
// thread it leaves ends by itself. Once the range is free the wait ends with success.
TEST_F(OfdLock, APacedWaitGivesUpWhenItsPaceSaysSo) {
    const std::vector<qv::OfdRange> range{{path, 0, 1}};
    int a = openRw();
    ASSERT_EQ(qv::ofdTryLock(a, 0, 1, true), qv::OfdResult::ok);
    struct Pace {
        std::vector<int> asked;
    } pace;
    auto giveUpAtTwo = [](void* context, int ms) {
        auto* p = static_cast<Pace*>(context);
        p->asked.push_back(ms);
        return p->asked.size() < 2;
    };
    EXPECT_FALSE(qv::ofdAwaitFreePaced(range, 7, giveUpAtTwo, &pace));
    EXPECT_EQ(pace.asked, (std::vector<int>{7, 7}));
    EXPECT_TRUE(qv::ofdUnlock(a, 0, 1));
    auto keepWaiting = [](void*, int) {
        std::this_thread::yield();
        return true;
    };
    EXPECT_TRUE(qv::ofdAwaitFreePaced(range, 7, keepWaiting, nullptr));
    close(a);
}

}  // namespace
