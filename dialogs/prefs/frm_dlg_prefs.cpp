/*
 * Builds the Qt window of the preferences form over a TfrmDlgPrefsModel. Each control's caption
 * comes from the model's layout through named. The check boxes write straight into the model's
 * fields, while the buttons and the sample labels call the model's choose methods. showModel
 * copies the model back into the controls and samples, and the TZTWizard frames the two tab pages
 * over the model's wizard state. bindModel is called last, once every control and connection
 * exists.
 */
#include "dialogs/prefs/frm_dlg_prefs.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform_qt/qt_look.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

namespace {

// A control of the layout: its caption and its name.
template <class Control>
Control* named(const TDlgFormModel& form, const char* name, QWidget* parent) {
    // The caption key is the control's name plus ".Caption"; for example, "cbSynchro" reads
    // "cbSynchro.Caption".
    auto* control =
        new Control(QString::fromStdString(form.caption(std::string(name) + ".Caption")), parent);
    // The object name is the layout name, so the control can be found by the name used in the
    // layout.
    control->setObjectName(name);
    return control;
}

}  // namespace

TfrmDlgPrefs::TfrmDlgPrefs(TfrmDlgPrefsModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgPrefs");
    setWindowFlag(Qt::Tool);

    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");

    auto* tsGeneral = new QWidget;
    tsGeneral->setObjectName("tsGeneral");
    pcPages_->addTab(tsGeneral, caption("tsGeneral.Caption"));
    auto* general = new QVBoxLayout(tsGeneral);
    cbSynchro_ = named<QCheckBox>(model_, "cbSynchro", tsGeneral);
    cbMacros_ = named<QCheckBox>(model_, "cbMacros", tsGeneral);
    cbFollow_ = named<QCheckBox>(model_, "cbFollow", tsGeneral);
    for (QCheckBox* box : {cbSynchro_, cbMacros_, cbFollow_}) general->addWidget(box);
    general->addStretch(1);

    auto* tsDisplay = new QWidget;
    tsDisplay->setObjectName("tsDisplay");
    pcPages_->addTab(tsDisplay, caption("tsDisplay.Caption"));
    auto* display = new QHBoxLayout(tsDisplay);
    auto* buttons = new QVBoxLayout;
    btnFont_ = named<QPushButton>(model_, "btnFont", tsDisplay);
    btnLink_ = named<QPushButton>(model_, "btnLink", tsDisplay);
    btnEdit_ = named<QPushButton>(model_, "btnEdit", tsDisplay);
    for (QPushButton* b : {btnFont_, btnLink_, btnEdit_}) buttons->addWidget(b);
    buttons->addStretch(1);
    display->addLayout(buttons);

    samples_ = new QWidget(tsDisplay);
    samples_->setObjectName("pnlSamples");
    samples_->setAutoFillBackground(true);
    // Only the panel's window colour changes, to white; autoFillBackground makes that colour
    // paint.
    QPalette white = samples_->palette();
    white.setColor(QPalette::Window, Qt::white);
    samples_->setPalette(white);
    auto* sampleLayout = new QVBoxLayout(samples_);
    lblStandard_ = named<QLabel>(model_, "lblStandard", samples_);
    lblLink_ = named<QLabel>(model_, "lblLink", samples_);
    lblEdit_ = named<QLabel>(model_, "lblEdit", samples_);
    for (QLabel* label : {lblStandard_, lblLink_, lblEdit_}) {
        sampleLayout->addWidget(label);
        // The window filters the label events so that a click can be routed in eventFilter; the
        // pointing cursor shows that the label can be clicked.
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }
    sampleLayout->addStretch(1);
    display->addWidget(samples_, 1);

    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    // The help numbers follow the model's pages, General and then Display.
    wizard_->setWizardPageControl(pcPages_, {144, 139});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(380, 300);

    // toggled also fires when showModel's setChecked changes a box, which writes the model's own
    // value back into it.
    QObject::connect(cbSynchro_, &QCheckBox::toggled, this,
                     [this](bool on) { model_.synchro = on; });
    QObject::connect(cbMacros_, &QCheckBox::toggled, this, [this](bool on) { model_.macros = on; });
    QObject::connect(cbFollow_, &QCheckBox::toggled, this, [this](bool on) { model_.follow = on; });
    QObject::connect(btnFont_, &QPushButton::clicked, this, [this] { model_.chooseFont(); });
    QObject::connect(btnLink_, &QPushButton::clicked, this, [this] { model_.chooseLinkColor(); });
    QObject::connect(btnEdit_, &QPushButton::clicked, this, [this] { model_.chooseEditColor(); });
    // Called after the connections are made, so the model's first values reach the controls
    // through showModel.
    bindModel();
}

TfrmDlgPrefs::~TfrmDlgPrefs() = default;

bool TfrmDlgPrefs::eventFilter(QObject* watched, QEvent* event) {
    // Only a release of the left button counts, so a press followed by a drag off the label still
    // chooses.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The comma expression runs the chooser and returns true, which consumes the event.
        if (watched == lblStandard_) return model_.chooseFont(), true;
        if (watched == lblLink_) return model_.chooseLinkColor(), true;
        if (watched == lblEdit_) return model_.chooseEditColor(), true;
    }
    // Every other event goes to the base window's filter.
    return TDlgFormWindow::eventFilter(watched, event);
}

void TfrmDlgPrefs::showModel() {
    cbSynchro_->setChecked(model_.synchro);
    cbMacros_->setChecked(model_.macros);
    cbFollow_->setChecked(model_.follow);
    applyFontAndColor();
}

void TfrmDlgPrefs::applyFontAndColor() {
    // One font object serves all three samples; only their text colour differs.
    const QFont font = fontFromStored(model_.font());
    auto paint = [&font](QLabel* label, const QColor& color) {
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    // The standard sample is always black; the other two show the chosen colours.
    paint(lblStandard_, Qt::black);
    paint(lblLink_, colorFromWord(model_.linkColor()));
    paint(lblEdit_, colorFromWord(model_.editColor()));
}

}  // namespace qv
