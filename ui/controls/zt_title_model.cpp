/*
 * Holds the title strip's state and lays out its button row without any widget. Until construct()
 * the setters only store their values. After it, each setter recomputes what it affects, runs
 * layout() to give every visible button its Left and Top and the row its width, and raises
 * changed. The button statuses act on the owner's buttons only, and the mode acts on the window
 * buttons only.
 */
#include "ui/controls/zt_title_model.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int kFormHeight = 18;
constexpr int kPanelHeight = 17;  // plus twice the border

}  // namespace

TZTTitleModel::TZTTitleModel() = default;

TZTTitleModel::~TZTTitleModel() = default;

void TZTTitleModel::notify() {
    if (changed) changed();
}

void TZTTitleModel::construct(TZTButtonModel* reduce, TZTButtonModel* full, TZTButtonModel* close) {
    // Null buttons are skipped; each of the others is appended, so the window buttons keep the
    // order reduce, full, close.
    for (TZTButtonModel* b : {reduce, full, close}) {
        if (!b) continue;
        registerButton(b, int(buttons_.size()));
        buttons_.back().window = true;
    }
    constructed_ = true;
    // Replays the values stored before construction; each call raises changed.
    setZTMode(mode_);
    setZTTitleStatus(titleStatus_);
}

void TZTTitleModel::setZTTitle(const std::string& title) {
    title_ = title;
    if (constructed_) notify();
}

ZTColor TZTTitleModel::captionColor() const {
    switch (titleStatus_) {
        case tlsFocus:
            return {eSysColor::highlight};
        case tlsGrFocus:
            return {eSysColor::none, 0x40, 0x40, 0x80};
        case tlsNone:
            break;
    }
    return {eSysColor::inactiveCaption};
}

ZTColor TZTTitleModel::captionTextColor() const {
    return {titleStatus_ == tlsFocus ? eSysColor::highlightText : eSysColor::inactiveCaptionText};
}

void TZTTitleModel::setZTTitleStatus(eTitleStatus status) {
    titleStatus_ = status;
    if (!constructed_) return;
    // With sync on, the title status decides the button status: visible with the focus or when
    // visibleWithoutFocus is set, else hidden. That call already notifies, so changed runs twice.
    if (syncWithFocus_) {
        setZTButtonStatus(status == tlsFocus || visibleWithoutFocus_ ? bsVisible : bsUnvisible);
    } else {
        layout();
    }
    notify();
}

void TZTTitleModel::setZTButtonStatus(eButtonStatus status) {
    buttonStatus_ = status;
    if (!constructed_) return;
    switch (status) {
        case bsVisible:
            rowVisible_ = true;
            for (TZTButtonStruct& e : buttons_) {
                if (e.window) continue;
                // Coming out of inactivation, each button gets back the enabled state that was
                // saved when it was inactivated.
                if (inactivated_) e.button->setEnabled(e.enabled);
                e.button->Visible = true;
            }
            inactivated_ = false;
            break;
        case bsInactivate:
            rowVisible_ = true;
            for (TZTButtonStruct& e : buttons_) {
                if (e.window) continue;
                // Inactivated again, the states saved the first time are kept.
                if (!inactivated_) {
                    e.enabled = e.button->getEnabled();
                    e.button->setEnabled(false);
                }
                e.button->Visible = true;
            }
            inactivated_ = true;
            break;
        case bsUnvisible:
            // In mPanel the whole row hides and the buttons keep their Visible flags; in mForm
            // only the owner's buttons hide and the window buttons stay.
            if (mode_ == mPanel) {
                rowVisible_ = false;
            } else {
                for (TZTButtonStruct& e : buttons_)
                    if (!e.window) e.button->Visible = false;
            }
            break;
    }
    layout();
    notify();
}

void TZTTitleModel::setZTMode(eTitleMode mode) {
    mode_ = mode;
    if (!constructed_) return;
    const bool form = mode == mForm;
    Height = form ? kFormHeight : kPanelHeight + 2 * BorderWidth;
    for (TZTButtonStruct& e : buttons_)
        if (e.window) e.button->Visible = form;
    layout();
    notify();
}

void TZTTitleModel::setZTAlignBtn(TAlign align) {
    // Any other value is ignored and the old alignment is kept.
    if (align != alLeft && align != alRight) return;
    alignBtn_ = align;
    if (!constructed_) return;
    layout();
    notify();
}

void TZTTitleModel::registerButton(TZTButtonModel* button, int position) {
    if (!button) return;
    // For example, -1 becomes 0, and 10 in a list of three becomes 3, the end.
    position = std::clamp(position, 0, int(buttons_.size()));
    buttons_.insert(buttons_.begin() + position, TZTButtonStruct{button, button->getEnabled()});
    // The press handler checks this weak copy before touching the model, so a button that outlives
    // the model calls nothing.
    std::weak_ptr<int> alive = alive_;
    button->OnZTInternalMouseDown = [this, alive] {
        if (!alive.expired() && OnClick) OnClick();
    };
}

void TZTTitleModel::arrangeButtons(const std::vector<TZTButtonModel*>& children) {
    std::vector<TZTButtonModel*> fresh;
    for (TZTButtonModel* child : children) {
        if (!child) continue;
        auto listed = [child](const TZTButtonStruct& e) { return e.button == child; };
        if (std::none_of(buttons_.begin(), buttons_.end(), listed) &&
            std::find(fresh.begin(), fresh.end(), child) == fresh.end())
            fresh.push_back(child);
    }
    // Stable, so buttons at the same left position keep the order they were given in.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](TZTButtonModel* a, TZTButtonModel* b) { return a->Left < b->Left; });
    for (TZTButtonModel* child : fresh) {
        // Before the first owner's button further right, else after the owner's buttons.
        int at = -1;
        int afterOwners = 0;
        for (int i = 0; i < int(buttons_.size()); ++i) {
            if (buttons_[std::size_t(i)].window) continue;
            afterOwners = i + 1;
            if (at < 0 && buttons_[std::size_t(i)].button->Left > child->Left) at = i;
        }
        registerButton(child, at >= 0 ? at : afterOwners);
    }
    if (constructed_) {
        layout();
        notify();
    }
}

void TZTTitleModel::layout() {
    const bool right = alignBtn_ == alRight;
    // Left aligned, buttons start at 0 with 2 pixels after each: two 16-pixel buttons sit at 0 and
    // 18 and the row is 36 wide. Right aligned, they start at 2 with no gaps: at 2 and 18, 34
    // wide. An x of 2 or less means no visible button and a width of 0.
    int x = right ? 2 : 0;
    for (TZTButtonStruct& e : buttons_) {
        if (!e.button->Visible) continue;
        e.button->Left = x;
        e.button->Top = mode_ == mForm ? 1 : 0;
        x += e.button->Width;
        if (!right) x += 2;
    }
    rowWidth_ = x <= 2 ? 0 : x;
}

void TZTTitleModel::pressCaption() {
    if (OnClick) OnClick();
}

}  // namespace qv
