/*
 * Builds the Print dialog's pages of Qt controls over TfrmDlgPrinterModel and keeps the two in
 * step. User input goes from a control's signal into the model, or, for the rgHorz radios, into
 * the label editor. The model's state comes back through showModel, which rewrites the controls
 * while showing_ is set, so the signals those rewrites fire are not taken as input. The show
 * methods compare what they last displayed with the model and rebuild a list, the preview or the
 * editor only on a change, which keeps the user's selection and caret otherwise.
 */
#include "dialogs/printer/frm_dlg_printer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "platform/ansi_text.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_label_editor.h"
#include "ui/controls/zt_label_image.h"
#include "ui/controls/zt_label_render.h"
#include "ui/controls/zt_wizard.h"
#include "ui/list/zt_list_view.h"
#include "ztdb/file/ztfile.h"

namespace qv {

// Captions the button from name + ".Caption" and appends it to parent's layout, which must already
// exist; chosen runs on a click, but not while showModel is filling the controls.
QRadioButton* TfrmDlgPrinter::radio(QWidget* parent, const char* name,
                                    const std::function<void()>& chosen) {
    auto* b = new QRadioButton(caption(std::string(name) + ".Caption"), parent);
    b->setObjectName(name);
    parent->layout()->addWidget(b);
    QObject::connect(b, &QRadioButton::clicked, this, [this, chosen] {
        if (!showing_) chosen();
    });
    return b;
}

// Same as radio, but the callback gets the new checked state.
QCheckBox* TfrmDlgPrinter::check(QWidget* parent, const char* name,
                                 const std::function<void(bool)>& set) {
    auto* b = new QCheckBox(caption(std::string(name) + ".Caption"), parent);
    b->setObjectName(name);
    parent->layout()->addWidget(b);
    QObject::connect(b, &QCheckBox::clicked, this, [this, set](bool on) {
        if (!showing_) set(on);
    });
    return b;
}

// Unlike radio and check, pressed runs with no showing_ guard.
QPushButton* TfrmDlgPrinter::button(QWidget* parent, const char* name,
                                    const std::function<void()>& pressed) {
    auto* b = new QPushButton(caption(std::string(name) + ".Caption"), parent);
    b->setObjectName(name);
    parent->layout()->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, this, [pressed] { pressed(); });
    return b;
}

