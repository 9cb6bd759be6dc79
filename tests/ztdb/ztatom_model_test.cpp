// Seeded writes through the value cursor against an in-memory model of the records: after each
// phase the record, display and value orders and the sets' members agree with the model, and
// the database reopens sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "date_order_pin.h"
#include "ztatom_helpers.h"
#include "ztdb/cursors/ztset.h"

using namespace atomtest;

namespace {

using Pairs = std::multiset<std::pair<uint32_t, std::string>>;

// Four fields, two sets, the fixed records 1001 to 1040, and value positions drawn from 1 to 12 by
// freePosition.
constexpr uint32_t kFields[] = {2001, 2002, 2003, 2004};
constexpr uint32_t kSets[] = {3001, 3002};
constexpr uint32_t kFirstRecord = 1001;
constexpr uint32_t kRecords = 40;
constexpr uint32_t kMaxPosition = 12;

// The expected state of the database, updated after each write the test makes. Sets of members and
// maps keyed by position keep every view in sorted order without extra work.
struct Model {
    struct Value {
        uint32_t id;  // the value's identity: a link carries its owner's
        bool link;
    };
    using Key = std::pair<uint32_t, uint32_t>;  // (record, field)
    // Position maps iterate in ascending position, the order in which a record walk is expected to
    // meet the values.
    std::map<Key, std::map<uint32_t, Value>> values;
    std::map<uint32_t, std::string> texts;  // id -> text
    std::map<uint32_t, std::set<uint32_t>> members;
    std::map<uint32_t, uint32_t> firstField;
    std::set<uint32_t> records;
    // Model identities start at 1 and never repeat. They are not database value numbers; they only
    // tie a link to its owner's text.
    uint32_t nextID = 1;

    uint32_t newText(const std::string& text) {
        texts[nextID] = text;
        return nextID++;
    }
    // The value is copied before it is erased, because the reference dies with the entry. An own
    // value also takes with it every link row in any record that carries its id; a removed link
    // touches nothing else.
    void remove(const Key& key, uint32_t position) {
        const Value gone = values[key][position];
        values[key].erase(position);
        if (gone.link) return;
        // The links to a value go with it.
        for (auto& [k, byPosition] : values)
            for (auto it = byPosition.begin(); it != byPosition.end();)
                it = it->second.link && it->second.id == gone.id ? byPosition.erase(it)
                                                                 : std::next(it);
    }
    // Positions from p on, as far as they run without a gap, move up by one.
    void open(const Key& key, uint32_t p) {
        // Example: with positions {1, 2, 3, 5} and p = 2, end runs 2, 3 and stops at 4. Then 3
        // moves to 4 and 2 to 3, top first so that no entry is overwritten before it moves, and 5
        // stays put.
        auto& byPosition = values[key];
        uint32_t end = p;
        while (byPosition.count(end)) ++end;
        for (uint32_t q = end; q-- > p;) {
            byPosition[q + 1] = byPosition[q];
            byPosition.erase(q);
        }
    }
    // Link values are included: through the shared id they read the owner's current text, so an
    // owner edit shows here as well.
    std::vector<std::string> ownTextsOf(uint32_t record, uint32_t field) const {
        std::vector<std::string> out;
        auto it = values.find({record, field});
        if (it != values.end())
            for (const auto& [p, v] : it->second) out.push_back(texts.at(v.id));
        return out;
    }
    // Each member yields one (record, text) pair per value of the set's current first field, or
    // (record, "?") when it has none. A multiset keeps pairs that repeat.
    Pairs membersOf(uint32_t set) const {
        Pairs out;
        auto it = members.find(set);
        if (it == members.end()) return out;
        for (uint32_t r : it->second) {
            std::vector<std::string> tied = ownTextsOf(r, firstField.at(set));
            if (tied.empty()) out.insert({r, "?"});
            for (const std::string& t : tied) out.insert({r, t});
        }
        return out;
    }
};

class AtomModel {
  public:
    // The generator is seeded, so a given seed replays the same run of writes.
    AtomModel(NewDatabase& db, uint32_t seed) : db_(db), file_(db.file), rng_(seed) {}

    void setUp() {
        // Records created later by newRecord are put in the model only when their ID is at least
        // this counter value.
        ASSERT_TRUE(ZTRec(&file_).setCounter(5000));
        // names_ keeps each field's name value number, which changeFirstField links a set's field
        // list to.
        for (uint32_t f : kFields) names_[f] = makeField(file_, f, "Field " + std::to_string(f));
        // The field lists are First = {2001, 2003} and Second = {2002}; firstField mirrors the
        // head of each list.
        makeSet(file_, kSets[0], "First", {names_[kFields[0]], names_[kFields[2]]});
        makeSet(file_, kSets[1], "Second", {names_[kFields[1]]});
        model_.firstField[kSets[0]] = kFields[0];
        model_.firstField[kSets[1]] = kFields[1];
        for (uint32_t r = kFirstRecord; r < kFirstRecord + kRecords; ++r) model_.records.insert(r);
    }

