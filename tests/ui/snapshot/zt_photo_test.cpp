// The photo stream: fields of several writers, truncated and damaged streams, the photo ID to
// the bit, the registry form, and who frees the data buffers across mode changes.
#include "ui/snapshot/zt_photo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qv::ZTPhoto;

// A stream of fields written by hand: user, type, length, data.
std::vector<unsigned char> fieldBytes(uint32_t user, uint32_t type, uint32_t length,
                                      const std::string& data) {
    std::vector<unsigned char> out(12);
    qv::storeLE32(out.data(), user);
    qv::storeLE32(out.data() + 4, type);
    qv::storeLE32(out.data() + 8, length);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<unsigned char> concat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string dataOf(const ZTPhoto& photo) {
    return std::string(reinterpret_cast<const char*>(photo.getData()), photo.getLength());
}

// A photo in read mode over the bytes, through the registry form as the program reads one.
struct StoredPhoto {
    qv::RegistryStore store{""};
    qv::Registry reg{store};
    ZTPhoto photo{qv::phRead};

    explicit StoredPhoto(const std::vector<unsigned char>& bytes) {
        EXPECT_EQ(reg.openKey("\\Photo", true), qv::RegResult::ok);
        EXPECT_EQ(reg.writeInteger("Size", int32_t(bytes.size())), qv::RegResult::ok);
        EXPECT_EQ(reg.writeBinary("Data", bytes), qv::RegResult::ok);
        EXPECT_TRUE(photo.readFromRegistry(&reg));
    }
};

// Writer A (user 1) appends two fields, then writer B (user 2) one.
void writeTwoWriters(ZTPhoto& photo) {
    const unsigned char a1[] = "a1", a2[] = "a2", b1[] = "b1";
    photo.setUserID(1);
    photo.writeCurrentField(10, 2, a1);
    photo.writeCurrentField(11, 2, a2);
    photo.setUserID(2);
    photo.writeCurrentField(20, 2, b1);
}

TEST(ZTPhotoStream, WritersReadBackOnlyTheirOwnFields) {
    ZTPhoto photo(qv::phWrite);
    writeTwoWriters(photo);
    EXPECT_EQ(photo.bytes(), concat({fieldBytes(1, 10, 2, "a1"), fieldBytes(1, 11, 2, "a2"),
                                     fieldBytes(2, 20, 2, "b1")}));

    photo.restart(qv::phRead, qv::rsStart);
    photo.setUserID(2);
    EXPECT_FALSE(photo.isEnd());
    EXPECT_EQ(photo.getCurrentTypeID(), 20u);
    EXPECT_EQ(dataOf(photo), "b1");
    EXPECT_EQ(photo.readNextField(), qv::kFieldEnd);

    photo.restart(qv::rsStart);
    photo.setUserID(1);
    EXPECT_FALSE(photo.isEnd());
    EXPECT_EQ(photo.getCurrentTypeID(), 10u);
    EXPECT_EQ(dataOf(photo), "a1");
    EXPECT_EQ(photo.readNextField(), qv::kFieldRead);
    EXPECT_EQ(dataOf(photo), "a2");
    EXPECT_EQ(photo.readNextField(), qv::kFieldOtherUser);
    EXPECT_TRUE(photo.isEnd());

    // A user without fields: the field at the mark is current again, and the reader sees the end.
    photo.restart(qv::rsStart);
    photo.setUserID(3);
    EXPECT_TRUE(photo.isEnd());
    EXPECT_EQ(photo.getUserID(), 1u);
    EXPECT_EQ(dataOf(photo), "a1");

    // The mark is the first field of the user last selected.
    photo.restart(qv::rsStart);
    photo.setUserID(2);
    photo.restart(qv::rsMark);
    EXPECT_EQ(photo.getCurrentTypeID(), 20u);
}

TEST(ZTPhotoStream, EndsAndTruncatedFields) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int first;  // result of the read at restart
        int second;
    };
    std::vector<unsigned char> whole = fieldBytes(7, 1, 3, "abc");
    const std::vector<Case> cases = {
        {"empty stream", {}, qv::kFieldEnd, qv::kFieldEnd},
        {"zero-length last field", fieldBytes(7, 1, 0, ""), qv::kFieldTruncated, qv::kFieldEnd},
        {"zero-length field before another", concat({fieldBytes(7, 1, 0, ""), whole}),
         qv::kFieldRead, qv::kFieldRead},
        {"header cut after the user", {1, 0, 0, 0}, qv::kFieldTruncated, qv::kFieldEnd},
        {"header cut inside the type", {1, 0, 0, 0, 9, 0}, qv::kFieldTruncated, qv::kFieldEnd},
        {"data shorter than its length", fieldBytes(7, 1, 10, "abc"), qv::kFieldTruncated,
         qv::kFieldEnd},
        {"length 0xFFFFFFFF", fieldBytes(7, 1, 0xFFFFFFFFu, "abc"), qv::kFieldTruncated,
         qv::kFieldEnd},
        {"a sound field, then a cut one", concat({whole, fieldBytes(7, 1, 100, "x")}),
         qv::kFieldRead, qv::kFieldTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read from the registry, the stream stands at its start with no field read yet.
        StoredPhoto stored(c.bytes);
        ASSERT_EQ(stored.photo.getSize(), c.bytes.size());
        uint32_t type = 0, length = 0;
        const unsigned char* data = nullptr;
        EXPECT_EQ(stored.photo.readNextField(&type, &length, &data), c.first);
        if (c.first == qv::kFieldTruncated) {
            EXPECT_EQ(data, nullptr);
        }
        EXPECT_EQ(stored.photo.readNextField(), c.second);
    }
}