TfrmDlgPrinter::TfrmDlgPrinter(TfrmDlgPrinterModel& model, AppContext& context, Launcher* launcher,
                               QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgPrinter");
    setWindowTitle(caption("Caption"));
    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    using M = TfrmDlgPrinterModel;

    QWidget* selection = addPage(pcPages_, "TabSheet1", caption("TabSheet1.Caption"));
    QGroupBox* scope = addGroup(selection, caption("gbScope.Caption"));
    // scopes_ and formats_ are indexed by the model's constants, and showModel walks every index
    // from 0 up to kScopeRecord and kFormatLabels, so each of those slots must be filled here.
    scopes_[M::kScopeSet] = radio(scope, "rbSetTS1", [this] { model_.setScope(M::kScopeSet); });
    scopes_[M::kScopeSearch] =
        radio(scope, "rbSearchTS1", [this] { model_.setScope(M::kScopeSearch); });
    scopes_[M::kScopeSelection] =
        radio(scope, "rbSelectionTS1", [this] { model_.setScope(M::kScopeSelection); });
    scopes_[M::kScopeRecord] =
        radio(scope, "rbRecordTS1", [this] { model_.setScope(M::kScopeRecord); });
    QGroupBox* format = addGroup(selection, caption("gbFormat.Caption"));
    formats_[M::kFormatRecords] =
        radio(format, "rbRecFormatTS1", [this] { model_.setFormat(M::kFormatRecords); });
    formats_[M::kFormatList] =
        radio(format, "rbListFormatTS1", [this] { model_.setFormat(M::kFormatList); });
    formats_[M::kFormatLabels] =
        radio(format, "rbLabelFormatTS1", [this] { model_.setFormat(M::kFormatLabels); });
    destination_ = new QLabel;
    destination_->setObjectName("lbDestination");
    selection->layout()->addWidget(destination_);
    button(selection, "btnPrinterSetup", [this] { (void)model_.printerSetup(); });
    button(selection, "btnFontTS1", [this] { (void)model_.chooseFont(); });

    // Called between TabSheet1 and TabSheet4, so the two label pages take the second and third
    // tabs.
    buildLabelPages();

    QWidget* records = addPage(pcPages_, "TabSheet4", caption("TabSheet4.Caption"));
    clFieldListTS4_ = new ZTCheckList(records);
    clFieldListTS4_->setObjectName("clFieldListTS4");
    records->layout()->addWidget(clFieldListTS4_);
    // The row index matches the model's recordFields order, because showFields builds the rows
    // from those items.
    clFieldListTS4_->OnStateChanging() = [this](int i, TCheckBoxState state, bool&) {
        if (!showing_) model_.setRecordFieldChecked(i, state == cbChecked);
    };
    auto* recordButtons = new QWidget(records);
    new QHBoxLayout(recordButtons);
    records->layout()->addWidget(recordButtons);
    // Built under the shared name btnSelectAll so both pages take its caption, then renamed so the
    // object names stay unique.
    button(recordButtons, "btnSelectAll", [this] {
        model_.checkAllRecordFields(true);
    })->setObjectName("btnSelectAllTS4");
    button(recordButtons, "btnUnselectAll", [this] {
        model_.checkAllRecordFields(false);
    })->setObjectName("btnUnselectAllTS4");
    // Both radios write one flag: all fields is setRecordSetFields(false).
    rbAllFieldsTS4_ =
        radio(records, "rbAllFieldsTS4", [this] { model_.setRecordSetFields(false); });
    rbSetFieldsTS4_ = radio(records, "rbSetFieldsTS4", [this] { model_.setRecordSetFields(true); });
    cbSkip_ = check(records, "cbSkipMultiplesFields",
                    [this](bool on) { model_.setSkipMultipleFields(on); });
    cbOnePerPage_ =
        check(records, "cbOneRecPerPage", [this](bool on) { model_.setOneRecordPerPage(on); });

    QWidget* list = addPage(pcPages_, "TabSheet5", caption("TabSheet5.Caption"));
    clFieldListTS5_ = new ZTCheckList(list);
    clFieldListTS5_->setObjectName("clFieldListTS5");
    list->layout()->addWidget(clFieldListTS5_);
    clFieldListTS5_->OnStateChanging() = [this](int i, TCheckBoxState state, bool&) {
        if (!showing_) model_.setListFieldChecked(i, state == cbChecked);
    };
    auto* listButtons = new QWidget(list);
    new QHBoxLayout(listButtons);
    list->layout()->addWidget(listButtons);
    button(listButtons, "btnSelectAll", [this] {
        model_.checkAllListFields(true);
    })->setObjectName("btnSelectAllTS5");
    button(listButtons, "btnUnselectAll", [this] {
        model_.checkAllListFields(false);
    })->setObjectName("btnUnselectAllTS5");
    cbNames_ =
        check(list, "cbDisplayFieldNames", [this](bool on) { model_.setDisplayFieldNames(on); });
    cbAutoSize_ = check(list, "cbAutoSizeTS5", [this](bool on) { model_.setAutoSize(on); });
    // The preview: the records that will print, one column per checked field; its widths are
    // the printed columns'.
    lvPreviewTS5_ = new TZTListView(context, list);
    lvPreviewTS5_->setObjectName("lvPreviewTS5");
    lvPreviewTS5_->setHideTitle(true);
    lvPreviewTS5_->setHideSearch(true);
    lvPreviewTS5_->setMinimumHeight(90);
    list->layout()->addWidget(lvPreviewTS5_);
    TListGridModel& grid = lvPreviewTS5_->model().grid();
    // Runs any handler the grid already had first, then copies into the model each column width
    // that differs from it; columns past previewWidths() are ignored, and nothing is written while
    // showPreview sets widths under showing_.
    grid.OnColWidthsChanged = [this, &grid, shownBefore = grid.OnColWidthsChanged] {
        if (shownBefore) shownBefore();
        if (showing_) return;
        for (int c = 0; c < grid.getColCount(); ++c)
            if (c < int(model_.previewWidths().size()) &&
                grid.getColWidth(c) != model_.previewWidths()[size_t(c)])
                model_.setPreviewWidth(c, grid.getColWidth(c));
    };
    // Spare height goes below the controls; the cast assumes addPage gave each page a vertical box
    // layout.
    for (QWidget* page : {selection, records, list})
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);

    // The wizard drives pcPages_ as its page control and fills the window with no margins.
    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    // 600 by 420 when the model runs as a wizard, otherwise 440 by 420.
    resize(model_.wizard().isWizard() ? 600 : 440, 420);
    // Last, once every control the show methods touch exists.
    bindModel();
}

