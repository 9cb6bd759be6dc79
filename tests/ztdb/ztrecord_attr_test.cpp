// Record images: value attributes, display kinds, display and choice texts, the summary, titles
// and the creation and modification stamps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "date_order_pin.h"
#include "platform/document_opener.h"
#include "platform/test_hooks.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/values/ztkey.h"
#include "ztrecord_helpers.h"

namespace recordtest {
using Texts = std::vector<std::string>;

namespace {

// Knows a program for ".pdf" documents only, and never asks the desktop.
class PdfOpener : public qv::DocumentOpener {
  public:
    // Installs this opener for as long as the object lives and keeps the one it replaced, so the
    // destructor can put that one back when the test ends.
    PdfOpener() { previous_ = qv::setDocumentOpener(this); }
    ~PdfOpener() override { qv::setDocumentOpener(previous_); }
    bool hasProgramFor(const std::string& path) override {
        // The length must be greater than four, so ".pdf" alone has no program while "a.pdf" does;
        // the last four characters are compared exactly, so ".PDF" does not match.
        return path.size() > 4 && path.compare(path.size() - 4, 4, ".pdf") == 0;
    }
    // Opening always fails, so nothing is launched while a test runs.
    bool open(const std::string&, const std::string&) override { return false; }

  private:
    // The opener that was in effect before construction; it is handed back to setDocumentOpener by
    // the destructor.
    qv::DocumentOpener* previous_;
};

// The same fields, the same fixed part.
bool sameList(const ZTSet& a, const ZTSet& b) {
    // equals alone does not compare how many leading fields are fixed, so both checks are needed
    // to call two lists the same.
    return a.equals(b) && a.getFixedCount() == b.getFixedCount();
}

// An 'a' section holding the entries given as (attribute, text).
std::string withAttrs(const std::string& head,
                      const std::vector<std::pair<uint32_t, std::string>>& attrs) {
    // Each entry becomes marker, decimal attribute number, marker, text; for example {{104,
    // "own"}, {102, ""}} gives "\4104\4own\4102\4", the same shape that formatAttrKey produces for
    // a key.
    std::string section;
    for (const auto& [attr, text] : attrs) section += "\4" + std::to_string(attr) + "\4" + text;
    ZTStr whole;
    whole.assign(head.c_str());
    // The head is stored first and the built entries are then attached under tag 'a', so the
    // returned text carries both the head and the section.
    whole.setTag('a', section.c_str());
    return whole.text;
}

// Fields with attributes beside the people of PeopleDatabase.
struct AttrDatabase : PeopleDatabase {
    // Field record numbers; each one's trailing note gives the attribute numbers the constructor
    // stores on it.
    static constexpr uint32_t kMail = 1010;    // 104: e-mail addresses
    static constexpr uint32_t kFlags = 1011;   // 220: L1, L2, L3
    static constexpr uint32_t kChoice = 1012;  // 219: L1, L2, L3; 223: 2
    static constexpr uint32_t kHidden = 1013;  // 234, and 220
    static constexpr uint32_t kMany = 1014;    // 220: 40 labels
    static constexpr uint32_t kGaps = 1015;    // 220 with empty pieces

    // The fields and their attribute values are added while the file is locked, and the final
    // check expects the unlock to succeed.
    AttrDatabase() {
        EXPECT_TRUE(file.lock(false));
        atomtest::makeField(file, kMail, "Mail");
        addValue(file, kMail, ztid::kAttrMailAddress, 1, "1");
        atomtest::makeField(file, kFlags, "Flags");
        // The labels are one text separated by byte 4; the RecordChoice tests show the first label
        // answering to the lowest bit.
        addValue(file, kFlags, ztid::kAttrFlags, 1, "L1\4L2\4L3");
        atomtest::makeField(file, kChoice, "Choice");
        addValue(file, kChoice, ztid::kAttrChoices, 1, "L1\4L2\4L3");
        // The default "2" is what an empty or zero value falls back to; the choice tests show it
        // as "L2".
        addValue(file, kChoice, ztid::kAttrChoiceDefault, 1, "2");
        atomtest::makeField(file, kHidden, "Hidden");
        addValue(file, kHidden, ztid::kAttrNoTitle, 1, "1");
        addValue(file, kHidden, ztid::kAttrFlags, 1, "H1\4H2");
        atomtest::makeField(file, kMany, "Many");
        std::string many;
        // The separator goes only between labels, giving "M0\4M1\4...\4M39": forty labels, more
        // than a 32-bit number can select.
        for (int k = 0; k < 40; ++k) many += (k ? "\4" : "") + std::string("M") + std::to_string(k);
        addValue(file, kMany, ztid::kAttrFlags, 1, many);
        atomtest::makeField(file, kGaps, "Gaps");
        // Empty pieces at the start, in the middle and at the end; the choice tests show they are
        // not counted, so "3" selects A and B.
        addValue(file, kGaps, ztid::kAttrFlags, 1, "\4A\4\4B\4");
        EXPECT_TRUE(file.unlock());
    }

