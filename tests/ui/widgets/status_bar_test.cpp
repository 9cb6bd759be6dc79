// The status bar as painted, offscreen: the job panels' fill and colours read from grabs, their
// cancel buttons, panels moving when an entry goes, the search animation, and the double click
// on the count.

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>
#include <memory>

#include "support/fake_timers.h"
#include "tests/support/qt/qt_wait.h"
#include "ui/controls/zt_status_bar.h"

namespace {

const QColor kHighlight(200, 0, 0), kHighlightText(0, 200, 0), kBlue(0, 0, 255);

struct Job : qv::JobEndpoint {
    void setAbortCounter(uint32_t n) override { abort = n; }
    void handleJobMessage(qv::Message&) override {}
    uint32_t abort = 0xFFFFFFFF;
};

// Counts the paints a widget gets and the region they covered.
struct PaintWatch : QObject {
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted |= static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    int paints = 0;
    QRegion painted;
};

class StatusBarTest : public testing::Test {
  protected:
    void SetUp() override {
        bar = std::make_unique<qv::ZTStatusBar>(timers, nullptr, "/nonexistent/");
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, kHighlight);
        palette.setColor(QPalette::HighlightedText, kHighlightText);
        palette.setColor(QPalette::Window, Qt::white);
        bar->setPalette(palette);
        bar->setSizeGripEnabled(false);
        bar->setFixedSize(800, 20);
        bar->model().setJobs(&jobs);
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    }
    QImage grab() { return bar->grab().toImage(); }
    QColor at(const QImage& image, int x, int y) {
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(QPoint(int(x * ratio), int(y * ratio)));
    }
    qv::JobId job() { return jobs.add(new Job); }
    // Where the first job's panel starts: after the count and the search panels.
    int firstJob() const { return bar->model().countWidth() + qv::ZTStatusBarModel::kSearchWidth; }

    qv::FakeTimerService timers;
    qv::JobDirectory jobs;  // owns the jobs
    std::unique_ptr<qv::ZTStatusBar> bar;
};

TEST_F(StatusBarTest, AnEntryAtHalfFillsItsFormulasWidthBesideItsCancelButton) {
    const qv::JobId id = job();
    bar->add(id, 0, 1);
    bar->model().setPercent(id, 50);
    const QImage image = grab();
    const QRect r = bar->panelRect(2);
    ASSERT_EQ(r, QRect(firstJob(), 0, 150, 20));
    // b = 20 - 2 = 18; fill = (150 - 18 - 9) * 50 / 100 = 61, from left + 21.
    EXPECT_EQ(at(image, r.left() + 21, 10), kHighlight);
    EXPECT_EQ(at(image, r.left() + 81, 10), kHighlight);
    EXPECT_EQ(at(image, r.left() + 82, 10), kHighlightText);
    EXPECT_EQ(at(image, r.right() - 2, 10), kHighlightText);
    qv::TZTButton* cancel = bar->cancelButton(id);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->geometry(), QRect(r.left() + 1, 0, 18, 18));
    EXPECT_TRUE(cancel->objectName().startsWith("button"));

    // The last of two passes starts empty, on blue.
    const qv::JobId two = job();
    bar->add(two, 0, 2);
    bar->model().setPercent(two, 70);
    bar->model().setPass(two, 2);
    const QImage second = grab();
    const QRect r2 = bar->panelRect(3);
    EXPECT_EQ(at(second, r2.left() + 30, 10), kBlue);
    EXPECT_EQ(at(second, r2.left() + 140, 10), kBlue);
}

// A job reporting every percent in a burst is painted once as it starts and once when the
// spell ends, that last paint reaching the final fill.
TEST_F(StatusBarTest, PercentReportsInABurstArePaintedTogether) {
    const qv::JobId id = job();
    bar->add(id, 0, 1);
    (void)grab();  // the panel is placed
    QCoreApplication::processEvents();
    PaintWatch watch(bar.get());
    for (int p = 1; p <= 100; ++p) {
        bar->model().setPercent(id, p);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(watch.paints, 2);
    watch.painted = QRegion();
    timers.advance(40);
    QCoreApplication::processEvents();
    // The fill's last column: left + 21 + (150 - 18 - 9).
    const QRect r = bar->panelRect(2);
    EXPECT_TRUE(watch.painted.contains(QPoint(r.left() + 21 + 122, 10)));
    const int paints = watch.paints;
    timers.advance(40);  // nothing left to paint: the spell ends
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.paints, paints);
}