TfrmDlgPrinter::~TfrmDlgPrinter() = default;

namespace {

// A strip of controls in a column of parent, side by side (across) or one under the other.
QWidget* strip(QWidget* parent, bool across) {
    auto* w = new QWidget(parent);
    QBoxLayout* layout = across ? static_cast<QBoxLayout*>(new QHBoxLayout(w)) : new QVBoxLayout(w);
    // No margins, so a strip adds no border around the controls it holds.
    layout->setContentsMargins(0, 0, 0, 0);
    parent->layout()->addWidget(w);
    return w;
}

}  // namespace

void TfrmDlgPrinter::buildLabelPages() {
    QWidget* formats = addPage(pcPages_, "TabSheet2", caption("TabSheet2.Caption"));
    cbCustomsTS2_ = named(new QComboBox(formats), "cbCustomsTS2");
    formats->layout()->addWidget(cbCustomsTS2_);
    // showLabelPages' clear, addItems and setCurrentIndex all emit this signal; the showing_ guard
    // keeps those from reaching the model.
    QObject::connect(cbCustomsTS2_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!showing_) model_.setLabelFormatIndex(index);
    });
    auto* formatButtons = new QWidget(formats);
    new QHBoxLayout(formatButtons);
    formats->layout()->addWidget(formatButtons);
    button(formatButtons, "btnModifyTS2", [this] { (void)model_.modifyLabelFormat(); });
    button(formatButtons, "btnNewTS2", [this] { (void)model_.newLabelFormat(); });
    btnDeleteTS2_ =
        button(formatButtons, "btnDeleteTS2", [this] { (void)model_.deleteLabelFormat(); });
    QWidget* row = strip(formats, true);
    QGroupBox* unit = addGroup(row, caption("rgUnit.Caption"));
    unit->setObjectName("rgUnit");
    // Unit 0 is centimetres and 1 inches; showLabelPages checks inches only when the format's Unit
    // is 1.
    units_[0] = radio(unit, "rbCentimetersTS2", [this] { model_.setLabelUnit(0); });
    units_[1] = radio(unit, "rbInchesTS2", [this] { model_.setLabelUnit(1); });
    QGroupBox* page = addGroup(row, caption("gbPageFormat.Caption"));
    rePageFormat_ = named(new QPlainTextEdit(page), "rePageFormat");
    rePageFormat_->setReadOnly(true);
    // Three text lines plus 8 pixels: with a 16-pixel line height, 56 pixels.
    rePageFormat_->setFixedHeight(rePageFormat_->fontMetrics().height() * 3 + 8);
    page->layout()->addWidget(rePageFormat_);
    // Item 1, the page-format group, takes the spare width; the unit group keeps its natural size.
    static_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
    // The picture under them, the page's width: beside them it had too little room to draw
    // the sheet with its measures.
    labelImageTS2_ = named(new TZTLabelImage(formats), "labelImageTS2");
    labelImageTS2_->setDisplayValues(true);
    labelImageTS2_->setMinimumSize(300, 200);
    formats->layout()->addWidget(labelImageTS2_);
    // The image takes the page's spare height.
    static_cast<QVBoxLayout*>(formats->layout())->setStretchFactor(labelImageTS2_, 1);

    QWidget* editor = addPage(pcPages_, "TabSheet3", caption("TabSheet3.Caption"));
    QWidget* top = strip(editor, true);
    QWidget* fields = strip(top, false);
    lbFieldListTS3_ = named(new ZTListBox(fields), "lbFieldListTS3");
    fields->layout()->addWidget(lbFieldListTS3_);
    // A double click inserts the field just as the arrow button does.
    QObject::connect(lbFieldListTS3_, &QListWidget::itemDoubleClicked, this,
                     [this] { insertField(); });
    rbSetFieldsTS3_ = radio(fields, "rbSetFieldsTS3", [this] { model_.setLabelSetFields(true); });
    rbAllFieldsTS3_ = radio(fields, "rbAllFieldsTS3", [this] { model_.setLabelSetFields(false); });
    // The insert button has no caption: an arrow towards the editor.
    auto* insert = named(new QPushButton(top), "btnInsertField");
    insert->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    insert->setToolTip(caption("btnInsertField.Hint"));
    insert->setAccessibleName(caption("btnInsertField.Hint"));
    top->layout()->addWidget(insert);
    QObject::connect(insert, &QPushButton::clicked, this, [this] { insertField(); });
    labelEditorTS3_ = named(new TZTLabelEditor(top), "labelEditorTS3");
    labelEditorTS3_->setDialogs(&model_.dialogs());
    top->layout()->addWidget(labelEditorTS3_);
    // The layout is what the page is for: it takes the room the field list's own width left it
    // a narrow strip of.
    labelEditorTS3_->setMinimumWidth(220);
    // The items are the field column (0), the insert button (1) and the editor (2): spare width
    // splits 1:2, so 90 spare pixels give 30 to the list, 60 to the editor and none to the button.
    static_cast<QHBoxLayout*>(top->layout())->setStretch(0, 1);
    static_cast<QHBoxLayout*>(top->layout())->setStretch(2, 2);
    labelEditorTS3_->OnChangeParagraph = [this](TAlignment) { mirrorAlignment(); };
    // Every edit goes to the model; setLabelText in showLabelPages also changes the document, so
    // the showing_ guard stops it echoing back.
    QObject::connect(labelEditorTS3_->reLabelEditor()->document(), &QTextDocument::contentsChanged,
                     this, [this] {
                         if (!showing_) model_.setLabelLayout(labelEditorTS3_->labelText());
                     });
    QWidget* choices = strip(editor, true);
    QGroupBox* horz = addGroup(choices, caption("rgHorz.Caption"));
    horz->setObjectName("rgHorz");
    const TAlignment alignments[3] = {taLeftJustify, taCenter, taRightJustify};
    const char* horzNames[3] = {"rbLeftTS3", "rbCenterTS3", "rbRightTS3"};
    for (int i = 0; i < 3; ++i)
        horz_[i] = radio(horz, horzNames[i], [this, alignment = alignments[i]] {
            // Alignment goes to the editor's paragraph, not the model, and nothing happens while
            // mirrorAlignment checks a radio itself.
            if (aligning_) return;
            labelEditorTS3_->setAlignment(alignment);
            labelEditorTS3_->setFocus();
        });
    QGroupBox* vertical = addGroup(choices, caption("rgVertical.Caption"));
    vertical->setObjectName("rgVertical");
    const char* verticalNames[3] = {"rbTopTS3", "rbVCenterTS3", "rbBottomTS3"};
    for (int i = 0; i < 3; ++i)
        vertical_[i] = radio(vertical, verticalNames[i], [this, i] { model_.setLabelVertical(i); });
    button(choices, "btnFontTS3", [this] {
        // Focus returns to the editor only when chooseLabelsFont reports a font was chosen.
        if (!model_.chooseLabelsFont()) return;
        labelEditorTS3_->setFocus();
    });
    static_cast<QVBoxLayout*>(editor->layout())->addStretch(1);
}