    // A new unstored record holding one value of the field.
    ZTRecord* oneValue(ZTRecord& r, uint32_t field, const std::string& text) {
        // The record is emptied first, so the one insert at kNoIndex must land at index 0; the
        // same image can be reused for each case.
        r.clear(true);
        const int at = r.insertValue(ZTRecord::kNoIndex, field, ZTRecord::kStateOutside);
        EXPECT_EQ(at, 0);
        EXPECT_TRUE(r.setText(0, text.c_str()));
        return &r;
    }
};

TEST(RecordAttr, EntriesAreFoundByTheirMarkerWhateverStandsAroundThem) {
    // '|' stands for the entry marker byte 4.
    struct Case {
        const char* section;
        uint32_t attr;
        bool found;
        const char* text;
    };
    // Each case gives the section, the attribute searched for, whether it is found and the
    // expected text.
    const Case cases[] = {
        {"|102|doc", 102, true, "doc"},
        {"|102||103|web", 102, true, ""},
        {"|102||103|web", 103, true, "web"},
        {"|102|one|102|two", 102, true, "one"},  // the first entry counts
        {"|102|", 10, false, ""},                // no prefix match
        {"|102", 102, false, ""},                // the marker is never closed
        {"102|", 102, false, ""},
        {"|", 102, false, ""},
        {"|||", 102, false, ""},
        {"junk|||103|x|", 103, true, "x"},  // stray markers before the entry
        {"", 102, false, ""},
    };
    // Readable '|' is swapped for byte 4 so the cases can be written as plain literals.
    for (const Case& c : cases) {
        std::string marked = c.section;
        for (char& ch : marked)
            if (ch == '|') ch = '\4';
        ZTStr section;
        section.assign(marked.c_str());
        // The outputs start at 99 so that a value the call fails to set is unlikely to match by
        // chance.
        uint32_t start = 99, length = 99, text = 99;
        ASSERT_EQ(ZTRecord::findAttr(section, c.attr, &start, &length, &text), c.found)
            << c.section;
        // When nothing is found, the outputs are not checked.
        if (!c.found) continue;
        // The entry's text runs from text to start + length; for "|102||103|web" and attribute 102
        // the text is empty, so text equals start + length.
        EXPECT_EQ(std::string(section.text + text, start + length - text), c.text) << c.section;
    }
    ZTStr key;
    // The key is marker, number, marker.
    EXPECT_STREQ(ZTRecord::formatAttrKey(219, &key)->text, "\004219\004");
}

// The record's own value carries 104 = "own" and 102 with an empty text; the Mail field itself
// carries 104 = "1".
TEST(RecordAttr, OwnAttributesComeBeforeTheFieldsAndEachModeLooksOnlyWhereItSays) {
    AttrDatabase db;
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    db.oneValue(r, AttrDatabase::kMail, withAttrs("x", {{104, "own"}, {102, ""}}));
    ZTStr out;
    // With both modes, the value's own entry wins over the field's.
    EXPECT_TRUE(r.getValueAttr(0, 104, &out, ZTRecord::kAttrOwn | ZTRecord::kAttrOfField));
    EXPECT_STREQ(out.text, "own");
    // Looking at the field only skips the own "own" and returns the field's "1".
    EXPECT_TRUE(r.getValueAttr(0, 104, &out, ZTRecord::kAttrOfField));
    EXPECT_STREQ(out.text, "1");
    // An own entry with an empty text still counts as present.
    EXPECT_TRUE(r.hasOwnAttr(0, 102));
    EXPECT_FALSE(r.hasValueAttr(0, 102, ZTRecord::kAttrOfField));
    EXPECT_FALSE(r.hasValueAttr(0, 103, ZTRecord::kAttrOwn | ZTRecord::kAttrOfField));
    // A failed lookup leaves out empty rather than keeping the "1" from the previous call.
    EXPECT_FALSE(r.getValueAttr(0, 103, &out, 3));
    EXPECT_STREQ(out.text, "");

    // Out of range: nothing, and the range code.
    r.setLastResult(0);
    EXPECT_FALSE(r.hasOwnAttr(1, 104));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorRange);
    r.setLastResult(0);
    EXPECT_FALSE(r.getValueAttr(5, 104, &out, 3));
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorRange);
    // A default-built record has no file and no values, so index 0 is out of range; the kind is
    // then 0 and the range code is set.
    ZTRecord unbound;
    EXPECT_FALSE(unbound.hasValueAttr(0, 104, 3));
    EXPECT_EQ(unbound.getValueKind(0), 0);
    EXPECT_EQ(unbound.getLastResult(), ZTRecord::kErrorRange);
}

