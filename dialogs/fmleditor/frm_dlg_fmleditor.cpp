/*
 * Builds the formula editor's window over its model and keeps the two in step. The constructor
 * makes the widgets of the one tab page inside the wizard frame, lays them out in a grid and
 * connects each control to the model's setter for it. showModel copies the model's whole state
 * back into the widgets, with showing_ set so that the signals those widgets emit meanwhile are
 * not fed back to the model. Texts pass as UTF-8, and the combos' items are stored text turned to
 * UTF-8 first. cbBy's selection is counted in UTF-8 bytes by the model and in QString positions by
 * the edit, and the two helpers convert between them.
 */
#include "dialogs/fmleditor/frm_dlg_fmleditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "platform/ansi_text.h"
#include "ui/controls/zt_combo.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Positions in the edit's text and bytes of its UTF-8 form.
size_t bytesBefore(const QString& text, int position) {
    // QString positions count UTF-16 units, the model counts bytes: for "é=" position 1 takes "é",
    // which is 2 bytes of UTF-8.
    return size_t(text.left(position).toUtf8().size());
}
int positionOf(const std::string& text, size_t bytes) {
    // The byte count is first clamped to the text's size; for "é=" with 2 bytes the prefix is "é",
    // position 1.
    return int(QString::fromStdString(text.substr(0, std::min(bytes, text.size()))).size());
}

}  // namespace