TEST(ZTPhotoID, WordsAndTailToTheBit) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        uint32_t id;
    };
    const std::vector<Case> cases = {
        // Words 1, 0, 3: 0 counts as 0x55555, and with no tail the last word counts twice.
        {"three words", {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}, 0x00155559u},
        {"empty", {}, 0x55555555u},
        // Fewer than 4 bytes: the tail lands in a word that starts at 0.
        {"two bytes", {0x34, 0x12}, 0x00001234u},
        // The tail replaces the low bytes of the last word and keeps its upper ones.
        {"word and tail", {0x11, 0x22, 0x33, 0x44, 0xAA}, 0x88664422u ^ 0x443322AAu},
        // A zero word substituted, then the tail over the substitute's upper bytes.
        {"zero word and zero tail", {0, 0, 0, 0, 0}, 0x000AAAAAu ^ 0x00055500u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredPhoto stored(c.bytes);
        EXPECT_EQ(stored.photo.evalPhotoID(qv::rsStart), c.id);
        EXPECT_EQ(stored.photo.getPhotoID(), c.id);
    }
}

TEST(ZTPhotoID, FromTheMarkLeavesTheStoredID) {
    ZTPhoto photo(qv::phWrite);
    writeTwoWriters(photo);
    const uint32_t whole = photo.evalPhotoID(qv::rsStart);
    photo.restart(qv::phRead, qv::rsStart);
    photo.setUserID(2);
    ZTPhoto onlyB(qv::phWrite);
    const unsigned char b1[] = "b1";
    onlyB.setUserID(2);
    onlyB.writeCurrentField(20, 2, b1);
    EXPECT_EQ(photo.evalPhotoID(qv::rsMark), onlyB.evalPhotoID(qv::rsStart));
    EXPECT_EQ(photo.getPhotoID(), whole);
}