// ---- display kinds ----

TEST(RecordDisplay, KindsFollowAttributesThenLinksThenTheTextsForm) {
    // Makes "report.pdf" a document, while "report.odt" stays text.
    PdfOpener opener;
    // The date order is held fixed for the whole test so that the date case does not depend on the
    // machine's setting.
    DateOrderPin order(false);
    AttrDatabase db;
    struct Case {
        uint32_t field;
        std::string text;
        int kind;
    };
    // Own attributes beat the field's (own 102 on a Mail value gives a document) and 103 beats
    // both 104 and an address form; the two twelve-digit numbers differ only in their last digit,
    // which decides between check number and number.
    const Case cases[] = {
        {kNotes, "www.x", ZTRecord::kKindWebAddress},
        {kNotes, "http://x", ZTRecord::kKindWebAddress},
        {kNotes, "a@b.c", ZTRecord::kKindMailAddress},
        {kNotes, "@b.c", ZTRecord::kKindText},
        {kNotes, "a@.c", ZTRecord::kKindText},
        {kNotes, "a@b.", ZTRecord::kKindText},
        {kNotes, "a@.b.c", ZTRecord::kKindMailAddress},  // a later '.' still counts
        {kNotes, "hello", ZTRecord::kKindText},
        {kNotes, "", ZTRecord::kKindText},
        {kNotes, "123456789002", ZTRecord::kKindCheckNumber},
        {kNotes, "123456789003", ZTRecord::kKindNumber},
        {kNotes, "2024/03/05", ZTRecord::kKindDate},
        {kNotes, "-12.5", ZTRecord::kKindNumber},
        {kNotes, "report.pdf", ZTRecord::kKindDocument},
        {kNotes, "report.odt", ZTRecord::kKindText},
        // The form of the head decides, not the attribute section.
        {kNotes, withAttrs("www.x", {{1, "2024/03/05"}}), ZTRecord::kKindWebAddress},
        {kNotes, withAttrs("42", {{1, "x"}}), ZTRecord::kKindNumber},
        {AttrDatabase::kMail, "plain words", ZTRecord::kKindMailAddress},
        {AttrDatabase::kMail, "12", ZTRecord::kKindMailAddress},
        {AttrDatabase::kMail, withAttrs("x", {{102, ""}}), ZTRecord::kKindDocument},
        {kNotes, withAttrs("x", {{103, ""}, {104, ""}}), ZTRecord::kKindWebAddress},
        {kNotes, withAttrs("a@b.c", {{103, ""}}), ZTRecord::kKindWebAddress},
    };
    // A fresh image per case, so no kind kept from an earlier case can leak into the next.
    for (const Case& c : cases) {
        ZTRecord r(&db.file, nullptr, nullptr, nullptr);
        db.oneValue(r, c.field, c.text);
        EXPECT_EQ(r.getValueKind(0), c.kind) << c.text;
        // classifyText sees the whole text, section included, and must report a date exactly where
        // the value kind is a date.
        EXPECT_EQ(r.classifyText(c.text.c_str()) == ZTRecord::kKindDate,
                  c.kind == ZTRecord::kKindDate)
            << c.text;
    }
}