TEST_F(StatusBarTest, RemovingTheMiddleOfThreeEntriesMovesTheThirdOnePanelLeft) {
    const qv::JobId a = job(), b = job(), c = job();
    for (qv::JobId id : {a, b, c}) bar->add(id, 0, 1);
    bar->model().setPercent(c, 100);
    (void)grab();
    const int third = firstJob() + 2 * 150 + 1;
    EXPECT_EQ(bar->cancelButton(c)->x(), third);
    int removed = 0;
    bar->OnRemove() = [&](qv::JobId, int) { ++removed; };
    bar->remove(b, 0);
    EXPECT_EQ(removed, 1);
    const QImage image = grab();
    EXPECT_EQ(bar->cancelButton(b), nullptr);
    EXPECT_EQ(bar->cancelButton(c)->x(), third - 150);
    EXPECT_EQ(at(image, third - 150 + 30, 10), kHighlight);  // c's full bar, one panel left
    EXPECT_EQ(at(image, third + 30, 10), QColor(Qt::white));
}

TEST_F(StatusBarTest, ACancelButtonStopsItsJobAtItsNextReport) {
    auto* j = new Job;
    const qv::JobId id = jobs.add(j);
    bar->add(id, 0, 1);
    (void)grab();
    qv::TZTButton* cancel = bar->cancelButton(id);
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(j->abort, 1u);
}

TEST_F(StatusBarTest, NestedSearchesKeepOneAnimationSteppingEvery150Ms) {
    const QRect panel = bar->panelRect(1);
    auto shown = [&] { return grab().copy(panel); };
    const QImage idle = shown();
    bar->model().setSearching(true);
    bar->model().setSearching(true);
    EXPECT_EQ(timers.activeCount(), 1);
    std::vector<QImage> frames;
    for (int i = 0; i < 9; ++i) {
        frames.push_back(shown());
        timers.advance(150);
    }
    EXPECT_NE(frames[0], idle);
    for (int i = 2; i < 8; ++i) EXPECT_NE(frames[i], frames[i - 1]) << i;  // a step a tick
    EXPECT_EQ(frames[1], frames[8]);  // seven steps make the cycle
    bar->model().setSearching(false);
    EXPECT_EQ(timers.activeCount(), 1);
    bar->model().setSearching(false);
    EXPECT_EQ(timers.activeCount(), 0);
    EXPECT_EQ(shown(), idle);
}

TEST_F(StatusBarTest, ADoubleClickOnTheFirst150PixelsAsksForACount) {
    int counts = 0;
    bar->OnCount = [&] { ++counts; };
    QTest::mouseDClick(bar.get(), Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(counts, 0);
    QTest::mouseDClick(bar.get(), Qt::LeftButton, {}, QPoint(149, 10));
    EXPECT_EQ(counts, 1);
    bar->model().setCount(qv::ZTStatusBarModel::countText(-1234));
    EXPECT_EQ(bar->model().countPanelText(), "Records: \u00B11234");
}

TEST_F(StatusBarTest, TheCountPanelIsAsWideAsItsTextAtTheFontInUse) {
    const qv::JobId id = job();
    bar->add(id, 0, 1);
    const struct {
        int pixelSize;
        int32_t count;
    } cases[] = {{12, -300}, {12, 250}, {12, -2147483647}, {20, -300}, {6, 7}};
    for (const auto& c : cases) {
        QFont font = bar->font();
        font.setPixelSize(c.pixelSize);
        bar->setFont(font);
        bar->model().setCount(qv::ZTStatusBarModel::countText(c.count));
        (void)grab();  // the job's panel is drawn, its button placed
        SCOPED_TRACE(bar->model().countPanelText());
        const QRect count = bar->panelRect(0);
        const int text = QFontMetrics(font).horizontalAdvance(
            QString::fromStdString(bar->model().countPanelText()));
        // The text starts 3 pixels in and keeps 2 pixels from the right edge.
        EXPECT_GE(count.width(), text + 5);
        EXPECT_GE(count.width(), qv::ZTStatusBarModel::kCountWidth);
        EXPECT_EQ(bar->panelRect(1).left(), count.right() + 1);
        // The job's panel and its cancel button moved with it.
        EXPECT_EQ(bar->panelRect(2).left(), firstJob());
        EXPECT_EQ(bar->cancelButton(id)->x(), firstJob() + 1);
    }
    // A count of common size does not move the panels after it as it changes.
    bar->model().setCount(qv::ZTStatusBarModel::countText(-300));
    const int width = bar->panelRect(0).width();
    bar->model().setCount(qv::ZTStatusBarModel::countText(250000));
    EXPECT_EQ(bar->panelRect(0).width(), width);
}

}  // namespace
