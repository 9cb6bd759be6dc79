#pragma once
// The search row of a list view without a window: one edit per shown column, in which the user
// types a search statement restricted to that column's field. What is typed restarts the view's
// query at once; the texts join into the engine's query text (buildSearchString).
//
// The row also keeps the view's order (order column, descending, whether a title click chose
// it), since typing and clearing move it, and the gray hint: the first edit showing
// "> Search here <" in the gray-text colour, during which the row adds nothing to the query.
//
// Texts are stored bytes (Windows-1252). Typed text arrives as UTF-8 and is converted; a
// character the code page cannot hold is refused with a message and the edit keeps its text.
// Everything the row asks of the view goes through the events below.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/list_grid_model.h"

namespace qv {

// One search edit: what the widget over it shows.
struct TZTSearchEdit {
    int Tag = 0;       // the column
    std::string Text;  // stored bytes
    int SelStart = 0;  // in characters, one stored byte each
    int SelLength = 0;
    bool TabStop = false;
    bool Visible = false;
    bool Gray = false;  // drawn in the gray-text colour: the hint
    TGridPixels Bounds;
};

// Where a key moves the grid.
enum class eListMove { lineUp, lineDown, pageUp, pageDown, top, bottom };

class TZTSearchRowModel {
  public:
    using Event = std::function<void()>;

    // The resets without a snapshot that show the gray hint, in the life of the view.
    static constexpr int kGrayHintResets = 11;

    TZTSearchRowModel() = default;
    TZTSearchRowModel(const TZTSearchRowModel&) = delete;
    TZTSearchRowModel& operator=(const TZTSearchRowModel&) = delete;

    // ---- columns (the view's reset) ----
    // One edit per field, in column order: kept edits are emptied (unless keepTexts), new ones
    // made, surplus ones dropped. Starts no query.
    void setColumns(const std::vector<uint32_t>& fieldIDs, bool keepTexts = false);
    int getColumnCount() const { return int(edits_.size()); }
    const TZTSearchEdit& edit(int col) const { return edits_[size_t(col)]; }
    uint32_t getFieldID(int col) const { return fieldIDs_[size_t(col)]; }
    // The restored text of a column (a snapshot's), without starting a query.
    void restoreText(int col, const std::string& text);

    // ---- order ----
    int getOrderCol() const { return orderCol_; }
    bool getDescending() const { return descending_; }
    bool getOrderByTitle() const { return orderByTitle_; }
    void setOrder(int col, bool descending, bool byTitle);

    // ---- the query text ----
    // Each column's text restricted to its field, "(" field ")" then the text, in column order;
    // a text starting with "=" is the formula condition instead, the last one wins, and comes
    // last. Nothing under the gray hint. Updates whether clearing is possible (btnClear).
    std::string buildSearchString();
    bool isClearEnabled() const { return clearEnabled_; }

    // ---- editing ----
    // The widget's edit changed to the typed text, the caret at character caret. False, with
    // OnRefused and the edit unchanged, when a character cannot be stored.
    bool eSearchChange(int col, std::string_view utf8, int caret);
    // The widget's caret and selection, in characters.
    void setCaret(int col, int selStart, int selLength);
    // A column's text (stored bytes), set by the program; the change starts a query.
    void setSearch(int col, const char* text);
    // Inserts the text at the caret of the grid's current column (replacing the selection);
    // false when the view is not valid or has no current column.
    bool appendSearch(const char* text);
    // An item of the operators menu (its index in kMenuOper).
    bool operInsert(int item);
    // Empties every edit and returns to the first column in ascending order; one query. False
    // when nothing was to change (nothing is raised then).
    bool cleanSearch();

    // ---- focus and tab stops ----
    // Moves the search caret to the column's edit.
    void setSearchCol(int col);
    // Only that edit has a tab stop.
    void updateEditTabStop(int col);
    // Entering an edit: it is the current edit and the last focused.
    void updateCurrentEdit(int col);
    int getCurrentEdit() const { return currentEdit_; }
    int getLastFocused() const { return lastFocused_; }

    // ---- the gray hint ----
    // A reset of the view: the hint shows for the first kGrayHintResets resets without a
    // snapshot, any other reset removes it.
    void resetGrayHint(bool withSnapshot);
    void removeGrayHint();
    bool isGrayHint() const { return grayHint_; }
    int getGrayResetCount() const { return grayResets_; }

    // Places every edit over its cell of the search row; an edit out of sight is hidden.
    void updateSearchPos(const TListGridModel& grid, int searchRow);

    // ---- keys ----
    // A key pressed in column col's edit (a key code with its modifier bits, 0 for a key
    // without a number); true when it is consumed, false for what the edit does itself.
    bool keyDown(int col, int keyCode);
    // The main window's select-all command reached an edit.
    void wmSelectAll(int col);

    // ---- the view's state the row reads ----
    bool Valid = false;        // the view has a list
    bool ViewFocused = false;  // the view, its grid or an edit has the focus
    int CurrentCol = -1;       // the grid's current column

    // ---- events ----
    Event OnQuery;            // restart the view's query
    Event OnShouldSnapshot;   // the state changed enough to be kept in history
    Event OnSnapshotRequest;  // before the search is cleared
    Event OnClearChanged;     // isClearEnabled changed: the title follows
    Event OnRecordOpen;
    Event OnInsertRecord;
    Event OnDeleteRecord;
    Event OnSelectAll;     // toggles the view's SelectAll
    Event OnEditsChanged;  // an edit's text, look, tab stop or place changed: the widgets follow
    std::function<void(eListMove)> OnMove;
    std::function<void(int col)> OnFocusEdit;         // give the edit the focus
    std::function<void(int col)> OnCurrentColChange;  // the grid's current column becomes col
    std::function<void(const std::string& message)> OnRefused;

  private:
    bool validCol(int col) const { return col >= 0 && col < getColumnCount(); }
    // The text a column contributes (none under the hint).
    const std::string& searchText(int col) const;
    // The edit's text changed: the order rule, then a new query (while change events are on).
    void textChanged(int col);
    void showGrayHint();
    void raise(const Event& e) {
        if (e) e();
    }

    std::vector<uint32_t> fieldIDs_;
    std::vector<TZTSearchEdit> edits_;
    bool changeEvents_ = true;
    int orderCol_ = 0;
    bool descending_ = false;
    bool orderByTitle_ = false;
    bool grayHint_ = false;
    int grayResets_ = 0;
    bool clearEnabled_ = false;
    int currentEdit_ = -1;
    int lastFocused_ = -1;
};

}  // namespace qv
