// Name writes: adding names (existing, case variants, blanks, unique suffixes, two processes at
// once), storing them, set names, and renaming names that fold alike.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "xbase/child_process.h"
#include "xbase/file/file4.h"
#include "ztdb/file/ztids.h"
#include "ztvalue_helpers.h"

namespace {

std::string nameOf(ZTFile& file, uint32_t nameID, uint32_t record) {
    ZTStr name;
    file.getName(nameID, record, &name);
    return name.text;
}

TEST(ZTFileNameWrites, AddName) {
    NewDatabase db;
    const uint32_t town = db.file.addName(ztid::kFieldName, "Town", false);
    ASSERT_NE(town, 0u);
    EXPECT_EQ(db.file.getLastError(), 0);
    EXPECT_EQ(nameOf(db.file, ztid::kFieldName, town), "Town");
    EXPECT_EQ(textsOf(db.file, town, ztid::kFieldName), (std::vector<std::string>{"Town"}));

    // The same name or one folding alike gives the record and -1.
    for (const char* same : {"Town", "TOWN", "town", "T\364wn"}) {
        EXPECT_EQ(db.file.addName(ztid::kFieldName, same, false), town) << same;
        EXPECT_EQ(db.file.getLastError(), -1) << same;
    }
    // Names of another type are apart.
    const uint32_t set = db.file.addSet("Town");
    EXPECT_NE(set, town);
    EXPECT_EQ(db.file.findSet("town"), set);
    EXPECT_EQ(db.file.findField("town"), town);
    ZTStr setName;
    EXPECT_TRUE(db.file.getSetName(set, &setName));
    EXPECT_STREQ(setName.text, "Town");

    // A unique name takes the lowest free suffix.
    const uint32_t second = db.file.addName(ztid::kFieldName, "town", true);
    EXPECT_EQ(nameOf(db.file, ztid::kFieldName, second), "town 2");
    const uint32_t third = db.file.addName(ztid::kFieldName, "Town", true);
    EXPECT_EQ(nameOf(db.file, ztid::kFieldName, third), "Town 3");
    EXPECT_EQ(db.file.getLastError(), 0);

    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

TEST(ZTFileNameWrites, NamesFoldingToNothingWriteNothing) {
    NewDatabase db;
    db.file.close();
    const FilesState before = filesState(db.base);
    ASSERT_EQ(db.file.open(3, false), 3u);
    for (const char* blank : std::vector<const char*>{"", "   ", "---", "\327", nullptr}) {
        EXPECT_EQ(db.file.addName(ztid::kFieldName, blank, false), 0u);
        EXPECT_EQ(db.file.getLastError(), -15);
        EXPECT_EQ(db.file.addName(ztid::kFieldName, blank, true), 0u);
        EXPECT_EQ(db.file.getLockDepth(), 0);
    }
    db.file.close();
    EXPECT_TRUE(filesState(db.base) == before);
}

TEST(ZTFileNameWrites, StoreName) {
    NewDatabase db;
    const uint32_t f = db.file.addField("Old");
    ASSERT_TRUE(db.file.storeName(ztid::kFieldName, f, "New"));
    EXPECT_EQ(rowsOf(db.file, f, ztid::kFieldName).size(), 1u);
    EXPECT_EQ(nameOf(db.file, ztid::kFieldName, f), "New");
    // A record without the name gets it at position 1.
    ASSERT_TRUE(db.file.storeName(ztid::kSetName, f, "As set"));
    ASSERT_EQ(rowsOf(db.file, f, ztid::kSetName).size(), 1u);
    EXPECT_EQ(rowsOf(db.file, f, ztid::kSetName)[0].position, 1u);
    EXPECT_EQ(db.file.findSet("as set"), f);
}

TEST(ZTFileNameWrites, StoreSetName) {
    NewDatabase db;
    uint32_t id = 0;
    EXPECT_EQ(db.file.storeSetName(&id, "People"), 2);
    const uint32_t people = id;
    ASSERT_NE(people, 0u);
    // Exactly this name exists: that set.
    id = 0;
    EXPECT_EQ(db.file.storeSetName(&id, "People"), 1);
    EXPECT_EQ(id, people);
    // A case variant is another exact name: a new set.
    id = 0;
    EXPECT_EQ(db.file.storeSetName(&id, "PEOPLE"), 2);
    EXPECT_NE(id, people);
    const uint32_t upper = id;
    // Renaming a set in place.
    id = people;
    EXPECT_EQ(db.file.storeSetName(&id, "Persons"), 4);
    EXPECT_EQ(id, people);
    EXPECT_EQ(nameOf(db.file, ztid::kSetName, people), "Persons");
    // A record that is no set is not named.
    const uint32_t field = db.file.addField("Age");
    id = field;
    EXPECT_EQ(db.file.storeSetName(&id, "Ages"), 0);
    EXPECT_TRUE(rowsOf(db.file, field, ztid::kSetName).empty());
    // An empty name deletes the set.
    id = upper;
    EXPECT_EQ(db.file.storeSetName(&id, ""), 0);
    EXPECT_TRUE(typesOf(db.file, upper).empty());
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

// Under the counted lock the names found are kept for the next look (a formula looks up the
// same fields for every record): each write of a name, in place or of a record, a name whose
// key stays the same (its first 30 characters), and another handle's rename between two locks
// are all seen by the next look.
TEST(ZTFileNameWrites, NamesFoundUnderTheLockFollowEveryWrite) {
    NewDatabase db;
    ASSERT_TRUE(db.file.lock(false));
    auto findTwice = [&](uint32_t nameID, const char* name) {
        const uint32_t first = db.file.findName(nameID, name);
        EXPECT_EQ(db.file.findName(nameID, name), first) << name;
        return first;
    };
    const uint32_t town = db.file.addField("Town");
    const uint32_t people = db.file.addSet("People");
    ASSERT_NE(town, 0u);
    EXPECT_EQ(findTwice(ztid::kFieldName, "town"), town);
    EXPECT_EQ(findTwice(ztid::kSetName, "PEOPLE"), people);
    EXPECT_EQ(findTwice(ztid::kFieldName, "Place"), 0u);
    ASSERT_TRUE(db.file.storeName(ztid::kFieldName, town, "Place"));
    EXPECT_EQ(findTwice(ztid::kFieldName, "town"), 0u);
    EXPECT_EQ(findTwice(ztid::kFieldName, "Place"), town);
    EXPECT_EQ(findTwice(ztid::kSetName, "People"), people);

    const std::string head(32, 'w');
    const uint32_t longer = db.file.addField((head + " one").c_str());
    EXPECT_EQ(findTwice(ztid::kFieldName, (head + " one").c_str()), longer);
    ASSERT_TRUE(db.file.storeName(ztid::kFieldName, longer, (head + " two").c_str()));
    EXPECT_EQ(findTwice(ztid::kFieldName, (head + " one").c_str()), 0u);
    EXPECT_EQ(findTwice(ztid::kFieldName, (head + " two").c_str()), longer);

    ASSERT_TRUE(db.file.deleteRecord(town, nullptr));
    EXPECT_EQ(findTwice(ztid::kFieldName, "Place"), 0u);
    const uint32_t again = db.file.addField("Place");
    EXPECT_NE(again, 0u);
    EXPECT_EQ(findTwice(ztid::kFieldName, "place"), again);
    ASSERT_TRUE(db.file.unlock());

    {
        ZTFile other(db.base.c_str());
        ASSERT_EQ(other.open(3, false), 3u);
        ASSERT_TRUE(other.storeName(ztid::kSetName, people, "Persons"));
        other.close();
    }
    ASSERT_TRUE(db.file.lock(false));
    EXPECT_EQ(findTwice(ztid::kSetName, "People"), 0u);
    EXPECT_EQ(findTwice(ztid::kSetName, "persons"), people);
    ASSERT_TRUE(db.file.unlock());
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

TEST(ZTFileNameWrites, RenameDuplicateNames) {
    NewDatabase db;
    // Stored as written, so that the three fold alike.
    ASSERT_TRUE(db.file.lock(false));
    uint32_t ids[3];
    int i = 0;
    for (const char* n : {"Alpha", "ALPHA", "alpha"}) {
        ids[i] = db.file.newRecordID();
        ASSERT_NE(addValue(db.file, ids[i], ztid::kFieldName, 1, n), 0u);
        ++i;
    }
    ASSERT_TRUE(db.file.unlock());
    EXPECT_EQ(db.file.renameDuplicateNames(ztid::kFieldName), 2);
    EXPECT_EQ(nameOf(db.file, ztid::kFieldName, ids[0]), "Alpha");
    EXPECT_EQ(nameOf(db.file, ztid::kFieldName, ids[1]), "ALPHA 2");
    EXPECT_EQ(nameOf(db.file, ztid::kFieldName, ids[2]), "alpha 3");
    EXPECT_EQ(db.file.renameDuplicateNames(ztid::kFieldName), 0);
}

// A rename the disk refuses is reported, so that the maintenance does not call the names fixed;
// nothing stored is lost and the database stays sound, whether this handle goes on writing or
// is closed first, and once the disk writes again the names still alike are renamed. An index
// write fails after the commit is in the journal; the journal's first write fails the commit.
TEST(ZTFileNameWrites, RenameDuplicateNamesReportsAFailedWrite) {
    const struct {
        const char* name;
        int8_t failing;
        bool closeBetween;
    } cases[] = {
        {"an index write, then a close", file4kindIndex, true},
        {"the journal's first write, then a close", file4kindOther, true},
        {"the journal's first write, the same handle writing on", file4kindOther, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewDatabase db;
        ASSERT_TRUE(db.file.lock(false));
        for (const char* n : {"Beta", "BETA", "beta"})
            ASSERT_NE(addValue(db.file, db.file.newRecordID(), ztid::kFieldName, 1, n), 0u);
        ASSERT_TRUE(db.file.unlock());
        file4failWrite(c.failing, 1);
        const int32_t failed = db.file.renameDuplicateNames(ztid::kFieldName);
        file4failWrite(0, 0);
        EXPECT_EQ(failed, -1);
        EXPECT_EQ(typeWalk(db.file, ztid::kFieldName).size(), 3u);
        if (c.closeBetween) {
            const dbcheck::Report afterFailure = db.check();
            EXPECT_TRUE(afterFailure.sound()) << afterFailure.text();
        }
        EXPECT_GE(db.file.renameDuplicateNames(ztid::kFieldName), 0);
        EXPECT_EQ(db.file.renameDuplicateNames(ztid::kFieldName), 0);
        std::set<std::string> folded;
        for (const WalkedRow& row : typeWalk(db.file, ztid::kFieldName)) {
            ZTStr text;
            text.assign(chainText(db.file, row.value).c_str());
            text.fold(nullptr);
            folded.insert(text.text);
        }
        EXPECT_EQ(folded.size(), 3u);
        dbcheck::Report report = db.check();
        EXPECT_TRUE(report.sound()) << report.text();
    }
}

// 1500 names, every fifth repeated in another case: every repeat is renamed, wherever it
// stands in value order.
TEST(ZTFileNameWrites, RenameDuplicatesAmongManyNames) {
    NewDatabase db;
    ASSERT_TRUE(db.file.lock(false));
    uint32_t repeats = 0;
    for (uint32_t n = 0; n < 1500; ++n) {
        const std::string name = "Name " + std::to_string(n);
        ASSERT_NE(addValue(db.file, db.file.newRecordID(), ztid::kFieldName, 1, name), 0u);
        if (n % 5 == 0) {
            std::string upper = name;
            for (char& c : upper) c = char(toupper(c));
            ASSERT_NE(addValue(db.file, db.file.newRecordID(), ztid::kFieldName, 1, upper), 0u);
            ++repeats;
        }
    }
    ASSERT_TRUE(db.file.unlock());
    EXPECT_EQ(db.file.renameDuplicateNames(ztid::kFieldName), int32_t(repeats));
    std::set<std::string> folded;
    size_t count = 0;
    for (const WalkedRow& row : typeWalk(db.file, ztid::kFieldName)) {
        ZTStr text;
        text.assign(chainText(db.file, row.value).c_str());
        text.fold(nullptr);
        folded.insert(text.text);
        ++count;
    }
    EXPECT_EQ(count, 1500u + repeats);
    EXPECT_EQ(folded.size(), count);
}

// Two processes add the same new name at once: one record has it.
TEST(ZTFileNameWrites, TwoProcessesAddOneName) {
    NewDatabase db;
    auto adder = [&](int in, int out) {
        ZTFile mine(db.base.c_str());
        if (mine.open(3, false) != 3) _exit(2);
        (void)await(in);
        for (int n = 0; n < 40; ++n) {
            const std::string name = "Shared " + std::to_string(n);
            if (!writeValue(out, mine.addName(ztid::kFieldName, name.c_str(), false))) _exit(2);
        }
    };
    std::vector<uint32_t> a, b;
    {
        Child one(adder), two(adder);
        one.send('g');
        two.send('g');
        for (int n = 0; n < 40; ++n) {
            a.push_back(one.receiveValue<uint32_t>(0));
            b.push_back(two.receiveValue<uint32_t>(0));
        }
    }
    for (int n = 0; n < 40; ++n) {
        EXPECT_NE(a[size_t(n)], 0u);
        EXPECT_EQ(a[size_t(n)], b[size_t(n)]) << n;
    }
    EXPECT_EQ(typeWalk(db.file, ztid::kFieldName).size(), 40u);
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

}  // namespace
