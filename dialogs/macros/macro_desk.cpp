/*
 * Provides the desktop side of the macro tools: a modal prompt with buttons set by the caller, a
 * floating hint label, a tray icon or, where no system tray exists, a small always-on-top panel, a
 * popup menu, and checks on the foreground window. MacroDesk creates each of these windows on
 * first use and keeps it for reuse. Clicks and hovers on the tray or the panel reach the onTray
 * callback as pairs of codes. addMacroWindows registers a factory that makes a MacroDesk.
 */
#include "dialogs/macros/macro_desk.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "dialogs/common/dlg_form.h"
#include "macros/mc_winlist.h"
#include "platform/ansi_text.h"
#include "ui/controls/zt_toolbar.h"

namespace qv {

namespace {

QString shown(const std::string& ansi) {
    return QString::fromStdString(ansiToUtf8(ansi));
}

// Bottom right of the screen under the cursor, a margin in.
QPoint bottomRight(QWidget* w) {
    // It tries the screen under the cursor, then the primary screen; with no screen at all it
    // returns the default point (0,0).
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    // Example: the available area ends at (1919,1039) and the widget is 32x32, so the result is
    // (1919-40, 1039-40) = (1879,999).
    return area.bottomRight() - QPoint(w->width() + 8, w->height() + 8);
}

}  // namespace

TfrmMCMessages::TfrmMCMessages(QWidget* parent) : QDialog(parent) {
    setObjectName("frmMCMessages");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    text_ = new QLabel(this);
    text_->setObjectName("lblMessage");
    text_->setWordWrap(false);
    text_->setTextFormat(Qt::PlainText);
    buttons_ = new QWidget(this);
    auto* column = new QVBoxLayout(this);
    column->addWidget(text_);
    column->addWidget(buttons_);
    // A fixed size constraint makes the dialog fit its contents on each adjustSize, and the user
    // cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

// Each call rebuilds the button row from prompt.buttons, then blocks in exec. It returns the
// answer of the button clicked, or kCancel when the prompt is closed, cancelled with Escape or
// ended by hideMessage.
int TfrmMCMessages::showMessage(const MCPrompt& prompt) {
    setWindowTitle(shown(prompt.title));
    text_->setText(shown(prompt.text));
    escapeCancels_ = prompt.escapeCancels;
    // A widget holds only one layout, so the old row and its buttons are deleted before the new
    // QHBoxLayout is installed on buttons_.
    delete buttons_->layout();
    for (QPushButton* old : buttons_->findChildren<QPushButton*>()) delete old;
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    bool first = true;
    for (const auto& [answer, caption] : prompt.buttons) {
        auto* b = new QPushButton(QString::fromStdString(caption), buttons_);
        // The object name carries the answer, for example answer 6 gives "btn6".
        b->setObjectName(QString("btn%1").arg(answer));
        // The first button in prompt.buttons order becomes the default, so Enter chooses it.
        b->setDefault(first);
        first = false;
        // The answer is copied to a plain int, so the lambda captures a value and not the
        // structured binding.
        const int a = answer;
        connect(b, &QPushButton::clicked, this, [this, a] { done(a); });
        row->addWidget(b);
    }
    row->addStretch(1);
    adjustSize();
    raise();
    activateWindow();
    return exec();
}

// This acts only while the prompt is shown; it ends a running exec with kCancel.
void TfrmMCMessages::hideMessage() {
    if (isVisible()) done(mc_button::kCancel);
}

void TfrmMCMessages::reject() {
    // Closed without a button: Cancel's answer.
    done(mc_button::kCancel);
}

// Escape is handled here so QDialog's own reject path does not run. When escapeCancels_ is false
// the key is swallowed and the prompt stays open.
void TfrmMCMessages::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (escapeCancels_) done(mc_button::kCancel);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

TMacroPanel::TMacroPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setObjectName("MacroPanel");
    // Showing without activation, together with NoFocus, leaves keyboard focus in the window that
    // was active before.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // 32x32 is the same size as the pixmap that trayPicture draws.
    setFixedSize(32, 32);
}

void TMacroPanel::setImage(const QPixmap& picture, const QString& tip) {
    picture_ = picture;
    setToolTip(tip);
    setAccessibleName(tip);
    update();
}

void TMacroPanel::enterEvent(QEnterEvent* event) {
    // Hovering sends code 512 through onMouse, when a callback is set.
    if (onMouse) onMouse(512);
    QWidget::enterEvent(event);
}

void TMacroPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onMouse) {
        // A click without a hover first (keyboard-driven pointers) still notes the target.
        onMouse(512);
        onMouse(513);
    }
    event->accept();
}

// The window colour is painted first, so the transparent corners of the picture show the palette
// and not leftovers.
void TMacroPanel::paintEvent(QPaintEvent*) {
    QPainter paint(this);
    paint.fillRect(rect(), palette().window());
    paint.drawPixmap(rect(), picture_);
}

// ---------------------------------------------------------------------------------------------

MacroDesk::MacroDesk() = default;

// The prompt is ended before it is deleted, so a pending exec returns kCancel. prompt_ and popup_
// are plain pointers freed here; the other windows are held in unique_ptr.
MacroDesk::~MacroDesk() {
    if (prompt_) prompt_->hideMessage();
    delete prompt_;
    delete popup_;
}