TfrmDlgFmlEditor::TfrmDlgFmlEditor(TfrmDlgFmlEditorModel& model, Launcher* launcher,
                                   QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgFmlEditor");
    setWindowTitle(fromUtf8(model_.line(fmleditor_line::kCaption)));

    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    auto* tsPage = new QWidget;
    tsPage->setObjectName("tsTransmutateur");
    pcPages_->addTab(tsPage, caption("tsTransmutateur.Caption"));
    auto* page = new QGridLayout(tsPage);

    cbAction_ = new QComboBox(tsPage);
    cbAction_->setObjectName("cbAction");
    // The item's index is passed straight to setAction, so this order follows FmlAction: Replace
    // 0, Remove 1, Insert 2.
    cbAction_->addItems({"Replace", "Remove", "Insert"});
    cbField_ = new QComboBox(tsPage);
    cbField_->setObjectName("cbField");
    cbField_->setEditable(true);
    // A typed name is not added to the items, which stay the model's field names that showModel
    // compares them with.
    cbField_->setInsertPolicy(QComboBox::NoInsert);
    lbField_ = new ZTListBox(tsPage);
    lbField_->setObjectName("lbField");
    cbWhat_ = new TZTCombo(tsPage);
    cbWhat_->setObjectName("cbWhat");
    cbEntireTxt_ = new QCheckBox(caption("cbEntireTxt.Caption"), tsPage);
    cbEntireTxt_->setObjectName("cbEntireTxt");
    cbBy_ = new TZTCombo(tsPage);
    cbBy_->setObjectName("cbBy");
    cbFormula_ = new QCheckBox(caption("cbFormula.Caption"), tsPage);
    cbFormula_->setObjectName("cbFormula");
    lblEqual_ = new QLabel(caption("lblEqual.Caption"), tsPage);
    lblEqual_->setObjectName("lblEqual");
    btnInsertFml_ = new QPushButton(caption("btnInsertFml.Caption"), tsPage);
    btnInsertFml_->setObjectName("btnInsertFml");
    auto* rgLimit = new QGroupBox(caption("rgLimit.Caption"), tsPage);
    rgLimit->setObjectName("rgLimit");
    auto* limits = new QVBoxLayout(rgLimit);
    // The order follows FmlScope (selection 0 to search 3), so index i becomes FmlScope(i) in the
    // connections and in showModel.
    const char* const names[] = {"rbSelection", "rbSet", "rbFile", "rbSearch"};
    for (size_t i = 0; i < 4; ++i) {
        scopes_[i] = new QRadioButton(caption(std::string(names[i]) + ".Caption"), rgLimit);
        scopes_[i]->setObjectName(names[i]);
        limits->addWidget(scopes_[i]);
    }
    reSentence_ = new QTextEdit(tsPage);
    reSentence_->setObjectName("reSentence");
    reSentence_->setReadOnly(true);
    reSentence_->setAcceptRichText(false);
    reSentence_->setTabChangesFocus(true);
    // The information colour: the tool tips' base.
    QPalette info = reSentence_->palette();
    info.setColor(QPalette::Base, info.color(QPalette::ToolTipBase));
    info.setColor(QPalette::Text, info.color(QPalette::ToolTipText));
    reSentence_->setPalette(info);
    reSentence_->setMaximumHeight(64);

    page->addWidget(buddyLabel(caption("lblAction.Caption"), cbAction_, tsPage), 0, 0);
    page->addWidget(cbAction_, 1, 0);
    page->addWidget(buddyLabel(caption("lblField.Caption"), cbField_, tsPage), 2, 0);
    page->addWidget(cbField_, 3, 0);
    page->addWidget(buddyLabel(caption("lblWhat.Caption"), cbWhat_, tsPage), 4, 0);
    page->addWidget(cbWhat_, 5, 0);
    page->addWidget(cbEntireTxt_, 6, 0);
    page->addWidget(buddyLabel(caption("lblBy.Caption"), cbBy_, tsPage), 7, 0);
    auto* byRow = new QHBoxLayout;
    byRow->addWidget(lblEqual_);
    byRow->addWidget(cbBy_, 1);
    byRow->addWidget(btnInsertFml_);
    page->addLayout(byRow, 8, 0);
    page->addWidget(cbFormula_, 9, 0);
    page->addWidget(buddyLabel(caption("lblInsertField.Caption"), lbField_, tsPage), 0, 1);
    page->addWidget(lbField_, 1, 1, 6, 1);
    page->addWidget(rgLimit, 7, 1, 3, 1);
    page->addWidget(buddyLabel(caption("lblSentence.Caption"), reSentence_, tsPage), 10, 0, 1, 2);
    page->addWidget(reSentence_, 11, 0, 1, 2);

    // The wizard runs over the model's wizard state, with the help topic of the page.
    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_, {kFmlEditorHelp});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(720, 480);

    QObject::connect(cbAction_, &QComboBox::activated, this,
                     [this](int index) { model_.setAction(index); });
    // Edits made by showModel itself are not sent back to the model.
    QObject::connect(cbField_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!showing_) model_.setCbField(text.toStdString());
    });
    QObject::connect(cbWhat_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!showing_) model_.setCbWhat(text.toStdString());
    });
    QObject::connect(cbBy_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (showing_) return;
        model_.setCbBy(text.toStdString());
        // Changing the text moves the caret, so the model's selection is read again right after
        // its text.
        readBySelection();
    });
    // Only an editable combo has a line edit; without one the selection is not followed.
    if (QLineEdit* edit = cbBy_->lineEdit()) {
        QObject::connect(edit, &QLineEdit::selectionChanged, this, [this] { readBySelection(); });
        QObject::connect(edit, &QLineEdit::cursorPositionChanged, this,
                         [this] { readBySelection(); });
    }
    QObject::connect(cbEntireTxt_, &QCheckBox::clicked, this,
                     [this](bool on) { model_.setEntireTxt(on); });
    QObject::connect(cbFormula_, &QCheckBox::clicked, this,
                     [this](bool on) { model_.setFormula(on); });
    QObject::connect(btnInsertFml_, &QPushButton::clicked, this,
                     [this] { model_.btnInsertFmlClick(); });
    QObject::connect(lbField_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!showing_) model_.setLbFieldIndex(row);
    });
    QObject::connect(lbField_, &QListWidget::itemDoubleClicked, this,
                     [this] { model_.lbFieldDblClick(); });
    for (size_t i = 0; i < 4; ++i)
        QObject::connect(scopes_[i], &QRadioButton::clicked, this, [this, i] {
            if (!showing_) model_.setScope(FmlScope(i));
        });
    setTypedFirst(cbWhat_->lineEdit());
    bindModel();
}

TfrmDlgFmlEditor::~TfrmDlgFmlEditor() = default;

void TfrmDlgFmlEditor::readBySelection() {
    QLineEdit* edit = cbBy_->lineEdit();
    // Leaving the edit clears its selection: what it was stays the model's.
    if (showing_ || !edit || !edit->hasFocus()) return;
    const QString text = edit->text();
    // With no selection, start and end are both the caret, an empty selection, so an insert goes
    // in at the caret.
    int start = edit->cursorPosition(), end = start;
    if (edit->hasSelectedText()) {
        start = edit->selectionStart();
        end = edit->selectionEnd();
    }
    model_.setBySelection(bytesBefore(text, start), bytesBefore(text, end));
}

