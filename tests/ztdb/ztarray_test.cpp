/*
 * Tests for the array, owning-array, stack and window containers. Each test drives a container
 * through its public calls and compares the result with a plain vector, a deque or hand-counted
 * values. AssertCapture counts the assertion reports that out-of-range calls raise. The Tracked
 * types count how many objects are alive and destroyed, so a missing or extra delete shows in the
 * ZTArrayP and ZTArrayP2 tests. The window test replays a seeded random mix of pushes, pops and
 * clears against std::deque.
 */
#include "ztdb/util/ztarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "assert_capture.h"
#include "ztdb/util/ztstr.h"
#include "ztdb/util/ztwindow.h"

namespace {

// Copies only the live elements [data, data + size), so comparisons ignore spare capacity and a
// null data pointer with size 0 gives an empty vector.
std::vector<uint32_t> items(const ZTArray<uint32_t>& a) {
    return {a.data, a.data + a.size};
}

// Builds the array with append alone, so the growth steps are the same as in the add test.
ZTArray<uint32_t> makeArray(std::initializer_list<uint32_t> values) {
    ZTArray<uint32_t> a;
    for (uint32_t v : values) a.append(v);
    return a;
}

TEST(ZTArrayTest, AddGrowsByTenAndRefusesDuplicatesWhenAsked) {
    ZTArray<uint32_t> a;
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0u);
    // Adds 0, 3, ..., 30: the first add allocates 10 slots and the eleventh grows them to 20, so
    // capacity rises in steps of ten.
    for (uint32_t i = 0; i < 11; ++i) EXPECT_TRUE(a.add(i * 3, false));
    EXPECT_EQ(a.size, 11u);
    EXPECT_EQ(a.capacity, 20u);
    // 9 (3 * 3) already sits at index 3. With false the add is refused and the size stays 11. With
    // true a second 9 is appended, yet find still answers the first match, 3.
    EXPECT_FALSE(a.add(9, false));
    EXPECT_EQ(a.size, 11u);
    EXPECT_TRUE(a.add(9, true));
    EXPECT_EQ(a.size, 12u);
    EXPECT_EQ(a.find(9), 3);
    EXPECT_EQ(a.find(1000), -1);
    // An array that never allocated (data null, size 0) answers -1 rather than reading storage.
    EXPECT_EQ(ZTArray<uint32_t>().find(0), -1);
}

TEST(ZTArrayTest, InsertAt) {
    ZTArray<uint32_t> a = makeArray({1, 2, 3});
    // Position 99 lies past the end, so the value is appended; position 2 puts 5 before the old
    // element at index 2.
    a.insertAt(9, 99);
    EXPECT_EQ(items(a), (std::vector<uint32_t>{1, 2, 3, 9}));
    a.insertAt(7, 0);
    EXPECT_EQ(items(a), (std::vector<uint32_t>{7, 1, 2, 3, 9}));
    a.insertAt(5, 2);
    EXPECT_EQ(items(a), (std::vector<uint32_t>{7, 1, 5, 2, 3, 9}));
    a.insertAt(4, -1);  // a negative position never reaches before the storage
    // The -1 insert lands at the end, as the out-of-range 99 did.
    EXPECT_EQ(items(a), (std::vector<uint32_t>{7, 1, 5, 2, 3, 9, 4}));
    // An element of the array itself, while the insert has to grow the storage.
    ZTArray<uint32_t> full;
    for (uint32_t i = 0; i < 10; ++i) full.append(i + 100);
    // data[9] refers into storage that this insert grows from 10 to 20 slots; 109 must still
    // arrive at the front, so the value has to survive the reallocation.
    full.insertAt(full.data[9], 0);
    EXPECT_EQ(full.data[0], 109u);
    EXPECT_EQ(full.size, 11u);
}

TEST(ZTArrayTest, RemoveChecksItsRange) {
    ZTArray<uint32_t> a = makeArray({1, 2, 3, 4, 5});
    // Drops 2 and 3. The capacity stays 10: removing never shrinks the storage.
    a.remove(1, 2);
    EXPECT_EQ(items(a), (std::vector<uint32_t>{1, 4, 5}));
    EXPECT_EQ(a.capacity, 10u);
    a.remove(3, 0);  // count 0: nothing, even at the end
    a.remove(0, 0);
    EXPECT_EQ(items(a), (std::vector<uint32_t>{1, 4, 5}));
    {
        AssertCapture capture;
        // Each call runs past size 3: 2+2=4, 3+1=4, and 1+0xFFFFFFFF wraps to 0 in 32 bits but
        // must still be caught. The test expects one report each and no change.
        a.remove(2, 2);
        a.remove(3, 1);
        a.remove(1, 0xFFFFFFFFu);
        EXPECT_EQ(capture.reports().size(), 3u);
    }
    EXPECT_EQ(items(a), (std::vector<uint32_t>{1, 4, 5}));
}

