// A row's block: slots in column order, each after its length word.
#include "odbc/oerror.h"
#include "odbc_test_util.h"

namespace {

TEST(ORecordBlock, SlotsFollowTheirLengthWordsAndMoveWhenOneGrows) {
    ORecord row;
    ASSERT_EQ(row.insertField(0, "ab"), 1);
    ASSERT_EQ(row.insertField(5, "cde"), 1);  // placed at the filled count
    ASSERT_EQ(row.insertField(2, "f"), 1);
    EXPECT_EQ(row.getFieldCount(), 3);
    EXPECT_EQ(row.getOffset(0), 4u);
    EXPECT_EQ(row.getOffset(1), 4u + 3 + 4);
    EXPECT_EQ(row.getOffset(2), 4u + 3 + 4 + 4 + 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(blockSize(row.getval(i)), row.getsize(i));

    std::string longer(300, 'L');
    ASSERT_EQ(row.setField(1, longer.c_str()), 1);
    EXPECT_EQ(row.getsize(1), 301u);
    EXPECT_EQ(blockSize(row.getval(1)), 301u);
    EXPECT_EQ(row.getOffset(2), 4u + 3 + 4 + 301 + 4);
    EXPECT_STREQ(row.getField(0), "ab");
    EXPECT_EQ(row.getField(1), longer);
    EXPECT_STREQ(row.getField(2), "f");

    ORecord copy;
    ASSERT_EQ(copy.copy(row), 1);
    ASSERT_EQ(row.removeField(1), 1);
    EXPECT_STREQ(row.getField(1), "f");
    EXPECT_EQ(blockSize(row.getval(1)), 2u);
    EXPECT_EQ(copy.getField(1), longer);  // the copy has a block of its own
    copy.blank();
    EXPECT_STREQ(copy.getField(1), "");
    EXPECT_EQ(copy.getFieldCount(), 3);
}

}  // namespace
