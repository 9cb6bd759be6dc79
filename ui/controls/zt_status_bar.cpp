/*
 * Draws the status bar from its ZTStatusBarModel and keeps the widget side in step with it. The
 * model's OnChanged refits the count panel, makes or drops cancel buttons, renews the
 * screen-reader text and repaints everything. OnInvalidate repaints one job's strip through
 * paintSoon, which throttles to one paint per 40 ms spell. paintEvent takes the panels' widths and
 * each job panel's parts from the model, and places each cancel button where that layout puts it.
 */
#include "ui/controls/zt_status_bar.h"

#include <qdrawutil.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <algorithm>
#include <atomic>

#include "settings/zt_prefs.h"

namespace qv {

namespace {

// Around a plain panel's text: its inset on the left, on the right and a pixel to spare.
constexpr int kTextMargins = 3 + 2 + 1;
// The count the panel is made wide enough for whatever is shown, so that the panels after it
// stay put while counts of up to six digits come and go.
constexpr int32_t kWidestCommonCount = -999999;

// The least time between two paints of the job panels' strips (25 a second).
constexpr int kPaintSpellMs = 40;

// The running number that names the cancel buttons of the whole process.
std::atomic<int> buttonNumber{0};

// These rects run to one past their right and bottom, so width is right minus left and the two
// converters undo each other: QRect(10,0,150,22) is {10,0,160,22}.
QRect toQRect(const ZTRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

ZTRect toZTRect(const QRect& r) {
    return ZTRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

ZTStatusBar::ZTStatusBar(TimerService& timers, QWidget* parent, const std::string& folder)
    : QStatusBar(parent),
      timers_(timers),
      folder_(folder.empty() ? getProgPath() : folder),
      model_(&timers) {
    setObjectName("ZTStatusBar");
    setAccessibleName("Status bar");
    const Layout& layout = componentLayout(folder_, "ztstatbr.ztr");
    model_.countLabel = layout.line("memoStatusBar", 0);
    model_.searchLabel = layout.line("memoStatusBar", 1);
    // An empty count leaves the count panel showing its label alone.
    model_.setCount("");
    buttonHint_ = layout.caption("button.Hint");
    loadImageList(layout, "ZTImageList", folder_, &pictures_);
    model_.OnChanged = [this] {
        fitCount();
        syncButtons();
        describe();
        update();
    };
    model_.OnInvalidate = [this](const ZTRect& r) {
        describe();
        paintSoon(toQRect(r));
    };
    // The spell's end paints what gathered during it and starts another spell, so a steady stream
    // of percents is painted every 40 ms; a spell with nothing gathered just ends, and the next
    // strip is painted at once.
    paintSpell_ = std::make_unique<Timer>(timers_, kPaintSpellMs, [this] {
        if (pendingPaint_.isEmpty()) return;
        update(pendingPaint_);
        pendingPaint_ = QRect();
        paintSpell_->start();
    });
    paintSpell_->setSingleShot(true);
    // The panels are painted whole (paintEvent fills the strip): the window under them is not.
    setAttribute(Qt::WA_OpaquePaintEvent);
    fitCount();
    describe();
}

ZTStatusBar::~ZTStatusBar() {
    // The callbacks reach into this bar, so they are emptied first, and the paint timer is dropped
    // while every member still exists.
    model_.OnChanged = {};
    model_.OnInvalidate = {};
    paintSpell_.reset();
}

void ZTStatusBar::paintSoon(const QRect& r) {
    // Inside a spell the strip joins the union painted at its end; outside one it is painted now
    // and a spell begins.
    if (paintSpell_->isActive()) {
        pendingPaint_ |= r;
        return;
    }
    update(r);
    paintSpell_->start();
}

bool ZTStatusBar::add(JobId job, int messageID, int passCount) {
    return model_.add(job, messageID, passCount);
}

bool ZTStatusBar::remove(JobId job, int endCode) {
    return model_.remove(job, endCode);
}

TZTButton* ZTStatusBar::cancelButton(JobId job) const {
    auto it = buttons_.find(job);
    return it == buttons_.end() ? nullptr : it->second;
}

void ZTStatusBar::syncButtons() {
    for (auto it = buttons_.begin(); it != buttons_.end();) {
        if (model_.find(it->first)) {
            ++it;
            continue;
        }
        // The click that stopped the job may still be on its way out of this button.
        it->second->hide();
        it->second->deleteLater();
        it = buttons_.erase(it);
    }
    for (int i = 0; i < model_.getProgressBarCount(); ++i) {
        const JobId job = model_.getProgressBar(i)->job;
        if (buttons_.count(job)) continue;
        auto* button = new TZTButton(timers_, this, folder_);
        // The process-wide number keeps each button's object name distinct, across several bars as
        // well.
        button->setObjectName(QString("button%1").arg(++buttonNumber));
        button->setToolTip(QString::fromStdString(buttonHint_));
        TZTButtonModel& m = button->model();
        m.ZTImageLeft = 1;
        m.ZTImageTop = 1;
        m.ZTDepth = 1;
        m.Visible = false;  // until the entry's first draw
        button->setImageList(&pictures_);
        button->syncFromModel();
        // A click only asks the model to cancel; the button stays until the job's entry is gone
        // from the model.
        m.OnButtonClick = [this, job] { model_.cancel(job); };
        buttons_[job] = button;
    }
}

void ZTStatusBar::fitCount() {
    const QFontMetrics metrics(font());
    const auto width = [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    };
    // The wider of the current text and the label with "±999999", so counts of up to six digits
    // never change the width; only a longer text widens it.
    const int text =
        std::max(width(model_.countPanelText()),
                 width(model_.countLabel + ZTStatusBarModel::countText(kWidestCommonCount)));
    // A changed width moves every job panel, so the whole bar is repainted.
    if (model_.setCountWidth(text + kTextMargins)) update();
}

QRect ZTStatusBar::panelRect(int index) const {
    const std::vector<int> widths = model_.panelWidths();
    int left = 0;
    // Each panel starts where the ones before it end; an index past the last gives a 0-wide rect
    // after them.
    for (int i = 0; i < index && i < int(widths.size()); ++i) left += widths[size_t(i)];
    const int width = index < int(widths.size()) ? widths[size_t(index)] : 0;
    return QRect(left, 0, width, height());
}

void ZTStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    // The whole bar is filled first, as the opaque-paint attribute leaves nothing under it.
    painter.fillRect(rect(), pal.color(QPalette::Window));
    painter.setPen(pal.color(QPalette::WindowText));
    const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    for (int i : {0, 1}) {
        const QRect r = panelRect(i);
        // A sunken 1-pixel frame, one pixel in from the top, bottom and right; the text sits 3
        // pixels in from the left and 2 from the right.
        qDrawShadePanel(&painter, r.adjusted(0, 1, -1, -1), pal, true, 1);
        const std::string& text = i == 0 ? model_.countPanelText() : model_.searchPanelText();
        painter.drawText(r.adjusted(3, 1, -2, -1), textFlags, QString::fromStdString(text));
    }
    for (int i = 0; i < model_.getProgressBarCount(); ++i)
        paintJobPanel(painter, i, panelRect(i + 2));
}

void ZTStatusBar::paintJobPanel(QPainter& painter, int index, const QRect& r) {
    ZTPrgBarItem* entry = model_.getProgressBar(index);
    if (!entry) return;
    const QString text = QString::fromStdString(entry->message);
    const ZTJobPanelLayout l =
        model_.layoutJobPanel(index, toZTRect(r), painter.fontMetrics().horizontalAdvance(text));
    const QPalette& pal = palette();
    auto colour = [&](ZTBarColour c) {
        switch (c) {
            case ZTBarColour::highlight:
                return pal.color(QPalette::Highlight);
            case ZTBarColour::highlightText:
                return pal.color(QPalette::HighlightedText);
            case ZTBarColour::blue:
                break;
        }
        return QColor(0, 0, 255);
    };
    if (TZTButton* button = cancelButton(entry->job)) {
        TZTButtonModel& m = button->model();
        // Left follows the panel on every paint, since removing an earlier entry or widening the
        // count moves it; top and size are set once, at the first draw, when the button is shown.
        m.Left = l.button.left;
        if (!m.Visible) {
            m.Top = l.button.top;
            m.Width = m.Height = l.side;
            m.Visible = true;
        }
        button->setAccessibleName(QString::fromStdString(buttonHint_ + " " + entry->message));
        button->syncFromModel();
    }
    const QPoint at(l.textX, r.top() + 1);
    const QRect textRect(at, QSize(r.right() - at.x() + 1, r.height() - 2));
    const struct {
        ZTRect part;
        ZTBarColour back, fore;
    } parts[] = {{l.filled, entry->filledBack, entry->filledText},
                 {l.unfilled, entry->unfilledBack, entry->unfilledText}};
    // The message is drawn twice, each time clipped to one part and in that part's colours, so its
    // letters change colour at the fill boundary; an empty part, such as the filled one at 0 %, is
    // skipped.
    for (const auto& part : parts) {
        const QRect area = toQRect(part.part);
        if (area.isEmpty()) continue;
        painter.save();
        painter.setClipRect(area);
        painter.fillRect(area, colour(part.back));
        painter.setPen(colour(part.fore));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter.restore();
    }
}

void ZTStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
    QStatusBar::mouseDoubleClickEvent(event);
    if (ZTStatusBarModel::isCountClick(event->position().toPoint().x()) && OnCount) OnCount();
}

void ZTStatusBar::changeEvent(QEvent* event) {
    QStatusBar::changeEvent(event);
    // A new font changes the count text's width.
    if (event->type() == QEvent::FontChange) fitCount();
}

void ZTStatusBar::describe() {
    // What a screen reader reads of the panels drawn by hand.
    std::string text = model_.countPanelText();
    if (!model_.searchPanelText().empty()) text += "; " + model_.searchPanelText();
    for (int i = 0; i < model_.getProgressBarCount(); ++i) {
        const ZTPrgBarItem* entry = model_.getProgressBar(i);
        text += "; " + entry->message + " " + std::to_string(entry->percent) + " %";
    }
    setAccessibleDescription(QString::fromStdString(text));
}

}  // namespace qv
