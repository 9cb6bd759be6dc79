// Record links: directives, editing through a link, back values in another database, copies
// and set membership.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assert_capture.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztrecord.h"
#include "ztrecord_link_helpers.h"

namespace recordtest {

namespace {

// ---- directives ----

// Record 7 holds a note; record 12 two zones.
struct DirectiveDatabase : PeopleDatabase {
    // Record 7 is the one whose single Notes value the directive cases rewrite, so its value 0
    // starts as "old"; record 12 holds the two Zone values, z1 at position 1 and z2 at position 2,
    // that a directive may link to.
    static constexpr uint32_t kSeven = 7;
    static constexpr uint32_t kTwelve = 12;
    DirectiveDatabase() {
        addValue(file, kSeven, kNotes, 1, "old");
        addValue(file, kTwelve, kZone, 1, "z1");
        addValue(file, kTwelve, kZone, 2, "z2");
    }
};

// Each case writes a text into value 0 of record 7 and checks the answer, whether a link was made,
// the text shown and the linked record. Only a well-formed "##LINKTO:12,1005" naming an existing
// value links. Malformed, zero, signed, spaced, overflowing or self-referring numbers keep "old"
// and still answer true. A missing field number, or a field record 12 lacks, answers false.
// "##KEEP" and "##KEEPING" keep the text, and plain text replaces it.
TEST(RecordDirectives, LinkToKeepAndPlainText) {
    DirectiveDatabase db;
    // Collects assertion reports so the end of the test can check that none of these inputs,
    // however malformed, raised one.
    AssertCapture asserts;
    const struct {
        const char* text;
        bool result;
        bool linked;
        const char* shown;
    } cases[] = {
        {"##LINKTO:12,1005", true, true, "z1"},
        {"##LINKTO:12", false, false, "old"},
        {"##LINKTO:x,5", true, false, "old"},
        {"##LINKTO:12,0", true, false, "old"},
        {"##LINKTO:0,1005", true, false, "old"},
        {"##LINKTO:-12,1005", true, false, "old"},
        {"##LINKTO: 12,1005", true, false, "old"},
        {"##LINKTO:12,1005x", true, false, "old"},
        {"##LINKTO:99999999999999999999,1005", true, false, "old"},
        {"##LINKTO:7,1005", true, false, "old"},    // the record's own number
        {"##LINKTO:12,1003", false, false, "old"},  // record 12 has no such value
        {"##KEEP", true, false, "old"},
        {"##KEEPING", true, false, "old"},
        {"new", true, false, "new"},
    };
    // Each case gets a fresh image of record 7, so a link or text set by one case cannot leak into
    // the next.
    for (const auto& c : cases) {
        ZTRecord r(&db.file, nullptr, nullptr, nullptr);
        r.read(DirectiveDatabase::kSeven);
        EXPECT_EQ(r.setValue(0, c.text, false), c.result) << c.text;
        EXPECT_EQ(r.isLink(0), c.linked) << c.text;
        EXPECT_STREQ(r.getText(0), c.shown) << c.text;
        // The linked record number is 0 for every unlinked value and 12 only for the one case that
        // linked.
        EXPECT_EQ(r.getLinkID(0), c.linked ? DirectiveDatabase::kTwelve : 0u) << c.text;
    }
    // The same directive on record 12 itself changes nothing.
    ZTRecord twelve(&db.file, nullptr, nullptr, nullptr);
    twelve.read(DirectiveDatabase::kTwelve);
    // On record 12 the directive names the record itself and is dropped silently: the answer is
    // true, but value 1 (z2) stays plain and the image is not marked modified.
    EXPECT_TRUE(twelve.setValue(1, "##LINKTO:12,1005", false));
    EXPECT_FALSE(twelve.isLink(1));
    EXPECT_FALSE(twelve.isModified());
    // Record 12 has only two values, so index 5 is out of range: the answer is false and the last
    // result is kErrorRange.
    EXPECT_FALSE(twelve.setValue(5, "x", false));
    EXPECT_EQ(twelve.getLastResult(), ZTRecord::kErrorRange);
    EXPECT_TRUE(asserts.reports().empty());
}

// A directive link survives a write and a fresh read. "##KEEP" leaves it in place, read-only
// refuses to edit through it, and plain text replaces it with an own value while the target's
// values stay as they were.
TEST(RecordDirectives, ALinkIsStoredKeptAndEndedByText) {
    DirectiveDatabase db;
    {
        ZTRecord r(&db.file, nullptr, nullptr, nullptr);
        r.read(DirectiveDatabase::kSeven);
        ASSERT_TRUE(r.setValue(0, "##LINKTO:12,1005", false));
        // The field the link takes its text from, Zone, is known before the image is written.
        EXPECT_EQ(r.getLinkFieldID(0), kZone);
        ASSERT_EQ(r.write(nullptr), 1);
    }
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    r.read(DirectiveDatabase::kSeven);
    // After the reread the link comes from the stored row, not only from the edit held in memory.
    ASSERT_TRUE(r.isStoredLink(0));
    EXPECT_EQ(r.getLinkID(0), DirectiveDatabase::kTwelve);
    EXPECT_EQ(r.getLinkFieldID(0), kZone);
    EXPECT_STREQ(r.getText(0), "z1");
    // A value already holding its linked record is left as it is.
    ASSERT_NE(r.getLinkedRecord(0), nullptr);
    // linkTo on a value whose linked record is already loaded answers null and changes nothing.
    EXPECT_EQ(r.linkTo(0, DirectiveDatabase::kTwelve, kZone, 1, false), nullptr);

    EXPECT_TRUE(r.setValue(0, "##KEEP", false));
    EXPECT_TRUE(r.isLink(0));
    EXPECT_FALSE(r.isModified());

    // Read-only: the link stays and the linked record is not written; a plain value is.
    r.setReadOnlyCount(1);
    // With value 0 read-only, text written through the link is refused with kErrorReadOnly; the
    // link, the shown "z1" and the unmodified state all remain.
    EXPECT_FALSE(r.setValue(0, "through", false));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorReadOnly);
    EXPECT_TRUE(r.isLink(0));
    EXPECT_STREQ(r.getText(0), "z1");
    EXPECT_FALSE(r.isModified());

