/*
 * Builds the Qt window of the import wizard over TfrmDlgImportModel: four tab pages (Format,
 * Source, Destination, Fields) placed in a TZTWizard, which takes the tab widget as its page
 * control. Each control's signal goes to one model setter, wrapped by user(). showModel copies the
 * whole model back into the controls while the filling_ counter is raised. The model reaches the
 * window only through focusRename, which the constructor sets and the destructor clears.
 */
#include "dialogs/import/frm_dlg_import.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "platform/ansi_text.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

namespace {

// Model strings are window text (UTF-8), so they convert to QString directly.
QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

TfrmDlgImport::TfrmDlgImport(TfrmDlgImportModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgImport");
    pcPages_ = named(new QTabWidget, "pcPages");
    pcPages_->addTab(formatPage(), caption("tsFormat.Caption"));
    pcPages_->addTab(sourcePage(), caption("tsSource.Caption"));
    pcPages_->addTab(destinationPage(), caption("tsDestination.Caption"));
    pcPages_->addTab(fieldsPage(), caption("tsFields.Caption"));

    // The wizard runs on the model's own wizard state, so the model decides which pages show and
    // which are complete.
    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    // Wider in wizard mode (720) than as a plain form (560); the height is 460 either way.
    resize(model_.wizard().isWizard() ? 720 : 560, 460);

    // Showing a page reads its preview again.
    QObject::connect(pcPages_, &QTabWidget::currentChanged, this,
                     user([this](int page) { model_.pageShown(page); }));
    // The model calls this after refusing an empty column name: it switches to the Fields tab,
    // then focuses the name edit.
    model_.focusRename = [this] {
        pcPages_->setCurrentIndex(kPageFields);
        edFieldName_->setFocus();
    };
    bindModel();
}

TfrmDlgImport::~TfrmDlgImport() {
    // Cleared so that the model, which may outlive this window, never calls into a destroyed
    // window.
    model_.focusRename = nullptr;
}

QTableWidget* TfrmDlgImport::grid(const char* name) {
    auto* g = named(new QTableWidget, name);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A preview is read, not edited: Tab leaves it for the next control.
    g->setTabKeyNavigation(false);
    g->verticalHeader()->hide();
    return g;
}

// Built twice, once for the Format page (which 0) and once for the Fields page (which 1). Each
// pair has its own button group, and both pairs drive the same model option.
QWidget* TfrmDlgImport::charsetBox(int which) {
    auto* box = new QGroupBox;
    auto* row = new QHBoxLayout(box);
    rbAnsi_[which] =
        named(new QRadioButton(caption("rbAnsi.Caption")), which == 0 ? "rbAnsi" : "rbAnsi2");
    rbDos_[which] =
        named(new QRadioButton(caption("rbDos.Caption")), which == 0 ? "rbDos" : "rbDos2");
    auto* group = new QButtonGroup(box);
    group->addButton(rbAnsi_[which]);
    group->addButton(rbDos_[which]);
    row->addWidget(rbAnsi_[which]);
    row->addWidget(rbDos_[which]);
    // Only the DOS button is wired. Toggling ANSI on turns DOS off in the group, which sends
    // setDosCharset(false).
    QObject::connect(rbDos_[which], &QRadioButton::toggled, this,
                     user([this](bool on) { model_.setDosCharset(on); }));
    return box;
}

QWidget* TfrmDlgImport::formatPage() {
    auto* page = named(new QWidget, "tsFormat");
    auto* column = new QVBoxLayout(page);
    auto* delimiters = new QGroupBox;
    auto* row = new QHBoxLayout(delimiters);
    rbTab_ = named(new QRadioButton(caption("rbTab.Caption")), "rbTab");
    rbComma_ = named(new QRadioButton(caption("rbComma.Caption")), "rbComma");
    row->addWidget(rbTab_);
    row->addWidget(rbComma_);
    auto* top = new QHBoxLayout;
    top->addWidget(delimiters);
    top->addWidget(charsetBox(0));
    column->addLayout(top);
    cbFirstLine_ = named(new QCheckBox(caption("cbFirstLine.Caption")), "cbFirstLine");
    column->addWidget(cbFirstLine_);
    grids_[0] = grid("sgFormat");
    column->addWidget(grids_[0], 1);
    // rbTab_ has no handler. The two radio buttons are auto-exclusive in their group box, so
    // checking Tab unchecks Comma, which sends setCommaMode(false).
    QObject::connect(rbComma_, &QRadioButton::toggled, this,
                     user([this](bool on) { model_.setCommaMode(on); }));
    // Checked means the first line holds field names; the model keeps the reverse flag (kFirstRow
    // set means no names).
    QObject::connect(cbFirstLine_, &QCheckBox::toggled, this,
                     user([this](bool on) { model_.setFirstLineNames(on); }));
    return page;
}

QWidget* TfrmDlgImport::sourcePage() {
    auto* page = named(new QWidget, "tsSource");
    auto* column = new QVBoxLayout(page);
    lbTables_ = named(new QListWidget, "lbTables");
    lblNoTable_ = named(new QLabel(caption("lblNoTable.Caption")), "lblNoTable");
    column->addWidget(lbTables_);
    column->addWidget(lblNoTable_);
    grids_[1] = grid("sgSource");
    column->addWidget(grids_[1], 1);
    QObject::connect(lbTables_, &QListWidget::currentRowChanged, this,
                     user([this](int row) { model_.selectTable(row); }));
    return page;
}

QWidget* TfrmDlgImport::destinationPage() {
    auto* page = named(new QWidget, "tsDestination");
    auto* column = new QVBoxLayout(page);
    lblDestination_ = named(new QLabel, "lblDestination");
    cbDestFile_ = named(new QComboBox, "cbDestFile");
    rbNewSet_ = named(new QRadioButton(caption("rbNewSet.Caption")), "rbNewSet");
    edSetName_ = named(new QLineEdit, "edSetName");
    rbExistingSet_ = named(new QRadioButton(caption("rbExistingSet.Caption")), "rbExistingSet");
    lbSets_ = named(new QListWidget, "lbSets");
    for (QWidget* w : std::initializer_list<QWidget*>{lblDestination_, cbDestFile_, rbNewSet_,
                                                      edSetName_, rbExistingSet_})
        column->addWidget(w);
    column->addWidget(lbSets_, 1);
    QObject::connect(cbDestFile_, &QComboBox::currentIndexChanged, this, user([this](int row) {
                         // A refused choice redraws every control from the model, which puts the
                         // combo back on the model's destination row.
                         if (!model_.selectDestination(row)) showModel();
                     }));
    QObject::connect(rbNewSet_, &QRadioButton::toggled, this,
                     user([this](bool on) { model_.setNewSet(on); }));
    QObject::connect(edSetName_, &QLineEdit::textEdited, this,
                     user([this](const QString& s) { model_.setSetName(s.toStdString()); }));
    QObject::connect(lbSets_, &QListWidget::currentRowChanged, this, user([this](int row) {
                         // The list row is turned into the set's ID, because the model selects
                         // sets by ID.
                         model_.selectExistingSet(model_.sets().getIDFromIndex(row));
                     }));
    return page;
}

QWidget* TfrmDlgImport::fieldsPage() {
    auto* page = named(new QWidget, "tsFields");
    auto* column = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    clColumns_ = named(new QListWidget, "clColumns");
    top->addWidget(clColumns_, 1);
    auto* side = new QVBoxLayout;
    auto* label = new QLabel(caption("lblFieldName.Caption"));
    edFieldName_ = named(new QLineEdit, "edFieldName");
    label->setBuddy(edFieldName_);
    side->addWidget(label);
    side->addWidget(edFieldName_);
    side->addWidget(charsetBox(1));
    side->addStretch(1);
    top->addLayout(side);
    column->addLayout(top);
    lblNoFields_ = named(new QLabel(caption("lblNoFields.Caption")), "lblNoFields");
    column->addWidget(lblNoFields_);
    grids_[2] = grid("sgFields");
    column->addWidget(grids_[2], 1);
    QObject::connect(clColumns_, &QListWidget::currentRowChanged, this,
                     user([this](int row) { model_.selectColumn(row); }));
    QObject::connect(
        clColumns_, &QListWidget::itemChanged, this, user([this](QListWidgetItem* item) {
            model_.checkColumn(clColumns_->row(item), item->checkState() == Qt::Checked);
        }));
    // textEdited fires only on typing, not on setText, so showModel filling this edit does not
    // rename anything. The name goes to the model's current column.
    QObject::connect(edFieldName_, &QLineEdit::textEdited, this, user([this](const QString& s) {
                         model_.renameColumn(model_.currentColumn(), s.toStdString());
                     }));
    return page;
}

// The column count is the larger of the header size and the widest row, so ragged rows fit. For
// example, a header of 2 and rows of 3 and 1 cells give 3 columns, and the short row leaves two
// cells empty.
void TfrmDlgImport::showGrid(QTableWidget* g, const std::vector<std::string>& header,
                             const ImportRows& rows) {
    int columns = int(header.size());
    for (const auto& row : rows) columns = std::max(columns, int(row.size()));
    // Removes every item and header label before the grid is rebuilt.
    g->clear();
    g->setColumnCount(columns);
    g->setRowCount(int(rows.size()));
    // The previews pass no header, so only the Fields grid shows column titles.
    g->horizontalHeader()->setVisible(!header.empty());
    QStringList labels;
    for (const std::string& h : header) labels << text(h);
    g->setHorizontalHeaderLabels(labels);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[size_t(r)].size()); ++c)
            g->setItem(r, c, new QTableWidgetItem(text(rows[size_t(r)][size_t(c)])));
}

