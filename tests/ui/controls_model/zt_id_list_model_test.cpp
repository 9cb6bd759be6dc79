// The ID lists on a database made through the engine: a set's fixed fields without the
// engine's own, the database's fields and sets by name, the kinds that keep the items, and
// the look-ups.
#include "ui/controls/zt_id_list_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_builder.h"
#include "xbase/temp_dir.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"

namespace {

using qv::ZTIDListModel;

struct IDListTest : testing::Test {
    TempDir dir;
    dbbuild::DbBuilder db{dir.path() + "/Lists"};
    // Made before Name, so that its ID is the lower one.
    uint32_t town = db.field("Town");
    uint32_t name = db.field("Name");
    uint32_t people = db.set("People", {"Name", "Town"});
    uint32_t places = db.set("Places", {"Town"});

    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error(); }
    std::vector<uint32_t> ids(const ZTIDListModel& m) {
        return std::vector<uint32_t>(m.ids().data, m.ids().data + m.ids().size);
    }
};

TEST_F(IDListTest, ASetListsItsFixedUserFieldsInSetOrder) {
    ZTSetDef def(&db.file(), db.file().getFieldCache());
    def.read(people);
    // One of the engine's own fields first, a third field outside the fixed part.
    ASSERT_TRUE(db.file().storeName(ztid::kFieldName, ztid::kTitle, "Title"));
    ASSERT_TRUE(def.addField(ztid::kTitle, 0));
    ASSERT_TRUE(def.appendField(db.field("Phone")));
    def.setFixedCount(3);
    ZTIDListModel list;
    list.reset(&def);
    EXPECT_GT(name, town);
    EXPECT_EQ(ids(list), (std::vector<uint32_t>{name, town}));
    EXPECT_EQ(list.names(), (std::vector<std::string>{"Name", "Town"}));
}

TEST_F(IDListTest, TheKindsListFieldsOrSetsByNameAndOthersKeepTheItems) {
    (void)db.systemSet(900, "Own set");
    ZTIDListModel list;
    ASSERT_TRUE(list.reset(&db.file(), ZTIDListModel::kSets, 0));
    EXPECT_EQ(list.names(), (std::vector<std::string>{"People", "Places"}));
    EXPECT_EQ(ids(list), (std::vector<uint32_t>{people, places}));

    // Kind 2 without a set, and an unknown kind, keep the sets.
    for (int kind : {2, 3, 0}) {
        EXPECT_FALSE(list.reset(&db.file(), kind, 0));
        EXPECT_EQ(ids(list), (std::vector<uint32_t>{people, places}));
    }

    ASSERT_TRUE(list.reset(&db.file(), ZTIDListModel::kSetFields, people));
    EXPECT_EQ(ids(list), (std::vector<uint32_t>{name, town}));

    ASSERT_TRUE(list.reset(&db.file(), ZTIDListModel::kDatabaseFields, 0));
    EXPECT_EQ(list.names(), (std::vector<std::string>{"Name", "Town"}));
}

TEST_F(IDListTest, LookUpsAreExactAndAnswerNothingForWhatIsAbsent) {
    ZTIDListModel list;
    ASSERT_TRUE(list.reset(&db.file(), ZTIDListModel::kSetFields, people));
    EXPECT_EQ(list.getIDFromName("Town"), town);
    EXPECT_EQ(list.getIDFromName("town"), 0u);
    EXPECT_EQ(list.getIDFromName(nullptr), 0u);
    EXPECT_EQ(list.getNameFromID(name), "Name");
    EXPECT_EQ(list.getNameFromID(4711), "");
    EXPECT_EQ(list.getIndexFromID(town), 1);
    EXPECT_EQ(list.getIndexFromID(4711), -1);
    EXPECT_EQ(list.getIDFromIndex(2), 0u);
    EXPECT_EQ(list.getIDFromIndex(-1), 0u);
    EXPECT_EQ(list.getNameFromIndex(5), "");
}

}  // namespace