TEST(ZTPhotoRegistry, RoundTripAndEmptyPhotos) {
    qv::RegistryStore store("");
    qv::Registry reg(store);
    ASSERT_EQ(reg.openKey("\\Session\\0", true), qv::RegResult::ok);

    ZTPhoto empty(qv::phWrite);
    empty.evalPhotoID(qv::rsStart);
    ASSERT_EQ(empty.writeToRegistry(&reg), qv::RegResult::ok);
    int32_t size = -1;
    EXPECT_EQ(reg.readInteger("Size", &size), qv::RegResult::ok);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(reg.valueExists("PhotoID"));
    EXPECT_FALSE(reg.valueExists("Data"));
    ZTPhoto back(qv::phRead);
    EXPECT_FALSE(back.readFromRegistry(&reg));

    ZTPhoto photo(qv::phWrite);
    writeTwoWriters(photo);
    const uint32_t id = photo.evalPhotoID(qv::rsStart);
    // Wrong modes do nothing.
    ZTPhoto reader(qv::phRead);
    ASSERT_EQ(reader.writeToRegistry(&reg), qv::RegResult::ok);
    EXPECT_FALSE(reg.valueExists("Data"));
    EXPECT_FALSE(photo.readFromRegistry(&reg));

    ASSERT_EQ(photo.writeToRegistry(&reg), qv::RegResult::ok);
    ZTPhoto read(qv::phRead);
    ASSERT_TRUE(read.readFromRegistry(&reg));
    EXPECT_EQ(read.bytes(), photo.bytes());
    EXPECT_EQ(read.getPhotoID(), id);
    read.restart(qv::rsStart);
    read.setUserID(2);
    EXPECT_EQ(dataOf(read), "b1");

    // Without "PhotoID" the ID reads as 0.
    ASSERT_EQ(reg.deleteValue("PhotoID"), qv::RegResult::ok);
    ZTPhoto noID(qv::phRead);
    noID.setPhotoID(5);
    ASSERT_TRUE(noID.readFromRegistry(&reg));
    EXPECT_EQ(noID.getPhotoID(), 0u);
}

TEST(ZTPhotoRegistry, SizeBeyondTheStoredDataTakesOnlyTheStoredBytes) {
    qv::RegistryStore store("");
    qv::Registry reg(store);
    ASSERT_EQ(reg.openKey("\\Photo", true), qv::RegResult::ok);
    const std::vector<unsigned char> twelve = fieldBytes(1, 2, 0, "");
    ASSERT_EQ(reg.writeInteger("Size", INT32_MIN), qv::RegResult::ok);  // 2^31 as stored
    ASSERT_EQ(reg.writeBinary("Data", twelve), qv::RegResult::ok);
    ZTPhoto photo(qv::phRead);
    ASSERT_TRUE(photo.readFromRegistry(&reg));
    EXPECT_EQ(photo.getSize(), 12u);

    // "Size" below the data takes that many bytes.
    ASSERT_EQ(reg.writeInteger("Size", 4), qv::RegResult::ok);
    ZTPhoto shorter(qv::phRead);
    ASSERT_TRUE(shorter.readFromRegistry(&reg));
    EXPECT_EQ(shorter.getSize(), 4u);

    // A value of the wrong type counts as missing.
    ASSERT_EQ(reg.writeString("Size", "12"), qv::RegResult::ok);
    ZTPhoto wrongType(qv::phRead);
    EXPECT_FALSE(wrongType.readFromRegistry(&reg));
}

TEST(ZTPhotoBuffers, ReadCopiesAreOwnedWrittenBuffersStayTheCallers) {
    // Under AddressSanitizer a buffer freed by the wrong owner, or freed twice, stops the test.
    ZTPhoto photo(qv::phWrite);
    std::vector<unsigned char> caller = {'x', 'y', 'z'};
    photo.setUserID(1);
    photo.writeCurrentField(5, 3, caller.data());
    // The caller's buffer is still current when the photo turns to reading...
    photo.setMode(qv::phRead);
    EXPECT_EQ(photo.getData(), caller.data());
    // ...and reading replaces it with a copy of the photo's own, without freeing the caller's.
    photo.restart(qv::rsStart);
    EXPECT_NE(photo.getData(), caller.data());
    EXPECT_EQ(dataOf(photo), "xyz");
    // Back to writing: the owned copy is dropped when the caller hands in a buffer.
    photo.setMode(qv::phWrite);
    std::vector<unsigned char> second = {'q'};
    photo.writeCurrentField(6, 1, second.data());
    photo.setMode(qv::phRead);
    photo.setMode(qv::phWrite);
    photo.deleteData();
    EXPECT_EQ(photo.getData(), nullptr);
    caller.assign(3, 0);  // still ours to use
    photo.reset(qv::phRead, 0);
    EXPECT_EQ(photo.getSize(), 0u);
}

TEST(ZTPhotoStream, WriteWithoutDataWritesZeros) {
    ZTPhoto photo(qv::phWrite);
    photo.setUserID(4);
    photo.setCurrentTypeID(9);
    photo.setLength(3);
    photo.writeCurrentField();
    EXPECT_EQ(photo.bytes(), fieldBytes(4, 9, 3, std::string(3, '\0')));
}

}  // namespace