    void step() {
        // Shares of the 100 outcomes: add 25, edit 20, same 5, remove 14, insert 10, link 8, new
        // record 4, join 7, leave 4, change of first field 3.
        const uint32_t dice = rng_() % 100;
        if (dice < 25)
            add();
        else if (dice < 45)
            edit();
        else if (dice < 50)
            same();
        else if (dice < 64)
            remove();
        else if (dice < 74)
            insert();
        else if (dice < 82)
            link();
        else if (dice < 86)
            newRecord();
        else if (dice < 93)
            join();
        else if (dice < 97)
            leave();
        else
            changeFirstField();
    }

    // Compares all four views: record order and display order for each record, value order for
    // each field, and the members of each set.
    void expectAgreement(const std::string& when) {
        SCOPED_TRACE(when);
        for (uint32_t r : model_.records) {
            expectRecordOrder(r);
            expectDisplayOrder(r);
        }
        for (uint32_t f : kFields) expectValueOrder(f);
        for (uint32_t s : kSets) {
            const std::vector<std::pair<uint32_t, std::string>> got = membersInOrder(file_, s);
            EXPECT_EQ(Pairs(got.begin(), got.end()), model_.membersOf(s)) << "set " << s;
        }
    }

    // Counts unexpected write results so that the run stops after five instead of piling up
    // mismatches.
    int failures = 0;

  private:
    // Picks uniformly over the model's records, which grow as newRecord adds them.
    uint32_t anyRecord() {
        auto it = model_.records.begin();
        std::advance(it, rng_() % model_.records.size());
        return *it;
    }
    uint32_t anyField() { return kFields[rng_() % 4]; }
    // Mixes case, a high byte, short words and number-like texts such as "17.5". counter_ makes
    // every text distinct and names the failing write in messages.
    std::string anyText() {
        static const char* const words[] = {"apple", "Apple", "b", "zeta", "\xe9lan", "M", "mz"};
        ++counter_;
        if (rng_() % 5 == 0) return std::to_string(counter_) + ".5";
        return std::string(words[rng_() % 7]) + " " + std::to_string(counter_);
    }
    // A position of (record, field) that holds no value; 0 when none is left.
    uint32_t freePosition(const Model::Key& key) {
        // operator[] makes an empty entry for a new key; an empty entry reads as no values
        // everywhere in the model.
        auto& byPosition = model_.values[key];
        // Up to 20 random tries. 0 means none was found, and every caller then skips its write.
        for (int tries = 0; tries < 20; ++tries) {
            const uint32_t p = 1 + rng_() % kMaxPosition;
            if (!byPosition.count(p)) return p;
        }
        return 0;
    }
    // A value of the model: (record, field, position); false when there is none.
    bool anyValue(Model::Key* key, uint32_t* position, bool ownOnly) {
        // ownOnly leaves out links. Writing a text onto a link row gives it a chain of its own, so
        // "same" would not get the stored result, 1, on a link.
        std::vector<std::pair<Model::Key, uint32_t>> all;
        for (const auto& [k, byPosition] : model_.values)
            for (const auto& [p, v] : byPosition)
                if (!ownOnly || !v.link) all.push_back({k, p});
        if (all.empty()) return false;
        const auto& pick = all[rng_() % all.size()];
        *key = pick.first;
        *position = pick.second;
        return true;
    }
    // The numbers mean 0 removed, 1 stored, 2 added, 3 created, 4 changed and 5 moved, as the atom
    // tests' named results show.
    void expectResult(int got, int want, const char* what) {
        EXPECT_EQ(got, want) << what << " at write " << counter_;
        if (got != want) ++failures;
    }

