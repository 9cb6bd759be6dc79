#pragma once
// The wizard frame without a window: the frame every dialog stands on. It shows the dialog's
// pages either as a wizard (a list of steps, a help text, Prev, Next and Finished) or as a
// tabbed dialog (tabs, OK, Cancel and Apply). The dialog tells it which pages are completed or
// disabled; the frame works out which page is active, which buttons show, which are enabled and
// which one is the default, where the laid-out buttons go, the rows of the step list and the
// help text of the active page. It holds no dialog logic: OK, Cancel, Apply and Finished only
// raise their events.
//
// Help text: sections separated by lines that are exactly "#"; the lines before the first "#"
// belong to no page; page p has the lines after the (p+1)-th "#" up to the next one, joined
// with nothing between them, every backslash-n becoming CR LF.
//
// Help context: 0 when the program has no help (the Help button is then disabled on every
// page); else the active page's, or the page control's when the page has none.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qv {

enum class WizardButton : size_t { help, prev, next, finished, ok, cancel, apply };
inline constexpr size_t kWizardButtonCount = 7;

struct WizardButtonState {
    bool visible = false;
    bool enabled = false;
    bool isDefault = false;
    int left = 0;  // of the laid-out buttons (Help, Cancel, Finished, OK, Apply, Prev, Next)
    int width = 75;
};

struct WizardPage {
    std::string caption;
    int helpContext = 0;
};

class TZTWizardModel {
  public:
    using Sender = TZTWizardModel*;
    using Event = std::function<void(Sender)>;

    // The gap between two laid-out buttons.
    static constexpr int kButtonGap = 6;

    // The page control (WizardPageControl): its pages and its own help context. Kept until
    // initialize applies it.
    void setPages(std::vector<WizardPage> pages, int pageControlHelpContext = 0);
    size_t pageCount() const { return completed_.size(); }
    const std::vector<WizardPage>& pages() const { return pages_; }
    // Whether the program has help at all.
    // A frame initialized before its window was made (the model resets first) learns it late:
    // the Help button follows at once.
    void setHasHelp(bool hasHelp) {
        hasHelp_ = hasHelp;
        if (pageCount() != 0) enableMoves();
    }

    // Sets the frame up for the pages in the mode: the buttons, the step list, page 0 active,
    // every page enabled and not completed. ownerWidth is the owner form's client width; the
    // first call takes it as the full width.
    void initialize(bool wizard, int ownerWidth = 0);
    bool isWizard() const { return wizard_; }
    // The owner's client width for the mode: full in wizard mode, without the side panel and
    // the spacer in tabbed mode.
    int clientWidth() const { return wizard_ ? fullWidth_ : reducedWidth_; }
    int fullWidth() const { return fullWidth_; }
    int reducedWidth() const { return reducedWidth_; }
    // The side panel (step list and help) shows in wizard mode only.
    bool sidePanelVisible() const { return wizard_; }

    // page -1: the active page.
    void setPageStatus(bool completed, int page = -1);
    void setAllPagesStatus(bool completed);
    void disablePage(int page, bool disabled);
    void disableAllPages(bool disabled);
    bool getAllCompleted() const { return allCompleted_; }
    bool isCompleted(int page) const;
    bool isDisabled(int page) const;
    // The enabled pages in page order: row r of the step list shows page order()[r].
    const std::vector<int>& order() const { return order_; }

    // The first page neither completed nor disabled (page 0 when none) becomes active.
    void goToFirstErrorTab();
    void setActivePage(int page);
    void switchToTab(int page) { setActivePage(page); }
    void switchToTabInc(int delta) { setActivePage(activePage_ + delta); }
    int activePage() const { return activePage_; }
    // The first enabled page after the active one, the last one before it; -1 when none.
    int nextPage() const;
    int prevPage() const;

    void setFinishedCaption(std::string caption);
    const std::string& finishedCaption() const { return finishedCaption_; }
    void disableDefault(bool disabled);
    void lockList() { listLocked_ = true; }
    // Also refills the step list.
    void unlockList();

    // Properties. Apply-visible shows or hides Apply at once; tab-visible is applied by
    // initialize.
    void setApplyVisible(bool visible);
    bool applyVisible() const { return applyVisible_; }
    void setTabVisible(bool visible) { tabVisible_ = visible; }
    // Whether the page's tab shows: tabbed mode, more than one page, the page enabled.
    bool isTabShown(int page) const;
    void setContextWidth(int pixels) { contextWidth_ = pixels; }
    int contextWidth() const { return contextWidth_; }
    void setSpaceWidth(int pixels) { spaceWidth_ = pixels; }
    // Where the laid-out buttons go: the Help button's left edge; each button's width.
    void setButtonPlacement(int helpLeft, int buttonWidth);

    // The help text (WizardHelpTxt).
    void setHelpLines(std::vector<std::string> lines);
    const std::vector<std::string>& helpLines() const { return helpLines_; }
    // The text of page p's section (empty without one).
    std::string helpTextOf(int page) const;
    // What the help memo shows: the active page's text, in wizard mode.
    const std::string& helpText() const { return helpText_; }
    int getHelpContext() const;

    // The step list (wizard mode): the captions of its rows and the row of the marker.
    const std::vector<std::string>& stepRows() const { return rows_; }
    int selectedRow() const { return selectedRow_; }

    const WizardButtonState& button(WizardButton b) const { return buttons_[size_t(b)]; }

    // The children's handlers.
    void btnNextClick();
    void btnPrevClick();
    void btnOKClick();
    void btnCancelClick();
    void btnApplyClick();
    void btnFinishedClick();
    // The context to open; 0 (nothing) while Help is disabled.
    int btnHelpClick() const;
    // A click on a row of the step list.
    void listClick(int row);

    Event OnWizardSetFocus, OnWizardCancel, OnWizardOK, OnWizardApply, OnWizardFinished;
    // Something the widget shows changed.
    std::function<void()> changed;

  private:
    void enableButtons();
    void enableMoves();
    void refreshListBox();
    void recomputeCompleted();
    // The page change: help text, selected row, buttons; moved raises OnWizardSetFocus.
    void pageChanged(bool moved);
    void moveTo(int page);
    void raise(const Event& event) {
        if (event) event(this);
    }
    void notify() {
        if (changed) changed();
    }

    std::vector<WizardPage> pages_;
    int pageControlHelpContext_ = 0;
    bool hasHelp_ = false;
    bool wizard_ = true;
    std::vector<bool> completed_, disabled_;
    std::vector<int> order_;
    bool allCompleted_ = false;
    bool disableDefault_ = false;
    bool listLocked_ = false;
    int selectedRow_ = 0;
    int activePage_ = 0;
    bool fullWidthTaken_ = false;
    int fullWidth_ = 0;
    int reducedWidth_ = 0;
    int contextWidth_ = 160;
    int spaceWidth_ = 8;
    int helpLeft_ = 0;
    int buttonWidth_ = 75;
    bool applyVisible_ = false;
    bool tabVisible_ = true;
    bool insideSetAll_ = false;
    std::string finishedCaption_;
    std::vector<std::string> helpLines_;
    std::string helpText_;
    std::vector<std::string> rows_;
    std::array<WizardButtonState, kWizardButtonCount> buttons_{};
};

}  // namespace qv
