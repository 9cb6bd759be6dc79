/*
 * Tests qv::InProcessClipboard: formats registered by name, opening by one owner at a time, data
 * set while open and taken on read, UTF-8 text kept in the stored code page or refused, and
 * replacing the clipboard in force with setClipboard.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(InProcessClipboardTest, FormatsAndOwnership) {
    qv::InProcessClipboard board;
    int a = 0, b = 0;
    // The same name gives the same number, a new name a new one, and the empty name 0; registered
    // numbers start at kFirstRegisteredFormat.
    qv::ClipboardFormat records = board.registerFormat("Records");
    EXPECT_GE(records, qv::kFirstRegisteredFormat);
    EXPECT_EQ(board.registerFormat("Records"), records);
    EXPECT_NE(board.registerFormat("Other"), records);
    EXPECT_EQ(board.registerFormat(""), 0u);

    std::vector<unsigned char> out;
    EXPECT_FALSE(board.setData(records, {1, 2}));  // not open
    ASSERT_TRUE(board.open(&a));
    // While a owns the board, opening it for b fails.
    EXPECT_FALSE(board.open(&b));
    EXPECT_TRUE(board.setData(records, {1, 2}));
    // Format 0 is refused.
    EXPECT_FALSE(board.setData(0, {1}));
    EXPECT_TRUE(board.isAvailable(records));
    EXPECT_FALSE(board.isAvailable(0));
    board.close();
    EXPECT_TRUE(board.isAvailable(records));  // no need to open for that
    // Reading needs the board open, although isAvailable does not.
    EXPECT_FALSE(board.getData(records, &out));
    ASSERT_TRUE(board.open(&b));
    ASSERT_TRUE(board.getData(records, &out));
    EXPECT_EQ(out, (std::vector<unsigned char>{1, 2}));
    // Reading takes the data: the board is empty afterwards.
    EXPECT_TRUE(board.empty());
    EXPECT_FALSE(board.isAvailable(records));
    board.close();
}

TEST(InProcessClipboardTest, TextGivenAsUtf8IsKeptAsStoredTextOrRefused) {
    struct Case {
        std::string utf8;
        bool kept;
        std::string stored;  // with its terminating zero
    } cases[] = {
        {"Caf\xC3\xA9 \xE2\x82\xAC"
         "5\r\n",
         true,
         std::string("Caf\xE9 \x80"
                     "5\r\n") +
             '\0'},
        {std::string("up to\0 the zero", 16), true, std::string("up to") + '\0'},
        {"", true, std::string(1, '\0')},
        {"\xE6\x97\xA5", false, ""},  // no place in the stored text
    };
    for (const Case& c : cases) {
        // Given whole, or written in place: the same text.
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(c.stored + (inPlace ? " (in place)" : ""));
            qv::InProcessClipboard board;
            int owner = 0;
            auto give = [&] {
                if (!inPlace) return board.setUtf8Text(c.utf8);
                // The second form takes a size and a writer that fills the board's buffer in
                // place.
                return board.setUtf8Text(c.utf8.size(), [&](char* to) {
                    std::memcpy(to, c.utf8.data(), c.utf8.size());
                });
            };
            EXPECT_FALSE(give());  // not open
            ASSERT_TRUE(board.open(&owner));
            EXPECT_EQ(give(), c.kept);
            std::vector<unsigned char> out;
            // Text the stored code page cannot hold is refused, and no text is left to read.
            EXPECT_EQ(board.getData(qv::kClipboardText, &out), c.kept);
            EXPECT_EQ(std::string(out.begin(), out.end()), c.stored);
            board.close();
        }
    }
}

TEST(InProcessClipboardTest, TheClipboardInForceCanBeReplaced) {
    qv::Clipboard& process = qv::clipboard();
    qv::InProcessClipboard other;
    qv::setClipboard(&other);
    EXPECT_EQ(&qv::clipboard(), &other);
    // nullptr puts the process's own clipboard back.
    qv::setClipboard(nullptr);
    EXPECT_EQ(&qv::clipboard(), &process);
}

}  // namespace
