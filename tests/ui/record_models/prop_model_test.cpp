// The record-properties popup's rules: what it proposes, what taking gives, when it shows, and
// linking from the record view.
#include "rec_view_fixture.h"
#include "ztdb/search/ztlist.h"

using namespace qv;
using namespace qv::test;

namespace {

// The popup model runs on the fixture's fake timers, and whatever taking a proposal types is
// collected in typed.
struct PropFixture : RecViewFixture {
    TfrmPropModel prop{timers};
    std::vector<std::string> typed;
    PropFixture() {
        prop.OnTypeProp = [this](const std::string& t) { typed.push_back(t); };
    }
    // Each call wants the popup shown and sets the text and the proposal, so whether it shows
    // rests only on whether the proposal is offered.
    void typing(const std::string& text, const std::string& proposal) {
        prop.setWantedVisible(true);
        prop.setText(text);
        prop.setProposal(proposal);
    }
};

TEST_F(PropFixture, TakingTheProposalWholeByCharacterOrByWord) {
    typing("abc", "abcdef gh");
    ASSERT_TRUE(prop.isProposalOffered());
    EXPECT_TRUE(prop.isShown());
    // By character the typed text grows by the proposal's next character, by word up to the space,
    // in full to the end.
    EXPECT_EQ(prop.proposalText(TfrmPropModel::kTakeChar), "abcd");
    EXPECT_EQ(prop.proposalText(TfrmPropModel::kTakeAll), "abcdef gh");
    EXPECT_EQ(prop.proposalText(TfrmPropModel::kTakeWord), "abcdef");
    // Taking sends the chosen text through OnTypeProp once.
    EXPECT_TRUE(prop.takeProposal(TfrmPropModel::kTakeChar));
    EXPECT_EQ(typed, std::vector<std::string>{"abcd"});
}

TEST_F(PropFixture, ATypedTextDifferingInCaseOrAccentsCoversItsFoldedLength) {
    // The escape and the letters are two literals because a hex escape would swallow the C after
    // it as one more hex digit.
    typing(
        "\xC9"
        "CO",
        "ecology");  // "ÉCO"
    // Once case and accents are folded, the typed text covers three characters, so taking one more
    // gives four characters of the proposal, spelt as the proposal spells them.
    EXPECT_EQ(prop.proposalText(TfrmPropModel::kTakeChar), "ecol");
    typing("ECOL", "ecology");
    EXPECT_EQ(prop.proposalText(TfrmPropModel::kTakeChar), "ecolo");
}

TEST_F(PropFixture, WhenItIsOffered) {
    struct Case {
        std::string typed;
        std::string proposal;
        bool offered;
    };
    const std::string long30(30, 'a');
    // Nothing is offered when nothing is typed, when the typed text is as long as the proposal or
    // longer, or when it reaches 30 characters: 29 a's before a longer proposal are offered, 30
    // are not.
    const Case cases[] = {
        {"abc", "abcdef", true},
        {"", "abcdef", false},
        {"abcdef", "abcdef", false},
        {"abcdefg", "abcdef", false},
        {"abc", "", false},
        {long30, long30 + "b", false},
        {long30.substr(1), long30 + "b", true},
    };
    for (const Case& c : cases) {
        typing(c.typed, c.proposal);
        EXPECT_EQ(prop.isProposalOffered(), c.offered) << c.typed << " / " << c.proposal;
        // Typing mode shows only what it offers.
        EXPECT_EQ(prop.isShown(), c.offered) << c.typed;
    }
}

TEST_F(PropFixture, ThirtyCharactersSearchNothingAndLinkingShowsWithoutText) {
    const uint32_t firms = db->set("Firms", {"Name", "Town"});
    db->record({{"Name", "Acme"}}, {firms});
    ZTSet structure(file(), firms);
    ASSERT_TRUE(structure.load());
    wireList(prop.list());
    prop.reset(false, &structure, file()->getFieldCache());
    // Up to 29 characters the text goes into the list's first search field; at 30 the search is
    // cleared and nothing is proposed.
    prop.setText(std::string(29, 'a'));
    EXPECT_EQ(prop.list().search().edit(0).Text, std::string(29, 'a'));
    prop.setText(std::string(30, 'a'));
    EXPECT_EQ(prop.list().search().edit(0).Text, "");
    EXPECT_EQ(prop.getProposal(), "");

    // Resetting in linking mode changes the caption and the buttons; with no text typed, the popup
    // still waits to be wanted before it shows.
    prop.reset(true, &structure, file()->getFieldCache());
    EXPECT_EQ(prop.caption(), "Auto Linking");
    EXPECT_FALSE(prop.isShown());  // not wanted yet
    prop.setWantedVisible(true);
    EXPECT_TRUE(prop.isShown());
    EXPECT_TRUE(prop.btnLinkEnabled());
    EXPECT_FALSE(prop.btnTypeEnabled());
}

TEST_F(PropFixture, HiddenItKeepsTheTopToComeBackTo) {
    typing("abc", "abcdef");
    // Placed while shown, the top is taken at once.
    prop.placeAt(10, 100);
    EXPECT_EQ(prop.getTop(), 100);
    typing("abcdef", "abcdef");  // nothing offered: hidden
    EXPECT_FALSE(prop.isShown());
    // Placed while hidden, the top is kept aside, and the next show comes back at it and at the
    // new left.
    prop.placeAt(20, 200);
    EXPECT_EQ(prop.getSavedTop(), 200);
    typing("ab", "abcdef");
    EXPECT_TRUE(prop.isShown());
    EXPECT_EQ(prop.getTop(), 200);
    EXPECT_EQ(prop.getLeft(), 20);
}

// The record view's editor with the popup over a real list.
struct LinkingFixture : RecViewFixture {
    uint32_t firms = 0, clients = 0, acme = 0, borealis = 0, ann = 0;
    // Ann's Firm value is stored empty, and the editor holds the focus before the grid cell is
    // chosen, so typing goes into that value.
    LinkingFixture() {
        firms = db->set("Firm", {"Name", "Town"});
        clients = db->set("Clients", {"Name", "Firm"});
        acme = db->record({{"Name", "Acme Tools"}, {"Town", "Oslo"}}, {firms});
        borealis = db->record({{"Name", "Borealis"}}, {firms});
        ann = db->record({{"Name", "Ann"}, {"Firm", ""}}, {clients});
        show(ann, clients);
        host.focus = TRecViewHost::eFocus::editor;
        view->grid().setCurrent(2, 1);
    }
    TfrmPropModel& popup() { return *view->prop().window(); }
    // Until the popup's list has walked for the text typed and its selection has settled.
    void settle() {
        timers.advance(100);
        ASSERT_TRUE(view->prop().isActive());
        ASSERT_TRUE(pump.runUntil([&] { return queryEnds > 0; }, std::chrono::seconds(20)));
        pump.processMessages();
        timers.advance(100);
        pump.processMessages();
    }
};

TEST_F(LinkingFixture, EnterLinksToThePopupsCurrentRecord) {
    type("acm");
    settle();
    EXPECT_TRUE(popup().isLinking());
    EXPECT_TRUE(popup().isShown());
    EXPECT_EQ(popup().list().getCurrentRecordID(), acme);
    // Enter takes the popup's current record as the link, shows its name and moves down to row 2;
    // the link is stored only once the view writes.
    EXPECT_TRUE(view->reLinerKeyDown(key::kReturn));
    EXPECT_EQ(view->getValueKind(1), ZTRecord::kKindLink);
    EXPECT_EQ(view->getDisplayText(1), "Acme Tools");
    EXPECT_EQ(view->currentRow(), 2);
    ASSERT_TRUE(view->write(&batch));
    EXPECT_EQ(view->record()->getLinkID(1), acme);
}

TEST_F(LinkingFixture, EnterWithNoMatchMakesALinkedRecordInTheSetInOneBatch) {
    int views = 0;
    view->OnClickLink = [&](uint32_t, uint32_t) { ++views; };
    type("Zeta Ltd");
    settle();
    // Nothing matches: the list has no current record.
    ASSERT_EQ(popup().list().getCurrentRecordID(), 0u);
    batch.reset();
    // With no current record, Enter makes a record with the typed name in the link's set and links
    // to it, all under one refresh batch; OnClickLink is called once and the view is left written.
    EXPECT_TRUE(view->reLinerKeyDown(key::kReturn));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(views, 1);
    EXPECT_FALSE(view->isModified());
    const uint32_t made = view->record()->getLinkID(1);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(db->setsOf(made), std::vector<uint32_t>{firms});
    EXPECT_EQ(stored(made).at(0).second, "Zeta Ltd");
    // The notice names the new record, its membership and this record's change.
    EXPECT_NE(batch.find(file(), made), ZTRefreshInfo::kNone);
    EXPECT_NE(batch.find(file(), ann), ZTRefreshInfo::kNone);
}

TEST_F(LinkingFixture, TypingModeProposesTheFieldsValues) {
    // Other records hold Oslo in Town, which is what typing mode will propose for Bo's empty Town.
    db->record({{"Name", "Cy"}, {"Town", "Oslo"}});
    const uint32_t contacts = db->set("Contacts", {"Name", "Town"});
    const uint32_t bo = db->record({{"Name", "Bo"}}, {contacts});
    show(bo, contacts);
    host.focus = TRecViewHost::eFocus::editor;
    view->grid().setCurrent(2, 1);
    type("os");
    settle();
    EXPECT_FALSE(popup().isLinking());
    EXPECT_EQ(popup().getProposal(), "Oslo");
    EXPECT_TRUE(popup().isShown());
    host.caret = host.editorLength();
    // With the caret at the end, Right takes one more character of the proposal, in the proposal's
    // own case, and End takes the rest.
    EXPECT_TRUE(view->reLinerKeyDown(key::kRight));
    EXPECT_EQ(host.text, "Osl");
    EXPECT_TRUE(view->reLinerKeyDown(key::kEnd));
    EXPECT_EQ(host.text, "Oslo");
    EXPECT_EQ(view->getVal(1), "Oslo");
    // Equal to the proposal: hidden in typing mode.
    timers.advance(100);
    EXPECT_FALSE(popup().isShown());
}

}  // namespace