void TfrmDlgPrinter::insertField() {
    // currentRow is -1 when nothing is selected or the list is empty.
    const int row = lbFieldListTS3_->currentRow();
    const std::vector<PrintFieldItem>& items = model_.labelFields();
    // The list rows follow labelFields' order, since showLabelPages rebuilds them from it, so a
    // row in range names the same item.
    if (row < 0 || row >= int(items.size())) return;
    // Field names are held in the ANSI code page and converted to UTF-8 for the editor.
    labelEditorTS3_->insertField(QString::fromStdString(ansiToUtf8(items[size_t(row)].name)));
}

void TfrmDlgPrinter::mirrorAlignment() {
    // aligning_ keeps the rgHorz handlers from sending the alignment back to the editor.
    aligning_ = true;
    const TAlignment alignment = labelEditorTS3_->alignment();
    // Centre maps to index 1, right-justify to 2, and any other alignment to left, index 0.
    horz_[alignment == taCenter ? 1 : alignment == taRightJustify ? 2 : 0]->setChecked(true);
    aligning_ = false;
}

void TfrmDlgPrinter::showLabelPages() {
    const TZTLabelFormatArray& formats = model_.labelFormats();
    QStringList names;
    for (size_t i = 0; i < formats.size(); ++i)
        names << QString::fromStdString(formats.at(i)->Name);
    QStringList shown;
    for (int i = 0; i < cbCustomsTS2_->count(); ++i) shown << cbCustomsTS2_->itemText(i);
    // Rebuilt only when the names differ, so an unchanged list is not cleared and refilled on
    // every showing.
    if (names != shown) {
        cbCustomsTS2_->clear();
        cbCustomsTS2_->addItems(names);
    }
    cbCustomsTS2_->setCurrentIndex(model_.labelFormatIndex());
    btnDeleteTS2_->setEnabled(model_.labelDeleteEnabled());
    TZTLabelFormat* format = model_.labelFormat();
    // With no current format the unit radios keep their last state; the image is still given the
    // null format.
    if (format != nullptr) units_[format->Unit == 1 ? 1 : 0]->setChecked(true);
    setTabbedText(rePageFormat_, model_.labelPageSizeText());
    labelImageTS2_->setLabelFormat(format);

    std::vector<uint32_t> ids;
    for (const PrintFieldItem& item : model_.labelFields()) ids.push_back(item.id);
    // Rebuilt only when the field ids change, which resets the selection to the first row;
    // otherwise the user's current row stays.
    if (ids != shown3_) {
        lbFieldListTS3_->clear();
        for (const PrintFieldItem& item : model_.labelFields())
            lbFieldListTS3_->addItem(QString::fromStdString(ansiToUtf8(item.name)));
        if (lbFieldListTS3_->count() > 0) lbFieldListTS3_->setCurrentRow(0);
        shown3_ = std::move(ids);
    }
    (model_.labelSetFields() ? rbSetFieldsTS3_ : rbAllFieldsTS3_)->setChecked(true);
    vertical_[model_.labelVertical()]->setChecked(true);
    // The editor's font is replaced only on a change; the test uses PrintFont's == alone.
    if (!(model_.labelsFont() == editorFont_)) {
        editorFont_ = model_.labelsFont();
        labelEditorTS3_->setFont(labelQtFont(editorFont_));
    }
    // Written only when it differs, so text the model already holds from the user's typing is not
    // rewritten over the editor.
    if (labelEditorTS3_->labelText() != model_.labelLayout())
        labelEditorTS3_->setLabelText(model_.labelLayout());
    if (faultsShown_ != model_.labelFaults()) {
        // The token Finished could not read, selected for the user to mend.
        faultsShown_ = model_.labelFaults();
        QTextCursor cursor(labelEditorTS3_->reLabelEditor()->document());
        // characterCount includes the document's final paragraph separator, so for "AB" it is 3
        // and end is 2; a fault at position 5 of length 2 clamps to an empty selection at 2.
        const int end = cursor.document()->characterCount() - 1;
        cursor.setPosition(std::clamp(model_.labelFault().position, 0, end));
        cursor.setPosition(
            std::clamp(model_.labelFault().position + model_.labelFault().length, 0, end),
            QTextCursor::KeepAnchor);
        labelEditorTS3_->reLabelEditor()->setTextCursor(cursor);
        labelEditorTS3_->setFocus();
    }
}

