// The session history and the bookmarks: what adding does to the history, how positions move,
// the stored groups and what a damaged group reads as, the bookmarks' order, names and the
// ownership of photos that a question leaves with the caller.
#include "ui/snapshot/zt_photo_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/db_builder.h"
#include "xbase/temp_dir.h"

namespace {

using qv::RegResult;
using qv::ZTBookmarks;
using qv::ZTPhotoMaker;
using qv::ZTSession;

constexpr unsigned kBoxOk = 0x0, kBoxOkCancel = 0x1, kBoxQuestion = 0x20, kBoxWarning = 0x30;

// What the views show, as the window's callbacks see it: a database by name, a set, a record
// and a scroll position that only the stream holds.
struct Views {
    std::map<std::string, ZTFile*> open;
    std::string db;
    uint32_t set = 0, rec = 0, scroll = 0;
    bool empty = false;
    std::string name;  // the name the window gives a photo, if any
    struct Shown {
        std::string db;
        uint32_t set, rec, scroll;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;

    void show(const std::string& d, uint32_t s, uint32_t r, uint32_t sc = 0) {
        db = d;
        set = s;
        rec = r;
        scroll = sc;
    }
    void take(ZTPhotoMaker* p) {
        if (empty) return;
        p->setUserID(1);
        if (!db.empty()) p->setFNIndex(p->getFNIndex(db));
        if (!name.empty()) p->setName(name);
        p->setSetID(set);
        p->setRecID(rec);
        unsigned char data[12];
        qv::storeLE32(data, set);
        qv::storeLE32(data + 4, rec);
        qv::storeLE32(data + 8, scroll);
        p->writeCurrentField(1, sizeof data, data);
    }
    void display(qv::ZTPhoto* photo, bool) {
        auto* p = static_cast<ZTPhotoMaker*>(photo);
        Shown s{p->getFileName(p->getFNIndex()), 0, 0, 0};
        p->setUserID(1);
        if (!p->isEnd() && p->getLength() == 12) {
            s.set = qv::loadLE32(p->getData());
            s.rec = qv::loadLE32(p->getData() + 4);
            s.scroll = qv::loadLE32(p->getData() + 8);
        }
        shown.push_back(s);
    }
    ZTFile* getFile(const std::string& name) {
        auto at = open.find(name);
        return at == open.end() ? nullptr : at->second;
    }
    template <class Manager>
    std::unique_ptr<Manager> make() {
        return std::make_unique<Manager>([this](ZTPhotoMaker* p) { take(p); },
                                         [this](qv::ZTPhoto* p, bool f) { display(p, f); },
                                         [this](const std::string& n) { return getFile(n); });
    }
};

// Two databases on disk, open, and a memory store.
struct SessionTest : ::testing::Test {
    TempDir dir;
    dbbuild::DbBuilder a{dir.file("A")};
    dbbuild::DbBuilder b{dir.file("B")};
    Views views;
    qv::RegistryStore store{""};

