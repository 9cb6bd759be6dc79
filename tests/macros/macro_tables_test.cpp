// The macro vocabulary, conditions and the rules that offer a macro for the current record.
#include <gtest/gtest.h>

#include <map>

#include "macro_db.h"
#include "macros/mc_macro_list.h"
#include "macros/mc_tables.h"

using namespace qv;

// Each case builds a key-down record with the given modifier flags and checks the text stErec
// makes of it. A modifier key pressed on its own shows only the modifier words: 16 with all three
// flags reads "Ctrl-Alt-Shift", with no second Shift. A code with no name reads as "Tv" plus its
// decimal value, as 186 and 255 do. Numeric keypad keys get " Num" after the quoted character.
TEST(MacroTables, HotKeyTexts) {
    struct Case {
        uint8_t vk, shift, ctrl, alt;
        const char* text;
    };
    const Case cases[] = {
        {'G', 1, 1, 0, "Ctrl-Shift-'G'"}, {17, 0, 1, 0, "Ctrl"},      {186, 0, 0, 1, "Alt-Tv186"},
        {13, 0, 0, 0, "Return"},          {112, 1, 0, 0, "Shift-F1"}, {96, 0, 0, 0, "'0' Num"},
        {16, 1, 1, 1, "Ctrl-Alt-Shift"},  {0x6A, 0, 0, 0, "'*' Num"}, {255, 0, 0, 0, "Tv255"},
    };
    for (const Case& c : cases) {
        MCErec key;
        key.key = MCSsmg{kMsgKeyDown, c.vk, 0, 1};
        key.shift = c.shift;
        key.ctrl = c.ctrl;
        key.alt = c.alt;
        // The virtual key is streamed so a failing case can be told apart from others with the
        // same modifiers.
        EXPECT_EQ(stErec(key), c.text) << int(c.vk);
    }
    // keyOfName is the reverse lookup: a quoted letter gives its virtual key (90 for 'Z'), "Tv"
    // gives the number after it, and an unknown name gives -1.
    EXPECT_EQ(keyOfName("'Z'"), 90);
    EXPECT_EQ(keyOfName("Tv5"), 5);
    EXPECT_EQ(keyOfName("nothing"), -1);
    // kindWord and commandWord return C strings, so the contents are compared with EXPECT_STREQ
    // and not the pointers.
    EXPECT_STREQ(kindWord(kMsgSysDeadChar), "Accent(sys)");
    EXPECT_STREQ(commandWord(kEntryFieldName), "Field name");
}

// The second case pins the signature of a name that holds a byte above 0x7F, so any change in how
// such bytes are handled shows. An empty name gives 0.
TEST(MacroTables, ClassSignatures) {
    EXPECT_EQ(getSign("KeySink"), 0x53E4D3B4u);
    EXPECT_EQ(getSign("a\xE9"), 0xFFFFE961u);
    EXPECT_EQ(getSign(""), 0u);
}

// calculCondition answers 1 when the condition holds, 0 when it does not, and -1 when the text
// cannot be parsed or, in check mode, names a field the file lacks.
TEST(MacroTables, Conditions) {
    MacroDb db;
    ASSERT_NE(db.file.addField("Town"), 0u);
    MCConditionContext context;
    context.file = &db.file;
    // Only Town has a value. Every other name reports false, and the cases show that such a field
    // counts as empty.
    context.valueOf = [](const std::string& name, std::string* value) {
        if (name != "Town") return false;
        *value = "Paris";
        return true;
    };
    struct Case {
        const char* text;
        bool check;
        int result;
    };
    // An empty condition holds. The comparison is case-sensitive ("paris" gives 0), "!" negates,
    // "#" means differs, and spaces around the name and the operator are allowed. With check set,
    // the value is not compared: Town="x" gives 1 because Town exists in the file, and Nope gives
    // -1 because it does not.
    const Case cases[] = {
        {"", false, 1},
        {"Town=\"Paris\"", false, 1},
        {"  Town = \"Paris\"", false, 1},
        {"Town=\"paris\"", false, 0},
        {"! Town=\"paris\"", false, 1},
        {"Town#\"Oslo\"", false, 1},
        {"Town#\"Paris\"", false, 0},
        {"Gone#\"Oslo\"", false, 1},  // an absent field is empty, so differs
        {"Gone=\"\"", false, 1},
        {"!More(field)", false, 1},  // after the last value
        {"More(field)", false, 0},
        {"Town=\"Paris", false, -1},
        {"Town Paris", false, -1},
        {"=\"x\"", false, -1},
        {"Town=\"x\"", true, 1},
        {"Nope=\"x\"", true, -1},
        {"More(link)", true, 1},
    };
    // The text is streamed so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(calculCondition(c.text, c.check, context), c.result) << c.text;
}

