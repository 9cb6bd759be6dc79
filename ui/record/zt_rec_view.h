#pragma once
// TZTRecView: one record as a drawn grid over TZTRecViewModel (zt_rec_view_model.h), which
// holds every rule. The widget lays out the title strip "Record" with its buttons (btnSave
// writes, btnUndo drops the changes, btnLink drops down the link menu pmLink), the grid dgMain
// with the in-place editor reLiner over the current value and the edit edNewField in the row
// after the last value, the field menu pmField and the popup TfrmProp. It paints the cells
// (names on a button face for the set's fixed fields and on a dither for the others, an icon
// per kind of value, links underlined in the link colour), lays text out into lines for the
// model, turns the mouse and keys into model calls, and drags values with the pointer.
//
// Text typed or pasted that the stored text (Windows-1252) cannot hold is refused with a
// message naming the characters; the rest stays.

#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

#include "platform_qt/app_context.h"
#include "platform_qt/message_pump.h"
#include "settings/zt_recent_documents.h"
#include "ui/controls/list_grid.h"
#include "ui/controls/zt_button.h"
#include "ui/controls/zt_edits.h"
#include "ui/controls/zt_title.h"
#include "ui/record/zt_prop.h"
#include "ui/record/zt_rec_texts.h"
#include "ui/record/zt_rec_view_model.h"
#include "ztdb/file/ztrefresh.h"

namespace qv {

class ZTPrefs;

class TZTRecView : public QWidget,
                   public ZTRefreshedBaseClass,
                   private TRecViewHost,
                   private TTextMeasure {
  public:
    explicit TZTRecView(AppContext& context, QWidget* parent = nullptr);
    ~TZTRecView() override;

    TZTRecViewModel& model() { return *model_; }
    ReceiverHandle handle() const { return receiver_.handle(); }

    // The refresh broadcast.
    int refresh(ZTRefreshInfo* info, void* arg) override;
    // Fonts and colours of the preferences (null: the defaults).
    void updateFonts(const ZTPrefs* prefs);

    TZTTitle* title() const { return title_; }
    TZTButton* btnSave() const { return btnSave_; }
    TZTButton* btnUndo() const { return btnUndo_; }
    TZTButton* btnLink() const { return btnLink_; }
    TListGrid* dgMain() const { return dgMain_; }
    TZTMemo* reLiner() const { return reLiner_; }
    TZTEdit* edNewField() const { return edNewField_; }
    QMenu* pmField() const { return pmField_; }
    QMenu* pmLink() const { return pmLink_; }
    QAction* menuAction(RecMenuItem item) const { return actions_[size_t(item)]; }
    TfrmProp* frmProp() const { return frmProp_; }
    QColor linkColor() const { return linkColor_; }

    // The field menu as it shows now; the link menus rebuilt.
    void updateFieldMenu();
    void fillLinkMenu(QMenu* menu);
    void fillRecentMenu(QMenu* menu);

    bool focused() const { return model_->focused(); }
    void setViewFocus() { model_->setFocus(); }
    void updateTitleStatus(eTitleStatus status) { title_->setZTTitleStatus(status); }
    void repaintNow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    // ---- TRecViewHost ----
    std::string editorText() const override;
    void setEditorText(const std::string& text) override;
    void editorSelectAll() override;
    int editorSelStart() const override;
    int editorSelLength() const override;
    int editorLength() const override;
    int editorCaret() const override;
    int editorLineCount() const override;
    int editorCaretLine() const override;
    void editorGotoLine(int n) override;
    void editorInsert(const std::string& text) override;
    void placeEditor(bool visible, const TGridPixels& cell) override;
    bool editorVisible() const override;
    void setEditorLook(bool followable, bool readOnly) override;
    bool editorReadOnly() const override;
    std::string newFieldText() const override;
    void setNewFieldText(const std::string& text) override;
    void placeNewField(bool visible, const TGridPixels& cell) override;
    bool newFieldVisible() const override;
    void giveFocus(eFocus target) override;
    bool hasFocus(eFocus target) const override;
    void postUpdateFocus() override;
    void editorScreenPos(int* x, int* y) const override;
    void showModified(bool modified) override;
    void setLinkEnabled(bool enabled) override;
    void setCaption(const std::string& caption) override;
    void viewChanged() override;
    // ---- TTextMeasure ----
    int lineHeight() override;
    int lineCount(const std::string& text, int width) override;

    intptr_t WndProc(Message& message);
    // The title strip and its buttons; the column it heads, for what stands below it.
    QVBoxLayout* buildTitle();
    void buildMenus();
    void hookModel();
    void drawCell(QPainter& p, int col, int row, const QRect& rect);
    void editorTextChanged();
    bool editorKey(QKeyEvent* event);
    bool gridMouse(QEvent* event);

    AppContext& context_;
    MessageReceiver receiver_;
    TZTTitle* title_ = nullptr;
    TZTButton* btnSave_ = nullptr;
    TZTButton* btnUndo_ = nullptr;
    TZTButton* btnLink_ = nullptr;
    std::array<TZTImageList, 3> pictures_;
    QWidget* panel_ = nullptr;
    TListGrid* dgMain_ = nullptr;
    TZTMemo* reLiner_ = nullptr;
    TZTEdit* edNewField_ = nullptr;
    QMenu* pmField_ = nullptr;
    QMenu* pmLink_ = nullptr;
    QMenu* miRecent_ = nullptr;
    QMenu* miRecordLink_ = nullptr;
    std::array<QAction*, kRecMenuItemCount> actions_{};
    std::unique_ptr<TZTMenuRunner> linkRunner_;
    QPointer<TfrmProp> frmProp_;
    TZTRecentDocuments recent_;  // the desktop's list, for the insert menu
    QFont linkFont_;
    QColor linkColor_;
    QColor editColor_;
    std::array<QPixmap, 9> fieldIcons_;
    QPixmap dither_;
    bool suppress_ = false;  // the editor's text is being set, not typed
    bool editorShown_ = false;
    bool newFieldShown_ = false;
    // A drag of a value's name: the press, and whether the pointer moved far enough.
    QPoint dragFrom_;
    bool dragPressed_ = false;
    bool dragging_ = false;
    // Declared last: made first of the members that it uses, destroyed before them.
    std::unique_ptr<TZTRecViewModel> model_;
};

}  // namespace qv