    void add() {
        const Model::Key key{anyRecord(), anyField()};
        const uint32_t p = freePosition(key);
        if (!p) return;
        const std::string text = anyText();
        ZTAtom a(&file_, 0);
        // A write to a free position adds a row and answers 2.
        expectResult(a.write(key.first, key.second, p, text.c_str(), 0, true), 2, "add");
        model_.values[key][p] = {model_.newText(text), false};
    }
    void edit() {
        Model::Key key;
        uint32_t p;
        if (!anyValue(&key, &p, false)) return;
        const std::string text = anyText();
        ZTAtom a(&file_, 0);
        // An edit answers 4. A link row gets a new text of its own and stops sharing, so it gets a
        // new model id; an own value keeps its id, so every link to it shows the new text.
        expectResult(a.write(key.first, key.second, p, text.c_str()), 4, "edit");
        Model::Value& v = model_.values[key][p];
        if (v.link)
            v = {model_.newText(text), false};
        else
            model_.texts[v.id] = text;
    }
    void same() {
        Model::Key key;
        uint32_t p;
        if (!anyValue(&key, &p, true)) return;
        // The text is copied before the write; writing it unchanged answers 1 and changes nothing
        // in the model.
        const std::string text = model_.texts[model_.values[key][p].id];
        ZTAtom a(&file_, 0);
        expectResult(a.write(key.first, key.second, p, text.c_str()), 1, "same");
    }
    void remove() {
        Model::Key key;
        uint32_t p;
        if (!anyValue(&key, &p, false)) return;
        ZTAtom a(&file_, 0);
        // An empty text removes the row and answers 0; Model::remove also drops the links that
        // hang on it.
        expectResult(a.write(key.first, key.second, p, ""), 0, "remove");
        model_.remove(key, p);
    }
    void insert() {
        const Model::Key key{anyRecord(), anyField()};
        const auto& byPosition = model_.values[key];
        // top is one past the highest used position, and p is drawn from 1 to min(top, 30).
        // Example: positions {1, 2, 4} give top 5 and p from 1 to 5.
        const uint32_t top = byPosition.empty() ? 1 : byPosition.rbegin()->first + 1;
        const uint32_t p = 1 + rng_() % std::min(top, 30u);
        const bool taken = byPosition.count(p) != 0;
        const std::string text = anyText();
        // Positioned mode turns a write to a taken position into an insert that shifts the run
        // (answer 5); without it the value there would be overwritten.
        ZTAtom a(&file_, ZTAtom::kModePositioned);
        expectResult(a.write(key.first, key.second, p, text.c_str(), 0, true), taken ? 5 : 2,
                     "insert");
        // Shifts the model's run first so that the new value takes the freed position p.
        if (taken) model_.open(key, p);
        model_.values[key][p] = {model_.newText(text), false};
    }
    void link() {
        Model::Key from;
        uint32_t fromPosition;
        if (!anyValue(&from, &fromPosition, true)) return;
        ZTAtom owner(&file_, 0);
        // Finds the owner's row to learn its database value number. A find that lands on another
        // position would link the wrong value, so that counts as a failure.
        if (owner.find(from.first, from.second, fromPosition, "", nullptr, false) != 0 ||
            owner.position != fromPosition) {
            ADD_FAILURE() << "no owner at " << from.first << "/" << from.second << "/"
                          << fromPosition;
            ++failures;
            return;
        }
        const Model::Key key{anyRecord(), anyField()};
        const uint32_t p = freePosition(key);
        if (!p) return;
        ZTAtom a(&file_, 0);
        // A null text with a value number writes a link row. The model stores the owner's id so
        // that later edits and removes of the owner reach it.
        expectResult(a.write(key.first, key.second, p, nullptr, owner.valueID, true), 2, "link");
        model_.values[key][p] = {model_.values[from][fromPosition].id, true};
    }
    void newRecord() {
        const uint32_t f = anyField();
        // Half the new records also join one of the two sets chosen at random; 0 means no set.
        const uint32_t set = rng_() % 2 ? kSets[rng_() % 2] : 0;
        const std::string text = anyText();
        ZTAtom a(&file_, 0);
        // Record 0 asks the cursor to create a record, which answers 3 and leaves the new ID in
        // a.recordID.
        expectResult(a.write(0, f, 1, text.c_str(), 0, true, true, false, set), 3, "new record");
        if (a.recordID < 5000) return;
        model_.records.insert(a.recordID);
        model_.values[{a.recordID, f}][1] = {model_.newText(text), false};
        if (set) model_.members[set].insert(a.recordID);
    }
    void join() {
        const uint32_t r = anyRecord(), s = kSets[rng_() % 2];
        // Joining twice is harmless in the model, since members is a set.
        EXPECT_TRUE(file_.addToSet(r, s, true));
        model_.members[s].insert(r);
    }
    void leave() {
        const uint32_t r = anyRecord(), s = kSets[rng_() % 2];
        // Erasing a non-member from the model is a no-op, so leave also runs on records that never
        // joined.
        EXPECT_TRUE(file_.removeFromSet(r, s, nullptr));
        model_.members[s].erase(r);
    }
    void changeFirstField() {
        const uint32_t s = kSets[rng_() % 2];
        uint32_t f = anyField();
        if (f == model_.firstField[s]) return;
        ZTAtom entry(&file_, 0);
        // Rewrites entry 1 of the set's field list as a link to the new field's name, then
        // rebuilds the ties so that membership rows carry that field's texts.
        expectResult(entry.write(s, 1, 1, nullptr, names_[f]), 4, "first field");
        EXPECT_TRUE(file_.rebuildSetTies(s, true));
        model_.firstField[s] = f;
    }