namespace {

// A current record holding some fields; a macro list of hand-made macros.
struct Offer {
    std::map<uint32_t, bool> present;  // field -> empty fixed field
    MCOfferContext context;
    // fieldOf answers from the map. An id not in it reports false, and otherwise the mapped flag
    // goes to emptyFixed and isLink is always false. The lambda captures this, so an Offer must
    // not be copied or moved after construction, or the context would read the old map.
    explicit Offer(std::map<uint32_t, bool> fields) : present(std::move(fields)) {
        context.fieldOf = [this](uint32_t id, bool* emptyFixed, bool* isLink) {
            auto it = present.find(id);
            if (it == present.end()) return false;
            *emptyFixed = it->second;
            *isLink = false;
            return true;
        };
        // fieldCount is the number of fields the record holds, empty fixed ones included.
        context.fieldCount = present.size();
        // This gives the same Town = "Paris" answer as the Conditions test, so offer conditions
        // are decided the same way.
        context.condition.valueOf = [](const std::string& name, std::string* value) {
            if (name != "Town") return false;
            *value = "Paris";
            return true;
        };
    }
};

// The macro has no file and is not a switch-to macro. Its wanted fields are exactly the list
// given.
std::unique_ptr<MCMacro> macroOf(const std::string& name, std::vector<uint32_t> fields) {
    auto m = std::make_unique<MCMacro>(nullptr);
    m->setName(name);
    m->setIsSwitchTo(false);
    m->fields = std::move(fields);
    return m;
}

}  // namespace

TEST(MacroOffers, FieldRatioAgainstTheThreshold) {
    Offer offer({{1, false}, {2, false}, {9, true}});
    auto m = macroOf("M", {1, 2, 3, 4});
    // Worked example: the macro wants fields 1, 2, 3 and 4. The record has 1 and 2, and field 9 is
    // not wanted, so found is 2, wanted is 4, and the answer is 2 of 4, which is 50.
    EXPECT_EQ(okTransfert(*m, offer.context), 50);
    EXPECT_EQ(m->found, 2);
    EXPECT_EQ(m->wanted, 4);
    m->setFieldRatio(60);
    // A threshold of 60 is above the 50 found, so nothing is offered.
    EXPECT_EQ(okTransfert(*m, offer.context), 0);
    m->setFieldRatio(0);  // no threshold: everything is offered
    EXPECT_EQ(okTransfert(*m, offer.context), 100);
    // An empty fixed field is not found.
    auto fixedOnly = macroOf("F", {9});
    // Field 9 is present but is an empty fixed field, so it is 0 found of 1 wanted.
    EXPECT_EQ(okTransfert(*fixedOnly, offer.context), 0);
    // A condition that does not hold takes the offer back.
    m->setFieldRatio(39);
    m->setCondition("Town=\"Oslo\"");
    // A threshold of 39 alone would let the 50 through, so the 0 comes from the failing condition.
    EXPECT_EQ(okTransfert(*m, offer.context), 0);
}

// findMacro picks, among macros of the same name, the one whose condition holds here. Only the
// Paris twin does. Names are matched with their case, so "twin" finds nothing.
TEST(MacroOffers, SameNamedMacrosAndCalls) {
    Offer offer({{1, false}});
    MCMacroList list(nullptr);
    auto oslo = macroOf("Twin", {});
    oslo->setCondition("Town=\"Oslo\"");
    auto paris = macroOf("Twin", {});
    paris->setCondition("Town=\"Paris\"");
    // The raw pointer is taken before the move, because the unique_ptr is empty once the list owns
    // the macro.
    MCMacro* parisPtr = paris.get();
    list.add(std::move(oslo));
    list.add(std::move(paris));
    // The context must know the list so that calls inside a macro can be resolved through
    // findMacro.
    offer.context.list = &list;
    EXPECT_EQ(list.findMacro("Twin", offer.context), parisPtr);
    EXPECT_EQ(list.findMacro("twin", offer.context), nullptr);

    // A macro that calls itself, or one that is missing, is never offered; the checks end.
    auto self = macroOf("Self", {});
    self->macros = {SMACRO::make("Self", 0, 0, MCErec{}, kTrigCall)};
    list.add(std::move(self));
    EXPECT_EQ(list.findMacro("Self", offer.context), nullptr);
    auto caller = macroOf("Caller", {});
    caller->macros = {SMACRO::make("Twin", 0, 0, MCErec{}, kTrigCall)};
    MCMacro* callerPtr = caller.get();
    list.add(std::move(caller));
    // Caller's one call resolves to the Paris twin, so Caller is offered.
    EXPECT_EQ(list.findMacro("Caller", offer.context), callerPtr);
    callerPtr->macros.push_back(SMACRO::make("Missing", 0, 0, MCErec{}, kTrigCall));
    // One call that cannot be resolved withdraws the whole macro, even though its Twin call still
    // resolves.
    EXPECT_EQ(list.findMacro("Caller", offer.context), nullptr);
}

