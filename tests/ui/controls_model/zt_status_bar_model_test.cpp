// The status bar's job entries, its bar's fill and colours, and its search animation.

#include "ui/controls/zt_status_bar_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_timers.h"

namespace {

// Registers itself in the directory as it is built and unregisters when destroyed, so its id is
// known to the directory only while it lives. It also keeps the value the bar passes to
// setAbortCounter, which lets a test see whether a cancel reached the job. `jobs` is declared
// before `id` because `id` is initialised by calling `jobs.add`.
struct CountingJob : qv::JobEndpoint {
    explicit CountingJob(qv::JobDirectory& directory) : jobs(directory), id(jobs.add(this)) {}
    ~CountingJob() override { jobs.remove(id); }
    void setAbortCounter(uint32_t counter) override { abort = counter; }
    void handleJobMessage(qv::Message&) override {}
    qv::JobDirectory& jobs;
    qv::JobId id;
    // Starts at 0, so a value of 1 shows that exactly one cancel got through.
    uint32_t abort = 0;
};

TEST(StatusBarModelTest, OneEntryPerJobIdAndRemovalMovesTheOthersAndIsAnnounced) {
    qv::JobDirectory jobs;
    qv::ZTStatusBarModel bar;
    bar.setJobs(&jobs);
    CountingJob a(jobs), b(jobs), c(jobs);
    std::vector<std::pair<qv::JobId, int>> removed;
    bar.OnRemove = [&](qv::JobId job, int code) { removed.push_back({job, code}); };
    EXPECT_TRUE(bar.add(a.id, 7, 2));
    // A second add for the same job id is refused, so each job has at most one entry; the next
    // line shows that id 0 is refused as well.
    EXPECT_FALSE(bar.add(a.id, 8, 2));
    EXPECT_FALSE(bar.add(0, 8, 2));
    EXPECT_TRUE(bar.add(b.id, 12, 2));
    EXPECT_TRUE(bar.add(c.id, 1, 2));
    // A fresh entry starts at pass 1.
    EXPECT_EQ(bar.getPass(a.id), 1);
    EXPECT_EQ(bar.getMessageID(b.id), 12);
    // An id with no entry answers -1 rather than failing.
    EXPECT_EQ(bar.getMessageID(999999), -1);
    // Two fixed panels of 80 and 100 come first, then one 150-wide panel for each of the three
    // entries.
    EXPECT_EQ(bar.panelWidths(), (std::vector<int>{80, 100, 150, 150, 150}));
    // Job panels begin at x 180 (80 + 100) and step by 150, giving lefts 180, 330 and 480 for
    // entries 0 to 2.
    for (int i = 0; i < 3; ++i) bar.layoutJobPanel(i, {180 + 150 * i, 0, 330 + 150 * i, 20}, 10);

    bar.cancel(b.id);
    // The cancel reached the job through setAbortCounter.
    EXPECT_EQ(b.abort, 1u);
    EXPECT_TRUE(bar.remove(b.id, 3));
    // Removing an id that is already gone returns false and raises nothing more.
    EXPECT_FALSE(bar.remove(b.id, 3));
    EXPECT_EQ(removed, (std::vector<std::pair<qv::JobId, int>>{{b.id, 3}}));
    // Once b is gone, c's entry moves from index 2 to index 1.
    EXPECT_EQ(bar.scanStatusPanel(c.id), 1);
    // The third entry is placed again, one panel to the left, at its next draw.
    EXPECT_FALSE(bar.getProgressBar(1)->panelKnown);
    // Laying out index 1 at the freed left of 330 records the new panel.
    bar.layoutJobPanel(1, {330, 0, 480, 20}, 10);
    EXPECT_EQ(bar.getProgressBar(1)->panel.left, 330);
    bar.setPercent(999999, 50);  // no entry: nothing
    bar.cancel(b.id);            // gone: nothing
    // The abort counter is unchanged, so cancelling a removed job never reaches it.
    EXPECT_EQ(b.abort, 1u);
}

TEST(StatusBarModelTest, ABarFillsByItsFormulaAndEachPassEmptiesItInItsColours) {
    qv::ZTStatusBarModel bar;
    // Entries can be added without a job directory.
    bar.add(5, 0, 2);
    std::vector<qv::ZTRect> invalid;
    bar.OnInvalidate = [&](const qv::ZTRect& r) { invalid.push_back(r); };
    bar.setPercent(5, 50);
    EXPECT_TRUE(invalid.empty());  // not drawn yet
    const qv::ZTJobPanelLayout l = bar.layoutJobPanel(0, {100, 0, 250, 20}, 20);
    // With a panel 150 wide (100 to 250) and a last argument of 20, the square side is 18 and a
    // 50% fill is 61 pixels.
    EXPECT_EQ(l.side, 18);
    EXPECT_EQ(l.fill, 61);
    EXPECT_EQ(l.filled.right, 100 + 18 + 3 + 61);  // the colour changes at left + 82
    EXPECT_EQ(l.unfilled.right, 248);
    // The text x works out to 100 + 21 + 53 = 174.
    EXPECT_EQ(l.textX, 100 + 21 + (144 - 18 - 20) / 2);
    bar.setPercent(5, 60);
    ASSERT_EQ(invalid.size(), 1u);
    // The fill grows from 61 to 74 pixels, so only the strip from x 182 (121 + 61) to x 195 (121 +
    // 74) is redrawn.
    EXPECT_EQ(invalid[0].left, 182);  // only the strip between the two fills
    EXPECT_EQ(invalid[0].right, 195);

    using C = qv::ZTBarColour;
    struct Case {
        int pass, passCount;
        C filledBack, filledText, unfilledBack, unfilledText;
    } cases[] = {
        {1, 1, C::highlight, C::highlightText, C::highlightText, C::highlight},
        {2, 2, C::highlight, C::highlightText, C::blue, C::highlightText},
        {2, 4, C::highlightText, C::blue, C::blue, C::highlightText},
        {1, 2, C::blue, C::highlightText, C::highlightText, C::blue},
    };
    // Each case gets a fresh model, so the pass and the percent of one case never carry into the
    // next.
    for (const Case& c : cases) {
        qv::ZTStatusBarModel one;
        one.add(1, 0, c.passCount);
        one.setPercent(1, 40);
        one.setPass(1, c.pass);
        const qv::ZTPrgBarItem* e = one.getProgressBar(0);
        EXPECT_EQ(e->filledBack, c.filledBack) << c.pass << "/" << c.passCount;
        EXPECT_EQ(e->filledText, c.filledText);
        EXPECT_EQ(e->unfilledBack, c.unfilledBack);
        EXPECT_EQ(e->unfilledText, c.unfilledText);
        EXPECT_EQ(e->percent, c.pass == 1 ? 40 : 0);  // a new pass starts empty
    }
    // Clicks count on the count panel only for x below 150; 150 is already outside it.
    EXPECT_TRUE(qv::ZTStatusBarModel::isCountClick(149));
    EXPECT_FALSE(qv::ZTStatusBarModel::isCountClick(150));
}

TEST(StatusBarModelTest, NestedSearchesKeepOneAnimationSteppingEvery150Ms) {
    qv::FakeTimerService timers;
    // The fake timer service lets the test step the animation by hand.
    qv::ZTStatusBarModel bar(&timers);
    bar.countLabel = "Records: ";
    bar.setCount("250");
    EXPECT_EQ(bar.countPanelText(), "Records: 250");
    bar.setSearching(true);
    // A nested start does not add a second timer.
    bar.setSearching(true);
    EXPECT_EQ(timers.activeCount(), 1);
    EXPECT_EQ(bar.searchPanelText(), "Search ...");
    std::vector<std::string> shown;
    for (int i = 0; i < 8; ++i) {
        timers.advance(150);
        // substr(7) drops the 7-character "Search " prefix, leaving only the moving dots.
        shown.push_back(bar.searchPanelText().substr(7));
    }
    // The dots drift right and fade out over five steps, then build up again from the left.
    EXPECT_EQ(shown, (std::vector<std::string>{"...", " ...", "  ...", "   ..", "    .", ".", "..",
                                               "..."}));
    bar.setSearching(false);
    // Searching is counted: one false after two trues still leaves it searching.
    EXPECT_TRUE(bar.isSearching());
    bar.setSearching(false);
    EXPECT_FALSE(bar.isSearching());
    // The last matching false stops the timer and clears the search panel.
    EXPECT_EQ(timers.activeCount(), 0);
    EXPECT_EQ(bar.searchPanelText(), "");
}

}  // namespace