    void SetUp() override {
        ASSERT_TRUE(a.ok() && b.ok());
        views.open[a.base()] = &a.file();
        views.open[b.base()] = &b.file();
    }
    // Entries added with set 1, 2, ... n of database A, scroll 0.
    std::unique_ptr<ZTSession> history(int n) {
        auto s = views.make<ZTSession>();
        for (int i = 1; i <= n; ++i) {
            views.show(a.base(), uint32_t(i), 0);
            EXPECT_TRUE(s->addPhoto());
        }
        return s;
    }
    static std::vector<uint32_t> sets(ZTSession& s) {
        std::vector<uint32_t> out;
        for (int i = 0; i < s.getSize(); ++i) out.push_back(s[size_t(i)]->getSetID());
        return out;
    }
};

TEST_F(SessionTest, ThePlaceOfTheCurrentEntryReplacesItAndCutsTheLaterOnes) {
    auto s = history(4);
    s->setIndex(1);                  // set 2
    views.show(a.base(), 2, 0, 77);  // the same place, scrolled
    EXPECT_TRUE(s->addPhoto());
    EXPECT_EQ(sets(*s), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s->getIndex(), 1);
    s->setIndex(1);
    EXPECT_EQ(views.shown.back().scroll, 77u);

    // Another database with the same set and record is another place.
    views.show(b.base(), 2, 0, 77);
    EXPECT_TRUE(s->addPhoto());
    EXPECT_EQ(s->getSize(), 3);

    // The entry's database not at hand: not the same place, and not the same photo either.
    views.open.erase(b.base());
    views.show(a.base(), 2, 0, 5);
    views.open[a.base()] = &a.file();
    ZTPhotoMaker* entry = (*s)[2];
    EXPECT_EQ(entry->getFile(), nullptr);
    EXPECT_TRUE(s->addPhoto());
    EXPECT_EQ(s->getSize(), 4);
}

TEST_F(SessionTest, WhatIsDroppedAndWhatIsCut) {
    // A photo without a database whose photo ID equals the current entry's.
    auto s = views.make<ZTSession>();
    views.show("", 3, 0);
    EXPECT_TRUE(s->addPhoto());
    EXPECT_FALSE(s->addPhoto());
    EXPECT_EQ(s->getSize(), 1);
    EXPECT_FALSE(s->lastPhotoEmpty());

    // Back twice, then add: the two later entries go before the new one comes.
    s = history(5);
    s->decIndex();
    s->decIndex();
    EXPECT_EQ(s->getIndex(), 2);
    views.show(b.base(), 9, 0);
    EXPECT_TRUE(s->addPhoto());
    EXPECT_EQ(sets(*s), (std::vector<uint32_t>{1, 2, 3, 9}));
    EXPECT_EQ(s->getIndex(), 3);

    // 100 entries, at the last, and one more: the oldest goes.
    s = history(100);
    EXPECT_EQ(s->getIndex(), 99);
    views.show(a.base(), 101, 0);
    EXPECT_TRUE(s->addPhoto());
    EXPECT_EQ(s->getSize(), 100);
    EXPECT_EQ(s->getIndex(), 99);
    EXPECT_EQ((*s)[0]->getSetID(), 2u);
    EXPECT_EQ(s->getPhoto()->getSetID(), 101u);

    // A photo given by the caller that is dropped is deleted all the same (ASan).
    views.empty = true;
    auto given = s->newPhoto();
    EXPECT_FALSE(s->addPhoto(given));
}

TEST_F(SessionTest, PositionsAreClamped) {
    auto s = history(3);
    s->setIndex(0);
    views.shown.clear();
    s->setIndex(s->getSize() + 1);
    EXPECT_EQ(s->getIndex(), 0);
    EXPECT_TRUE(views.shown.empty());
    s->setIndex(2);
    s->setIndex(-5);
    EXPECT_EQ(s->getIndex(), 0);
    EXPECT_EQ(views.shown.back().set, 1u);
    // The count itself is past the last entry: nothing shows.
    views.shown.clear();
    s->setIndex(3);
    EXPECT_EQ(s->getIndex(), 3);
    EXPECT_TRUE(views.shown.empty());
    s->incIndex();
    EXPECT_EQ(s->getIndex(), 3);
}

TEST_F(SessionTest, TheNewestTwentyAreStoredAndTheLastIsShownAtTheNextStart) {
    auto s = history(25);
    views.show(b.base(), 30, 0);  // the second database joins the names
    EXPECT_TRUE(s->addPhoto());
    ASSERT_EQ(s->writeAllToRegister(store), RegResult::ok);
    {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(qv::kSessionKey, false), RegResult::ok);
        int32_t size = 0, valid = 0;
        ASSERT_EQ(reg.readInteger("Size", &size), RegResult::ok);
        ASSERT_EQ(reg.readInteger("Validity", &valid), RegResult::ok);
        EXPECT_EQ(size, 20);
        EXPECT_EQ(valid, 1);
        std::string name;
        ASSERT_EQ(reg.readString("fileName0", &name), RegResult::ok);
        EXPECT_EQ(name, a.base());
        ASSERT_EQ(reg.readString("fileName1", &name), RegResult::ok);
        EXPECT_EQ(name, b.base());
        for (int k : {0, 19}) {
            ASSERT_EQ(
                reg.openKey(std::string(qv::kSessionKey) + "\\Photo" + std::to_string(k), false),
                RegResult::ok);
            int32_t set = 0;
            ASSERT_EQ(reg.readInteger("SetID", &set), RegResult::ok);
            EXPECT_EQ(set, k == 0 ? 7 : 30) << k;  // positions 6 .. 25 of 26
        }
    }
    // The photos in memory keep their names after the write renumbered the stored ones.
    EXPECT_EQ((*s)[0]->getFileName(0), a.base());
    EXPECT_EQ(s->getPhoto()->getFileName(s->getPhoto()->getFNIndex()), b.base());