    r.setReadOnlyCount(0);
    // Once the value is writable again, plain text replaces the link with an own value instead of
    // editing z1 through it, which is why record 12 still holds z1 and z2 below.
    EXPECT_TRUE(r.setValue(0, "own", false));
    EXPECT_FALSE(r.isLink(0));
    ASSERT_EQ(r.write(nullptr), 1);
    EXPECT_EQ(atomtest::ownTextsOf(db.file, DirectiveDatabase::kTwelve, kZone),
              (std::vector<std::string>{"z1", "z2"}));
    // Record 7 now stores a single own Notes row: the link flag is clear and the text is "own".
    const auto rows = rowsOf(db.file, DirectiveDatabase::kSeven, kNotes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].flags & ZTAtomCache::kLinkFlag, 0);
    EXPECT_EQ(rows[0].text, "own");

    ZTRecord plain(&db.file, nullptr, nullptr, nullptr);
    plain.read(DirectiveDatabase::kTwelve);
    // Both of record 12's values fall under the read-only count, yet a plain value is still set,
    // because the count only stops editing through links.
    plain.setReadOnlyCount(2);
    EXPECT_TRUE(plain.setValue(1, "z9", false));
    EXPECT_STREQ(plain.getText(1), "z9");
    expectSound(db);
}

// ---- links within the database ----

