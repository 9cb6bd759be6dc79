/*
 * Carries out the popup's rules over a list view model, and the ZTProp front that owns that model.
 * Typed text goes through setText into search, which filters the list's first column by the folded
 * text and clears the proposal. Selecting a row sets the proposal. Every change ends in
 * updateVisibility, which raises OnShowChanged only when the shown state flips. ZTProp makes the
 * window model on its first reset with a structure, relays its four action callbacks to its own
 * handlers, and drops it on a null structure or on destruction.
 */
#include "ui/record/zt_prop_model.h"

#include "ui/record/zt_rec_texts.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztassert.h"
#include "ztdb/util/ztstr.h"

namespace qv {

namespace {

std::string folded(const std::string& text) {
    ZTStr s;
    s.assign(text.c_str());
    // The folded form is what the list's search gets, and its length is what proposalText measures
    // against.
    s.fold("");
    return s.text;
}

}  // namespace

// ---- TfrmPropModel ----

TfrmPropModel::TfrmPropModel(TimerService& timers, TZTListViewModel* list)
    : ownList_(list ? nullptr : std::make_unique<TZTListViewModel>(timers)),
      list_(list ? list : ownList_.get()) {
    // The header and search row are hidden on a list passed in as well, not only on one made here.
    list_->setHideHeader(true);
    list_->setHideSearch(true);
    list_->grid().setAutoColWidth(true);
    // Selecting a row makes its value the proposal.
    list_->OnRecordSelect = [this](uint32_t recordID, uint32_t, int, bool) {
        // A selection with record ID 0 (no row) clears the proposal; otherwise the row's column-0
        // value becomes the proposal.
        setProposal(recordID != 0 ? list_->getCurrentVal(0) : std::string());
    };
    list_->OnRecordOpen = [this] { openRow(); };
}

TfrmPropModel::~TfrmPropModel() {
    // A list passed in is not owned here and can outlive this model, so it is interrupted and both
    // callbacks into this model are removed.
    list_->interrupt();
    list_->OnRecordSelect = nullptr;
    list_->OnRecordOpen = nullptr;
}

void TfrmPropModel::reset(bool linking, const ZTSet* structure, ZTFieldCache* fieldCache) {
    // Taken before linking_ is overwritten; OnModeChanged fires only on a real switch, while the
    // wanted flag and typed text are reset every time.
    const bool modeChanged = linking != linking_;
    linking_ = linking;
    ZTFile* file = structure ? structure->getFile() : nullptr;
    list_->reset(file, structure, fieldCache, nullptr, false, 0, nullptr, true, !linking);
    wanted_ = false;
    typed_.clear();
    if (modeChanged && OnModeChanged) OnModeChanged();
    // search runs with typed_ empty, which clears the proposal and the Next state.
    search();
}

const std::string& TfrmPropModel::caption() const {
    // Built once on the first call; index 1 is linking, index 0 is typing.
    static const std::string captions[2] = {kPropCaptions[0], kPropCaptions[1]};
    return captions[linking_ ? 1 : 0];
}

void TfrmPropModel::setText(const std::string& typed) {
    // The same text again keeps the list and its proposal.
    if (typed == typed_ && list_->isValid()) {
        updateVisibility();
        return;
    }
    typed_ = typed;
    search();
}

void TfrmPropModel::search() {
    proposal_.clear();
    if (list_->isValid() && list_->search().getColumnCount() > 0)
        list_->setSearch(0, typed_.size() < kMaxTyped ? folded(typed_).c_str() : "");
    nextPressed_ = false;
    updateVisibility();
}

void TfrmPropModel::setProposal(const std::string& proposal) {
    proposal_ = proposal;
    updateVisibility();
}

bool TfrmPropModel::isProposalOffered() const {
    // For example, typed "ab" with proposal "abc" is offered, but typed "abc" is not, and an empty
    // typed text is offered only after Next.
    return !proposal_.empty() && (!typed_.empty() || nextPressed_) && typed_.size() < kMaxTyped &&
           typed_.size() <= proposal_.size() && typed_ != proposal_;
}

void TfrmPropModel::setWantedVisible(bool wanted) {
    wanted_ = wanted;
    updateVisibility();
}

void TfrmPropModel::updateVisibility() {
    // In linking mode the list shows whenever it is wanted, even with no proposal.
    const bool show = wanted_ && (linking_ || isProposalOffered());
    if (show == shown_) return;
    shown_ = show;
    // Hidden, the top is kept for the next showing.
    if (show)
        top_ = savedTop_;
    else
        savedTop_ = top_;
    if (OnShowChanged) OnShowChanged(show);
}

void TfrmPropModel::placeAt(int x, int y) {
    left_ = x;
    // left_ is always updated; only the top of the current state moves.
    if (shown_)
        top_ = y;
    else
        savedTop_ = y;
    if (OnMoved) OnMoved();
}

std::string TfrmPropModel::proposalText(int extent) const {
    if (!isProposalOffered()) return {};
    if (extent == kTakeAll) return proposal_;
    size_t n = 0;
    // If the proposal starts with exactly the typed bytes, n is the typed length.
    if (proposal_.compare(0, typed_.size(), typed_) == 0) {
        n = typed_.size();
    } else {
        // Case or accents differ: as many characters as cover the typed text once folded.
        const size_t want = folded(typed_).size();
        n = proposal_.size();
        // Finds the shortest prefix whose folded form is at least as long as the folded typed
        // text; if there is none, n stays at the full length.
        for (size_t k = 0; k <= proposal_.size(); ++k)
            if (folded(proposal_.substr(0, k)).size() >= want) {
                n = k;
                break;
            }
    }
    // Adds one character beyond the typed part: for kTakeChar, typed "ab" of "abcd de" gives
    // "abc".
    if (n < proposal_.size()) ++n;
    if (extent == kTakeWord)
        while (n < proposal_.size() && proposal_[n] != ' ') ++n;
    return proposal_.substr(0, n);
}

bool TfrmPropModel::takeProposal(int extent) {
    if (!isProposalOffered()) return false;
    const std::string text = proposalText(extent);
    // Returns true whenever a proposal is offered, even with no OnTypeProp handler.
    if (OnTypeProp) OnTypeProp(text);
    return true;
}

void TfrmPropModel::btnViewClick() {
    if (hasRecord() && OnRecordView) OnRecordView(list_->getCurrentRecordID(), list_->getSetID());
}

void TfrmPropModel::openRow() {
    // A double click links in linking mode and types the whole proposal in typing mode.
    if (linking_)
        link();
    else
        (void)takeProposal(kTakeAll);
}

void TfrmPropModel::link() {
    if (hasRecord() && OnLink) OnLink(list_->getCurrentRecordID(), list_->getSetID());
}

void TfrmPropModel::newRecord() {
    if (OnRecordInsert) OnRecordInsert(list_->getSetID());
}

void TfrmPropModel::next() {
    // In typing mode, the first Next with nothing proposed opens the list instead.
    if (!linking_ && !isProposalOffered()) {
        nextPressed_ = true;
        updateVisibility();
        // With no proposal, this Next only makes the list show; with a proposal not yet offered,
        // it becomes offered and the selection still moves on.
        if (proposal_.empty()) return;
    }
    list_->selectNextRecord();
}

void TfrmPropModel::previous() {
    list_->selectPreviousRecord();
}

// ---- ZTProp ----

ZTProp::~ZTProp() {
    // Destruction goes through dropWindow, so a live window raises OnWindowGone.
    dropWindow();
}

void ZTProp::dropWindow() {
    if (!window_) return;
    // Resetting first runs the model's destructor, which unhooks the list, before the handler can
    // remove the form and its list.
    window_.reset();
    if (OnWindowGone) OnWindowGone();
}

void ZTProp::reset(bool linking, const ZTSet* structure, ZTFieldCache* fieldCache) {
    if (structure == nullptr) {
        dropWindow();
        return;
    }
    if (!window_) {
        // A list from OnMakeList becomes the model's; without one, the model builds its own.
        window_ = std::make_unique<TfrmPropModel>(timers_, OnMakeList ? OnMakeList() : nullptr);
        TfrmPropModel& w = *window_;
        // Each relay reads ZTProp's handler at call time, so handlers set after the window was
        // made still take effect.
        w.OnTypeProp = [this](const std::string& text) {
            if (OnTypeProp) OnTypeProp(text);
        };
        w.OnLink = [this](uint32_t r, uint32_t s) {
            if (OnLink) OnLink(r, s);
        };
        w.OnRecordView = [this](uint32_t r, uint32_t s) {
            if (OnRecordView) OnRecordView(r, s);
        };
        w.OnRecordInsert = [this](uint32_t s) {
            if (OnRecordInsert) OnRecordInsert(s);
        };
        // OnWindowMade comes after the relays are set but before the first reset.
        if (OnWindowMade) OnWindowMade(w);
    }
    window_->reset(linking, structure, fieldCache);
    // The model's reset clears wanted_, so the kept visibility is applied again after every reset.
    window_->setWantedVisible(visible_);
}

void ZTProp::resetTyping(ZTFieldCache* fieldCache, ZTFile* file, uint32_t fieldID) {
    // A set with ID 0 (the whole database) that holds the one field, built on the stack and passed
    // to reset.
    ZTSet structure(file, 0);
    structure.insert(fieldID, 0, TfrmPropModel::kTypingColumnWidth);
    reset(false, &structure, fieldCache);
}

void ZTProp::setVisible(bool visible) {
    // The value is kept even without a window, and reset applies it when the window is made.
    if (visible == visible_) return;
    visible_ = visible;
    if (window_) window_->setWantedVisible(visible);
}

void ZTProp::setText(const std::string& typed) {
    if (window_) window_->setText(typed);
}

void ZTProp::next() {
    if (window_) window_->next();
}

void ZTProp::previous() {
    if (window_) window_->previous();
}

void ZTProp::link() {
    if (window_) window_->link();
}

void ZTProp::newRecord() {
    if (window_) window_->newRecord();
}

bool ZTProp::hasProposal() const {
    // Without a window, the assertion fails and these return false.
    if (!ZT_ASSERT(isActive())) return false;
    return window_->isProposalOffered();
}

bool ZTProp::hasRecord() const {
    if (!ZT_ASSERT(isActive())) return false;
    return window_->hasRecord();
}

bool ZTProp::isLinking() const {
    if (!ZT_ASSERT(isActive())) return false;
    return window_->isLinking();
}

void ZTProp::placeAt(int x, int y) {
    if (window_) window_->placeAt(x, y);
}

void ZTProp::emptyCache() {
    if (window_) window_->list().emptyCache();
}

bool ZTProp::refresh(ZTRefreshInfo* info, void* arg) {
    // Returns false when there is no window to refresh.
    if (!window_) return false;
    window_->list().refresh(info, arg);
    return true;
}

}  // namespace qv
