#pragma once
// The record view without a window: one record of a database as grid rows, one row per value
// (the field's name, an icon of the value's kind, the value's text) and after them the row
// where a new field is typed. It holds every rule of the view: lazy loading, row heights,
// read-only rules, reset and refresh, the snapshot field, the keys of the grid and of the
// in-place editor, following values, editing, the insert and link menus, dragging values, the
// record-properties popup (zt_prop_model.h) and writing.
//
// What a window does (the editor's text and caret, the new-field edit, focus, laying text out
// into lines) comes through two interfaces: TRecViewHost, which the widget implements and a
// test fakes, and TTextMeasure. Every change goes into the ZTRecord held here and stays there,
// unsaved, until write runs; writes of the view's own (unique numbers, new linked records) take
// a notice list through OnAllocRefresh and give it back through OnFreeRefresh.
//
// A stored value keeps a line break as the byte 0xB6; texts here are stored text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/timer.h"
#include "platform_qt/dialogs.h"
#include "ui/commands/menu_table.h"
#include "ui/controls/list_grid_model.h"
#include "ui/record/zt_prop_model.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/util/ztarray.h"

class ZTFile;
class ZTFileCache;
class ZTFieldCache;
class ZTRefreshInfo;

namespace qv {

class ZTPhoto;
class ZTPrefs;
class TZTRecentDocuments;

// Lays stored text out into lines, as the value column shows it.
class TTextMeasure {
  public:
    virtual ~TTextMeasure() = default;
    // The height of one line in pixels.
    virtual int lineHeight() = 0;
    // The lines the text takes at the width (at least 1).
    virtual int lineCount(const std::string& text, int width) = 0;
};

// The window half as the model drives it.
class TRecViewHost {
  public:
    enum class eFocus { view, grid, editor, newField };
    virtual ~TRecViewHost() = default;

    // ---- the in-place editor (reLiner); positions count characters as shown ----
    virtual std::string editorText() const = 0;
    // Sets the text without a change event of the editor's own.
    virtual void setEditorText(const std::string& text) = 0;
    virtual void editorSelectAll() = 0;
    virtual int editorSelStart() const = 0;
    virtual int editorSelLength() const = 0;
    virtual int editorLength() const = 0;
    virtual int editorCaret() const = 0;
    virtual int editorLineCount() const = 0;
    virtual int editorCaretLine() const = 0;
    // The caret to the start of line n (past the last: the last line).
    virtual void editorGotoLine(int n) = 0;
    // Replaces the selection, caret after it (no change event of the editor's own).
    virtual void editorInsert(const std::string& text) = 0;
    virtual void placeEditor(bool visible, const TGridPixels& cell) = 0;
    virtual bool editorVisible() const = 0;
    // Link looks (underlined, hand cursor) and read-only.
    virtual void setEditorLook(bool followable, bool readOnly) = 0;
    virtual bool editorReadOnly() const = 0;

    // ---- the new-field edit ----
    virtual std::string newFieldText() const = 0;
    virtual void setNewFieldText(const std::string& text) = 0;
    virtual void placeNewField(bool visible, const TGridPixels& cell) = 0;
    virtual bool newFieldVisible() const = 0;

    // ---- focus ----
    virtual void giveFocus(eFocus target) = 0;
    virtual bool hasFocus(eFocus target) const = 0;
    // Posts 32971 to the view: focus placement again after pending layout.
    virtual void postUpdateFocus() = 0;
    // The editor's top-left corner on the screen (for the popup).
    virtual void editorScreenPos(int* x, int* y) const = 0;