// A menu or button flag shows the macro only if the macro is also offered for the current record.
// Gone wants field 7, which the record lacks. The Oslo twin is hidden because the name Twin
// resolves to the Paris one.
TEST(MacroOffers, MenuAndButtonVisibility) {
    Offer offer({{1, false}});
    MCMacroList list(nullptr);
    offer.context.list = &list;
    auto menuOnly = macroOf("Menu", {1});
    menuOnly->setMenu(true);
    menuOnly->setButton(false);
    auto missingField = macroOf("Gone", {7});
    missingField->setMenu(true);
    missingField->setButton(true);
    // Of two same-named macros only the one the name finds is offered.
    auto oslo = macroOf("Twin", {});
    oslo->setCondition("Town=\"Oslo\"");
    auto paris = macroOf("Twin", {});
    paris->setCondition("Town=\"Paris\"");
    for (MCMacro* m : {oslo.get(), paris.get()}) {
        m->setMenu(true);
        m->setButton(true);
    }
    MCMacro* menuPtr = menuOnly.get();
    MCMacro* gonePtr = missingField.get();
    MCMacro* osloPtr = oslo.get();
    MCMacro* parisPtr = paris.get();
    list.add(std::move(menuOnly));
    list.add(std::move(missingField));
    list.add(std::move(oslo));
    list.add(std::move(paris));

    struct Case {
        MCMacro* macro;
        bool menu, button;
    };
    for (const Case& c : {Case{menuPtr, true, false}, Case{gonePtr, false, false},
                          Case{osloPtr, false, false}, Case{parisPtr, true, true}}) {
        SCOPED_TRACE(c.macro->getName());
        EXPECT_EQ(isMenuVisible(*c.macro, offer.context), c.menu);
        EXPECT_EQ(isButtonVisible(*c.macro, offer.context), c.button);
    }
    // The list rebuilds what the rules read before it counts.
    int rebuilt = 0;
    // getCount calls the rebuildWindows hook exactly once before it answers.
    list.rebuildWindows = [&rebuilt] { ++rebuilt; };
    EXPECT_EQ(list.getCount(), 4);
    EXPECT_EQ(rebuilt, 1);
}

// Menu text is the name, then " (program)" for a switch-to macro, then a tab and the hot key text.
// With no hot key nothing follows the tab.
TEST(MacroOffers, MenuTexts) {
    auto m = macroOf("Greet", {});
    MCErec key;
    key.key = MCSsmg{kMsgKeyDown, 'G', 0, 1};
    key.shift = 1;
    key.ctrl = 1;
    m->setHotKeyCode(key);
    m->setComment("Says hello");
    EXPECT_EQ(m->getMenuText(), "Greet \tCtrl-Shift-'G'");
    EXPECT_EQ(m->getHintText(), "Says hello");
    m->setIsSwitchTo(true);
    m->setLaunchProgName("Key sink");
    EXPECT_EQ(m->getMenuText(), "Greet (Key sink)\tCtrl-Shift-'G'");
    // The button text matches the menu text here, hot key included.
    EXPECT_EQ(m->getButtonText(), m->getMenuText());
    // A name with '&' shows it rather than underlining the next letter.
    auto amp = macroOf("R&D", {});
    // The '&' is doubled so the menu shows it rather than treating it as a mnemonic marker.
    EXPECT_EQ(amp->getMenuText(), "R&&D \t");
}
