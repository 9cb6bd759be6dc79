/*
 * Builds the Qt window for the function-insert model and keeps it in step with that model. Widget
 * signals call into the model when a function is selected, a box is typed in or left, or a field
 * is double-clicked. showModel copies the model's state back into the widgets, and showing_ stays
 * set throughout it, so the signals its own updates raise are not fed back. Widgets count
 * character positions and the model counts UTF-8 bytes, so two helpers convert between them. The
 * event filter records each box's selection as the box is left, and a later field double-click
 * replaces that selection.
 */
#include "dialogs/functions/frm_dlg_functions.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/ansi_text.h"
#include "ui/controls/zt_combo.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Character positions of a text and the UTF-8 byte offsets the model counts in.
size_t byteOffset(const QString& text, int position) {
    // Example: in "é+x" position 2 is byte 3, because é takes two bytes in UTF-8.
    return size_t(text.left(position).toUtf8().size());
}
int charPosition(const std::string& text, size_t offset) {
    // The reverse: byte 3 of "é+x" gives position 2, and an offset past the end counts as the end.
    return int(QString::fromStdString(text.substr(0, std::min(offset, text.size()))).size());
}

}  // namespace

TfrmDlgFunctions::TfrmDlgFunctions(TfrmDlgFunctionsModel& model, Launcher* launcher,
                                   QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgFunctions");

    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    auto* tsFunctions = new QWidget;
    tsFunctions->setObjectName("tsFunctions");
    pcPages_->addTab(tsFunctions, caption("tsFunctions.Caption"));
    auto* page = new QVBoxLayout(tsFunctions);

    auto* top = new QHBoxLayout;
    lbFcts_ = new QListWidget(tsFunctions);
    lbFcts_->setObjectName("lbFcts");
    lbFcts_->setAccessibleName(caption("tsFunctions.Caption"));
    lbFcts_->setMaximumWidth(140);
    reFctDescription_ = new QTextEdit(tsFunctions);
    reFctDescription_->setObjectName("reFctDescription");
    reFctDescription_->setReadOnly(true);
    reFctDescription_->setAcceptRichText(false);
    reFctDescription_->setAccessibleName("Description");
    // Information, in the colours of a tool tip.
    QPalette info = reFctDescription_->palette();
    info.setColor(QPalette::Base, info.color(QPalette::ToolTipBase));
    info.setColor(QPalette::Text, info.color(QPalette::ToolTipText));
    reFctDescription_->setPalette(info);
    top->addWidget(lbFcts_);
    top->addWidget(reFctDescription_, 1);
    page->addLayout(top, 1);

    auto* bottom = new QHBoxLayout;
    gbParams_ = new QGroupBox(caption("gbParams.Caption"), tsFunctions);
    gbParams_->setObjectName("gbParams");
    auto* grid = new QGridLayout(gbParams_);
    auto* lblCurrentValue = new QLabel(caption("lblCurrentValue.Caption"), gbParams_);
    lblCurrentValue->setObjectName("lblCurrentValue");
    grid->addWidget(lblCurrentValue, 0, 2);
    for (int i = 1; i <= TfrmDlgFunctionsModel::kBoxes; ++i) {
        const QString n = QString::number(i);
        // Row i of the grid holds box i's label, its editable combo and its value label.
        auto* combo = new TZTCombo(gbParams_);
        combo->setObjectName("cbParam" + n);
        combo->setMinimumWidth(160);
        // The combo takes the focus and hands its events to the edit directly.
        combo->installEventFilter(this);
        auto* label = new QLabel(gbParams_);
        label->setObjectName("lblParam" + n);
        label->setBuddy(combo);
        auto* value = new QLabel(gbParams_);
        value->setObjectName("lblParam" + n + "Val");
        value->setTextFormat(Qt::PlainText);
        value->setMinimumWidth(120);
        grid->addWidget(label, i, 0);
        grid->addWidget(combo, i, 1);
        grid->addWidget(value, i, 2);
        lblParam_[size_t(i - 1)] = label;
        cbParam_[size_t(i - 1)] = combo;
        lblParamVal_[size_t(i - 1)] = value;
        QObject::connect(combo, &QComboBox::editTextChanged, this, [this, i](const QString& text) {
            // Each edit goes to the model as UTF-8; text that showModel sets itself is not echoed
            // back.
            if (!showing_) model_.setParamText(i, text.toStdString());
        });
    }
    auto* lblCurrentResult = new QLabel(caption("lblCurrentResult.Caption"), gbParams_);
    lblCurrentResult->setObjectName("lblCurrentResult");
    lblResult_ = new QLabel(gbParams_);
    lblResult_->setObjectName("lblResult");
    lblResult_->setTextFormat(Qt::PlainText);
    // The result sits in row 4, below the three boxes, with its caption right-aligned in the combo
    // column.
    grid->addWidget(lblCurrentResult, 4, 1, Qt::AlignRight);
    grid->addWidget(lblResult_, 4, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    ztlbFields_ = new ZTListBox(tsFunctions);
    ztlbFields_->setObjectName("ztlbFields");
    ztlbFields_->setAccessibleName("Fields");
    ztlbFields_->setMaximumWidth(160);
    bottom->addWidget(gbParams_, 1);
    bottom->addWidget(ztlbFields_);
    page->addLayout(bottom);

    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_, {kFunctionsHelp});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(680, 460);

    QObject::connect(lbFcts_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Rows that change while showModel refills or reselects the list do not reach the model.
        if (!showing_) model_.selectFunction(row);
    });
    QObject::connect(ztlbFields_, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item) { lbFieldsDblClick(ztlbFields_->row(item)); });
    bindModel();
}

