/*
 * Builds the splash window and the about window from pictures drawn in code, and leaves the
 * splash's timing to TSplashModel. The splash constructor gives the model a callback that closes
 * the window. showSplash centres and shows the window, then starts the model's timer.
 * setMainWindow wraps the main window in a QPointer, so the model's visibility check sees false
 * and its focus call does nothing once that window is destroyed. TfrInfo places its widgets at
 * fixed positions and ends with result 1 from OK.
 */
#include "ui/main/splash_form.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include "platform_qt/qt_look.h"

namespace qv {

namespace {

constexpr int kSplashWidth = 370, kSplashHeight = 480;
constexpr int kInfoWidth = 366, kInfoHeight = 271;
constexpr int kInfoSideWidth = 89, kInfoTopHeight = 81;

// The program's picture: a band of colour with its name, drawn at the screen's pixel ratio.
QPixmap drawPicture(QSize size, qreal ratio, const QString& text, int pointSize) {
    // The pixmap holds size × ratio device pixels and is tagged with that ratio, so it paints at
    // the logical size without scaling; for example, 370×480 at ratio 2 is 740×960.
    QPixmap pixmap((QSizeF(size) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, size.width(), size.height());
    band.setColorAt(0, QColor(0x1f, 0x3a, 0x5f));
    band.setColorAt(1, QColor(0x4f, 0x8a, 0xb8));
    p.fillRect(QRect(QPoint(0, 0), size), band);
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    // Six rounded frames, each 14 pixels further in than the last, so the insets run from 12 to
    // 82.
    for (int i = 0; i < 6; ++i) {
        const int inset = 12 + i * 14;
        p.drawRoundedRect(QRect(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset),
                          8, 8);
    }
    // An empty text, as for the about box's side picture, leaves only the band and the frames.
    if (!text.isEmpty()) {
        QFont font = p.font();
        font.setPointSize(pointSize);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    }
    return pixmap;
}

QLabel* pictureLabel(QWidget* parent, const char* name, QSize size, const QString& text,
                     int pointSize) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(size);
    // The ratio is read from the parent at construction, so the picture matches the screen the
    // parent reports at that moment.
    label->setPixmap(drawPicture(size, parent->devicePixelRatioF(), text, pointSize));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

TSplashForm::TSplashForm(TimerService& timers)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      model_(timers, [this] { close(); }) {
    setObjectName("SplashForm");
    // Untitled, the window system would give it the program's name, which other programs (and
    // the window manager's lists) take for the main window's while both show.
    setWindowTitle("Quorvane starting");
    // Closing only hides the form and does not delete it, so the model's close callback leaves the
    // owner's object in place.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(kSplashWidth, kSplashHeight);
    image_ = pictureLabel(this, "Image", size(), "Quorvane", 28);
    image_->move(0, 0);
    setAccessibleName("Quorvane");
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::showSplash() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Moves the window's centre onto the centre of the screen's available area; with no
        // primary screen, the window stays where it is.
        move(area.center() - rect().center());
    }
    // The widget is shown before model_.show(), so the close timer starts with the splash already
    // on screen.
    show();
    model_.show();
}

void TSplashForm::setMainWindow(QWidget* mainWindow) {
    QPointer<QWidget> window = mainWindow;
    model_.setMainWindow([window] { return window && window->isVisible(); },
                         [window] {
                             if (!window) return;
                             window->activateWindow();
                             window->raise();
                         });
}

TfrInfo::TfrInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("frInfo");
    setWindowTitle("Info");
    setFixedSize(kInfoWidth, kInfoHeight);
    auto* side = pictureLabel(this, "Image1", QSize(kInfoSideWidth, kInfoHeight), {}, 10);
    side->move(0, 0);
    auto* top = pictureLabel(
        this, "Image2", QSize(kInfoWidth - kInfoSideWidth - 12, kInfoTopHeight), "Quorvane", 18);
    top->move(kInfoSideWidth + 6, 0);
    info_ = new QTextEdit(this);
    info_->setObjectName("reInfo");
    info_->setReadOnly(true);
    info_->setFrameStyle(QFrame::NoFrame);
    info_->setFocusPolicy(Qt::NoFocus);
    // Enabled, so that a screen reader reads it (a disabled text is skipped); read-only keeps it
    // from being changed.
    QPalette palette = info_->palette();
    palette.setColor(QPalette::Base, systemColor(SystemColor::ButtonFace));
    palette.setColor(QPalette::Disabled, QPalette::Base, systemColor(SystemColor::ButtonFace));
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     palette.color(QPalette::Active, QPalette::Text));
    info_->setPalette(palette);
    // The text sits 6 below the top picture, 265 wide and 271 − 81 − 50 = 140 high, leaving a
    // strip at the bottom for the button.
    info_->setGeometry(kInfoSideWidth + 6, kInfoTopHeight + 6, kInfoWidth - kInfoSideWidth - 12,
                       kInfoHeight - kInfoTopHeight - 50);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("btnOK");
    ok_->setDefault(true);
    // Puts the button at x = 366 − 87 = 279 and y = 271 − 36 = 235, which leaves 12 pixels to the
    // right edge and 11 to the bottom.
    ok_->setGeometry(kInfoWidth - 87, kInfoHeight - 36, 75, 25);
    // OK ends the dialog with result 1, which is QDialog::Accepted.
    connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
}

void TfrInfo::setInfo(const std::string& text) {
    info_->setPlainText(QString::fromStdString(text));
    // Both accessible texts are read back from the edit, so they carry the text as the edit holds
    // it after setPlainText.
    info_->setAccessibleName(info_->toPlainText());
    setAccessibleDescription(info_->toPlainText());
}

}  // namespace qv