void TfrmDlgFmlEditor::showCombo(TZTCombo* combo, const ZTComboModel& items,
                                 const std::string& text, bool enabled) {
    std::vector<std::string> shown;
    // The items are refilled only when they differ from the model's, so an unchanged list is not
    // cleared at every show.
    for (int i = 0; i < combo->count(); ++i) shown.push_back(combo->itemText(i).toStdString());
    std::vector<std::string> wanted;
    for (const std::string& item : items.items()) wanted.push_back(ansiToUtf8(item));
    if (shown != wanted) {
        combo->clear();
        for (const std::string& item : wanted) combo->addItem(fromUtf8(item));
    }
    // setEditText moves the caret and drops the selection, so it is called only when the text
    // really differs.
    if (combo->currentText().toStdString() != text) combo->setEditText(fromUtf8(text));
    combo->setEnabled(enabled);
}

void TfrmDlgFmlEditor::showModel() {
    // Every widget change below emits signals; while this is set, the handlers above ignore them.
    showing_ = true;
    // The model's action starts at -1, which leaves the combo with no item selected.
    cbAction_->setCurrentIndex(model_.action());
    std::vector<std::string> names = model_.fieldNames();
    std::vector<std::string> shown;
    for (int i = 0; i < cbField_->count(); ++i)
        shown.push_back(cbField_->itemText(i).toStdString());
    if (shown != names) {
        cbField_->clear();
        for (const std::string& name : names) cbField_->addItem(fromUtf8(name));
    }
    if (cbField_->currentText().toStdString() != model_.cbField())
        cbField_->setEditText(fromUtf8(model_.cbField()));
    // The list is reassigned only when its names or IDs differ from the model's.
    if (lbField_->idModel().names() != model_.lbField().names() ||
        !lbField_->idModel().ids().equals(model_.lbField().ids()))
        lbField_->assign(model_.lbField());
    if (lbField_->currentRow() != model_.lbFieldIndex())
        lbField_->setCurrentRow(model_.lbFieldIndex());
    // The field list and the f(x) button are enabled and disabled together with cbBy.
    lbField_->setEnabled(model_.byEnabled());

    showCombo(cbWhat_, model_.whatCombo(), model_.cbWhat(), model_.whatEnabled());
    cbEntireTxt_->setChecked(model_.entireTxt());
    cbEntireTxt_->setEnabled(model_.entireEnabled());
    showCombo(cbBy_, model_.byCombo(), model_.cbBy(), model_.byEnabled());
    cbFormula_->setChecked(model_.formula());
    cbFormula_->setEnabled(model_.formulaEnabled());
    lblEqual_->setVisible(model_.equalVisible());
    btnInsertFml_->setEnabled(model_.byEnabled());
    for (size_t i = 0; i < 4; ++i) {
        scopes_[i]->setEnabled(model_.scopeEnabled(FmlScope(i)));
        scopes_[i]->setChecked(model_.scope() == FmlScope(i));
    }

    // The sentence: text runs with their formats, never markup.
    reSentence_->clear();
    QTextCursor cursor(reSentence_->document());
    for (const SentenceRun& run : model_.sentence()) {
        QTextCharFormat format;
        // An emphasised run, a value the user gave, is bold and the rest normal weight.
        format.setFontWeight(run.emphasis ? QFont::Bold : QFont::Normal);
        cursor.insertText(fromUtf8(run.text), format);
    }

    // An insert puts the focus and the selection into cbBy.
    if (model_.byFocusRequests() != byFocusSeen_) {
        // Each bump of the model's counter is acted on once: with the model at 3 and 2 seen, the
        // focus is taken and 3 recorded, so later shows leave the focus alone.
        byFocusSeen_ = model_.byFocusRequests();
        if (QLineEdit* edit = cbBy_->lineEdit()) {
            edit->setFocus();
            // The model's byte offsets are turned into the edit's positions within cbBy's text.
            const int start = positionOf(model_.cbBy(), model_.bySelStart());
            const int end = positionOf(model_.cbBy(), model_.bySelEnd());
            // A non-empty span is selected, the inserted text; otherwise the caret is put at its
            // start.
            if (end > start)
                edit->setSelection(start, end - start);
            else
                edit->setCursorPosition(start);
        }
    }
    // Cleared only at the end, so the selection and caret signals from the focus step above also
    // find showing_ set and leave the model's selection as it is.
    showing_ = false;
}

}  // namespace qv
