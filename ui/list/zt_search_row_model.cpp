/*
 * The search row of the list view, with one edit per column, each holding a search text, caret and
 * selection; together they build the string the list is searched with. Texts typed by the widget
 * (eSearchChange), set or appended by commands, or emptied by cleanSearch go through textChanged.
 * textChanged may move the sort column to the edited column and raises the snapshot and query
 * events; changeEvents_ turns that off while cleanSearch empties the edits. A gray hint can fill
 * the first edit; while it shows, searchText reads every column as empty, and typing, a key or an
 * appended text removes it. Focus, tab stops and edit bounds follow the grid through setSearchCol
 * and updateSearchPos.
 */
#include "ui/list/zt_search_row_model.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/ansi_text.h"
#include "platform/key_codes.h"
#include "ui/list/zt_list_texts.h"
#include "ztdb/util/ztassert.h"

namespace qv {

namespace {

const std::string kNoText;

// A text that searches for something: not empty, and not the empty-value or scan operators
// that say nothing about where the list should be sorted.
bool isPlainSearch(const std::string& text) {
    // A text starting with '#', '*' or '-' is not a plain search, so textChanged does not move the
    // sort column to its column.
    return !text.empty() && text[0] != '#' && text[0] != '*' && text[0] != '-';
}

}  // namespace

// ---- columns ----

void TZTSearchRowModel::setColumns(const std::vector<uint32_t>& fieldIDs, bool keepTexts) {
    fieldIDs_ = fieldIDs;
    const size_t n = fieldIDs.size();
    // Texts are cleared before the resize, so edits kept across it start empty; with keepTexts the
    // first n texts survive and any edits past n are dropped.
    if (!keepTexts) {
        for (TZTSearchEdit& e : edits_) {
            e.Text.clear();
            e.SelStart = e.SelLength = 0;
            e.Gray = false;
        }
    }
    edits_.resize(n);
    for (size_t i = 0; i < n; ++i) edits_[i].Tag = int(i);
    // Indices past the new column count fall back: the order column to the first column, and the
    // current and last-focused edits to none (-1).
    if (orderCol_ >= int(n)) orderCol_ = 0;
    if (currentEdit_ >= int(n)) currentEdit_ = -1;
    if (lastFocused_ >= int(n)) lastFocused_ = -1;
    // The hint is written into edit 0 again, since the clearing or the resize may have emptied it.
    if (grayHint_) showGrayHint();
    raise(OnEditsChanged);
}

void TZTSearchRowModel::restoreText(int col, const std::string& text) {
    if (!ZT_ASSERT(validCol(col))) return;
    if (col == 0 && grayHint_) removeGrayHint();
    TZTSearchEdit& e = edits_[size_t(col)];
    e.Text = text;
    e.SelStart = int(text.size());
    e.SelLength = 0;
    raise(OnEditsChanged);
}

void TZTSearchRowModel::setOrder(int col, bool descending, bool byTitle) {
    orderCol_ = validCol(col) ? col : 0;
    descending_ = descending;
    orderByTitle_ = byTitle;
}

// ---- the query text ----

const std::string& TZTSearchRowModel::searchText(int col) const {
    // While the hint shows, every column reads empty, not only column 0, so the hint never reaches
    // a query.
    return grayHint_ ? kNoText : edits_[size_t(col)].Text;
}

std::string TZTSearchRowModel::buildSearchString() {
    std::string out;
    std::string formula;
    bool any = false;
    for (int col = 0; col < getColumnCount(); ++col) {
        const std::string& text = searchText(col);
        if (text.empty()) continue;
        any = true;
        // A text starting with '=' is a formula: only the last one is kept, with no field prefix,
        // and it goes after all field terms. For example, field 7 "ab", then "=x", then field 9
        // "c" give "(7)ab(9)c=x".
        if (text[0] == '=') {
            formula = text;
        } else {
            out += "(" + std::to_string(fieldIDs_[size_t(col)]) + ")";
            out += text;
        }
    }
    out += formula;
    // OnClearChanged is raised only when having any search text flips, not on every build.
    if (any != clearEnabled_) {
        clearEnabled_ = any;
        raise(OnClearChanged);
    }
    return out;
}

// ---- editing ----

bool TZTSearchRowModel::eSearchChange(int col, std::string_view utf8, int caret) {
    if (!validCol(col)) return false;
    // bad receives where the conversion failed; the message shows the code point decoded there, or
    // the raw byte when it is not valid UTF-8. The edit keeps its old text.
    size_t bad = 0;
    std::optional<std::string> ansi = utf8ToAnsi(utf8, &bad);
    if (!ansi) {
        char32_t cp = 0xFFFD;
        size_t at = bad;
        if (!decodeUtf8(utf8, at, cp)) cp = static_cast<unsigned char>(utf8[bad]);
        char line[128];
        std::snprintf(line, sizeof line,
                      "The search text holds a character that cannot be stored (U+%04X).",
                      unsigned(cp));
        if (OnRefused) OnRefused(line);
        return false;
    }
    TZTSearchEdit& e = edits_[size_t(col)];
    if (grayHint_) {
        // The widget typed over the hint: what it sends is the new text.
        grayHint_ = false;
        edits_[0].Gray = false;
        // When the user types over the hint in another column, edit 0 still holds the hint text
        // and is emptied here; in column 0 the widget's text replaces it below.
        if (col != 0) edits_[0].Text.clear();
    }
    // The caret is clamped to the converted text, whose length can differ from the UTF-8 length.
    e.SelStart = std::clamp(caret, 0, int(ansi->size()));
    e.SelLength = 0;
    // A query runs only when the text really changed; a caret move alone just refreshes the edits.
    if (*ansi != e.Text) {
        e.Text = std::move(*ansi);
        textChanged(col);
    }
    raise(OnEditsChanged);
    return true;
}

void TZTSearchRowModel::setCaret(int col, int selStart, int selLength) {
    if (!validCol(col)) return;
    TZTSearchEdit& e = edits_[size_t(col)];
    const int size = int(e.Text.size());
    e.SelStart = std::clamp(selStart, 0, size);
    // The length is clamped to what follows SelStart, so the selection never runs past the text's
    // end.
    e.SelLength = std::clamp(selLength, 0, size - e.SelStart);
}

void TZTSearchRowModel::setSearch(int col, const char* text) {
    if (!ZT_ASSERT(validCol(col))) return;
    const std::string value = text != nullptr ? text : "";
    // An empty value leaves a showing hint in place; searchText then reads empty, so the call
    // returns unchanged.
    if (!value.empty()) removeGrayHint();
    if (value == searchText(col)) return;
    TZTSearchEdit& e = edits_[size_t(col)];
    e.Text = value;
    e.SelStart = int(value.size());
    e.SelLength = 0;
    textChanged(col);
}

bool TZTSearchRowModel::appendSearch(const char* text) {
    if (!Valid || !validCol(CurrentCol)) return false;
    removeGrayHint();
    // Inserts at the current column's caret, replacing the selection: "abc" with SelStart 1,
    // SelLength 1 and insert "xy" gives "axyc" with the caret at 3.
    TZTSearchEdit& e = edits_[size_t(CurrentCol)];
    const std::string insert = text != nullptr ? text : "";
    e.Text.replace(size_t(e.SelStart), size_t(e.SelLength), insert);
    e.SelStart += int(insert.size());
    e.SelLength = 0;
    textChanged(CurrentCol);
    return true;
}

bool TZTSearchRowModel::operInsert(int item) {
    // An out-of-range item returns false and leaves the edit untouched.
    if (item < 0 || item >= int(kMenuOper.size())) return false;
    return appendSearch(kMenuOper[size_t(item)].text);
}

void TZTSearchRowModel::textChanged(int col) {
    raise(OnEditsChanged);
    if (!changeEvents_) return;
    // The sort column follows the edit only when the order is not by title, the new text is a
    // plain search and the current order column has no search text.
    if (!orderByTitle_ && col != orderCol_ && isPlainSearch(edits_[size_t(col)].Text) &&
        searchText(orderCol_).empty())
        orderCol_ = col;
    raise(OnShouldSnapshot);
    raise(OnQuery);
}

bool TZTSearchRowModel::cleanSearch() {
    // A non-default order column or direction, or any search text, counts as a change;
    // orderByTitle_ is reset without counting. The first edit gets the focus even when nothing
    // changed.
    bool changed = orderCol_ != 0 || descending_;
    for (int col = 0; col < getColumnCount(); ++col)
        if (!searchText(col).empty()) changed = true;
    orderCol_ = 0;
    descending_ = false;
    orderByTitle_ = false;
    if (ViewFocused && validCol(0) && OnFocusEdit) OnFocusEdit(0);
    if (!changed) return false;
    raise(OnSnapshotRequest);
    // With changeEvents_ off, any textChanged reached meanwhile raises only OnEditsChanged; a
    // single OnQuery follows once all the edits are empty.
    changeEvents_ = false;
    for (int col = 0; col < getColumnCount(); ++col) {
        if (searchText(col).empty()) continue;
        edits_[size_t(col)].Text.clear();
        edits_[size_t(col)].SelStart = edits_[size_t(col)].SelLength = 0;
    }
    changeEvents_ = true;
    raise(OnEditsChanged);
    raise(OnQuery);
    return true;
}

// ---- focus and tab stops ----

void TZTSearchRowModel::setSearchCol(int col) {
    if (!validCol(col)) return;
    // With the view focused and the edit visible, only the focus is requested; CurrentCol and the
    // tab stops are not updated on this path.
    if (ViewFocused && edits_[size_t(col)].Visible) {
        if (OnFocusEdit) OnFocusEdit(col);
        return;
    }
    CurrentCol = col;
    if (OnCurrentColChange) OnCurrentColChange(col);
    lastFocused_ = col;
    updateEditTabStop(col);
    // While the hint shows, the whole text of the chosen edit is selected, so typing replaces it.
    if (grayHint_) {
        TZTSearchEdit& e = edits_[size_t(col)];
        e.SelStart = 0;
        e.SelLength = int(e.Text.size());
    }
    raise(OnEditsChanged);
}

void TZTSearchRowModel::updateEditTabStop(int col) {
    // Only the edit whose Tag equals col is a tab stop, so tabbing enters the row at that column.
    for (TZTSearchEdit& e : edits_) e.TabStop = e.Tag == col;
    raise(OnEditsChanged);
}

void TZTSearchRowModel::updateCurrentEdit(int col) {
    if (!validCol(col)) return;
    currentEdit_ = col;
    lastFocused_ = col;
}

// ---- the gray hint ----

void TZTSearchRowModel::resetGrayHint(bool withSnapshot) {
    // The hint comes back on at most kGrayHintResets resets without a snapshot; after that, or
    // with a snapshot, it is removed.
    if (!withSnapshot && grayResets_ < kGrayHintResets) {
        ++grayResets_;
        grayHint_ = true;
        showGrayHint();
    } else {
        removeGrayHint();
    }
    raise(OnEditsChanged);
}

void TZTSearchRowModel::showGrayHint() {
    if (edits_.empty()) return;
    TZTSearchEdit& e = edits_[0];
    e.Text = kListViewLines[kLineSearchHere];
    e.SelStart = e.SelLength = 0;
    e.Gray = true;
}

void TZTSearchRowModel::removeGrayHint() {
    if (!grayHint_) return;
    grayHint_ = false;
    if (edits_.empty()) return;
    // Emptied without a query: the hint was never search text.
    TZTSearchEdit& e = edits_[0];
    e.Text.clear();
    e.SelStart = e.SelLength = 0;
    e.Gray = false;
    raise(OnEditsChanged);
}

void TZTSearchRowModel::updateSearchPos(const TListGridModel& grid, int searchRow) {
    for (TZTSearchEdit& e : edits_) {
        e.Bounds = grid.cellRect(e.Tag, searchRow);
        // An edit whose cell rectangle is empty is hidden.
        e.Visible = !e.Bounds.isEmpty();
    }
    raise(OnEditsChanged);
}

// ---- keys ----

bool TZTSearchRowModel::keyDown(int col, int keyCode) {
    if (!validCol(col)) return false;
    // Any key removes the hint first, even a key that is not consumed below.
    removeGrayHint();
    const TZTSearchEdit& e = edits_[size_t(col)];
    const bool atStart = e.SelStart == 0 && e.SelLength == 0;
    const bool atEnd = e.SelStart == int(e.Text.size()) && e.SelLength == 0;
    const bool ctrl = keyCode & key::kCtrlBit;
    const bool shift = keyCode & key::kShiftBit;
    auto move = [&](eListMove m) {
        if (OnMove) OnMove(m);
        return true;
    };
    switch (key::virtualKeyOf(keyCode)) {
        case key::kReturn:
            raise(OnRecordOpen);
            return true;
        case key::kEscape:
            cleanSearch();
            return true;
        case key::kPageUp:
            return move(ctrl ? eListMove::top : eListMove::pageUp);
        case key::kPageDown:
            return move(ctrl ? eListMove::bottom : eListMove::pageDown);
        case key::kHome:
            // Home and End are consumed only with Ctrl; without it they stay in the edit.
            return ctrl && move(eListMove::top);
        case key::kEnd:
            return ctrl && move(eListMove::bottom);
        case key::kUp:
            return move(eListMove::lineUp);
        case key::kDown:
            return move(eListMove::lineDown);
        case key::kLeft:
            // Left and Right move to a neighbour edit only from the text's start or end with no
            // selection; inside the text they stay caret keys.
            if (!atStart || col == 0) return false;
            setSearchCol(col - 1);
            return true;
        case key::kRight:
            if (!atEnd || col == getColumnCount() - 1) return false;
            setSearchCol(col + 1);
            return true;
        case key::kInsert:
            if (ctrl || shift) return false;
            raise(OnInsertRecord);
            return true;
        case key::kDelete:
            // Delete removes the record only at the text's end, with no selection and no
            // modifiers; elsewhere it edits the text.
            if (ctrl || shift || !atEnd) return false;
            raise(OnDeleteRecord);
            return true;
        default:
            return false;
    }
    return false;
}

void TZTSearchRowModel::wmSelectAll(int col) {
    if (validCol(col)) raise(OnSelectAll);
}

}  // namespace qv