TEST(RecordDisplay, AKindIsKeptUntilTheTextOrTheFieldChanges) {
    AttrDatabase db;
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    // Ann's third value, index 2, holds "a", a plain text.
    r.read(kAnn);
    ASSERT_STREQ(r.getText(2), "a");
    EXPECT_EQ(r.getValueKind(2), ZTRecord::kKindText);
    // A new text gives a new kind at once.
    ASSERT_TRUE(r.setText(2, "www.example"));
    EXPECT_EQ(r.getValueKind(2), ZTRecord::kKindWebAddress);
    ASSERT_TRUE(r.setText(2, "a"));
    // Setting the original text back leaves the record unmodified.
    ASSERT_FALSE(r.isModified());

    // The field gains attribute 104 in another image: its notice makes the kind fresh.
    ZTRecord field(&db.file, nullptr, nullptr, nullptr);
    field.read(kNotes);
    const int at = field.insertValue(ZTRecord::kNoIndex, ztid::kAttrMailAddress, 3);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(field.setText(uint32_t(at), "1"));
    ZTRefreshInfo ri;
    ASSERT_EQ(field.write(&ri), 1);
    // The first image keeps its cached kind until the refresh notice reaches it.
    EXPECT_EQ(r.getValueKind(2), ZTRecord::kKindText);  // kept until told
    r.dispatchRefresh(&ri, nullptr);
    EXPECT_EQ(r.getValueKind(2), ZTRecord::kKindMailAddress);
}

TEST(RecordDisplay, ALinkValueIsKindOne) {
    LinkedPlace db;
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    r.read(LinkedPlace::kVisitor);
    // Value 1 of the visitor is a Town link whose shown text is "Paris".
    ASSERT_EQ(r.getTypeID(1), kTown);
    ASSERT_STREQ(r.getText(1), "Paris");
    EXPECT_EQ(r.getValueKind(1), ZTRecord::kKindLink);
    EXPECT_EQ(r.getValueKind(0), ZTRecord::kKindText);
}

TEST(RecordDisplay, DisplayTextsShowTheHeadAndDatesInTheUsersOrder) {
    AttrDatabase db;
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    ZTStr out;
    {
        DateOrderPin order(true);
        db.oneValue(r, kNotes, withAttrs("2024/03/05", {{1, "x"}}));
        // Without formatting, the head comes back as stored, without the attribute section.
        EXPECT_STREQ(r.getDisplayText(0, &out, false)->text, "2024/03/05");
        // With day-first order pinned, the same date shows as day/month/year.
        EXPECT_STREQ(r.getDisplayText(0, &out, true)->text, "05/03/2024");
    }
    {
        DateOrderPin order(false);
        db.oneValue(r, kNotes, "2024/03/05 14:30");
        // Month-first order, and the time part is kept after the reordered date.
        EXPECT_STREQ(r.getDisplayText(0, &out, true)->text, "03/05/2024 14:30");
        db.oneValue(r, kNotes, withAttrs("42", {{104, ""}}));
        // A number with own attribute 104 still shows its head unchanged.
        EXPECT_STREQ(r.getDisplayText(0, &out, true)->text, "42");
    }
    r.setLastResult(0);
    // An out-of-range index gives an empty text and the range code.
    EXPECT_STREQ(r.getDisplayText(3, &out, true)->text, "");
    EXPECT_EQ(r.getLastResult(), ZTRecord::kErrorRange);
}

// ---- choice texts and the summary ----

