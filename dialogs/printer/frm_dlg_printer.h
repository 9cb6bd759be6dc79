#pragma once
// The "Print" form over TfrmDlgPrinterModel (dialogs/printer/dlg_printer.h): the wizard frame
// over the page control pcPages with its pages TabSheet1 (scope, format, destination, font),
// TabSheet2 (the label formats, their preview labelImageTS2 and the page size), TabSheet3 (the
// label layout in labelEditorTS3, the fields to insert, the alignments and the labels font),
// TabSheet4 (the record format's fields and options) and TabSheet5 (the list's columns and the
// preview lvPreviewTS5: the records that will print in those columns, whose widths the list
// prints with).

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/printer/dlg_printer.h"
#include "platform/launcher.h"
#include "platform_qt/app_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qv {

class TZTLabelEditor;
class TZTLabelImage;
class TZTListView;
class TZTWizard;
class ZTCheckList;
class ZTListBox;

class TfrmDlgPrinter : public TDlgFormWindow {
  public:
    // The preview list stands on the program's services.
    TfrmDlgPrinter(TfrmDlgPrinterModel& model, AppContext& context, Launcher* launcher,
                   QWidget* parent = nullptr);
    ~TfrmDlgPrinter() override;

    TZTWizard* wizard() const { return wizard_; }
    TZTListView* preview() const { return lvPreviewTS5_; }
    TZTLabelEditor* labelEditor() const { return labelEditorTS3_; }

  protected:
    void showModel() override;

  private:
    QRadioButton* radio(QWidget* parent, const char* name, const std::function<void()>& chosen);
    QCheckBox* check(QWidget* parent, const char* name, const std::function<void(bool)>& set);
    QPushButton* button(QWidget* parent, const char* name, const std::function<void()>& pressed);
    void showFields(ZTCheckList* list, const std::vector<PrintFieldItem>& items);
    void showPreview();
    void buildLabelPages();
    void showLabelPages();
    // rgHorz follows the paragraph of the editor's caret.
    void mirrorAlignment();
    void insertField();

    TfrmDlgPrinterModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QRadioButton* scopes_[4] = {};
    QRadioButton* formats_[3] = {};
    QLabel* destination_ = nullptr;
    ZTCheckList *clFieldListTS4_ = nullptr, *clFieldListTS5_ = nullptr;
    QRadioButton *rbAllFieldsTS4_ = nullptr, *rbSetFieldsTS4_ = nullptr;
    QCheckBox *cbSkip_ = nullptr, *cbOnePerPage_ = nullptr, *cbNames_ = nullptr,
              *cbAutoSize_ = nullptr;
    TZTListView* lvPreviewTS5_ = nullptr;
    std::vector<uint32_t> shown4_, shown5_;  // the fields the check lists show
    QComboBox* cbCustomsTS2_ = nullptr;
    QPushButton* btnDeleteTS2_ = nullptr;
    QRadioButton* units_[2] = {};
    QPlainTextEdit* rePageFormat_ = nullptr;
    TZTLabelImage* labelImageTS2_ = nullptr;
    ZTListBox* lbFieldListTS3_ = nullptr;
    QRadioButton *rbSetFieldsTS3_ = nullptr, *rbAllFieldsTS3_ = nullptr;
    TZTLabelEditor* labelEditorTS3_ = nullptr;
    QRadioButton* horz_[3] = {};
    QRadioButton* vertical_[3] = {};
    std::vector<uint32_t> shown3_;
    PrintFont editorFont_;
    int faultsShown_ = 0;
    bool aligning_ = false;  // rgHorz mirrors the editor: not input either
    // What the preview was last reset on: its columns and the scope.
    std::vector<uint32_t> previewShown_;
    int previewScope_ = -1;
    bool showing_ = false;  // the controls follow the model: their signals are not input
};

}  // namespace qv