TEST(ZTArrayTest, CopyFromEqualsAndAddAll) {
    ZTArray<uint32_t> a = makeArray({1, 2, 3});
    ZTArray<uint32_t> b;
    // copyFrom gives equal elements and the same capacity as its source.
    b.copyFrom(a);
    EXPECT_TRUE(b.equals(a));
    EXPECT_EQ(b.capacity, a.capacity);
    b.copyFrom(b);  // onto itself: unchanged
    EXPECT_EQ(items(b), (std::vector<uint32_t>{1, 2, 3}));
    b.append(4);
    EXPECT_FALSE(b.equals(a));
    EXPECT_TRUE(ZTArray<uint32_t>().equals(ZTArray<uint32_t>()));

    // With false, the duplicates 1, 2 and 3 are skipped, so b stays 1, 2, 3, 4.
    b.addAll(a, false);
    EXPECT_EQ(items(b), (std::vector<uint32_t>{1, 2, 3, 4}));
    b.appendAll(b);  // with itself
    EXPECT_EQ(items(b), (std::vector<uint32_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    // data+5 holds 2, 3, 4. Adding 3 to 8 elements in 10 slots grows the storage while the source
    // range still lies in it.
    b.addAll(b.data + 5, 3, true);  // a range of its own storage while growing
    EXPECT_EQ(items(b), (std::vector<uint32_t>{1, 2, 3, 4, 1, 2, 3, 4, 2, 3, 4}));

    // Clearing the copy frees its storage (data null, capacity 0) and leaves b with 11 elements,
    // so the copy shares no storage with b.
    ZTArray<uint32_t> c(b);
    EXPECT_TRUE(c.equals(b));
    c.clear();
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(c.capacity, 0u);
    EXPECT_EQ(b.size, 11u);
}

// Counts live instances so that ownership mistakes show.
struct Tracked {
    // Constructions minus destructions over Tracked and every subclass; a leaked or doubly deleted
    // element moves it off zero.
    static int alive;
    int value;
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& o) : value(o.value) { ++alive; }
    // Virtual, so deleting through a Tracked* also runs TrackedChild's destructor.
    virtual ~Tracked() { --alive; }
};
int Tracked::alive = 0;

struct TrackedChild : Tracked {
    // Counts only TrackedChild destructions, which shows that deletion went through the virtual
    // destructor.
    static int destroyed;
    explicit TrackedChild(int v) : Tracked(v) {}
    ~TrackedChild() override { ++destroyed; }
};
int TrackedChild::destroyed = 0;

TEST(ZTArrayPTest, OwnsItsElements) {
    // Static counters persist across tests, so each test resets them before counting.
    Tracked::alive = 0;
    TrackedChild::destroyed = 0;
    {
        ZTArrayP<Tracked*> a;
        // append returns the array, so calls chain; the null element is stored like any other.
        a.append(new Tracked(1)).append(nullptr).append(new TrackedChild(2));
        a.append(new Tracked(3));
        EXPECT_EQ(Tracked::alive, 3);
        // After two removeAt(0) calls the array holds TrackedChild(2) and Tracked(3). Removing the
        // null only shortens the array.
        a.removeAt(0);
        EXPECT_EQ(Tracked::alive, 2);
        a.removeAt(0);  // a null element
        EXPECT_EQ(a.size, 2u);
        Tracked* kept = a.data[1];
        // release drops Tracked(3) from the array without deleting it; alive stays 2 until the
        // test deletes it itself.
        a.release(1, 1);  // handed over, not deleted
        EXPECT_EQ(Tracked::alive, 2);
        delete kept;
        a.clear();
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(TrackedChild::destroyed, 1);  // through the virtual destructor
        // Left in the array so that the destructor at the end of the block has to delete it.
        a.append(new Tracked(4));
    }
    EXPECT_EQ(Tracked::alive, 0);

    // Destroyed through a pointer to the base array, the elements still go.
    ZTArray<Tracked*>* base = new ZTArrayP<Tracked*>;
    base->append(new Tracked(5));
    // The delete goes through the plain array type, yet the element is expected gone, so
    // destruction reaches the owning array's cleanup.
    delete base;
    EXPECT_EQ(Tracked::alive, 0);
}

// A range removed deletes what it drops, also through a pointer to the plain array, and leaves
// the rest in order.
TEST(ZTArrayPTest, RemoveDeletesTheRange) {
    Tracked::alive = 0;
    ZTArrayP<Tracked*> list;
    // Stores 0, 1, null, 3, 4; remove(1, 2) deletes Tracked(1) and passes over the null, leaving
    // 0, 3, 4 alive.
    for (int v = 0; v < 5; ++v) list.add(v == 2 ? nullptr : new Tracked(v), true);
    list.remove(1, 2);
    EXPECT_EQ(Tracked::alive, 3);
    ASSERT_EQ(list.size, 3u);
    EXPECT_EQ(list.data[0]->value, 0);
    EXPECT_EQ(list.data[1]->value, 3);
    ZTArray<Tracked*>& plain = list;
    // Called through a reference to the plain array, the remove still deletes Tracked(0): alive
    // drops to 2.
    plain.remove(0, 1);
    EXPECT_EQ(Tracked::alive, 2);
    {
        AssertCapture capture;
        list.remove(1, 5);  // past the end: reported, nothing deleted
        EXPECT_EQ(capture.reports().size(), 1u);
    }
    EXPECT_EQ(Tracked::alive, 2);
    list.clear();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(ZTArrayP2Test, AssignMakesDeepCopiesAndKeepsNulls) {
    // Both the stored pointers and the text buffers of the copy must differ from a's, so assign
    // builds new objects rather than sharing them.
    ZTArrayP2<ZTStr*, ZTStr> a;
    a.append(new ZTStr);
    a.data[0]->assign("one");
    a.append(nullptr);
    a.append(new ZTStr);
    a.data[2]->assign("three");

    ZTArrayP2<ZTStr*, ZTStr> b;
    b.append(new ZTStr);  // replaced by the copy
    b.assign(a);
    ASSERT_EQ(b.size, 3u);
    EXPECT_STREQ(b.data[0]->text, "one");
    EXPECT_EQ(b.data[1], nullptr);
    EXPECT_STREQ(b.data[2]->text, "three");
    // The null slot is skipped: assign keeps it as null rather than making an object for it.
    for (uint32_t i = 0; i < 3; ++i)
        if (a.data[i]) {
            EXPECT_NE(a.data[i], b.data[i]);
            EXPECT_NE(a.data[i]->text, b.data[i]->text);
        }
    // Assigning an array to itself keeps its three elements.
    b.assign(b);
    EXPECT_EQ(b.size, 3u);
    ZTArrayP2<ZTStr*, ZTStr> c(a);
    EXPECT_STREQ(c.data[2]->text, "three");
}

TEST(ZTStackTest, PushTopPop) {
    int x = 1, y = 2;
    ZTStack<int*> s;
    // An empty stack answers null for both top and pop rather than raising a report.
    EXPECT_EQ(s.top(), nullptr);
    EXPECT_EQ(s.pop(), nullptr);
    s.push(&x);
    s.push(&y);
    s.push(&x);
    EXPECT_EQ(s.size, 3u);
    // Last in, first out: the second &x pushed comes back first.
    EXPECT_EQ(s.pop(), &x);
    EXPECT_EQ(s.top(), &y);
    EXPECT_EQ(s.pop(), &y);
    EXPECT_EQ(s.pop(), &x);
    EXPECT_EQ(s.size, 0u);
}

// A window slid both ways, grown and emptied, holds what a double-ended queue holds.
TEST(ZTWindowTest, BothEndsAgreeWithADeque) {
    ZTWindow<uint32_t> w;
    std::deque<uint32_t> model;
    uint32_t seed = 1, next = 0;
    for (int step = 0; step < 20000; ++step) {
        // A fixed linear congruential step, so every run replays the same 20,000 operations. (seed
        // >> 16) % 100 gives 0-44 push, 45-89 pop when not empty, 99 clear, and otherwise no
        // change.
        seed = seed * 1103515245u + 12345u;
        const uint32_t op = (seed >> 16) % 100;
        // Long stretches one way, as walks slide the window.
        const bool forward = (step / 500) % 2 == 0;
        if (op < 45) {
            if (forward) {
                w.push_back(next);
                model.push_back(next);
            } else {
                w.push_front(next);
                model.push_front(next);
            }
            ++next;
        } else if (op < 90 && !model.empty()) {
            if (forward) {
                w.pop_front();
                model.pop_front();
            } else {
                w.pop_back();
                model.pop_back();
            }
        } else if (op == 99) {
            w.clear();
            model.clear();
        }
        ASSERT_EQ(w.size(), model.size()) << step;
        if (!model.empty()) {
            ASSERT_EQ(w.front(), model.front()) << step;
            ASSERT_EQ(w.back(), model.back()) << step;
            // Checks one element chosen by the seed in the middle as well as the two ends, so
            // indexing across the storage is exercised.
            const size_t i = seed % model.size();
            ASSERT_EQ(w[i], model[i]) << step;
        }
    }
    // Iterating from begin to end must give the deque's order, front first.
    ASSERT_TRUE(std::equal(w.begin(), w.end(), model.begin(), model.end()));
    // assign(3, 7) replaces whatever the walk left with three 7s.
    w.assign(3, 7u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.end()), std::vector<uint32_t>({7, 7, 7}));
}

}  // namespace