    views.shown.clear();
    auto next = views.make<ZTSession>();
    ASSERT_TRUE(next->readAllFromRegister(store));
    EXPECT_EQ(next->getSize(), 20);
    EXPECT_EQ(next->getIndex(), 19);
    EXPECT_EQ(next->readCount(), 20u);
    ASSERT_EQ(views.shown.size(), 1u);
    EXPECT_EQ(views.shown[0], (Views::Shown{b.base(), 30, 0, 0}));
    // The photo read is the photo stored: adding the same view again adds nothing.
    views.show(b.base(), 30, 0);
    EXPECT_TRUE(next->addPhoto());  // same place: replaced, not grown
    EXPECT_EQ(next->getSize(), 20);
}

TEST_F(SessionTest, AnEmptyLastPhotoMeansNoViewAtTheNextStart) {
    auto s = history(2);
    views.empty = true;
    EXPECT_FALSE(s->addPhoto());
    EXPECT_TRUE(s->lastPhotoEmpty());
    ASSERT_EQ(s->writeAllToRegister(store), RegResult::ok);
    views.shown.clear();
    auto next = views.make<ZTSession>();
    ASSERT_TRUE(next->readAllFromRegister(store));
    EXPECT_EQ(next->getSize(), 2);
    EXPECT_EQ(next->getIndex(), 2);
    EXPECT_TRUE(views.shown.empty());
    // Back from there shows the last entry.
    next->decIndex();
    ASSERT_EQ(views.shown.size(), 1u);
    EXPECT_EQ(views.shown[0].set, 2u);
}

TEST_F(SessionTest, AGroupLeftIncompleteOrAbsentIsNotUsed) {
    auto s = history(3);
    ASSERT_EQ(s->writeAllToRegister(store), RegResult::ok);
    {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(qv::kSessionKey, false), RegResult::ok);
        ASSERT_EQ(reg.writeBool("Validity", false), RegResult::ok);
    }
    auto next = views.make<ZTSession>();
    EXPECT_FALSE(next->readAllFromRegister(store));
    EXPECT_EQ(next->getSize(), 0);
    EXPECT_FALSE(qv::Registry(store).keyExists(qv::kSessionKey));
    // No group at all, or one without "Validity": nothing, and nothing deleted.
    EXPECT_FALSE(next->readAllFromRegister(store));
    {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(qv::kSessionKey, true), RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Size", 3), RegResult::ok);
    }
    EXPECT_FALSE(next->readAllFromRegister(store));
    EXPECT_TRUE(qv::Registry(store).keyExists(qv::kSessionKey));
}

TEST_F(SessionTest, AFailedWriteKeepsTheStoredGroupAndThePhotos) {
    // A store whose folder cannot be made: every write fails.
    TempDir other;
    { std::ofstream blocker(other.file("file")); }
    qv::RegistryStore broken(other.file("file") + "/registry");
    auto s = history(3);
    EXPECT_NE(s->writeAllToRegister(broken), RegResult::ok);
    EXPECT_FALSE(qv::Registry(broken).keyExists(qv::kSessionKey));
    // The failed write renumbered nothing for good: the next write stores the same photos.
    ASSERT_EQ(s->writeAllToRegister(store), RegResult::ok);
    auto next = views.make<ZTSession>();
    ASSERT_TRUE(next->readAllFromRegister(store));
    ASSERT_EQ(next->getSize(), 3);
    EXPECT_EQ((*next)[2]->getFileName(0), a.base());
    EXPECT_EQ((*next)[2]->getPhotoID(), (*s)[2]->getPhotoID());
}