TEST(RecordLinks, EditingThroughALinkChangesTheTarget) {
    LinkedPlace db;
    {
        // A second record linking to the same value.
        ZTRecord place(&db.file, kTown, nullptr, nullptr);
        place.read(LinkedPlace::kPlace);
        ZTRecord second(&db.file, nullptr, nullptr, nullptr);
        // clear(true) starts a record with no number; the number is given when it is written, as
        // the check below shows.
        second.clear(true);
        const int i = second.insertValue(ZTRecord::kNoIndex, kTown, 3);
        // Links the new Town value to value 0 of Place's image, the "Paris" row, so two records
        // now share that target; the answer 1 means success.
        ASSERT_EQ(second.linkToRecordValue(uint32_t(i), &place, 0, nullptr), 1);
        ASSERT_EQ(second.write(nullptr), 1);
        ASSERT_NE(second.getRecordNumber(), 0u);
    }
    ZTRecord visitor(&db.file, nullptr, nullptr, nullptr);
    visitor.read(LinkedPlace::kVisitor);
    const int town = visitor.indexOf(kTown, 0);
    ASSERT_GE(town, 0);
    ASSERT_TRUE(visitor.isLink(uint32_t(town)));
    // Text set on a linked value is written into the target value, Place's Town, not into the
    // visitor.
    ASSERT_TRUE(visitor.setText(uint32_t(town), "Lyon"));
    ASSERT_EQ(visitor.write(nullptr), 1);

    // Place still has exactly one Town value; the edit replaced "Paris" rather than adding a
    // second value.
    EXPECT_EQ(atomtest::ownTextsOf(db.file, LinkedPlace::kPlace, kTown),
              (std::vector<std::string>{"Lyon"}));
    ZTRecord again(&db.file, nullptr, nullptr, nullptr);
    again.read(LinkedPlace::kVisitor);
    // After the reread the visitor's value is still a stored link to Place, not turned into own
    // text.
    EXPECT_TRUE(again.isStoredLink(uint32_t(town)));
    EXPECT_EQ(again.getLinkID(uint32_t(town)), LinkedPlace::kPlace);
    EXPECT_STREQ(again.getText(uint32_t(town)), "Lyon");
    // Every link to the value shows the new text.
    uint32_t linking = 0;
    // Walks every Town row and keeps the linking row that is not the visitor's: that is the second
    // record made above, whose number was not kept.
    for (const auto& row : typeWalk(db.file, kTown))
        if ((row.flags & ZTAtomCache::kLinkFlag) && row.record != LinkedPlace::kVisitor)
            linking = row.record;
    ASSERT_NE(linking, 0u);
    ZTRecord second(&db.file, nullptr, nullptr, nullptr);
    second.read(linking);
    // The second record's only value shows "Lyon" without ever being edited itself.
    EXPECT_STREQ(second.getText(0), "Lyon");
    EXPECT_TRUE(second.isLink(0));
    expectSound(db);
}

TEST(RecordLinks, LinkToValueTakesThatValueOfItsRun) {
    PeopleDatabase db;
    ZTRecord ann(&db.file, nullptr, nullptr, nullptr);
    ann.read(kAnn);
    // Ann's Notes are stored in order "a" then "b", so "b" sits one index after the first Notes
    // value.
    const int b = ann.indexOf(kNotes, 0) + 1;
    ASSERT_STREQ(ann.getText(uint32_t(b)), "b");

    ZTRecord other(&db.file, nullptr, nullptr, nullptr);
    other.clear(true);
    const int i = other.insertValue(ZTRecord::kNoIndex, kNotes, 3);
    // A new record: a link to another record's value of the field.
    ASSERT_NE(other.linkToValue(uint32_t(i), &ann, uint32_t(b), false), nullptr);
    EXPECT_STREQ(other.getText(uint32_t(i)), "b");
    EXPECT_EQ(other.getLinkID(uint32_t(i)), kAnn);
    ASSERT_EQ(other.write(nullptr), 1);
    // The new record stores one Notes row that carries the link flag and the text "b".
    const auto rows = rowsOf(db.file, other.getRecordNumber(), kNotes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "b");
    EXPECT_NE(rows[0].flags & ZTAtomCache::kLinkFlag, 0);

    // Link keys lead back to the value they share.
    EXPECT_EQ(ann.indexOfLinkKey(rows[0].value, kNotes), b);
    EXPECT_EQ(ann.indexOfLinkKey(rows[0].value, kTown), -1);

    // setLink: value j must belong to the field; an empty placeholder is nothing to link to.
    ZTRecord third(&db.file, nullptr, nullptr, nullptr);
    third.clear(true);
    const int k = third.insertValue(ZTRecord::kNoIndex, kTags, 3);
    // Ann has a single Town value, so value 5 does not exist and the answer is 0.
    EXPECT_EQ(third.setLink(uint32_t(k), kAnn, kTown, 5, "x"), 0);
    EXPECT_EQ(third.setLink(uint32_t(k), kAnn, kTags, 0, nullptr), 0);
    // A Notes value that exists is linked: the answer is 1 and the new value shows "b".
    EXPECT_EQ(third.setLink(uint32_t(k), kAnn, kNotes, 1, "b"), 1);
    EXPECT_STREQ(third.getText(uint32_t(k)), "b");
    // clearLink answers 1 and turns the value back into a plain one.
    EXPECT_EQ(third.clearLink(uint32_t(k)), 1);
    EXPECT_FALSE(third.isLink(uint32_t(k)));
    expectSound(db);
}

