#pragma once
// The record-properties popup without a window. While the user types a value, a small list
// under the editor offers what the database holds: in typing mode the values of the same field
// (take the proposal, whole or a part of it), in linking mode the records of a set (link the
// value to one, or make a new one from the value).
//
// TfrmPropModel is the window's state and rules: the mode, the typed text, the proposal (the
// value of the list's selected row), whether it is wanted and offered, and the top to go back to
// once it shows again. Its list is a TZTListViewModel, reset over the field alone (typing) or
// over the set's first two fields (linking). ZTProp is the component the record view owns: it
// makes the window on its first reset with a structure and forwards to it.
//
// Hiding does not close the window: its owner hides it (the model keeps the saved top, which a
// placement while hidden updates).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/timer.h"
#include "ui/list/zt_list_view_model.h"
#include "ztdb/cursors/ztset.h"

class ZTFieldCache;
class ZTFile;
class ZTRefreshInfo;

namespace qv {

class TfrmPropModel {
  public:
    // Typed texts this long or longer get no proposal and search nothing.
    static constexpr size_t kMaxTyped = 30;
    // Extents of takeProposal.
    static constexpr int kTakeAll = 0;
    static constexpr int kTakeChar = 1;
    static constexpr int kTakeWord = 2;
    // The width of the typing list's one column.
    static constexpr int kTypingColumnWidth = 160;

    // list: the window's own list view model (the widget's); null makes one here.
    explicit TfrmPropModel(TimerService& timers, TZTListViewModel* list = nullptr);
    ~TfrmPropModel();

    TZTListViewModel& list() { return *list_; }

    // The mode and the list's structure (its set ID: the set whose members are offered; 0 the
    // whole database).
    void reset(bool linking, const ZTSet* structure, ZTFieldCache* fieldCache);
    bool isLinking() const { return linking_; }
    const std::string& caption() const;

    // The typed text (stored form); the list is searched again.
    void setText(const std::string& typed);
    const std::string& getText() const { return typed_; }
    void search();
    // The value of the list's selected row (empty without one).
    void setProposal(const std::string& proposal);
    const std::string& getProposal() const { return proposal_; }
    bool isProposalOffered() const;
    bool hasRecord() const { return list_->getCurrentRecordID() != 0; }

    // Visibility: wanted by the record view, shown when wanted and (linking or offered).
    void setWantedVisible(bool wanted);
    bool getWantedVisible() const { return wanted_; }
    void updateVisibility();
    bool isShown() const { return shown_; }
    void setNextPressed() { nextPressed_ = true; }

    // Screen placement; while hidden the top is only saved for the next showing.
    void placeAt(int x, int y);
    int getLeft() const { return left_; }
    int getTop() const { return top_; }
    int getSavedTop() const { return savedTop_; }

    // The proposal taken (kTake*) when one is offered: OnTypeProp with the text.
    bool takeProposal(int extent);
    // The text that taking would give; empty when none is offered.
    std::string proposalText(int extent) const;

    // Buttons and the list's rows.
    bool btnTypeEnabled() const { return !linking_; }
    bool btnLinkEnabled() const { return linking_; }
    bool btnNewEnabled() const { return linking_; }
    void btnTypeClick() { (void)takeProposal(kTakeAll); }
    void btnLinkClick() { link(); }
    void btnViewClick();
    void btnNewClick() { newRecord(); }
    // A double click on a row.
    void openRow();
    void link();
    void newRecord();
    void next();
    void previous();

    std::function<void(const std::string&)> OnTypeProp;
    std::function<void(uint32_t recordID, uint32_t setID)> OnLink;
    std::function<void(uint32_t recordID, uint32_t setID)> OnRecordView;
    std::function<void(uint32_t setID)> OnRecordInsert;
    // The window shows (true) or hides; and moves.
    std::function<void(bool)> OnShowChanged;
    std::function<void()> OnMoved;
    std::function<void()> OnModeChanged;

  private:
    std::unique_ptr<TZTListViewModel> ownList_;
    TZTListViewModel* list_ = nullptr;
    bool linking_ = false;
    std::string typed_;
    std::string proposal_;
    bool wanted_ = false;
    bool shown_ = false;
    bool nextPressed_ = false;
    int left_ = 0;
    int top_ = 0;
    int savedTop_ = 0;
};

class ZTProp {
  public:
    explicit ZTProp(TimerService& timers) : timers_(timers) {}
    ~ZTProp();

    // A null structure deletes the window; else it is made when missing and reset.
    void reset(bool linking, const ZTSet* structure, ZTFieldCache* fieldCache);
    // Typing mode over one column, the field (width 160), across the whole database.
    void resetTyping(ZTFieldCache* fieldCache, ZTFile* file, uint32_t fieldID);
    bool getVisible() const { return visible_; }
    void setVisible(bool visible);
    void setText(const std::string& typed);
    void next();
    void previous();
    bool takeAll() { return window_ && window_->takeProposal(TfrmPropModel::kTakeAll); }
    bool takeChar() { return window_ && window_->takeProposal(TfrmPropModel::kTakeChar); }
    bool takeWord() { return window_ && window_->takeProposal(TfrmPropModel::kTakeWord); }
    void link();
    void newRecord();
    // These need a window.
    bool hasProposal() const;
    bool hasRecord() const;
    bool isLinking() const;
    void placeAt(int x, int y);
    void emptyCache();
    bool refresh(ZTRefreshInfo* info, void* arg);
    bool isActive() const { return window_ != nullptr; }
    TfrmPropModel* window() const { return window_.get(); }

    std::function<void(const std::string&)> OnTypeProp;
    std::function<void(uint32_t recordID, uint32_t setID)> OnLink;
    std::function<void(uint32_t recordID, uint32_t setID)> OnRecordView;
    std::function<void(uint32_t setID)> OnRecordInsert;
    // The window half: OnMakeList builds the form and gives its list's model (without it the
    // window's model makes a list of its own); OnWindowMade follows once the model stands over
    // it; OnWindowGone comes after the model went, for the form to go too.
    std::function<TZTListViewModel*()> OnMakeList;
    std::function<void(TfrmPropModel&)> OnWindowMade;
    std::function<void()> OnWindowGone;

  private:
    void dropWindow();

    TimerService& timers_;
    std::unique_ptr<TfrmPropModel> window_;
    bool visible_ = false;
};

}  // namespace qv