TEST(RecordChoice, LabelsAreChosenByTheBitsOfTheNumber) {
    AttrDatabase db;
    struct Case {
        uint32_t field;
        const char* text;
        bool withLabels;
        const char* shown;
    };
    // "M0, M1, ..., M31": only the first 32 labels can ever show, which is what 4294967295 (all 32
    // bits set) gives, while 2147483648 (bit 31 alone) gives M31.
    std::string all32;
    for (int k = 0; k < 32; ++k) all32 += (k ? ", M" : "M") + std::to_string(k);
    // For example "5" has bits 0 and 2, giving "L1, L3"; "8" has only bit 3 and no fourth label
    // exists, so nothing shows; without labels the number itself shows.
    const Case cases[] = {
        {AttrDatabase::kFlags, "5", true, "L1, L3"},
        {AttrDatabase::kFlags, "5", false, "5"},
        {AttrDatabase::kFlags, "0", true, ""},
        {AttrDatabase::kFlags, "8", true, ""},  // no fourth label
        {AttrDatabase::kFlags, "words", true, ""},
        {AttrDatabase::kChoice, "0", true, "L2"},  // the default number 2
        {AttrDatabase::kChoice, "1", true, "L1"},
        {AttrDatabase::kChoice, "", true, "L2"},
        {AttrDatabase::kHidden, "3", true, ""},
        {AttrDatabase::kHidden, "3", false, "3"},
        {AttrDatabase::kMany, "4294967295", true, all32.c_str()},
        {AttrDatabase::kMany, "2147483648", true, "M31"},
        {AttrDatabase::kGaps, "3", true, "A, B"},
        {kNotes, "plain", true, "plain"},
    };
    for (const Case& c : cases) {
        ZTRecord r(&db.file, nullptr, nullptr, nullptr);
        // Every value carries an own attribute-1 section, so the labels must come from the head
        // alone.
        db.oneValue(r, c.field, withAttrs(c.text, {{1, "own"}}));
        ZTStr out;
        EXPECT_STREQ(r.getChoiceText(0, &out, c.withLabels)->text, c.shown)
            << c.field << " " << c.text;
    }
}

TEST(RecordChoice, TheSummaryJoinsTheFirstTextsThatShow) {
    AttrDatabase db;
    ZTSet people = db.people();
    // The People structure supplies the Name and Town placeholders that clear() adds.
    ZTRecord r(&db.file, &people, nullptr, nullptr);
    r.clear();  // Name and Town placeholders
    ASSERT_TRUE(r.setText(1, "Oslo"));
    for (auto [field, text] : {std::pair{AttrDatabase::kFlags, "2"},
                               {AttrDatabase::kHidden, "1"},
                               {AttrDatabase::kMany, "1"}}) {
        // Flags "2" shows L2, Hidden "1" shows nothing because of its no-title attribute, and Many
        // "1" shows M0.
        const int at = r.insertValue(ZTRecord::kNoIndex, field, 3);
        ASSERT_GE(at, 0);
        ASSERT_TRUE(r.setText(uint32_t(at), text));
    }
    ZTStr out;
    // The empty Name and the Hidden value are passed over: the two first texts that show are Oslo
    // and L2.
    EXPECT_STREQ(r.getSummary(&out, 2)->text, "Oslo, L2");
    // A limit above the three texts that show just gives all three.
    EXPECT_STREQ(r.getSummary(&out, 9)->text, "Oslo, L2, M0");
    EXPECT_STREQ(r.getSummary(&out, 0)->text, "");
}

// ---- titles ----

// Card 1600 is in no set. Set Cards (1150) lists Town, then Name; set Zones (1160) lists Zone.
// A record names its own set through a field-36 link to the set's name.
struct TitleDatabase : AttrDatabase {
    // Set and card record numbers as described above; cardsName and zonesName keep the value ids
    // of each set's name, which are the targets of a card's set link.
    static constexpr uint32_t kCards = 1150;
    static constexpr uint32_t kZones = 1160;
    static constexpr uint32_t kCard = 1600;
    uint32_t cardsName = 0, zonesName = 0;

    TitleDatabase() {
        // Cards lists two fields in order 1 and 2, and Zones lists one.
        cardsName = addValue(file, kCards, 9, 1, "Cards");
        addLink(file, kCards, 1, 1, nameValue[2]);
        addLink(file, kCards, 1, 2, nameValue[1]);
        zonesName = addValue(file, kZones, 9, 1, "Zones");
        addLink(file, kZones, 1, 1, nameValue[5]);
    }
    void linkCardTo(uint32_t setName) {
        // Any earlier set link is removed first, so the card names exactly one set.
        EXPECT_TRUE(file.deleteValues(kCard, ztid::kSetLink, nullptr));
        EXPECT_TRUE(addLink(file, kCard, ztid::kSetLink, 1, setName));
    }
    void setTemplate(const char* text) {
        // The old template goes first; a null text leaves Cards with none.
        EXPECT_TRUE(file.deleteValues(kCards, ztid::kTitleTemplate, nullptr));
        if (text) addValue(file, kCards, ztid::kTitleTemplate, 1, text);
    }
    std::string titleOf(uint32_t record) {
        // A fresh image is read every time, so template and link changes made in the file are
        // seen.
        ZTRecord r(&file, nullptr, nullptr, nullptr);
        r.read(record);
        ZTStr out;
        return r.computeTitle(&out)->text;
    }
};