// The icon is drawn in code each time; the TrayImage only adds the overlay on top of the shared
// key cap.
QPixmap MacroDesk::trayPicture(TrayImage image) {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter paint(&p);
    paint.setRenderHint(QPainter::Antialiasing);
    paint.setPen(Qt::NoPen);
    // A key cap; a red dot while recording, two bars while paused.
    paint.setBrush(QColor(235, 235, 235));
    paint.drawRoundedRect(2, 4, 28, 24, 5, 5);
    paint.setBrush(QColor(90, 90, 90));
    paint.drawRoundedRect(6, 8, 20, 12, 3, 3);
    switch (image) {
        case TrayImage::recording:
            paint.setBrush(QColor(210, 30, 30));
            paint.drawEllipse(18, 16, 12, 12);
            break;
        case TrayImage::paused:
            paint.setBrush(QColor(40, 90, 200));
            paint.drawRect(18, 16, 4, 12);
            paint.drawRect(25, 16, 4, 12);
            break;
        case TrayImage::macro:
            break;
    }
    return p;
}

int MacroDesk::showMessage(const MCPrompt& prompt) {
    // The parent is whichever window was active when the prompt was first created, and later calls
    // keep it.
    if (!prompt_) prompt_ = new TfrmMCMessages(QApplication::activeWindow());
    return prompt_->showMessage(prompt);
}

void MacroDesk::hideMessage() {
    if (prompt_) prompt_->hideMessage();
}

void MacroDesk::showHint(const std::string& text) {
    if (!hint_) {
        hint_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint |
                                                      Qt::WindowStaysOnTopHint |
                                                      Qt::WindowDoesNotAcceptFocus);
        hint_->setObjectName("mcHint");
        hint_->setAttribute(Qt::WA_ShowWithoutActivating);
        hint_->setMargin(8);
        hint_->setFrameShape(QFrame::Box);
        hint_->setTextFormat(Qt::PlainText);
    }
    hint_->setText(shown(text));
    hint_->adjustSize();
    // The extra 40 pixels lift the hint above the panel. For example, the hint's bottom lands at
    // area.bottom-48 and the panel's top at area.bottom-40, which leaves an 8-pixel gap.
    hint_->move(bottomRight(hint_.get()) - QPoint(0, 40));
    hint_->show();
}

void MacroDesk::hideHint() {
    if (hint_) hint_->hide();
}

void MacroDesk::showTray(TrayImage image, const std::string& tip, bool wanted) {
    const QPixmap picture = trayPicture(image);
    const QString tipText = shown(tip);
    // A system tray, when one exists, wins: the panel is hidden and `wanted` is ignored, since it
    // only controls the panel.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!tray_) {
            tray_ = std::make_unique<QSystemTrayIcon>();
            // Trays here give no hover: a click notes the target, then opens the popup.
            QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 // Only Trigger activations are forwarded. Both calls use id 1,
                                 // the same id the panel uses.
                                 if (reason != QSystemTrayIcon::Trigger || !onTray) return;
                                 onTray(1, 512);
                                 onTray(1, 513);
                             });
        }
        tray_->setIcon(QIcon(picture));
        tray_->setToolTip(tipText);
        tray_->show();
        if (panel_) panel_->hide();
        return;
    }
    if (!panel_) {
        panel_ = std::make_unique<TMacroPanel>();
        // The panel forwards its codes under id 1, so onTray cannot tell the panel from the tray.
        panel_->onMouse = [this](uint32_t mouse) {
            if (onTray) onTray(1, mouse);
        };
    }
    panel_->setImage(picture, tipText);
    if (!wanted) {
        panel_->hide();
        return;
    }
    panel_->move(bottomRight(panel_.get()));
    panel_->show();
    panel_->raise();
}

void MacroDesk::hideTray() {
    if (tray_) tray_->hide();
    if (panel_) panel_->hide();
}

bool MacroDesk::showBalloon(const std::string& title, const std::string& text) {
    // It returns false with no visible tray or when the platform cannot show tray messages, which
    // lets the caller choose another way to tell the user.
    if (!tray_ || !tray_->isVisible() || !QSystemTrayIcon::supportsMessages()) return false;
    tray_->showMessage(shown(title), shown(text));
    return true;
}

void MacroDesk::showPopup(ZTMenuModel& menu) {
    if (!popup_) {
        popup_ = new QMenu;
        popup_->setObjectName("MacroPopup");
        popup_->setToolTipsVisible(true);
    }
    // The popup is refilled from the menu model before each show. exec blocks until the popup
    // closes, and only then is menu.changed reset.
    mirrorMenu(popup_, menu, {}, {});
    (void)popup_->exec(QCursor::pos());
    menu.changed = {};
}

uintptr_t MacroDesk::foregroundWindow() {
    // A nonzero handle from activeWindow() is used first; otherwise the native id of Qt's active
    // top-level window is returned, or 0 when there is none.
    if (const uintptr_t w = activeWindow()) return w;
    QWidget* active = QApplication::activeWindow();
    return active ? uintptr_t(active->winId()) : 0;
}

bool MacroDesk::isOwnWindow(uintptr_t window) {
    // A zero handle counts as one of this application's own windows.
    if (window == 0) return true;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() && uintptr_t(w->internalWinId()) == window) return true;
    return false;
}

void addMacroWindows(DialogForms& forms) {
    forms.provide<MacroWindowsMaker>([] { return std::make_unique<MacroDesk>(); });
}

}  // namespace qv