TEST(RecordLinks, ANewTargetValueIsMadeInTheLinkedRecord) {
    LinkedPlace db;
    ZTRecord ann(&db.file, nullptr, nullptr, nullptr);
    ann.read(kAnn);
    const uint32_t i = uint32_t(ann.indexOf(kNotes, 0));
    // Place has no Zone value; with the last argument true, linkTo makes one carrying Ann's text
    // "a" and links Ann's first Notes value to it.
    ZTSubRecord* sub = ann.linkTo(i, LinkedPlace::kPlace, kZone, 0, true);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(ann.getLinkedRecord(i), sub);
    EXPECT_STREQ(ann.getText(i), "a");
    ASSERT_EQ(ann.write(nullptr), 1);
    EXPECT_EQ(atomtest::ownTextsOf(db.file, LinkedPlace::kPlace, kZone),
              std::vector<std::string>{"a"});
    const auto rows = rowsOf(db.file, kAnn, kNotes);
    ASSERT_EQ(rows.size(), 2u);
    // Ann's first Notes row shares its value key with Place's new Zone row and carries the link
    // flag; the second row stays the own text "b".
    EXPECT_EQ(rows[0].value, rowsOf(db.file, LinkedPlace::kPlace, kZone)[0].value);
    EXPECT_NE(rows[0].flags & ZTAtomCache::kLinkFlag, 0);
    EXPECT_EQ(rows[1].text, "b");
    expectSound(db);
}

TEST(RecordLinks, ErrorCodesOfTheLinkOperations) {
    LinkedPlace db;
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    r.read(LinkedPlace::kVisitor);
    const uint32_t town = uint32_t(r.indexOf(kTown, 0));
    const uint32_t name = uint32_t(r.indexOf(kName, 0));
    // The visitor's Town is already a link, so a back link on it is refused with kErrorIsLink.
    EXPECT_FALSE(r.setBackLink(town, 1300, 1400, 1, 35, 0));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorIsLink);
    // Name is an own value, so it accepts the external link, whose 'r' tag holds the target record
    // 1400.
    ASSERT_TRUE(r.setBackLink(name, 1300, 1400, 1, 35, 0));
    EXPECT_TRUE(r.hasExternalLink(name));
    EXPECT_EQ(r.getValueTagInt(name, 'r'), 1400u);
    // A second back link on the same value is refused; removeBackLink must come first, as
    // moveLinks in the process test does.
    EXPECT_FALSE(r.setBackLink(name, 1300, 1401, 1, 35, 0));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorHasExternalLink);
    // Name has an external link but is not linked, while Town is linked but has no external link,
    // so each refusal names a different error.
    EXPECT_FALSE(r.unlinkExternal(name));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorNotLinked);
    EXPECT_FALSE(r.unlinkExternal(town));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorNoExternalLink);
    // Removing the back link empties the value's text; a second removal finds nothing and fails.
    EXPECT_TRUE(r.removeBackLink(name));
    EXPECT_STREQ(r.getText(name), "");
    EXPECT_FALSE(r.removeBackLink(name));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorNoExternalLink);
    // The visitor has only two values, so index 40 gives kErrorRange both for unlinking and for
    // getting the linked record.
    EXPECT_FALSE(r.unlink(40));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorRange);
    EXPECT_EQ(r.getLinkedRecord(40), nullptr);
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorRange);
    // With every value read-only, clearLink answers 0 with kErrorReadOnly and the link stays.
    r.setReadOnlyCount(r.getValueCount());
    EXPECT_EQ(r.clearLink(town), 0);
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorReadOnly);
    EXPECT_TRUE(r.isLink(town));
    // The linked sub-record still names Place; its own last result records kErrorSubRecord.
    ZTSubRecord* sub = r.getLinkedRecord(town);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getRecordNumber(), LinkedPlace::kPlace);
    EXPECT_EQ(sub->unavailable(), 0);
    EXPECT_EQ(sub->getLastResult(), ZTRecord::kErrorSubRecord);
}