    void expectRecordOrder(uint32_t r) {
        for (uint32_t f : kFields) {
            std::vector<std::string> got;
            ZTAtom a(&file_, 0);
            // The walk is capped at 100 values, so a cycle in the data fails the comparison
            // instead of hanging the test.
            for (int x = a.find(r, f, 0, "", nullptr, false); x == 0 && got.size() < 100;
                 x = a.findNext(&a, 1, nullptr, false))
                got.push_back(a.value.text);
            EXPECT_EQ(got, model_.ownTextsOf(r, f)) << "record " << r << " field " << f;
        }
    }
    void expectDisplayOrder(uint32_t r) {
        // With the structure {field 3, field 1}: their values first, then the rest by field.
        ZTSet structure(&file_, 0);
        structure.insert(kFields[2], 0);
        structure.insert(kFields[0], 1);
        structure.setFixedCount(0);
        std::vector<std::string> want;
        for (uint32_t f : {kFields[2], kFields[0], kFields[1], kFields[3]})
            for (const std::string& t : model_.ownTextsOf(r, f)) want.push_back(t);
        for (int direction : {1, -1}) {
            std::vector<std::string> got;
            ZTAtom a(&file_, 0);
            a.recordID = r;
            // A backward walk starts at the field sentinel; its reversed result must equal the
            // forward order.
            a.typeID = direction > 0 ? 0 : ZTAtom::kFieldSentinel;
            for (int x = a.nextInRecord(&a, direction, &structure, false, false, false, 0,
                                        0xFFFFFFFFu, nullptr, nullptr);
                 x == 0 && got.size() < 200;
                 x = a.nextInRecord(&a, direction, &structure, false, false, false, 0, 0xFFFFFFFFu,
                                    nullptr, nullptr))
                got.push_back(a.value.text);
            if (direction < 0) std::reverse(got.begin(), got.end());
            EXPECT_EQ(got, want) << "record " << r << " direction " << direction;
        }
    }
    void expectValueOrder(uint32_t f) {
        Pairs want;
        for (const auto& [key, byPosition] : model_.values)
            if (key.second == f)
                for (const auto& [p, v] : byPosition) want.insert({key.first, model_.texts[v.id]});
        std::vector<std::pair<uint32_t, std::string>> up, down;
        std::string lastKey;
        ZTAtom a(&file_, 0);
        // Going up, each made key must not sort below the one before. The multiset compare ignores
        // the order among equal keys, which the model does not fix.
        for (int x = a.findValue(f, "", false, false, false, 0); x == 0 && up.size() < 20000;
             x = a.findNextValue(&a, 1, false)) {
            char made[64];
            file_.makeKey(a.value.text, made, false, false, false, false);
            // getLenKey bytes are taken, not a zero-terminated string, so the comparison covers
            // the whole key.
            const std::string key(made, size_t(file_.getLenKey()));
            EXPECT_LE(lastKey, key);
            lastKey = key;
            up.push_back({a.recordID, a.value.text});
        }
        for (int x = a.findLastValue(f, false); x == 0 && down.size() < 20000;
             x = a.findNextValue(&a, -1, false))
            down.push_back({a.recordID, a.value.text});
        EXPECT_EQ(Pairs(up.begin(), up.end()), want) << "field " << f;
        std::reverse(down.begin(), down.end());
        // The downward walk, reversed, must match the upward walk exactly, ties included.
        EXPECT_EQ(down, up) << "field " << f;
    }

    NewDatabase& db_;
    ZTFile& file_;
    std::mt19937 rng_;
    Model model_;
    std::map<uint32_t, uint32_t> names_;  // field -> its name's value number
    uint32_t counter_ = 0;
};

TEST(AtomModel, SeededWritesAgreeWithTheModel) {
    DateOrderPin pin(false);
    // Opened exclusive: no sync per write, so that the many writes stay quick.
    NewDatabase db(7, false);
    // A fixed seed, so a failure replays the same sequence of writes.
    AtomModel model(db, 20261211);
    model.setUp();
    for (int phase = 1; phase <= 10; ++phase) {
        // A phase stops at five failed results, and the assert then ends the test before it checks
        // against a model that has drifted.
        for (int i = 0; i < 1000 && model.failures < 5; ++i) model.step();
        ASSERT_LT(model.failures, 5);
        model.expectAgreement("phase " + std::to_string(phase));
        dbcheck::Report report = db.check();  // closes, checks and reopens
        ASSERT_TRUE(report.sound()) << "phase " << phase << "\n" << report.text();
        // Agreement is checked again after the reopen, so the stored data, not just cached state,
        // matches the model.
        model.expectAgreement("reopened after phase " + std::to_string(phase));
        // Stops at the first failing phase so that later phases do not bury the first mismatch.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
