// The list view's cache of engine lists, over databases made through the engine.

#include "ui/list/zt_list_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_database.h"

namespace {

using qv::ZTListCache;
using Names = std::vector<std::string>;

std::vector<uint32_t> heldIDs(const ZTListCache& cache) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < cache.getCount(); ++i) ids.push_back(cache.getUniqueIDAt(i));
    return ids;
}

TEST(ZTListCacheTest, KeepsTheNewestTwoAndAnIDOnlyOnce) {
    ListDatabase db({"ann", "bob", "cy"});
    ListDatabase other({"zed"});
    ZTListCache cache;

    ZTList* first = cache.addList(11, db.file.get());
    EXPECT_EQ(db.query(first, ""), (Names{"ann", "bob", "cy"}));
    ZTList* second = cache.addList(22, db.file.get());
    EXPECT_EQ(cache.getList(11, db.file.get()), first);
    // The same ID under another database is not that list.
    EXPECT_EQ(cache.getList(11, other.file.get()), nullptr);

    // A third ID pushes the oldest out; an ID held already is replaced whatever the count.
    ZTList* third = cache.addList(33, db.file.get());
    EXPECT_EQ(heldIDs(cache), (std::vector<uint32_t>{22, 33}));
    EXPECT_EQ(cache.getList(11, db.file.get()), nullptr);
    ZTList* again = cache.addList(22, other.file.get());
    EXPECT_EQ(heldIDs(cache), (std::vector<uint32_t>{33, 22}));
    EXPECT_EQ(cache.getList(22, other.file.get()), again);
    EXPECT_EQ(cache.getList(22, db.file.get()), nullptr);
    (void)second;

    // A new ID onto one another list holds: that other list goes.
    EXPECT_TRUE(cache.setUniqueID(third, 22));
    EXPECT_EQ(cache.getCount(), 1);
    EXPECT_EQ(cache.getList(22, db.file.get()), third);
    // Its rows stay fetched for the view that finds it again.
    EXPECT_EQ(third->getFile(), nullptr);
    EXPECT_EQ(db.query(third, "(" + std::to_string(db.name) + ")b"), (Names{"bob"}));
    EXPECT_TRUE(cache.setUniqueID(third, 0));
    EXPECT_EQ(cache.getList(0, db.file.get()), third);

    ZTList stranger(nullptr, nullptr, false, 20, 200, 500);
    EXPECT_FALSE(cache.setUniqueID(&stranger, 5));
    cache.reset();
    EXPECT_EQ(cache.getCount(), 0);
}

TEST(ZTListCacheTest, ANoticeDropsAnotherTouchedListAndReportsTheCurrentOne) {
    ListDatabase db({"ann", "bob", "cy"});
    struct Case {
        const char* what;
        bool touchOld;      // the notice touches a row the old list shows
        bool touchCurrent;  // and one the current list shows
        bool answer;
        int count;
        int32_t status;
    } cases[] = {
        {"a row of both lists", true, true, true, 1, ZTSearchRefreshInfo::kRepaint},
        {"a row of the old list only", true, false, false, 1, ZTSearchRefreshInfo::kNothing},
        {"a row of the current list only", false, true, true, 2, ZTSearchRefreshInfo::kRepaint},
    };
    for (const Case& c : cases) {
        ZTListCache cache;
        // The old list shows ann and bob, the current one bob and cy.
        ZTList* old = cache.addList(7, db.file.get());
        ASSERT_EQ(db.query(old, "(" + std::to_string(db.name) + ")-c"), (Names{"ann", "bob"}));
        ZTList* current = cache.addList(0, db.file.get());
        ASSERT_EQ(db.query(current, "(" + std::to_string(db.name) + ")-a"), (Names{"bob", "cy"}));

        const uint32_t record = c.touchOld && c.touchCurrent ? db.records[1]
                                : c.touchOld                 ? db.records[0]
                                                             : db.records[2];
        ZTRefreshInfo ri;
        db.moveTo(record, "Rome", &ri);
        ZTSearchRefreshInfo out;
        EXPECT_EQ(cache.refresh(&ri, current, &out), c.answer) << c.what;
        EXPECT_EQ(cache.getCount(), c.count) << c.what;
        EXPECT_EQ(cache.getList(0, db.file.get()), current) << c.what;
        EXPECT_EQ(out.status, c.status) << c.what;
        db.moveTo(record, "Oslo", nullptr);
    }
}

}  // namespace