// ---- copies ----

TEST(RecordCopies, ANewCopyOfALongRecordStoresEveryTextAndLink) {
    LinkedPlace db;
    constexpr uint32_t kLong = 1600;
    // 700 Notes values at positions 1 to 700 with texts n0 to n699 make a long record for the copy
    // to store.
    for (uint32_t k = 0; k < 700; ++k)
        addValue(db.file, kLong, kNotes, k + 1, "n" + std::to_string(k));
    const uint32_t paris = rowsOf(db.file, LinkedPlace::kPlace, kTown)[0].value;
    ASSERT_TRUE(addLink(db.file, kLong, kTown, 1, paris));
    // The stored field IDs of the source are recorded so the check at the end can show the copy
    // left them unchanged.
    const auto before = typesOf(db.file, kLong);

    ZTRecord source(&db.file, nullptr, nullptr, nullptr);
    source.read(kLong);
    ASSERT_TRUE(source.loadValues(3));
    ZTRecord copy;
    // The copy's record number is 0, so writing it stores a new record instead of overwriting
    // 1600.
    copy.assign(source, true);
    EXPECT_EQ(copy.getRecordNumber(), 0u);
    ASSERT_EQ(copy.write(nullptr), 1);
    const uint32_t made = copy.getRecordNumber();
    ASSERT_NE(made, 0u);
    ASSERT_NE(made, kLong);

    // All 700 Notes texts reach the new record in the same order, and its Town row links to the
    // same Paris key instead of holding copied text.
    EXPECT_EQ(textsOf(db.file, made, kNotes), textsOf(db.file, kLong, kNotes));
    EXPECT_EQ(textsOf(db.file, made, kNotes).size(), 700u);
    const auto link = rowsOf(db.file, made, kTown);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].value, paris);
    EXPECT_NE(link[0].flags & ZTAtomCache::kLinkFlag, 0);
    EXPECT_EQ(typesOf(db.file, kLong), before);
    EXPECT_FALSE(source.isModified());
    expectSound(db);
}

// ---- set membership ----

TEST(RecordSets, AttachAndDetachWriteAtOnceAndRefuseANewRecord) {
    PeopleDatabase db;
    ZTRecord fresh(&db.file, nullptr, nullptr, nullptr);
    fresh.clear(true);
    // Bob is only an image: he has no record number until he is written.
    ASSERT_TRUE(fresh.setText(uint32_t(fresh.insertValue(ZTRecord::kNoIndex, kName, 1)), "Bob"));
    ZTRefreshInfo ri;
    // A record with no number cannot join a set: attach fails with kErrorNotStored, detach fails
    // too, and no notice is added.
    EXPECT_FALSE(fresh.attachToSet(kPeople, &ri));
    EXPECT_EQ(fresh.getLastResult(), ZTRecord::kErrorNotStored);
    EXPECT_FALSE(fresh.detachFromSet(kPeople, &ri));
    EXPECT_EQ(ri.count(), 0u);
    // Nothing was stored under record number 0, neither rows nor a member entry.
    EXPECT_EQ(rowCount(db.file, 0), 0u);
    for (const auto& m : atomtest::membersInOrder(db.file, kPeople)) EXPECT_NE(m.first, 0u);

    ASSERT_EQ(fresh.write(nullptr), 1);
    const uint32_t bob = fresh.getRecordNumber();
    // Once Bob is written, attach stores the membership at once without another write and adds one
    // kAdded notice for Bob and People.
    ASSERT_TRUE(fresh.attachToSet(kPeople, &ri));
    ASSERT_EQ(ri.count(), 1u);
    EXPECT_EQ(ri.getRecordID(0), bob);
    EXPECT_EQ(ri.getSubID(0), kPeople);
    EXPECT_EQ(ri.getFlags(0), ZTRefreshItem::kAdded);
    size_t rows = 0;
    for (const auto& m : atomtest::membersInOrder(db.file, kPeople)) rows += m.first == bob;
    EXPECT_EQ(rows, 1u);

    ZTRefreshInfo gone;
    // Detach also stores at once: the notice is kRemoved and no member row for Bob remains.
    ASSERT_TRUE(fresh.detachFromSet(kPeople, &gone));
    EXPECT_EQ(gone.getFlags(0), ZTRefreshItem::kRemoved);
    for (const auto& m : atomtest::membersInOrder(db.file, kPeople)) EXPECT_NE(m.first, bob);
    expectSound(db);
}