TEST(RecordTitle, TemplatesPutEachNamedFieldsFirstValueInPlace) {
    TitleDatabase db;
    db.linkCardTo(db.cardsName);
    addValue(db.file, TitleDatabase::kCard, kName, 1, "Smith");
    addValue(db.file, TitleDatabase::kCard, kNotes, 1, "first");
    addValue(db.file, TitleDatabase::kCard, kNotes, 2, "second");
    struct Case {
        const char* tmpl;
        const char* title;
    };
    const Case cases[] = {
        {"=(Name), (Town)", "Smith, "},
        {"=(NAME) - (notes)!", "Smith - first!"},
        {"=Dear (Name", "Dear "},  // an unclosed name ends the title
        {"=(Nobody)x()y", "xy"},
        {"=", ""},
        {"=plain", "plain"},
    };
    for (const Case& c : cases) {
        db.setTemplate(c.tmpl);
        EXPECT_EQ(db.titleOf(TitleDatabase::kCard), c.title) << c.tmpl;
    }
    addValue(db.file, TitleDatabase::kCard, kTown, 1, "Paris");
    db.setTemplate("=(Name), (Town)");
    EXPECT_EQ(db.titleOf(TitleDatabase::kCard), "Smith, Paris");
    // A template that is no template: the first user field with a text.
    db.setTemplate("Name");
    EXPECT_EQ(db.titleOf(TitleDatabase::kCard), "Smith");
}

TEST(RecordTitle, WithoutATemplateItsSetThenTheBestSetThenTheFirstUserFieldThatShows) {
    TitleDatabase db;
    const uint32_t card = TitleDatabase::kCard;
    // Texts that show nothing are passed over.
    addValue(db.file, card, AttrDatabase::kFlags, 1, "0");
    addValue(db.file, card, AttrDatabase::kHidden, 1, "1");
    addValue(db.file, card, AttrDatabase::kMany, 1, "1");
    EXPECT_EQ(db.titleOf(card), "M0");
    addValue(db.file, card, kName, 1, "Smith");
    addValue(db.file, card, kTown, 1, "Paris");
    // Once Name has a text, the title is "Smith".
    EXPECT_EQ(db.titleOf(card), "Smith");

    // The best set of a member (Cards: Town first).
    ASSERT_TRUE(db.file.addToSet(card, TitleDatabase::kCards, true));
    EXPECT_EQ(db.titleOf(card), "Paris");
    // Its own set comes first: People lists Name first.
    db.linkCardTo(atomtest::rowsOf(db.file, kPeople, 9).at(0).value);
    EXPECT_EQ(db.titleOf(card), "Smith");
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    r.read(card);
    EXPECT_EQ(r.getSetID(), kPeople);
    // Its own set's fields hold nothing: the best set again.
    db.linkCardTo(db.zonesName);
    EXPECT_EQ(db.titleOf(card), "Paris");

    // Choice labels show in a title; a new record has no best set.
    ZTRecord other(&db.file, nullptr, nullptr, nullptr);
    other.clear(true);
    const int at = other.insertValue(ZTRecord::kNoIndex, AttrDatabase::kFlags, 3);
    // "6" has bits 1 and 2, giving "L2, L3"; an unstored record belongs to no set, so getSetID is
    // 0.
    ASSERT_TRUE(other.setText(uint32_t(at), "6"));
    ZTStr title;
    EXPECT_STREQ(other.computeTitle(&title)->text, "L2, L3");
    EXPECT_EQ(other.getSetID(), 0u);
}

TEST(RecordTitle, ASetLinkThatIsPlainTextNamesNoSet) {
    TitleDatabase db;
    // The set link holds a plain text, not a link to a name value, so it names no set and the
    // title falls back to Notes.
    addValue(db.file, TitleDatabase::kCard, ztid::kSetLink, 1, "1150");
    addValue(db.file, TitleDatabase::kCard, kNotes, 1, "note");
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    r.read(TitleDatabase::kCard);
    EXPECT_EQ(r.getSetID(), 0u);
    EXPECT_EQ(db.titleOf(TitleDatabase::kCard), "note");
}

