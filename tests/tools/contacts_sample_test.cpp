// The sample database of a first start, read back through the engine: its sets, its records and
// what they show, and that it is made once.

#include "tools/contacts_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "platform/ansi_text.h"
#include "platform/temp_folder.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/util/ztarray.h"

namespace {

using namespace qv::sample;
namespace fs = std::filesystem;

// The UTF-8 texts of the record's values of a field.
std::vector<std::string> texts(ZTRecord& r, uint32_t field) {
    // Collects the values by calling indexOf repeatedly, each search starting one past the last
    // hit, until it returns a negative index; a field with no values gives an empty vector.
    std::vector<std::string> out;
    for (int i = r.indexOf(field); i >= 0; i = r.indexOf(field, uint32_t(i) + 1))
        out.push_back(qv::ansiToUtf8(r.getText(uint32_t(i))));
    return out;
}

TEST(ContactsSampleTest, HoldsPeopleAndPlacesWithAccentsSeveralValuesALinkAndAFormula) {
    TempFolder folder;
    std::string error;
    // The error string is filled only on failure, so it is streamed to explain a failed assertion.
    ASSERT_TRUE(makeContacts(folder.path(), &error)) << error;
    std::set<std::string> names;
    // Collects the bare file names in the folder so the checks below can test them as a set.
    for (const fs::directory_entry& e : fs::directory_iterator(folder.path()))
        names.insert(e.path().filename().string());
    // The sample must leave all four tables in the folder: the two data files and their two index
    // files.
    for (const char* table : {"Contacts.ZT", "Contacts.IX", "Contacts.ZT2", "Contacts.IX2"})
        EXPECT_TRUE(names.count(table)) << table;
    // rfind with a start position of 0 is a starts-with test, so no file beginning with
    // ".Contacts" may remain after a successful run.
    EXPECT_TRUE(std::none_of(names.begin(), names.end(),
                             [](const std::string& n) { return n.rfind(".Contacts", 0) == 0; }));

    ZTFile file((folder / "Contacts").c_str());
    // The open must report back the same value, 3, that it was asked for.
    ASSERT_EQ(file.open(3, true), 3u);
    const uint32_t people = file.findSet(kPeople), places = file.findSet(kPlaces);
    const uint32_t trash = file.findSet(kPeopleTrash);
    // A set number of 0 means the set was not found, so each of the three named sets must exist.
    ASSERT_NE(people, 0u);
    ASSERT_NE(places, 0u);
    ASSERT_NE(trash, 0u);
    const uint32_t name = file.findField(kName), phone = file.findField(kPhone),
                   email = file.findField(kEmail), town = file.findField(kTown),
                   capitals = file.findField(kCapitals);

    std::map<uint32_t, int> members;
    std::vector<uint32_t> inPeople;
    std::set<uint32_t> inPlaces;
    // Scans 1000 record ids from the first user record and tallies every set each record belongs
    // to; a record in two sets counts under both.
    for (uint32_t id = ztid::kFirstUserRecord; id < ztid::kFirstUserRecord + 1000; ++id) {
        ZTArray<uint32_t> sets;
        file.getRecordSets(id, &sets);
        for (uint32_t k = 0; k < sets.size; ++k) {
            ++members[sets.data[k]];
            if (sets.data[k] == people) inPeople.push_back(id);
            if (sets.data[k] == places) inPlaces.insert(id);
        }
    }
    EXPECT_EQ(members[people], kPersonCount);
    EXPECT_EQ(members[places], kPlaceCount);
    EXPECT_EQ(members[trash], kTrashedCount);
    // The three counts must add up to 200, so every membership found in the scanned range is in
    // People, Places or the trash.
    EXPECT_EQ(members[people] + members[places] + members[trash], 200);

    bool accents = false, severalPhones = false, severalMails = false;
    for (uint32_t id : inPeople) {
        ZTRecord r(&file, nullptr, file.getFieldCache(), nullptr);
        r.read(id);
        const std::vector<std::string> own = texts(r, name);
        // Each person has exactly one name, and own[0] is used as that name below.
        ASSERT_EQ(own.size(), 1u) << id;
        // The flags are ORed across all people, so a single record showing each feature is enough.
        accents |= own[0] == "Zoé Lefèvre";
        severalPhones |= texts(r, phone).size() == 3;
        severalMails |= texts(r, email).size() == 2;
        // The formula's value is stored, worked out from the name.
        const int computed = r.indexOf(capitals);
        ASSERT_GE(computed, 0) << own[0];
        EXPECT_TRUE(r.isComputed(uint32_t(computed)));
        // The expected formula value is the name converted back to ANSI and upper-cased, and it is
        // compared with the raw ANSI text the record stores.
        std::string upper = *qv::utf8ToAnsi(own[0]);
        qv::ansiUpperInPlace(upper);
        EXPECT_EQ(r.getText(uint32_t(computed)), upper);
        // The town links to a record of Places.
        const int linked = r.indexOf(town);
        ASSERT_GE(linked, 0) << own[0];
        ASSERT_TRUE(r.isLink(uint32_t(linked))) << own[0];
        ZTSubRecord* place = r.getLinkedRecord(uint32_t(linked));
        ASSERT_NE(place, nullptr);
        // The linked record's number must be one of the Places members collected in the scan.
        EXPECT_TRUE(inPlaces.count(place->getRecordNumber())) << own[0];
    }
    EXPECT_TRUE(accents);
    EXPECT_TRUE(severalPhones);
    EXPECT_TRUE(severalMails);
}

TEST(ContactsSampleTest, IsMadeOnceAndAFailedRunLeavesNothing) {
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(makeContacts(folder.path(), &error)) << error;
    const fs::path table = folder / "Contacts.ZT";
    const auto size = fs::file_size(table);
    const auto time = fs::last_write_time(table);
    // The user's own changes stay: a second run leaves the database alone.
    ASSERT_TRUE(makeContacts(folder.path(), &error)) << error;
    EXPECT_EQ(fs::file_size(table), size);
    EXPECT_EQ(fs::last_write_time(table), time);

    // A target folder that does not exist makes the call fail with a message and leaves no folder
    // behind.
    EXPECT_FALSE(makeContacts(folder / "missing", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