    // ---- the view's own looks ----
    virtual void showModified(bool modified) = 0;   // btnSave, btnUndo
    virtual void setLinkEnabled(bool enabled) = 0;  // btnLink
    virtual void setCaption(const std::string& caption) = 0;
    virtual void viewChanged() {}  // grid shown or hidden, a repaint of the whole view
};

// An item of the link menu (pmLink, miRecordLink).
struct TRecLinkItem {
    enum class eKind { set, none, separator, record };
    eKind kind = eKind::none;
    std::string caption;
    bool enabled = true;
    uint32_t id = 0;  // the set, or the record's index in the recent lists
};

// The field menu's items as the rules leave them when it opens.
struct TRecMenuState {
    bool insert = false, del = false, edit = false, cut = false, paste = false, copy = false;
    bool properties = false;
    std::string insertAnotherCaption;
};

// The greatest stored number plus one, in decimal at any length: "" for a text that is not all
// digits; "1" for none (null).
std::string nextUniqueNumber(const char* greatest);

class TZTRecViewModel {
  public:
    static constexpr uint32_t WMUpdateFocus = 32971;
    static constexpr int kNameCol = 0;
    static constexpr int kIconCol = 1;
    static constexpr int kValueCol = 2;
    static constexpr int kMaxLines = 10;
    // The height of a row of one line at the design font; a taller font's rows are taller.
    static constexpr int kDefaultRowHeight = 17;
    static constexpr int kComputedIcon = 8;
    // Cursors by their fixed indexes.
    static constexpr int crDefault = 0;
    static constexpr int crHand = -10;
    static constexpr int crDragUp = -3;
    static constexpr int crDragDown = -17;
    // Recent documents offered at most.
    static constexpr int kMaxRecentDocuments = 25;
    // The snapshot's writer: 4 for the upper view, 6 for the lower.
    uint32_t PhotoUser = 4;

    TZTRecViewModel(TimerService& timers, DialogService& dialogs, TRecViewHost& host,
                    TTextMeasure& measure);
    ~TZTRecViewModel();
    TZTRecViewModel(const TZTRecViewModel&) = delete;
    TZTRecViewModel& operator=(const TZTRecViewModel&) = delete;

    TListGridModel& grid() { return grid_; }
    ZTProp& prop() { return prop_; }
    ZTRecord* record() const { return rec_.get(); }
    void setRecentDocuments(TZTRecentDocuments* recent) { recent_ = recent; }

    // ---- resets ----
    // Shows the record (0: a new one) of the set; a null file or cache empties the view.
    void reset(ZTFile* file, uint32_t recordID, uint32_t setID, ZTFileCache* files,
               ZTFieldCache* fields, ZTPhoto* photo);
    bool refresh(ZTRefreshInfo* info, void* arg);
    // The fonts changed: the line height is taken again and the rows follow.
    void updateFonts();
    void emptyCache() { prop_.emptyCache(); }
    void snapshot(ZTPhoto* photo);
    bool useSnapshot(ZTPhoto* photo);
    void setShouldSnap(bool on);
    bool getShouldSnap() const { return shouldSnap_; }
    bool isSnapshotUsed() const { return snapUsed_; }
    bool select(uint32_t fieldID, uint32_t order);
    bool jumpTo(uint32_t fieldID, uint32_t order);
    bool allowReset() const { return true; }

    // ---- state ----
    bool isValid() const { return rec_ && rec_->isValid(); }
    bool isReadOnly() const { return readOnly_; }
    bool isTrash() const { return trash_; }
    bool isModified() const;
    ZTFile* getFile() const { return rec_ ? rec_->getFile() : nullptr; }
    uint32_t getCurrentRecordID() const;
    uint32_t getSetID() const;
    // Values loaded (rows before the new-field row).
    int valueCount() const { return rec_ ? int(rec_->getLoadedCount()) : 0; }
    bool isValueRow(int row) const { return row >= 0 && row < valueCount(); }
    int newFieldRow() const { return valueCount(); }
    int currentRow() const { return grid_.getRow(); }
    int getEditorRow() const { return editorRow_; }
    int getDragSource() const { return dragSource_; }
    int getLineHeight() const { return lineHeight_; }
    // The height of the rows without a value of their own (the new field's, an empty view's).
    int defaultRowHeight() const;
    uint32_t getTypeID(int row) const;
    uint32_t getCurrentTypeID() const { return getTypeID(currentRow()); }
    int getSequence(int row) const;
    int getCurrentSequence() const { return getSequence(currentRow()); }
    std::string getVal(int row) const;
    std::string getCurrentSelection() const;
    uint32_t getFirstTypeID() const { return getTypeID(0); }
    void getTypeIDs(ZTArray<uint32_t>* out);
    const std::string& getCaption() const { return caption_; }