TEST(RecordTitle, TheTitleOptionKeepsFieldThirtyFourUpToDate) {
    TitleDatabase db;
    ZTSet people = db.people();
    ZTRecord r(&db.file, &people, nullptr, nullptr);
    r.read(kAnn);
    // With this option, each write also stores the computed title as the record's field-34 value.
    r.setOptions(ZTRecord::kOptionTitle);
    ASSERT_TRUE(r.setText(0, "Anne"));
    ASSERT_EQ(r.write(nullptr), 1);
    EXPECT_EQ(atomtest::ownTextsOf(db.file, kAnn, ztid::kTitle), (Texts{"Anne"}));
    ASSERT_TRUE(r.setText(0, "Annie"));
    ASSERT_EQ(r.write(nullptr), 1);
    // The second write replaces the title value rather than adding a second one.
    EXPECT_EQ(atomtest::ownTextsOf(db.file, kAnn, ztid::kTitle), (Texts{"Annie"}));
    // The title value is written to the record without being added to People's field list.
    EXPECT_TRUE(sameList(db.people(), people));  // the set's field list is untouched
    expectSound(db);

    // An empty title adds no value.
    ZTRecord empty(&db.file, nullptr, nullptr, nullptr);
    empty.clear(true);
    // An empty title is not stored, and updateTitle still reports success without adding a value.
    EXPECT_TRUE(empty.setTitle(""));
    EXPECT_EQ(empty.getValueCount(), 0u);
    ZTStr out;
    EXPECT_TRUE(empty.updateTitle(&out));
    EXPECT_EQ(empty.getValueCount(), 0u);
}

// ---- stamps ----

bool isStamp(const std::string& text, ZTFile& file) {
    // A stamp must read as a date and have 19 characters, the length of a date with hours, minutes
    // and seconds such as "2000/01/01 00:00:00".
    return file.guessValueType(text.c_str()) == kValueDate && text.size() == 19;
}

TEST(RecordStamp, ANewRecordGetsBothStampsAChangedOneOnlyTheModification) {
    AttrDatabase db;
    ZTSet people = db.people();
    // First both stamps, then the creation stamp alone.
    for (uint32_t options : {ZTRecord::kOptionCreatedStamp | ZTRecord::kOptionModifiedStamp,
                             ZTRecord::kOptionCreatedStamp}) {
        ZTRecord r(&db.file, &people, nullptr, nullptr);
        r.clear();
        r.setOptions(options);
        ASSERT_TRUE(r.setText(0, "Zoe"));
        ASSERT_EQ(r.write(nullptr), 1);
        // The record gets its number only when it is written.
        const uint32_t zoe = r.getRecordNumber();
        ASSERT_NE(zoe, 0u);
        const Texts created = atomtest::ownTextsOf(db.file, zoe, ztid::kCreated);
        const Texts modified = atomtest::ownTextsOf(db.file, zoe, ztid::kModified);
        ASSERT_EQ(created.size(), 1u) << options;
        EXPECT_TRUE(isStamp(created[0], db.file)) << created[0];
        // Without the modification option, a new record gets no modification stamp.
        ASSERT_EQ(modified.size(), options & ZTRecord::kOptionModifiedStamp ? 1u : 0u);
        for (const std::string& m : modified) EXPECT_TRUE(isStamp(m, db.file)) << m;
        // The stamps stay outside the set's field list.
        EXPECT_TRUE(sameList(db.people(), people)) << options;
        // Neither the file's People set nor the record's own structure gains the stamp fields.
        EXPECT_TRUE(sameList(r.getStructure(), people)) << options;
    }

    // A stored record that changed: the modification stamp only, in the place a fresh read
    // gives it (before Notes).
    ZTRecord ann(&db.file, &people, nullptr, nullptr);
    ann.read(kAnn);
    ann.setOptions(ZTRecord::kOptionCreatedStamp | ZTRecord::kOptionModifiedStamp);
    // An unchanged record is not written and gets no stamp.
    EXPECT_EQ(ann.write(nullptr), 0);  // nothing changed: no stamp
    EXPECT_TRUE(atomtest::ownTextsOf(db.file, kAnn, ztid::kModified).empty());
    ASSERT_TRUE(ann.setText(1, "Rome"));
    ASSERT_EQ(ann.write(nullptr), 1);
    // A stored record never gets a creation stamp, even with the option on.
    EXPECT_TRUE(atomtest::ownTextsOf(db.file, kAnn, ztid::kCreated).empty());
    EXPECT_EQ(atomtest::ownTextsOf(db.file, kAnn, ztid::kModified).size(), 1u);
    ZTRecord fresh(&db.file, &people, nullptr, nullptr);
    fresh.read(kAnn);
    // The record held in memory already has the stamp value in the same place a fresh read gives
    // it.
    EXPECT_EQ(typesOf(ann), (std::vector<uint32_t>{kName, kTown, 39, kNotes, kNotes}));
    EXPECT_EQ(typesOf(ann), typesOf(fresh));
    ASSERT_TRUE(ann.setText(1, "Oslo"));
    ASSERT_EQ(ann.write(nullptr), 1);
    // A second change replaces the modification stamp; there is still only one.
    EXPECT_EQ(atomtest::ownTextsOf(db.file, kAnn, ztid::kModified).size(), 1u);
    EXPECT_TRUE(sameList(db.people(), people));
    expectSound(db);
}

