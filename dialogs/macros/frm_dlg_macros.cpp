/*
 * Builds the macro properties form as three tab pages of edits, checkboxes and buttons inside a
 * wizard frame, and ties each control to a field or a call on a shared TfrmDlgMacrosModel. The
 * constructor connects the controls so that user edits flow one way into the model. showModel
 * writes the model back into every control, including derived texts and enabled states. Strings
 * cross between the model's ANSI form and Qt's UTF-8 text through ansiToUtf8 and utf8ToAnsi. The
 * model is held by reference, and the slots use it for as long as the form lives.
 */
#include "dialogs/macros/frm_dlg_macros.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ansi_text.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

namespace {

// Turns a model string into display text by way of UTF-8; every model text shown in an edit or a
// caption goes through this helper.
QString shown(const std::string& ansi) {
    return QString::fromStdString(ansiToUtf8(ansi));
}

// Each control gets an object name equal to its accessor's name without the trailing underscore,
// so it can also be found with findChild.
QLineEdit* edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QCheckBox* check(const char* name, const QString& caption, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

// With auto-default off, a focused button does not become the dialog default, so Enter typed in an
// edit does not also click it.
QPushButton* push(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Work runs in a fixed order: pages, then the wizard, then connections, then setTypedFirst and
// bindModel. showModel uses every control pointer, and those members have no initializers, so
// anything that could reach showModel has to come after all the widgets exist.
TfrmDlgMacros::TfrmDlgMacros(TfrmDlgMacrosModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgMacros");
    setWindowTitle(caption("frmDlgMacros.Caption"));
    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");

    // Page "Macros".
    auto* tsMacros = new QWidget;
    tsMacros->setObjectName("tsMacros");
    // The order of the addTab calls sets the page indices: Macros is 0, Options 1, Advanced 2.
    pcPages_->addTab(tsMacros, caption("tsMacros.Caption"));
    auto* macros = new QVBoxLayout(tsMacros);
    auto* names = new QFormLayout;
    edName_ = edit("edName", tsMacros);
    edComment_ = edit("edComment", tsMacros);
    names->addRow(caption("lblName.Caption"), edName_);
    names->addRow(caption("lblComment.Caption"), edComment_);
    macros->addLayout(names);
    auto* visible = new QGroupBox(caption("gbVisible.Caption"), tsMacros);
    auto* visibleRows = new QVBoxLayout(visible);
    cbMenu_ = check("cbMenu", caption("cbMenu.Caption"), visible);
    cbButton_ = check("cbButton", caption("cbButton.Caption"), visible);
    btnBitmap_ = push("btnBitmap", caption("btnBitmap.Caption"), visible);
    visibleRows->addWidget(cbMenu_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(cbButton_);
    buttonRow->addWidget(btnBitmap_);
    visibleRows->addLayout(buttonRow);
    macros->addWidget(visible);
    auto* execution = new QGroupBox(caption("gbExecution.Caption"), tsMacros);
    auto* executionRows = new QVBoxLayout(execution);
    cbLoop_ = check("cbLoop", caption("cbLoop.Caption"), execution);
    cbNext_ = check("cbNext", caption("cbNext.Caption"), execution);
    executionRows->addWidget(cbLoop_);
    executionRows->addWidget(cbNext_);
    macros->addWidget(execution);
    auto* macroButtons = new QHBoxLayout;
    btnEdit_ = push("btnEdit", caption("btnEdit.Caption"), tsMacros);
    btnDel_ = push("btnDel", caption("btnDel.Caption"), tsMacros);
    macroButtons->addWidget(btnEdit_);
    macroButtons->addWidget(btnDel_);
    macroButtons->addStretch(1);
    macros->addLayout(macroButtons);
    macros->addStretch(1);

    // Page "Options".
    auto* tsOptions = new QWidget;
    tsOptions->setObjectName("tsOptions");
    pcPages_->addTab(tsOptions, caption("tsOptions.Caption"));
    auto* options = new QVBoxLayout(tsOptions);
    auto* shortcut = new QGroupBox(caption("gbShortcut.Caption"), tsOptions);
    auto* shortcutRow = new QHBoxLayout(shortcut);
    edHotKey_ = edit("edHotKey", shortcut);
    // The hot key is never typed here. Its text comes from model_.hotKeyText() in showModel, and
    // btnDefine_ and btnDelete_ pass changes to the model.
    edHotKey_->setReadOnly(true);
    btnDefine_ = push("btnDefine", caption("btnDefine.Caption"), shortcut);
    btnDelete_ = push("btnDelete", caption("btnDelete.Caption"), shortcut);
    shortcutRow->addWidget(edHotKey_, 1);
    shortcutRow->addWidget(btnDefine_);
    shortcutRow->addWidget(btnDelete_);
    options->addWidget(shortcut);
    cbOutside_ = check("cbOutside", caption("cbOutside.Caption"), tsOptions);
    options->addWidget(cbOutside_);
    auto* startup = new QGroupBox(caption("gbStartup.Caption"), tsOptions);
    auto* startupRow = new QVBoxLayout(startup);
    // Created with no caption, because showModel sets the text from model_.goToCaption() on each
    // refresh.
    cbGoTo_ = check("cbGoTo", QString(), startup);
    startupRow->addWidget(cbGoTo_);
    options->addWidget(startup);
    auto* application = new QGroupBox(caption("gbApplication.Caption"), tsOptions);
    auto* appRows = new QFormLayout(application);
    edFile_ = edit("edFile", application);
    edParams_ = edit("edParams", application);
    edWorkDir_ = edit("edWorkDir", application);
    appRows->addRow(caption("lblFile.Caption"), edFile_);
    appRows->addRow(caption("lblParams.Caption"), edParams_);
    appRows->addRow(caption("lblWorkDir.Caption"), edWorkDir_);
    cbLaunch_ = check("cbLaunch", caption("cbLaunch.Caption"), application);
    btnBrowse_ = push("btnBrowse", caption("btnBrowse.Caption"), application);
    auto* launchRow = new QHBoxLayout;
    launchRow->addWidget(cbLaunch_);
    launchRow->addStretch(1);
    launchRow->addWidget(btnBrowse_);
    // Adding a layout as a row makes it span both columns of the form layout, under the three
    // labelled edits.
    appRows->addRow(launchRow);
    options->addWidget(application);
    options->addStretch(1);

    // Page "Advanced".
    auto* tsAdvanced = new QWidget;
    tsAdvanced->setObjectName("tsAdvanced");
    pcPages_->addTab(tsAdvanced, caption("tsAdvanced.Caption"));
    auto* advanced = new QVBoxLayout(tsAdvanced);
    advanced->addWidget(new QLabel(caption("lblCondition.Caption"), tsAdvanced));
    edCondition_ = edit("edCondition", tsAdvanced);
    advanced->addWidget(edCondition_);
    lblRatio_ = new QLabel(caption("lblRatio.Caption"), tsAdvanced);
    advanced->addWidget(lblRatio_);
    auto* ratioRow = new QHBoxLayout;
    edRatio_ = edit("edRatio", tsAdvanced);
    // At most three characters can be typed; setRatioText in the model still decides whether the
    // text is kept.
    edRatio_->setMaxLength(3);
    edRatio_->setMaximumWidth(60);
    // The two arrow buttons hold no value of their own. Each click only calls stepRatio, and the
    // edit changes when showModel next runs.
    ratioUp_ = new QToolButton(tsAdvanced);
    ratioUp_->setObjectName("udRatioUp");
    ratioUp_->setArrowType(Qt::UpArrow);
    ratioDown_ = new QToolButton(tsAdvanced);
    ratioDown_->setObjectName("udRatioDown");
    ratioDown_->setArrowType(Qt::DownArrow);
    ratioRow->addWidget(edRatio_);
    ratioRow->addWidget(ratioUp_);
    ratioRow->addWidget(ratioDown_);
    ratioRow->addStretch(1);
    advanced->addLayout(ratioRow);
    cbLoopOnField_ = check("cbLoopOnField", caption("cbLoopOnField.Caption"), tsAdvanced);
    advanced->addWidget(cbLoopOnField_);
    advanced->addStretch(1);

    // The tab widget goes to the wizard as its page control instead of into a layout here, and the
    // wizard is the only child of the zero-margin layout.
    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(460, 420);

    // Texts go to the model as typed; a character the database cannot hold is refused.
    auto bindText = [this](QLineEdit* e, std::string TfrmDlgMacrosModel::*field) {
        // textEdited fires only for user edits, not for setText, so restoring the text below and
        // showModel's writes never loop back here. When the conversion fails, the edit gets back
        // the model's current string, so the refused keystroke disappears and the model stays as
        // it was.
        connect(e, &QLineEdit::textEdited, this, [this, e, field](const QString& text) {
            // A pointer to member lets this one lambda serve all six string fields; each
            // connection captures its own edit and field.
            if (std::optional<std::string> ansi = utf8ToAnsi(text.toStdString()))
                model_.*field = *ansi;
            else
                e->setText(shown(model_.*field));
        });
    };
    bindText(edName_, &TfrmDlgMacrosModel::name);
    bindText(edComment_, &TfrmDlgMacrosModel::comment);
    bindText(edFile_, &TfrmDlgMacrosModel::file);
    bindText(edParams_, &TfrmDlgMacrosModel::params);
    bindText(edWorkDir_, &TfrmDlgMacrosModel::workDir);
    bindText(edCondition_, &TfrmDlgMacrosModel::condition);
    auto bindCheck = [this](QCheckBox* c, bool TfrmDlgMacrosModel::*field) {
        // toggled also fires when showModel calls setChecked, but then it only writes back the
        // value that was just read from the model.
        connect(c, &QCheckBox::toggled, this, [this, field](bool on) { model_.*field = on; });
    };
    bindCheck(cbMenu_, &TfrmDlgMacrosModel::menu);
    bindCheck(cbButton_, &TfrmDlgMacrosModel::button);
    bindCheck(cbLoop_, &TfrmDlgMacrosModel::loop);
    bindCheck(cbNext_, &TfrmDlgMacrosModel::nextRecord);
    bindCheck(cbOutside_, &TfrmDlgMacrosModel::outside);
    bindCheck(cbGoTo_, &TfrmDlgMacrosModel::goTo);
    bindCheck(cbLaunch_, &TfrmDlgMacrosModel::launch);
    // Unlike the bindCheck fields, this goes through setLoopOnField, which showModel's setChecked
    // also reaches with the value it just read.
    connect(cbLoopOnField_, &QCheckBox::toggled, this,
            [this](bool on) { model_.setLoopOnField(on); });
    // The ratio text is passed as is, without the ANSI conversion. When setRatioText returns
    // false, the edit goes back to ratioText().
    connect(edRatio_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!model_.setRatioText(text.toStdString()))
            edRatio_->setText(QString::fromStdString(model_.ratioText()));
    });
    connect(ratioUp_, &QToolButton::clicked, this, [this] { model_.stepRatio(1); });
    connect(ratioDown_, &QToolButton::clicked, this, [this] { model_.stepRatio(-1); });
    connect(btnBitmap_, &QPushButton::clicked, this, [this] { model_.btnBitmapClick(); });
    connect(btnEdit_, &QPushButton::clicked, this, [this] { model_.btnEditClick(); });
    connect(btnDel_, &QPushButton::clicked, this, [this] { model_.btnDelClick(); });
    connect(btnDefine_, &QPushButton::clicked, this, [this] { model_.btnDefineClick(); });
    connect(btnDelete_, &QPushButton::clicked, this, [this] { model_.btnDeleteClick(); });
    connect(btnBrowse_, &QPushButton::clicked, this, [this] { model_.btnBrowseClick(); });
    setTypedFirst(edName_);
    bindModel();
}

TfrmDlgMacros::~TfrmDlgMacros() = default;

// Every control is rewritten from the model here. A control added to the form but left out of this
// method would keep showing stale state.
void TfrmDlgMacros::showModel() {
    auto setText = [](QLineEdit* e, const QString& text) {
        // The caret stays where the user types when the text is the same.
        if (e->text() != text) e->setText(text);
    };
    setText(edName_, shown(model_.name));
    setText(edComment_, shown(model_.comment));
    setText(edHotKey_, shown(model_.hotKeyText()));
    setText(edFile_, shown(model_.file));
    setText(edParams_, shown(model_.params));
    setText(edWorkDir_, shown(model_.workDir));
    setText(edCondition_, shown(model_.condition));
    // The ratio text skips shown(), which matches the plain conversion used when it is typed.
    setText(edRatio_, QString::fromStdString(model_.ratioText()));
    cbMenu_->setChecked(model_.menu);
    cbButton_->setChecked(model_.button);
    cbLoop_->setChecked(model_.loop);
    cbNext_->setChecked(model_.nextRecord);
    cbOutside_->setChecked(model_.outside);
    cbGoTo_->setChecked(model_.goTo);
    // The checkbox caption comes from the model, so it is set here on each refresh, not once in
    // the constructor.
    cbGoTo_->setText(shown(model_.goToCaption()));
    cbLaunch_->setChecked(model_.launch);
    cbLoopOnField_->setChecked(model_.loopOnField());
    // The edit, both arrows and the label share one enabled state taken from ratioEnabled().
    for (QWidget* w : {static_cast<QWidget*>(edRatio_), static_cast<QWidget*>(ratioUp_),
                       static_cast<QWidget*>(ratioDown_), static_cast<QWidget*>(lblRatio_)})
        w->setEnabled(model_.ratioEnabled());
    // Only btnEdit_ is gated by the model; this form never changes btnDel_'s enabled state.
    btnEdit_->setEnabled(model_.editEnabled());
}

}  // namespace qv