void TfrmDlgPrinter::showFields(ZTCheckList* list, const std::vector<PrintFieldItem>& items) {
    // Each check list keeps its own record of the ids it shows.
    std::vector<uint32_t>& shown = list == clFieldListTS4_ ? shown4_ : shown5_;
    std::vector<uint32_t> ids;
    for (const PrintFieldItem& item : items) ids.push_back(item.id);
    // After this block the list has exactly items.size() rows, which keeps the indexing in the
    // state loop below in range.
    if (ids != shown || list->count() != int(items.size())) {
        list->clearItems();
        for (const PrintFieldItem& item : items)
            list->addItem(QString::fromStdString(ansiToUtf8(item.name)),
                          item.checked ? cbChecked : cbUnchecked);
        shown = std::move(ids);
    }
    // States are set on every showing, so checks follow the model even when the rows are kept.
    for (int i = 0; i < list->count(); ++i)
        list->setItemState(i, items[size_t(i)].checked ? cbChecked : cbUnchecked);
}

void TfrmDlgPrinter::showPreview() {
    const std::vector<uint32_t>& fields = model_.previewFields();
    TZTListViewModel& view = lvPreviewTS5_->model();
    // previewScope_ starts at -1, so the first showing resets the view even when there are no
    // fields to match previewShown_.
    if (fields != previewShown_ || model_.scope() != previewScope_) {
        previewShown_ = fields;
        previewScope_ = model_.scope();
        ZTResult printed;
        model_.printedResult(&printed);
        ZTFile* file = printed.isValid() ? printed.getFile() : nullptr;
        // With no valid printed result or no checked fields the view is reset to empty.
        if (file == nullptr || fields.empty()) {
            view.reset(nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, false, false);
        } else {
            ZTSet columns(file, printed.getSetMember());
            // Each id is appended at the set's current size, so the columns keep previewFields'
            // order.
            for (uint32_t id : fields) columns.insert(id, columns.size);
            view.reset(file, &columns, file->getFieldCache(), nullptr, false, 0, &printed, false,
                       false);
        }
    }
    const std::vector<int>& widths = model_.previewWidths();
    // Only columns both the model and the grid have are sized, and only where the width differs;
    // showing_ is set during showModel, so the grid's width handler does not feed these back.
    for (int c = 0; c < int(widths.size()) && c < view.grid().getColCount(); ++c)
        if (view.getColWidth(c) != widths[size_t(c)]) view.setColWidth(c, widths[size_t(c)]);
}