// The answer says whether the membership changed: a second attach or detach, or an attach to a
// set without a first field, changes nothing and adds no notice.
TEST(RecordSets, TrueOnlyWhenTheMembershipChanged) {
    PeopleDatabase db;
    // Set 1101 has no fields, so no record can become a member of it.
    atomtest::makeSet(db.file, 1101, "Empty", {});
    ZTRecord ann(&db.file, nullptr, nullptr, nullptr);
    ann.read(kAnn);
    struct Step {
        bool attach;
        uint32_t set;
        bool changed;
    } steps[] = {
        {true, kPeople, false},  // a member already
        {false, kPeople, true}, {false, kPeople, false},
        {true, kPeople, true},  {true, 1101, false},  // no first field: nobody is a member
    };
    // The steps run in order on one image of Ann, so each answer depends on the membership left by
    // the step before.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.attach ? "attach to " : "detach from ") + std::to_string(s.set));
        ZTRefreshInfo ri;
        const bool changed = s.attach ? ann.attachToSet(s.set, &ri) : ann.detachFromSet(s.set, &ri);
        EXPECT_EQ(changed, s.changed);
        // An attach or detach that changes nothing is not an error: the last result stays 0.
        EXPECT_EQ(ann.getLastResult(), 0);
        EXPECT_EQ(ri.count(), s.changed ? 1u : 0u);
    }
    ZTArray<uint32_t> sets;
    // At the end Ann belongs to People only; the attach to the empty set added nothing.
    EXPECT_EQ(db.file.getRecordSets(kAnn, &sets), 1u);
    expectSound(db);
}

// ---- back values in another database ----

TEST(RecordBackValues, MadeMovedAndDroppedOnceEach) {
    TwoDatabases db;
    AssertCapture asserts;
    // The back value B's record should hold: tag 'l' gives the reference 1300 and tag 'r' gives
    // A's record R.
    const std::string back = externalText(TwoDatabases::kRef, TwoDatabases::kR);
    ZTRecord r(&db.a, nullptr, nullptr, nullptr);
    r.read(TwoDatabases::kR);
    // R has no Tags value at first, so tagsOf makes one to carry the link.
    uint32_t i = TwoDatabases::tagsOf(r);
    ASSERT_TRUE(r.setBackLink(i, TwoDatabases::kRef, TwoDatabases::kS, 1, 35, 0));
    ZTRefreshInfo ri;
    ASSERT_EQ(r.write(&ri), 1);
    EXPECT_EQ(r.getLastResult() & ZTRecord::kResultBackLinkSkipped, 0);
    EXPECT_EQ(db.backValues(TwoDatabases::kS), std::vector<std::string>{back});
    // The refresh info names B's record S, so a caller knows to refresh that record.
    EXPECT_NE(ri.find(&db.b, TwoDatabases::kS), ZTRefreshInfo::kNone);

    // Further write backs, also of a fresh image, add nothing.
    for (int n = 0; n < 3; ++n) {
        ZTRecord again(&db.a, nullptr, nullptr, nullptr);
        again.read(TwoDatabases::kR);
        ASSERT_TRUE(again.setText(uint32_t(again.indexOf(kName, 0)),
                                  ("again " + std::to_string(n)).c_str()));
        ASSERT_EQ(again.write(nullptr), 1);
        ASSERT_TRUE(r.setText(uint32_t(r.indexOf(kName, 0)), ("r " + std::to_string(n)).c_str()));
        // writeBack of the older image r, mixed with writes from fresh images, must neither repeat
        // nor drop the back value.
        ASSERT_EQ(r.writeBack(nullptr, false), 1);
    }
    EXPECT_EQ(db.backValues(TwoDatabases::kS), std::vector<std::string>{back});

    // Moving the link moves the back value.
    r.read(TwoDatabases::kR);
    i = TwoDatabases::tagsOf(r);
    // Removal comes first because a value that already holds an external link refuses a new one.
    ASSERT_TRUE(r.removeBackLink(i));
    ASSERT_TRUE(r.setBackLink(i, TwoDatabases::kRef, TwoDatabases::kS2, 1, 35, 0));
    ASSERT_EQ(r.write(nullptr), 1);
    EXPECT_TRUE(db.backValues(TwoDatabases::kS).empty());
    EXPECT_EQ(db.backValues(TwoDatabases::kS2), std::vector<std::string>{back});

    // Removing the value removes it.
    r.read(TwoDatabases::kR);
    // Removing the Tags value altogether also drops the back value from S2.
    ASSERT_TRUE(r.removeValue(TwoDatabases::tagsOf(r)));
    ASSERT_EQ(r.write(nullptr), 1);
    EXPECT_TRUE(db.backValues(TwoDatabases::kS2).empty());
    EXPECT_TRUE(asserts.reports().empty());
    db.expectBothSound();
}