    // ---- what a cell shows ----
    std::string getFieldName(int row) const;
    std::string getDisplayText(int row) const;
    int getValueKind(int row) const;
    bool isComputed(int row) const;
    // The icon of the row's value (kind, or 8 for a computed value); -1 outside the values.
    int getIcon(int row) const;
    bool isFollowable(int row) const;
    // Column 0's fill: the field is among the structure's fixed fields.
    bool isFixedField(int row) const;
    // The display lines of a row's value, 1 to 10.
    int displayLines(int row);
    // Loads the rows from the top visible one to two past the last visible one.
    void loadRows();
    // Heights of the loaded rows from their texts.
    void updateRowHeights();
    void updateRowHeight(int row);

    // ---- menu queries ----
    bool menuAllowInsert() const;
    bool menuAllowDelete() const { return menuAllowInsert(); }
    bool menuAllowCutPaste() const;
    bool menuAllowEdit() const { return menuAllowCutPaste(); }
    bool menuAllowCopy() const;
    bool menuAllowFieldProperties() const { return isValid() && isValueRow(currentRow()); }
    // Deleting and editing a value are the view's own items. In the main window the others,
    // commands of its menus too, are enabled as those are (OnMenuState), with what this view
    // allows where its focus stands; a view standing elsewhere keeps its own guards.
    TRecMenuState menuState() const;
    std::function<MenuState()> OnMenuState;

    // ---- keys: the virtual key plus 0x100 Shift, 0x200 Alt, 0x400 Ctrl ----
    // The grid's keys; true when handled.
    bool gridKeyDown(int key);
    // The editor's keys before its own handling; true when consumed.
    bool reLinerKeyDown(int key);
    // A character the editor is about to type; true swallows it.
    bool reLinerKeyPress(int ch);
    // Keys in the new-field edit; true when consumed.
    bool newFieldKeyDown(int key);
    static bool isPassThruKey(int key);

    // ---- mouse ----
    // A move over a cell: the cursor to show.
    int mouseMove(int col, int row);
    // A press; true when the grid should not handle it any further.
    bool mouseDown(bool right, int col, int row);
    void mouseUp();
    void editorClicked();

    // ---- focus ----
    void updateFocus(bool direct, int row = -1);
    void setFocus() { updateFocus(false); }
    bool focused() const;
    void handleUpdateFocus() { updateFocus(true); }
    void newFieldEnter();
    void newFieldExit();
    void editorEnter();
    void editorExit();

    // ---- the grid's notices ----
    bool selectCell(int col, int row);
    void currentChanged();
    void topLeftChanged();
    void resized();

    // ---- editing ----
    void recToEditor(int row);
    // The editor's text changed by the user.
    void editorToRec(int row);
    void editorTextChanged() { editorToRec(editorRow_); }
    void editorChanged();
    void updateEditorPos(int row = -1);
    int insertSameField(int row, bool unused = false);
    int insertField(uint32_t fieldID, uint32_t position);
    bool insertNewField();
    void removeCurrentValue();
    int insertFieldIfNotEmpty(int row);
    bool followIfLink(int row);
    void updateModified();
    void undo();
    // Writes the record; a write that fails tells the user why (the edits stay). True when
    // nothing is left unsaved.
    bool write(ZTRefreshInfo* info);