void TfrmDlgPrinter::showModel() {
    // Held for every control update below, so the signals they fire are ignored by the guarded
    // handlers.
    showing_ = true;
    using M = TfrmDlgPrinterModel;
    for (int s = 0; s <= M::kScopeRecord; ++s) {
        scopes_[s]->setEnabled(model_.scopeEnabled(s));
        scopes_[s]->setChecked(model_.scope() == s);
    }
    for (int f = 0; f <= M::kFormatLabels; ++f) {
        formats_[f]->setEnabled(model_.formatEnabled(f));
        formats_[f]->setChecked(model_.format() == f);
    }
    destination_->setText(QString::fromStdString(model_.destinationName()));
    showFields(clFieldListTS4_, model_.recordFields());
    showFields(clFieldListTS5_, model_.listFields());
    (model_.recordSetFields() ? rbSetFieldsTS4_ : rbAllFieldsTS4_)->setChecked(true);
    cbSkip_->setChecked(model_.skipMultipleFields());
    cbOnePerPage_->setChecked(model_.oneRecordPerPage());
    cbNames_->setChecked(model_.displayFieldNames());
    cbAutoSize_->setChecked(model_.autoSize());
    showPreview();
    showLabelPages();
    showing_ = false;
    // Run after the label pages, once the editor holds the model's layout, so rgHorz matches the
    // caret's paragraph in that text; aligning_ guards it instead of showing_.
    mirrorAlignment();
}

}  // namespace qv