TEST(RecordBackValues, WithinOneDatabase) {
    LinkedPlace db;
    AssertCapture asserts;
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    r.read(kAnn);
    const uint32_t i = uint32_t(r.insertValue(ZTRecord::kNoIndex, kTags, 3));
    // kThisDatabase as the reference puts the back value in the same file, in Place's field 35,
    // naming this database and Ann.
    ASSERT_TRUE(r.setBackLink(i, ztid::kThisDatabase, LinkedPlace::kPlace, 1, 35, 0));
    ASSERT_EQ(r.write(nullptr), 1);
    // A back link result of 0 means the back value was made, not skipped.
    EXPECT_EQ(r.getBackLinkResult(), 0);
    EXPECT_EQ(textsOf(db.file, LinkedPlace::kPlace, 35),
              std::vector<std::string>{externalText(ztid::kThisDatabase, kAnn)});
    r.read(kAnn);
    ASSERT_TRUE(r.removeValue(uint32_t(r.indexOf(kTags, 0))));
    ASSERT_EQ(r.write(nullptr), 1);
    EXPECT_TRUE(textsOf(db.file, LinkedPlace::kPlace, 35).empty());
    EXPECT_TRUE(asserts.reports().empty());
    expectSound(db);
}

TEST(RecordBackValues, ALoadedValueThatIsAlsoALinkIsLinkedAgain) {
    TwoDatabases db;
    AssertCapture asserts;
    // Two records of A whose Tags carry external links to S and S2; R links to the first.
    constexpr uint32_t kT = 1210, kT2 = 1211;
    const uint32_t toS =
        addValue(db.a, kT, kTags, 1, externalText(TwoDatabases::kRef, TwoDatabases::kS));
    addValue(db.a, kT2, kTags, 1, externalText(TwoDatabases::kRef, TwoDatabases::kS2));
    // R's Tags value is a stored link to T's value, so it is both a link and the holder of an
    // external link to S.
    ASSERT_TRUE(addLink(db.a, TwoDatabases::kR, kTags, 1, toS));

    ZTRecord r(&db.a, nullptr, nullptr, nullptr);
    r.read(TwoDatabases::kR);
    const uint32_t i = uint32_t(r.indexOf(kTags, 0));
    ASSERT_TRUE(r.isStoredLink(i));
    ASSERT_TRUE(r.hasExternalLink(i));
    // Relinking R to T2's Tags value makes the write create S2's back value; that value names R
    // and carries an 'x' tag for T2, the record whose value holds the external link.
    ASSERT_EQ(r.setLink(i, kT2, kTags, 0, nullptr), 1);
    ASSERT_EQ(r.write(nullptr), 1);
    EXPECT_EQ(r.getLastResult() & ZTRecord::kResultBackLinkSkipped, 0);
    ZTStr expected(0);
    expected.assign(externalText(TwoDatabases::kRef, TwoDatabases::kR).c_str());
    expected.setTagInt('x', kT2);
    EXPECT_EQ(db.backValues(TwoDatabases::kS2), std::vector<std::string>{expected.text});
    EXPECT_TRUE(asserts.reports().empty());
    db.expectBothSound();
}