TEST_F(SessionTest, DamagedGroupsReadBoundedWithEmptyPhotos) {
    std::mt19937 rng(40);
    {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(qv::kSessionKey, true), RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Validity", 1), RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Size", 1000), RegResult::ok);
        ASSERT_EQ(reg.writeString("fileName0", a.base()), RegResult::ok);
        ASSERT_EQ(reg.writeString("fileName2", b.base()), RegResult::ok);  // after a gap
        for (int k = 0; k < 30; ++k) {
            if (k == 3) continue;
            ASSERT_EQ(
                reg.openKey(std::string(qv::kSessionKey) + "\\Photo" + std::to_string(k), true),
                RegResult::ok);
            std::vector<unsigned char> data(rng() % 200);
            for (auto& byte : data) byte = static_cast<unsigned char>(rng());
            ASSERT_EQ(reg.writeInteger("Size", int32_t(rng())), RegResult::ok);
            ASSERT_EQ(reg.writeBinary("Data", data), RegResult::ok);
            ASSERT_EQ(reg.writeInteger("IndexSize", 1000000), RegResult::ok);
            ASSERT_EQ(reg.writeBinary("IndexData", std::vector<unsigned char>{2, 0, 0}),
                      RegResult::ok);
            ASSERT_EQ(reg.writeInteger("FNIndex", int32_t(rng() % 4) - 1), RegResult::ok);
        }
    }
    auto s = views.make<ZTSession>();
    ASSERT_TRUE(s->readAllFromRegister(store));
    EXPECT_EQ(s->getSize(), 20);
    EXPECT_EQ((*s)[3]->getSize(), 0u);  // the missing one, empty
    for (int i = 0; i < s->getSize(); ++i) {
        EXPECT_TRUE((*s)[size_t(i)]->fileIndexes().empty());  // three bytes hold no index
        s->setIndex(i);
        (void)(*s)[size_t(i)]->getLName();
    }
    EXPECT_EQ(s->fileNames().size(), 1u);  // up to the gap
}

// ---------------------------------------------------------------------------------------------

struct BookmarksTest : SessionTest {
    std::vector<std::pair<std::string, unsigned>> asked;
    int answer = 1;

    std::unique_ptr<ZTBookmarks> bookmarks() {
        auto b = views.make<ZTBookmarks>();
        b->setAsk([this](const std::string& text, const std::string&, unsigned flags) {
            asked.emplace_back(text, flags);
            return answer;
        });
        return b;
    }
    static std::vector<std::string> names(ZTBookmarks& b) {
        std::vector<std::string> out;
        for (int i = 0; i < b.getSize(); ++i) out.push_back(b[size_t(i)]->getLName());
        return out;
    }
};

