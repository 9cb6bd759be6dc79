/*
 * Page state lives in the parallel vectors completed_ and disabled_, which initialize sizes from
 * the pages given to setPages, and in order_, the enabled pages in ascending order that give the
 * rows of the step list. Until initialize runs, pageCount is 0, so the status and page-moving
 * calls do nothing. Each mutator updates that state, then enableMoves recomputes which buttons are
 * enabled and which is the default, enableButtons recomputes their left edges, and notify calls
 * changed so the widget redraws. The OK, Cancel, Apply, Finished and focus events are only raised
 * here; their handlers live elsewhere.
 */
#include "ui/controls/zt_wizard_model.h"

#include <algorithm>

namespace qv {

namespace {

// The sign is checked before the cast, so -1 (the "none" value of nextPage and prevPage) cannot
// wrap to a huge index.
bool inRange(int page, size_t n) {
    return page >= 0 && size_t(page) < n;
}

}  // namespace

void TZTWizardModel::setPages(std::vector<WizardPage> pages, int pageControlHelpContext) {
    pages_ = std::move(pages);
    pageControlHelpContext_ = pageControlHelpContext;
}

void TZTWizardModel::initialize(bool wizard, int ownerWidth) {
    // 1. The widths: the full one is the owner's width at the first call.
    listLocked_ = false;
    // Only the first call records the width, so calling initialize again in the other mode does
    // not shrink the full width twice.
    if (!fullWidthTaken_) {
        fullWidth_ = ownerWidth;
        fullWidthTaken_ = true;
    }
    disableDefault_ = false;
    // For example, a full width of 600 with a 160 side panel and an 8 spacer gives 432; the result
    // is clamped at 0.
    reducedWidth_ = std::max(0, fullWidth_ - contextWidth_ - spaceWidth_);
    wizard_ = wizard;

    // 3. The default button and which of OK and Apply show.
    buttons_ = {};
    // Resetting the array restores the default width of 75, so the width from setButtonPlacement
    // is put back.
    for (WizardButtonState& b : buttons_) b.width = buttonWidth_;
    buttons_[size_t(WizardButton::help)].visible = true;
    buttons_[size_t(WizardButton::cancel)].visible = true;
    buttons_[size_t(WizardButton::cancel)].enabled = true;
    buttons_[size_t(WizardButton::ok)].visible = !wizard_;
    buttons_[size_t(WizardButton::ok)].enabled = true;
    buttons_[size_t(WizardButton::apply)].visible = !wizard_ && applyVisible_;
    buttons_[size_t(WizardButton::next)].isDefault = wizard_;
    buttons_[size_t(WizardButton::ok)].isDefault = !wizard_;

    // 4. The pages.
    const size_t n = pages_.size();
    // Prev and Next are hidden only when there is exactly one page.
    buttons_[size_t(WizardButton::next)].visible = wizard_ && n != 1;
    buttons_[size_t(WizardButton::prev)].visible = wizard_ && n != 1;
    buttons_[size_t(WizardButton::finished)].visible = wizard_;
    completed_.assign(n, false);
    disabled_.assign(n, false);
    order_.resize(n);
    // Every page starts enabled, so order_ starts as 0..n-1.
    for (size_t i = 0; i < n; ++i) order_[i] = int(i);
    allCompleted_ = false;
    activePage_ = 0;
    selectedRow_ = 0;
    // The rows are filled before pageChanged, which looks the active page up in order_ to set the
    // selected row.
    refreshListBox();
    enableButtons();
    pageChanged(false);
}

// ---- completion ----

bool TZTWizardModel::isCompleted(int page) const {
    return inRange(page, completed_.size()) && completed_[size_t(page)];
}

bool TZTWizardModel::isDisabled(int page) const {
    return inRange(page, disabled_.size()) && disabled_[size_t(page)];
}

void TZTWizardModel::recomputeCompleted() {
    const size_t n = completed_.size();
    auto done = [&](size_t i) { return completed_[i] || disabled_[i]; };
    if (n == 0) {
        allCompleted_ = false;
    } else if (wizard_) {
        allCompleted_ = true;
        for (size_t i = 0; i < n; ++i) allCompleted_ = allCompleted_ && done(i);
    } else {
        allCompleted_ = false;
        for (size_t i = 0; i < n; ++i) allCompleted_ = allCompleted_ || done(i);
    }
}

void TZTWizardModel::setPageStatus(bool completed, int page) {
    if (page < 0) page = activePage_;
    if (!inRange(page, completed_.size())) return;
    completed_[size_t(page)] = completed;
    recomputeCompleted();
    // Inside setAllPagesStatus, the button update and the notify are held back, so that call
    // notifies once.
    if (!insideSetAll_) {
        enableMoves();
        notify();
    }
}

void TZTWizardModel::setAllPagesStatus(bool completed) {
    insideSetAll_ = true;
    for (size_t i = 0; i < completed_.size(); ++i) setPageStatus(completed, int(i));
    insideSetAll_ = false;
    enableMoves();
    notify();
}

void TZTWizardModel::disablePage(int page, bool disabled) {
    // Returning when the state is unchanged keeps order_ holding exactly the enabled pages, so the
    // find on the next branch always hits.
    if (!inRange(page, disabled_.size()) || disabled_[size_t(page)] == disabled) return;
    disabled_[size_t(page)] = disabled;
    if (disabled) {
        order_.erase(std::find(order_.begin(), order_.end(), page));
    } else {
        // The page is inserted before the first larger page, which keeps order_ ascending:
        // re-enabling 2 in {0,3} gives {0,2,3}.
        auto at = std::find_if(order_.begin(), order_.end(), [&](int p) { return p >= page; });
        order_.insert(at, page);
    }
    // The completion again, which updates the buttons; the step list follows in wizard mode
    // (in tabbed mode isTabShown tells the tab's state).
    if (wizard_) refreshListBox();
    // The page's own status is reapplied because a disabled page counts as done in
    // recomputeCompleted.
    setPageStatus(completed_[size_t(page)], page);
    notify();
}

void TZTWizardModel::disableAllPages(bool disabled) {
    for (size_t i = 0; i < disabled_.size(); ++i) disablePage(int(i), disabled);
}

bool TZTWizardModel::isTabShown(int page) const {
    return !wizard_ && tabVisible_ && pages_.size() > 1 && inRange(page, disabled_.size()) &&
           !disabled_[size_t(page)];
}

// ---- moving ----

int TZTWizardModel::nextPage() const {
    // Disabled pages are skipped.
    for (int p = activePage_ + 1; p < int(disabled_.size()); ++p)
        if (!disabled_[size_t(p)]) return p;
    return -1;
}

int TZTWizardModel::prevPage() const {
    // Clamping lets a stale active page beyond the end still find a page before it.
    for (int p = std::min(activePage_, int(disabled_.size())) - 1; p >= 0; --p)
        if (!disabled_[size_t(p)]) return p;
    return -1;
}

// Unlike moveTo, this raises no OnWizardSetFocus, so the tab changes from the widget do not move
// the focus.
void TZTWizardModel::setActivePage(int page) {
    if (!inRange(page, completed_.size())) return;
    activePage_ = page;
    pageChanged(false);
}

// An out-of-range page, such as -1 from Next on the last page, is ignored.
void TZTWizardModel::moveTo(int page) {
    if (!inRange(page, completed_.size())) return;
    activePage_ = page;
    pageChanged(true);
}

void TZTWizardModel::goToFirstErrorTab() {
    // Page 0 is the target when every page is completed or disabled.
    int target = 0;
    for (size_t i = 0; i < completed_.size(); ++i)
        if (!completed_[i] && !disabled_[i]) {
            target = int(i);
            break;
        }
    if (!completed_.empty()) moveTo(target);
}

void TZTWizardModel::pageChanged(bool moved) {
    if (wizard_) helpText_ = helpTextOf(activePage_);
    const auto row = std::find(order_.begin(), order_.end(), activePage_);
    // An active page that is disabled is not in order_, so the selected row keeps its old value.
    if (row != order_.end()) selectedRow_ = int(row - order_.begin());
    enableMoves();
    if (moved) raise(OnWizardSetFocus);
    notify();
}

void TZTWizardModel::btnNextClick() {
    moveTo(nextPage());
}

void TZTWizardModel::btnPrevClick() {
    moveTo(prevPage());
}

void TZTWizardModel::listClick(int row) {
    if (row < 0 || size_t(row) >= order_.size()) return;
    // The row indexes order_, not the pages: row 1 of {0,2,3} makes page 2 active.
    activePage_ = order_[size_t(row)];
    selectedRow_ = row;
    if (wizard_) helpText_ = helpTextOf(activePage_);
    enableMoves();
    raise(OnWizardSetFocus);
    notify();
}

void TZTWizardModel::btnOKClick() {
    raise(OnWizardOK);
}

void TZTWizardModel::btnCancelClick() {
    raise(OnWizardCancel);
}

void TZTWizardModel::btnApplyClick() {
    raise(OnWizardApply);
}

void TZTWizardModel::btnFinishedClick() {
    raise(OnWizardFinished);
}

int TZTWizardModel::btnHelpClick() const {
    // While Help is disabled this returns 0, and the widget then opens nothing.
    return button(WizardButton::help).enabled ? getHelpContext() : 0;
}

// ---- buttons ----

void TZTWizardModel::setFinishedCaption(std::string caption) {
    finishedCaption_ = std::move(caption);
    notify();
}

void TZTWizardModel::disableDefault(bool disabled) {
    disableDefault_ = disabled;
    if (disabled) {
        buttons_[size_t(WizardButton::ok)].isDefault = false;
        buttons_[size_t(WizardButton::next)].isDefault = false;
        buttons_[size_t(WizardButton::finished)].isDefault = false;
    } else {
        // Only OK is restored here; the default flags of Next and Finished come back through
        // enableMoves.
        buttons_[size_t(WizardButton::ok)].isDefault = !wizard_;
    }
    enableMoves();
    notify();
}

void TZTWizardModel::setApplyVisible(bool visible) {
    applyVisible_ = visible;
    buttons_[size_t(WizardButton::apply)].visible = !wizard_ && visible;
    enableButtons();
    enableMoves();
    notify();
}

void TZTWizardModel::setButtonPlacement(int helpLeft, int buttonWidth) {
    helpLeft_ = helpLeft;
    buttonWidth_ = buttonWidth;
    for (WizardButtonState& b : buttons_) b.width = buttonWidth_;
    enableButtons();
    notify();
}

// With Help at 500, width 75 and the gap of 6, the wizard places Cancel at 419, Finished at 338,
// Next at 257 and Prev at 182, with no gap between Prev and Next. The tabbed dialog with Apply
// places Apply at 419, Cancel at 338 and OK at 257.
void TZTWizardModel::enableButtons() {
    // Right to left from Help, each 6 pixels left of the one before it.
    buttons_[size_t(WizardButton::help)].left = helpLeft_;
    int left = helpLeft_;
    auto place = [&](WizardButton b) {
        WizardButtonState& s = buttons_[size_t(b)];
        left -= kButtonGap + s.width;
        s.left = left;
    };
    if (wizard_) {
        place(WizardButton::cancel);
        place(WizardButton::finished);
        // The moves sit together left of Finished.
        place(WizardButton::next);
        buttons_[size_t(WizardButton::prev)].left =
            left - buttons_[size_t(WizardButton::prev)].width;
    } else {
        if (applyVisible_) place(WizardButton::apply);
        place(WizardButton::cancel);
        place(WizardButton::ok);
    }
}

void TZTWizardModel::enableMoves() {
    WizardButtonState& help = buttons_[size_t(WizardButton::help)];
    WizardButtonState& next = buttons_[size_t(WizardButton::next)];
    WizardButtonState& prev = buttons_[size_t(WizardButton::prev)];
    WizardButtonState& apply = buttons_[size_t(WizardButton::apply)];
    WizardButtonState& finished = buttons_[size_t(WizardButton::finished)];
    // With no pages, only Prev is changed; the other buttons keep the flags initialize gave them.
    if (pageCount() == 0) {
        prev.enabled = false;
        return;
    }
    help.enabled = getHelpContext() != 0;
    next.isDefault = !allCompleted_ && !disableDefault_ && wizard_;
    // Next also needs the active page to be completed, not just a later enabled page to exist.
    next.enabled = isCompleted(activePage_) && nextPage() != -1;
    prev.enabled = prevPage() != -1;
    apply.enabled = allCompleted_ && applyVisible_;
    finished.enabled = allCompleted_;
    finished.isDefault = allCompleted_ && !disableDefault_ && wizard_;
}

// ---- step list and help ----

void TZTWizardModel::refreshListBox() {
    // While the list is locked, rows_ keeps its old captions until unlockList refills it.
    if (listLocked_) return;
    rows_.clear();
    for (int page : order_)
        rows_.push_back(inRange(page, pages_.size()) ? pages_[size_t(page)].caption : "");
}

void TZTWizardModel::unlockList() {
    listLocked_ = false;
    refreshListBox();
    notify();
}

void TZTWizardModel::setHelpLines(std::vector<std::string> lines) {
    helpLines_ = std::move(lines);
    if (wizard_) helpText_ = helpTextOf(activePage_);
    notify();
}

// For example, the lines "intro", "#", "A\n", "#" and "B" give page 0 the text "A" followed by CR
// LF, and page 1 the text "B". Any page past the last section gets an empty text.
std::string TZTWizardModel::helpTextOf(int page) const {
    if (page < 0) return {};
    std::string joined;
    int section = -1;  // the lines before the first "#" belong to none
    for (const std::string& line : helpLines_) {
        if (line == "#") {
            // The next "#" ends the page's section, so the loop stops without reading the rest.
            if (section == page) break;
            ++section;
            continue;
        }
        if (section == page) joined += line;
    }
    std::string text;
    text.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '\\' && i + 1 < joined.size() && joined[i + 1] == 'n') {
            text += "\r\n";
            ++i;
        } else {
            text += joined[i];
        }
    }
    return text;
}

int TZTWizardModel::getHelpContext() const {
    if (!hasHelp_) return 0;
    // A page's own context wins; a page with context 0 falls back to the page control's.
    if (inRange(activePage_, pages_.size()) && pages_[size_t(activePage_)].helpContext != 0)
        return pages_[size_t(activePage_)].helpContext;
    return pageControlHelpContext_;
}

}  // namespace qv