TfrmDlgFunctions::~TfrmDlgFunctions() = default;

bool TfrmDlgFunctions::eventFilter(QObject* watched, QEvent* event) {
    // The box is left when the focus goes to another control of the form, not to the box's own
    // list or another window.
    const auto reason = event->type() == QEvent::FocusOut
                            ? static_cast<QFocusEvent*>(event)->reason()
                            : Qt::OtherFocusReason;
    // A focus move to the combo's own drop-down, or to another window, does not count as leaving
    // the box.
    if (event->type() == QEvent::FocusOut && reason != Qt::PopupFocusReason &&
        reason != Qt::ActiveWindowFocusReason) {
        for (int i = 1; i <= TfrmDlgFunctionsModel::kBoxes; ++i) {
            if (watched != cbParam(i)) continue;
            QLineEdit* edit = cbParam(i)->lineEdit();
            // Read before the edit lets go of its selection.
            const int start =
                edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            const int end = edit->hasSelectedText() ? edit->selectionEnd() : start;
            leftSelection_[size_t(i - 1)] = {start, end};
            // The selection is saved even while showing or disabled; only the model call is
            // skipped.
            if (!showing_ && cbParam(i)->isEnabled()) model_.leaveParam(i);
        }
    }
    // The base filter still sees every event.
    return TDlgFormWindow::eventFilter(watched, event);
}

void TfrmDlgFunctions::lbFieldsDblClick(int row) {
    const int before = model_.lastBox();
    if (before < 1 || before > TfrmDlgFunctionsModel::kBoxes) return;
    // The saved positions are characters of the widget's text and are turned into byte offsets of
    // that same text.
    const QString text = cbParam(before)->currentText();
    const auto [start, end] = leftSelection_[size_t(before - 1)];
    int box = 0;
    size_t caret = 0;
    // When the model inserts nothing (no field list, or no box in use), the box and focus stay as
    // they were.
    if (!model_.insertField(row, byteOffset(text, start), byteOffset(text, end), &box, &caret))
        return;
    // The model may fall back to box 1, so the combo is the one the model reports.
    TZTCombo* combo = cbParam(box);
    const int position = charPosition(model_.paramText(box), caret);
    // The caret is saved as the box's empty selection, so a second double-click inserts right
    // after the first field.
    leftSelection_[size_t(box - 1)] = {position, position};
    combo->setFocus(Qt::OtherFocusReason);
    combo->lineEdit()->setCursorPosition(position);
}

void TfrmDlgFunctions::showDescription() {
    // An unchanged description is not rebuilt, so typing, which only re-evaluates, leaves the view
    // where the user scrolled it.
    if (model_.description() == shownDescription_) return;
    shownDescription_ = model_.description();
    // Built while hidden from the screen, shown once whole.
    reFctDescription_->setUpdatesEnabled(false);
    reFctDescription_->clear();
    QTextCursor cursor(reFctDescription_->document());
    for (const TextRun& run : shownDescription_) {
        QTextCharFormat format;
        format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        // Each run is inserted in its own weight, so bold and plain alternate as the markers set
        // them.
        cursor.insertText(qs(run.text), format);
    }
    // The view starts at the heading with the call form.
    reFctDescription_->moveCursor(QTextCursor::Start);
    reFctDescription_->setUpdatesEnabled(true);
}

void TfrmDlgFunctions::showModel() {
    // Set for the whole update, so combo and list signals raised here do not reach the model.
    showing_ = true;
    const std::vector<std::string> names = model_.functionNames();
    bool same = int(names.size()) == lbFcts_->count();
    for (int r = 0; same && r < lbFcts_->count(); ++r)
        same = lbFcts_->item(r)->text() == qs(names[size_t(r)]);
    // The list is refilled only when its names differ.
    if (!same) {
        lbFcts_->clear();
        for (const std::string& name : names) lbFcts_->addItem(qs(name));
    }
    if (lbFcts_->currentRow() != model_.selectedFunction())
        lbFcts_->setCurrentRow(model_.selectedFunction());
    showDescription();

    for (int i = 1; i <= TfrmDlgFunctionsModel::kBoxes; ++i) {
        const bool on = model_.paramEnabled(i);
        lblParam(i)->setText(qs(model_.paramLabel(i)));
        lblParam(i)->setEnabled(on);
        lblParamVal(i)->setEnabled(on);
        lblParamVal(i)->setText(qs(model_.paramValue(i)));
        TZTCombo* combo = cbParam(i);
        combo->setEnabled(on);
        const std::vector<std::string>& items = model_.paramList(i).items();
        // A box's drop-down is rebuilt only when its items differ from the model's list.
        if (combo->model().items() != items) {
            ZTArrayP<ZTStr*> list;
            for (const std::string& item : items) {
                auto entry = std::make_unique<ZTStr>();
                entry->assign(item.c_str());
                list.add(entry.release(), true);
            }
            combo->insertHistory(&list, true);
        }
        const QString text = qs(model_.paramText(i));
        // Text is replaced only when it differs, for example when leaving a box turns abc into
        // "abc". The caret is put back, capped at the new length.
        if (combo->currentText() != text) {
            QLineEdit* edit = combo->lineEdit();
            const int caret = edit->cursorPosition();
            combo->setEditText(text);
            edit->setCursorPosition(std::min(caret, int(text.size())));
        }
    }
    lblResult_->setText(qs(model_.result()));

    // The field list is reassigned only when its names change.
    if (ztlbFields_->idModel().names() != model_.fields().names())
        ztlbFields_->assign(model_.fields());
    ztlbFields_->setEnabled(model_.fieldsEnabled());
    showing_ = false;
}

}  // namespace qv