TEST(RecordBackValues, AnUnreachableDatabaseIsSkippedAndTheRecordStored) {
    enum Damage {
        kMissing,
        kUnreadable,
        kHeldElsewhere,
        kNoReference,
        kNoRecord,
        kOldPathAndCase,
        kOldPathBack,
        kCallerHoldsTheLock
    };
    // Each kind of damage gets a fresh pair of databases, so one case's damage cannot carry into
    // the next.
    for (Damage damage : {kMissing, kUnreadable, kHeldElsewhere, kNoReference, kNoRecord,
                          kOldPathAndCase, kOldPathBack, kCallerHoldsTheLock}) {
        SCOPED_TRACE(int(damage));
        TwoDatabases db;
        AssertCapture asserts;
        uint32_t target = TwoDatabases::kS;
        int32_t why = 0;
        // Keeps a second opener holding B for the whole kHeldElsewhere case.
        std::unique_ptr<ZTFile> holder;
        switch (damage) {
            case kMissing:
                db.b.close();
                for (const char* ext : {"ZT", "IX", "ZT2", "IX2"})
                    std::remove(ZTFile::findTablePath(db.baseB, ext).c_str());
                why = ZTRecord::kBackLinkNoDatabase;
                break;
            case kUnreadable: {
                db.b.close();
                std::ofstream(ZTFile::findTablePath(db.baseB, "ZT"), std::ios::trunc) << "junk";
                why = ZTRecord::kBackLinkNoDatabase;
                break;
            }
            case kHeldElsewhere:
                // Another opener holds B for itself.
                db.b.close();
                holder = std::make_unique<ZTFile>(db.baseB.c_str());
                ASSERT_EQ(holder->open(7, false), 7u);
                why = ZTRecord::kBackLinkNoDatabase;
                break;
            case kNoReference:
                TwoDatabases::rewriteReference(db.b, nullptr);
                why = ZTRecord::kBackLinkUnknown;
                break;
            case kNoRecord:
                // B has no rows for record 1999, so the back value has no record to go to.
                target = 1999;
                why = ZTRecord::kBackLinkNoRecord;
                break;
            case kOldPathAndCase:
                // An old reference: a Windows path in other letters, found by its file name in
                // this database's folder, and left as it is.
                TwoDatabases::rewriteReference(db.a, "C:\\DATA\\BETA.ZT");
                break;
            case kOldPathBack:
                // B knows A by an old reference only: that is the reference its back value names.
                TwoDatabases::rewriteReference(db.b, "d:\\old\\Alpha");
                break;
            case kCallerHoldsTheLock:
                // With A still locked, waiting for B could wait for ever: B is not waited for.
                ASSERT_TRUE(db.a.lock(false));
                why = ZTRecord::kBackLinkBusy;
                break;
        }
        ZTRecord r(&db.a, nullptr, nullptr, nullptr);
        r.read(TwoDatabases::kR);
        const uint32_t i = TwoDatabases::tagsOf(r);
        ASSERT_TRUE(r.setBackLink(i, TwoDatabases::kRef, target, 1, 35, 0));
        ASSERT_EQ(r.write(nullptr), 1);
        // While A's lock is held, no back value reaches S; the lock is released afterwards.
        if (damage == kCallerHoldsTheLock) {
            EXPECT_TRUE(db.backValues(TwoDatabases::kS).empty());
            ASSERT_TRUE(db.a.unlock());
        }
        EXPECT_EQ(textsOf(db.a, TwoDatabases::kR, kTags),
                  std::vector<std::string>{externalText(TwoDatabases::kRef, target)});
        EXPECT_EQ(r.getBackLinkResult(), why);
        // The skipped bit is set exactly when a reason is given; the old-path cases give no reason
        // and make their back value.
        EXPECT_EQ((r.getLastResult() & ZTRecord::kResultBackLinkSkipped) != 0, why != 0);
        if (damage == kOldPathAndCase || damage == kOldPathBack) {
            EXPECT_EQ(db.backValues(TwoDatabases::kS),
                      std::vector<std::string>{externalText(TwoDatabases::kRef, TwoDatabases::kR)});
        }
        if (damage == kOldPathAndCase) {
            // The old reference text in A is left exactly as it was written.
            EXPECT_EQ(textsOf(db.a, TwoDatabases::kRef, 33),
                      std::vector<std::string>{"C:\\DATA\\BETA.ZT"});
        }
        EXPECT_TRUE(asserts.reports().empty());
        // Only A is checked, since B may have been removed or overwritten with junk.
        const dbcheck::Report report = dbcheck::checkDatabase(db.baseA);
        EXPECT_TRUE(report.sound()) << report.text();
    }
}

}  // namespace

}  // namespace recordtest