    // ---- the menus ----
    std::vector<std::string> recentDocuments();
    void menuDoRecent(const std::string& path);
    void menuDoFile();
    void menuDoDate();
    void menuDoTime();
    void menuDoUnique();
    void menuDoInsertAnother();
    void menuDoEdit();
    void menuDoFieldProperties();
    std::vector<TRecLinkItem> linkMenu();
    void linkMenuChoose(const TRecLinkItem& item);
    bool createLink(int row, uint32_t recordID, uint32_t setID, bool intoCurrent);
    void doLinkedRecordView(uint32_t recordID, uint32_t setID);
    void doRecordInsert(uint32_t setID);
    // Inserts text at the editor's caret, replacing the selection, and stores it.
    void insertText(const std::string& text);

    // ---- dragging values ----
    // The drag's source row (the row under the mouse where it began).
    void beginDrag(int row) { dragSource_ = row; }
    // The cursor over a row's upper or lower half; 0 when the drop is refused there (row past
    // the values: below the last row).
    int dragOver(int row, bool lowerHalf);
    bool acceptsDrop(int row, bool lowerHalf);
    void dragDrop(int row, bool lowerHalf);
    void endDrag() { dragSource_ = -1; }
    bool reorder(int from, int to, int state);

    // ---- the popup ----
    void armPopup();
    void showProp();
    bool popupShown() const { return popupShown_; }
    uint32_t getLinkSetID() const { return linkSetID_; }

    // ---- events ----
    using Event = std::function<void()>;
    Event OnRecordChange;
    Event OnRecordSave;
    std::function<void(const std::string&)> OnClickFile;
    std::function<void(uint32_t recordID, uint32_t setID)> OnClickLink;
    std::function<void(uint32_t setID)> OnRecordInsert;
    std::function<void(const std::string&)> OnClickURL;
    std::function<void(const std::string&)> OnClickEmail;
    Event OnNextRec;
    Event OnPrevRec;
    std::function<void(uint32_t fieldID)> OnSelect;
    Event OnCloseFocus;
    std::function<void(uint32_t, uint32_t setID, uint32_t fieldID)> OnFieldProps;
    std::function<void(ZTArray<uint32_t>* recIDs, ZTArray<uint32_t>* setIDs)>
        OnRequestRecentRecords;
    Event OnSnapshotChanged;
    // A preferences notice: the window half takes the fonts and colours before the rows follow.
    std::function<void(ZTPrefs&)> OnPreferences;
    std::function<ZTRefreshInfo*()> OnAllocRefresh;
    std::function<void(ZTRefreshInfo*)> OnFreeRefresh;
    // The title's save button.
    void btnSaveClick();

  private:
    void emptyView();
    void setRowCount();
    int lineCountOf(const std::string& text);
    void repaintValues();
    void moveTo(int row, bool down);
    int pageRows() const;
    // The last row of the run of the row's field.
    int runEnd(int first);

    TimerService& timers_;
    DialogService& dialogs_;
    TRecViewHost& host_;
    TTextMeasure& measure_;
    TZTRecentDocuments* recent_ = nullptr;
    TListGridModel grid_;
    ZTProp prop_;
    std::unique_ptr<ZTRecord> rec_;
    std::unique_ptr<ZTSet> set_;
    bool readOnly_ = false;
    bool trash_ = false;
    int lineHeight_ = 13;
    int valueWidth_ = 60;
    int editorRow_ = -1;
    int dragSource_ = -1;
    int hoverRow_ = -1;
    int hoverCol_ = -1;
    int lastKind_ = -1;
    bool lastComputed_ = false;
    int editorLines_ = 0;
    ZTArray<uint32_t> linkRecIDs_;
    ZTArray<uint32_t> linkSetIDs_;
    bool modifiedShown_ = true;
    Timer popupTimer_;
    bool popupShown_ = false;
    uint32_t linkSetID_ = 0;
    bool shouldSnap_ = false;
    bool snapUsed_ = false;
    bool selectingCell_ = false;
    bool loadingEditor_ = false;
    bool undoing_ = false;
    std::string caption_;
};

}  // namespace qv