TEST_F(BookmarksTest, NamesStandInTheirOrder) {
    auto bm = bookmarks();
    views.show(a.base(), 1, 0);
    EXPECT_EQ(bm->addPhoto("beta", "", "", nullptr, true), 0);
    EXPECT_EQ(bm->addPhoto("Alpha", "", "", nullptr, true), 0);
    EXPECT_EQ(bm->addPhoto("gamma", "", "", nullptr, true), 2);
    EXPECT_EQ(bm->addPhoto("R&D", "", "", nullptr, true), 3);
    // Upper case by Unicode rules, then code points: "é" is "É" (U+00C9), after every ASCII
    // letter; "ä" and "Ä" are one name for the order.
    EXPECT_EQ(bm->addPhoto("\xc3\xa9t\xc3\xa9", "", "", nullptr, true), 4);
    EXPECT_EQ(bm->addPhoto("\xc3\x84pfel", "", "", nullptr, true), 4);
    EXPECT_EQ(names(*bm), (std::vector<std::string>{"Alpha", "beta", "gamma", "R&&D",
                                                    "\xc3\x84pfel", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_EQ(bm->scanPhoto("R&&D"), 3);
    EXPECT_EQ(bm->scanPhoto("R&D"), -1);
    EXPECT_EQ(qv::upperUtf8("stra\xc3\x9f"
                            "e \xce\xb1\xd1\x8f \xff"),
              "STRA\xc3\x9f"
              "E \xce\x91\xd0\xaf \xff");
}

TEST_F(BookmarksTest, ATakenNameWarnsOrAsks) {
    auto bm = bookmarks();
    views.show(a.base(), 1, 0);
    ASSERT_EQ(bm->addPhoto("Trip", "", "", nullptr, true), 0);
    views.show(a.base(), 2, 0);
    EXPECT_EQ(bm->addPhoto("Trip", "taken", "Warning", nullptr, true), ZTBookmarks::kNameTaken);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, kBoxOk | kBoxWarning);

    // Cancel: the old bookmark stays, and the caller's photo stays the caller's (ASan).
    answer = 2;
    auto mine = std::unique_ptr<ZTPhotoMaker>(bm->newPhoto());
    bool taken = true;
    EXPECT_EQ(bm->addPhoto("Trip", "taken", "Warning", mine.get(), false, &taken),
              ZTBookmarks::kReplaced);
    EXPECT_FALSE(taken);
    EXPECT_EQ(asked.back().second, kBoxOkCancel | kBoxQuestion);
    EXPECT_EQ(bm->getSize(), 1);
    EXPECT_EQ((*bm)[0]->getSetID(), 1u);
    // The same with a photo of its own: nothing leaks.
    EXPECT_EQ(bm->addPhoto("Trip", "", "", nullptr, false), ZTBookmarks::kReplaced);

    // OK: replaced in place, the given photo taken.
    answer = 1;
    EXPECT_EQ(bm->addPhoto("Trip", "", "", mine.get(), false, &taken), ZTBookmarks::kReplaced);
    EXPECT_TRUE(taken);
    (void)mine.release();
    EXPECT_EQ(bm->getSize(), 1);
    EXPECT_EQ((*bm)[0]->getSetID(), 2u);
    EXPECT_EQ(asked.size(), 4u);
}

TEST_F(BookmarksTest, ARenameCancelledAtTheQuestionKeepsTheBookmark) {
    auto bm = bookmarks();
    for (const char* n : {"Home", "Trip", "Work"}) {
        views.show(a.base(), uint32_t(bm->getSize() + 1), 0);
        ASSERT_GE(bm->addPhoto(n, "", "", nullptr, true), 0);
    }
    // "Work" renamed to "Home": detached, offered again, refused at the question.
    answer = 2;
    std::unique_ptr<ZTPhotoMaker> work = bm->detachPhoto(2);
    bool taken = true;
    EXPECT_EQ(bm->addPhoto("Home", "", "", work.get(), false, &taken), ZTBookmarks::kReplaced);
    ASSERT_FALSE(taken);
    bm->insertPhoto(2, std::move(work));
    EXPECT_EQ(names(*bm), (std::vector<std::string>{"Home", "Trip", "Work"}));
    EXPECT_EQ((*bm)[2]->getSetID(), 3u);
}

TEST_F(BookmarksTest, BadNamesAreRefusedOrCut) {
    auto bm = bookmarks();
    views.show(a.base(), 1, 0);
    EXPECT_EQ(bm->addPhoto("", "", "", nullptr, true), ZTBookmarks::kNameRefused);
    EXPECT_EQ(bm->addPhoto("a\nb", "", "", nullptr, true), ZTBookmarks::kNameRefused);
    EXPECT_EQ(bm->addPhoto("a\xc2\x85"
                           "b",
                           "", "", nullptr, true),
              ZTBookmarks::kNameRefused);
    std::string longName;
    for (int i = 0; i < 10000; ++i) longName += i % 2 ? "\xc3\xa9" : "x";
    EXPECT_EQ(bm->addPhoto(longName, "", "", nullptr, true), 0);
    EXPECT_EQ(bm->getSize(), 1);
    const std::string kept = (*bm)[0]->getLName();
    EXPECT_EQ(kept.size(), 128u + 127u * 2u);  // 255 code points, none cut in half
    EXPECT_TRUE(asked.empty());
}

TEST_F(BookmarksTest, EveryBookmarkSurvivesARestart) {
    auto bm = bookmarks();
    for (int i = 0; i < 25; ++i) {
        views.show(i % 2 ? b.base() : a.base(), uint32_t(i + 1), 0);
        ASSERT_GE(bm->addPhoto("Place " + std::to_string(100 + i), "", "", nullptr, true), 0);
    }
    ASSERT_EQ(bm->writeAllToRegister(store), RegResult::ok);
    views.shown.clear();
    auto next = bookmarks();
    ASSERT_TRUE(next->readAllFromRegister(store));
    ASSERT_EQ(next->getSize(), 25);
    EXPECT_EQ(names(*next), names(*bm));
    EXPECT_TRUE(views.shown.empty());  // bookmarks show nothing as they are read
    // The first in name order shows what it was taken of.
    next->setIndex(0);
    ASSERT_EQ(views.shown.size(), 1u);
    EXPECT_EQ(views.shown[0], (Views::Shown{a.base(), 1, 0, 0}));
    next->setIndex(24);
    EXPECT_EQ(views.shown[1], (Views::Shown{a.base(), 25, 0, 0}));
}

// A database renamed: the photos of both lists name it by its new path, in memory and as
// stored; the history's entries it shows are named by its new title, while a bookmark keeps the
// name its user gave it.
TEST_F(BookmarksTest, ARenamedDatabaseIsFollowedByTheHistoryAndTheBookmarks) {
    const std::string renamed = dir.file("Renamed");
    auto s = views.make<ZTSession>();
    const std::vector<std::tuple<std::string, uint32_t, uint32_t, std::string>> entries = {
        {a.base(), 1, 7, "A - People - Ann"},
        {b.base(), 2, 0, "B - Places"},
        {a.base(), 0, 0, "A"}};
    for (const auto& [db, set, rec, name] : entries) {
        views.name = name;
        views.show(db, set, rec);
        ASSERT_TRUE(s->addPhoto());
    }
    views.name.clear();
    auto bm = bookmarks();
    views.show(a.base(), 1, 7);
    ASSERT_GE(bm->addPhoto("Home", "", "", nullptr, true), 0);
    views.show(b.base(), 2, 0);
    ASSERT_GE(bm->addPhoto("Trip", "", "", nullptr, true), 0);

    // A name no photo uses changes nothing, and adds no name.
    const std::size_t tableSize = bm->fileNames().size();
    EXPECT_FALSE(bm->renameFile(dir.file("Other"), renamed));
    EXPECT_EQ(bm->fileNames().size(), tableSize);

    EXPECT_TRUE(s->renameFile(a.base(), renamed));
    EXPECT_TRUE(bm->renameFile(a.base(), renamed));
    auto fileOf = [](ZTPhotoMaker* p) { return p->getFileName(p->getFNIndex()); };
    std::vector<std::string> sessionNames;
    for (int i = 0; i < s->getSize(); ++i) sessionNames.push_back((*s)[size_t(i)]->getLName());
    EXPECT_EQ(sessionNames,
              (std::vector<std::string>{"Renamed - People - Ann", "B - Places", "Renamed"}));
    EXPECT_EQ(fileOf((*s)[0]), renamed);
    EXPECT_EQ(fileOf((*s)[1]), b.base());
    EXPECT_EQ(names(*bm), (std::vector<std::string>{"Home", "Trip"}));
    EXPECT_EQ(fileOf((*bm)[0]), renamed);

    // Stored and read back: no stored name is the old one, and the photos show the new.
    ASSERT_EQ(qv::writeManagers(store, {s.get(), bm.get()}), RegResult::ok);
    for (const char* key : {qv::kSessionKey, qv::kBookmarksKey}) {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(key, false), RegResult::ok);
        std::string stored;
        for (int k = 0; reg.readString("fileName" + std::to_string(k), &stored) == RegResult::ok;
             ++k)
            EXPECT_NE(stored, a.base()) << key;
    }
    auto nextSession = views.make<ZTSession>();
    ASSERT_TRUE(nextSession->readAllFromRegister(store));
    auto nextBookmarks = bookmarks();
    ASSERT_TRUE(nextBookmarks->readAllFromRegister(store));
    views.shown.clear();
    nextSession->setIndex(0);
    nextBookmarks->setIndex(0);
    EXPECT_EQ(views.shown, (std::vector<Views::Shown>{{renamed, 1, 7, 0}, {renamed, 1, 7, 0}}));
    EXPECT_EQ((*nextSession)[0]->getLName(), "Renamed - People - Ann");
}

TEST_F(BookmarksTest, StoredNamesAreBoundedAndSortedAndMissingPhotosSkipped) {
    {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(qv::kBookmarksKey, true), RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Validity", 1), RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Size", 1000000), RegResult::ok);
        const std::vector<std::pair<int, std::string>> stored = {
            {0, "zeta"}, {1, std::string(10000, 'm')}, {5, "a\tb"}, {7, "Beta"}};
        for (const auto& [k, name] : stored) {
            ASSERT_EQ(
                reg.openKey(std::string(qv::kBookmarksKey) + "\\Photo" + std::to_string(k), true),
                RegResult::ok);
            ASSERT_EQ(reg.writeString("Name", name), RegResult::ok);
        }
        ASSERT_EQ(reg.openKey(std::string(qv::kBookmarksKey) + "\\Photo007", true), RegResult::ok);
    }
    auto bm = bookmarks();
    ASSERT_TRUE(bm->readAllFromRegister(store));
    EXPECT_EQ(names(*bm), (std::vector<std::string>{"a b", "Beta", std::string(510, 'm'), "zeta"}));
}

}  // namespace