TEST(RecordStamp, OnlyDatesAreTakenAndNothingChangesOtherwise) {
    DateOrderPin order(false);
    AttrDatabase db;
    ZTRecord r(&db.file, nullptr, nullptr, nullptr);
    r.read(kAnn);
    const Texts before = textsOf(r);
    // The last three literals join into one string of control and marker bytes; "2024/13/45" has
    // the form of a date but an impossible month and day.
    for (const char* bad : {"", "yesterday", "42", "2024/13/45", "(",
                            "\x1b"
                            "a\4"
                            "1\4"}) {
        EXPECT_FALSE(r.stampModified(bad)) << bad;
        EXPECT_FALSE(r.stampCreated(bad)) << bad;
    }
    // Rejected stamps leave every text as it was and the record unmodified.
    EXPECT_EQ(textsOf(r), before);
    EXPECT_FALSE(r.isModified());

    ASSERT_TRUE(r.stampCreated("2020/01/02 03:04:05"));
    ASSERT_TRUE(r.stampCreated("2021/01/02"));  // the same value again, not a second one
    int at = -1;
    ZTRecord* holder = nullptr;
    // The existing creation value is found in r itself, not in a holder somewhere else.
    ASSERT_TRUE(r.findOrAddValue(ztid::kCreated, &holder, &at, true));
    EXPECT_EQ(holder, &r);
    EXPECT_STREQ(r.getText(uint32_t(at)), "2021/01/02");
    // Only one value was added by both stamps together.
    EXPECT_EQ(r.getValueCount(), before.size() + 1);
    // No modification value exists, so the call fails, leaves at at -1 and adds nothing.
    EXPECT_FALSE(r.findOrAddValue(ztid::kModified, nullptr, &at, true));
    EXPECT_EQ(at, -1);
    EXPECT_EQ(r.getValueCount(), before.size() + 1);
}

TEST(RecordStamp, ALongRecordKeepsOneStampPastTheViewLimit) {
    AttrDatabase db;
    constexpr uint32_t kLong = 1700;
    ASSERT_TRUE(db.file.lock(false));
    // 600 Name values, so this record is longer than the view's limit, plus one old modification
    // stamp.
    for (uint32_t n = 1; n <= 600; ++n) addValue(db.file, kLong, kName, n, "n" + std::to_string(n));
    addValue(db.file, kLong, ztid::kModified, 1, "2000/01/01 00:00:00");
    ASSERT_TRUE(db.file.unlock());
    ZTSet people = db.people();
    // Two rounds: each write must replace the single stamp and not add a second one.
    for (int round = 0; round < 2; ++round) {
        ZTRecord view(&db.file, &people, nullptr, nullptr);
        view.read(kLong);
        view.setOptions(ZTRecord::kOptionModifiedStamp);
        ASSERT_TRUE(view.setText(0, ("round " + std::to_string(round)).c_str()));
        // On failure, the record's last result code is printed.
        ASSERT_EQ(view.write(nullptr), 1) << view.getLastResult();
        const Texts stamps = atomtest::ownTextsOf(db.file, kLong, ztid::kModified);
        ASSERT_EQ(stamps.size(), 1u);
        EXPECT_NE(stamps[0], "2000/01/01 00:00:00");
    }
    // All 600 Name values survive both writes.
    EXPECT_EQ(atomtest::ownTextsOf(db.file, kLong, kName).size(), 600u);
    expectSound(db);
}

}  // namespace

}  // namespace recordtest