// Pushes every model value into the controls. Many of these setters emit the very signals wired to
// the model, so filling_ is raised for the whole refresh and lowered at the end. As a counter, it
// stays balanced when refreshes nest.
void TfrmDlgImport::showModel() {
    ++filling_;
    // Format.
    rbTab_->setChecked(!model_.commaMode());
    rbComma_->setChecked(model_.commaMode());
    rbTab_->setEnabled(model_.delimitersEnabled());
    rbComma_->setEnabled(model_.delimitersEnabled());
    for (int i = 0; i < 2; ++i) {
        rbAnsi_[i]->setChecked(!model_.dosCharset());
        rbDos_[i]->setChecked(model_.dosCharset());
    }
    cbFirstLine_->setChecked(model_.firstLineNames());
    cbFirstLine_->setEnabled(model_.firstLineEnabled());
    showGrid(grids_[0], {}, model_.previewRows());
    // Source.
    if (lbTables_->count() != int(model_.tables().size())) {
        lbTables_->clear();
        for (const std::string& t : model_.tables()) lbTables_->addItem(text(t));
    }
    lbTables_->setCurrentRow(model_.tableRow());
    lblNoTable_->setVisible(model_.tables().empty());
    // The Source page shows the same preview rows as Format, since the model holds one preview for
    // the current source.
    showGrid(grids_[1], {}, model_.previewRows());
    // Destination.
    lblDestination_->setText(text(model_.destinationHeading()));
    if (cbDestFile_->count() != int(model_.destinations().size())) {
        cbDestFile_->clear();
        for (const std::string& d : model_.destinations()) cbDestFile_->addItem(text(d));
    }
    cbDestFile_->setCurrentIndex(model_.destinationRow());
    rbNewSet_->setChecked(model_.newSet());
    rbExistingSet_->setChecked(!model_.newSet());
    rbExistingSet_->setEnabled(model_.existingSetEnabled());
    // Set only when the text differs, so a name being typed keeps its cursor and is not rewritten.
    if (edSetName_->text().toStdString() != model_.setName())
        edSetName_->setText(text(model_.setName()));
    lbSets_->clear();
    // Set names are stored text (Windows-1252) and are converted for display. This list is rebuilt
    // on every refresh.
    for (const std::string& name : model_.sets().names()) lbSets_->addItem(text(ansiToUtf8(name)));
    lbSets_->setCurrentRow(model_.sets().getIndexFromID(model_.existingSetID()));
    lbSets_->setEnabled(!model_.newSet());
    // Fields.
    clColumns_->clear();
    for (const ImportColumn& c : model_.columns()) {
        auto* item = new QListWidgetItem(text(c.name), clColumns_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.checked ? Qt::Checked : Qt::Unchecked);
    }
    clColumns_->setCurrentRow(model_.currentColumn());
    // The edit shows the current column's name without its external marker.
    if (edFieldName_->text().toStdString() != model_.renameText())
        edFieldName_->setText(text(model_.renameText()));
    // The "No fields selected" label shows only when no column is checked and the target is a new
    // set.
    lblNoFields_->setVisible(model_.noFieldsSelected());
    showGrid(grids_[2], model_.fieldsHeader(), model_.fieldsRows());
    --filling_;
}

}  // namespace qv
