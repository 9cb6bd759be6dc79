/*
 * Connects the windowless TZTButtonModel to Qt. The constructor reads the button's defaults from a
 * layout cached per folder and builds an inner panel and an image child that both ignore the
 * mouse. It then wires the model's cursor probe, screen origin and lookChanged callbacks back to
 * the widget. Mouse events are converted to ZTPoint and forwarded, and every look change ends in
 * showLook, which copies the frame, image place and picture from the model. Free helpers fill
 * image lists from PNG files named by layout captions, or else from glyphs the program draws for
 * known title and toolbar names.
 */
#include "ui/controls/zt_button.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "platform/log.h"
#include "platform_qt/qt_look.h"
#include "settings/zt_prefs.h"

namespace qv {

namespace {

// TZTImage scales these 48-pixel drawings down to the button's image area.
constexpr int kDefaultPictureSize = 48;  // drawn large, scaled down to the button
// Files over 4 << 20 bytes are not read and take their default picture instead.
constexpr qint64 kMaxPictureBytes = 4 << 20;

QPoint toQPoint(ZTPoint p) {
    return QPoint(p.x, p.y);
}

// The int conversion truncates toward zero.
ZTPoint toZTPoint(QPointF p) {
    return ZTPoint{int(p.x()), int(p.y())};
}

// The toolbar's glyphs, in the pen already set, on a square of side s with margin m.
void drawToolbarGlyph(QPainter& p, std::string_view glyph, int s, int m) {
    const int c = s / 2;
    if (glyph == "back" || glyph == "forward") {
        // For "back" the arrow's head lies at c - (c - m) = m on the left; for "forward" it lies
        // at s - m, which is 40 for s 48.
        const int dir = glyph == "back" ? -1 : 1;
        p.drawLine(m, c, s - m, c);
        p.drawLine(c + dir * (c - m), c, c, m + s / 12);
        p.drawLine(c + dir * (c - m), c, c, s - m - s / 12);
    } else if (glyph == "bookmark") {
        const QPointF ribbon[] = {{qreal(m + s / 8), qreal(m)},
                                  {qreal(s - m - s / 8), qreal(m)},
                                  {qreal(s - m - s / 8), qreal(s - m)},
                                  {qreal(c), qreal(s - 2 * m)},
                                  {qreal(m + s / 8), qreal(s - m)}};
        p.drawPolygon(ribbon, 5);
    } else if (glyph == "newset" || glyph == "newrecord") {
        if (glyph == "newset") {
            p.drawRect(QRectF(m, m + s / 6, s - 2 * m - s / 6, s - 2 * m - s / 6));
        } else {
            p.drawRect(QRectF(m + s / 8, m, s - 2 * m - s / 4, s - 2 * m));
        }
        p.drawLine(s - m - s / 6, s - m - s / 3, s - m - s / 6, s - m);
        p.drawLine(s - m - s / 3, s - m - s / 6, s - m, s - m - s / 6);
    } else if (glyph == "delete") {
        p.drawRect(QRectF(m + s / 8, m + s / 6, s - 2 * m - s / 4, s - 2 * m - s / 6));
        p.drawLine(m, m + s / 6, s - m, m + s / 6);
        p.drawLine(c - s / 10, c - s / 12, c - s / 10, s - m - s / 8);
        p.drawLine(c + s / 10, c - s / 12, c + s / 10, s - m - s / 8);
    } else if (glyph == "print") {
        p.drawRect(QRectF(m, c - s / 8, s - 2 * m, s / 4 + s / 8));
        p.drawRect(QRectF(m + s / 6, m, s - 2 * m - s / 3, c - s / 8 - m));
    } else if (glyph == "second") {
        p.drawRect(QRectF(m, m, s - 2 * m, c - m - s / 16));
        p.drawRect(QRectF(m, c + s / 16, s - 2 * m, c - m - s / 16));
    }
}

// The glyph of a compiled-in picture, drawn on a transparent square in the colour of its look.
QImage drawGlyph(std::string_view glyph, const QColor& color) {
    // A transparent fill leaves only the strokes visible once the PNG is decoded again.
    QImage image(kDefaultPictureSize, kDefaultPictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For the 48-pixel square the margin is 8 and the pen is 6 wide.
    const int s = kDefaultPictureSize, m = s / 6;
    QPen pen(color, s / 8.0, Qt::SolidLine, Qt::SquareCap);
    p.setPen(pen);
    if (glyph == "reduce") {
        p.drawLine(m, s - m - s / 8, s - m, s - m - s / 8);
    } else if (glyph == "full") {
        p.drawRect(QRectF(m, m, s - 2 * m, s - 2 * m));
    } else if (glyph == "close") {
        p.drawLine(m, m, s - m, s - m);
        p.drawLine(s - m, m, m, s - m);
    } else {
        // Names outside the title set go to the toolbar glyphs; a name matching neither leaves the
        // image blank.
        drawToolbarGlyph(p, glyph, s, m);
    }
    return image;
}

}  // namespace

TFrameStyle frameStyleOf(eFrame frame) {
    switch (frame) {
        case eFrame::none:
            return fsNone;
        case eFrame::raised:
            return fsPopup;
        case eFrame::sunken:
            return fsLowered;
        case eFrame::status:
            return fsStatus;
    }
    // Reached only by values outside the four enumerators.
    return fsNone;
}

const Layout& componentLayout(const std::string& folder, std::string_view fileName) {
    // The windows are made on the user-interface thread only.
    static std::map<std::pair<std::string, std::string>, Layout> layouts;
    auto key = std::make_pair(folder, std::string(fileName));
    auto found = layouts.find(key);
    // The layout is loaded only on the first request for a given folder and file pair.
    if (found == layouts.end()) found = layouts.emplace(key, loadLayout(folder, fileName)).first;
    return found->second;
}

TZTImageList::Picture defaultPicture(std::string_view fileName) {
    // "title_<glyph><look>.png" and "toolbar_<glyph><look>.png": look 1 normal, 2 hot, 3
    // disabled.
    constexpr std::string_view title = "title_", toolbar = "toolbar_", suffix = ".png";
    const bool isTitle = fileName.starts_with(title);
    // For example "toolbar_back2.png" gives the stem "back2", the look '2' and the glyph "back".
    if ((!isTitle && !fileName.starts_with(toolbar)) || !fileName.ends_with(suffix)) return {};
    std::string_view stem = fileName.substr(isTitle ? title.size() : toolbar.size());
    stem.remove_suffix(suffix.size());
    // Guards stem.back() against a name such as "title_.png".
    if (stem.empty()) return {};
    const char look = stem.back();
    stem.remove_suffix(1);
    static constexpr std::string_view kTitleGlyphs[] = {"reduce", "full", "close"};
    static constexpr std::string_view kToolbarGlyphs[] = {
        "back", "forward", "bookmark", "newset", "newrecord", "delete", "print", "second"};
    const auto known = [stem](const auto& glyphs) {
        return std::find(std::begin(glyphs), std::end(glyphs), stem) != std::end(glyphs);
    };
    // Title names accept only title glyphs, and toolbar names only toolbar glyphs.
    if (!(isTitle ? known(kTitleGlyphs) : known(kToolbarGlyphs))) return {};
    SystemColor role;
    switch (look) {
        case '1':
            role = SystemColor::ButtonShadow;
            break;
        case '2':
            role = SystemColor::Highlight;
            break;
        case '3':
            role = SystemColor::GrayText;
            break;
        default:
            return {};
    }
    // darker(200) halves the brightness of the shadow colour for the normal look; darker(100)
    // leaves the hot and disabled colours as they are.
    return pngPicture(drawGlyph(stem, systemColor(role).darker(look == '1' ? 200 : 100)));
}

TZTImageList::Picture pngPicture(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded into memory, and those bytes are what TZTImageList stores and TZTImage
    // decodes.
    image.save(&buffer, "PNG");
    return TZTImageList::Picture(bytes.begin(), bytes.end());
}

void loadImageList(const Layout& layout, std::string_view listName, const std::string& folder,
                   TZTImageList* list) {
    for (int i = 1; i <= 3; ++i) {
        const std::string& file =
            layout.caption(std::string(listName) + ".picture" + std::to_string(i));
        // A slot with no caption keeps whatever picture it already held.
        if (file.empty()) continue;
        TZTImageList::Picture picture;
        QFile in(QString::fromStdString(folder + file));
        if (in.open(QIODevice::ReadOnly) && in.size() <= kMaxPictureBytes) {
            const QByteArray bytes = in.readAll();
            // Test-decoding keeps bytes that are not a PNG image out of the list.
            if (!QImage::fromData(bytes, "PNG").isNull())
                picture.assign(bytes.begin(), bytes.end());
            else
                logWarning("the picture " + folder + file +
                           " is not a PNG image; its default "
                           "is used");
        }
        // A file that cannot be opened, is too large or is not a PNG image falls back here; the
        // default may itself be empty.
        if (picture.empty()) picture = defaultPicture(file);
        list->setPicture(i, &picture);
    }
}

void TZTMenuRunner::exec(ZTPoint screen) {
    // The command may delete the menu (and the button that owns this runner): only locals here.
    QPointer<QMenu> menu = menu_;
    // The local copy is tested, so a menu deleted since setPopupMenu is skipped; QMenu::exec
    // blocks until the menu closes.
    if (menu) menu->exec(toQPoint(screen));
}

// The button's picture: the model's picture of its image list, scaled once to the size it takes
// on this screen.
class TZTImage : public QWidget {
  public:
    explicit TZTImage(QWidget* parent) : QWidget(parent) {
        setObjectName("image");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setPicture(const TZTImageList* list, int index) {
        // A null list or index 0, which the model reports when it has no list, gives an empty
        // picture.
        const TZTImageList::Picture* picture = list && index ? list->getPicture(index) : nullptr;
        const TZTImageList::Picture bytes = picture ? *picture : TZTImageList::Picture();
        // Unchanged bytes skip the decode and keep the cached pixmap.
        if (bytes == bytes_) return;
        bytes_ = bytes;
        source_ =
            bytes_.empty() ? QImage() : QImage::fromData(bytes_.data(), int(bytes_.size()), "PNG");
        scaled_ = QPixmap();
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (source_.isNull() || width() <= 0 || height() <= 0) return;
        const qreal ratio = devicePixelRatioF();
        // The target is in device pixels: a 24 by 24 widget at ratio 2 asks for 48 by 48, so a
        // 48-pixel glyph is drawn unscaled.
        const QSize device = (QSizeF(size()) * ratio).toSize();
        // The image is rescaled only when the aspect-kept target differs from the cache, as after
        // a resize or a change of screen ratio.
        if (scaled_.isNull() ||
            scaled_.size() != source_.size().scaled(device, Qt::KeepAspectRatio)) {
            scaled_ = QPixmap::fromImage(
                source_.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            // With the ratio set, drawPixmap paints the pixmap at the widget's logical size.
            scaled_.setDevicePixelRatio(ratio);
        }
        QPainter(this).drawPixmap(0, 0, scaled_);
    }

  private:
    TZTImageList::Picture bytes_;
    QImage source_;
    QPixmap scaled_;
};

TZTButton::TZTButton(TimerService& timers, QWidget* parent, const std::string& folder)
    : QWidget(parent), model_(timers) {
    setObjectName("ZTButton");
    const Layout& layout = componentLayout(folder.empty() ? getProgPath() : folder, "button.ztr");
    // Each value read falls back to the model's current value when the layout lacks it.
    model_.Width = layout.number("Button.Width", model_.Width);
    model_.Height = layout.number("Button.Height", model_.Height);
    model_.ZTImageLeft = layout.number("Button.ZTImageLeft", model_.ZTImageLeft);
    model_.ZTImageTop = layout.number("Button.ZTImageTop", model_.ZTImageTop);
    model_.ZTDepth = layout.number("Button.ZTDepth", model_.ZTDepth);
    model_.ZTDelay = layout.number("Button.ZTDelay", model_.ZTDelay);

    panel_ = new TRzPanel(this);
    panel_->setObjectName("panel");
    panel_->setBorderOuter(fsNone);
    // The panel and the image let the mouse through, so every event reaches the button itself.
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    image_ = new TZTImage(panel_);

    setMouseTracking(true);
    // Outside the widget the probe reports {-1, -1}, which the model's bounds test treats as
    // outside, so the tracking tick returns the button to idle.
    model_.setCursorProbe([this] { return inside_ ? lastPos_ : ZTPoint{-1, -1}; });
    model_.setScreenOrigin([this] {
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        return ZTPoint{origin.x(), origin.y()};
    });
    // Cleared again in the destructor, so the model never calls into a widget that is being
    // destroyed.
    model_.lookChanged = [this] { showLook(); };
    resize(model_.Width, model_.Height);
    showLook();
}

TZTButton::~TZTButton() {
    model_.lookChanged = {};
}

QWidget* TZTButton::image() const {
    return image_;
}

void TZTButton::setImageList(const TZTImageList* list) {
    model_.setImageList(list);
    showLook();
}

void TZTButton::setPopupMenu(QMenu* menu) {
    // The model keeps only a raw pointer, so runner_ owns the wrapper for as long as the model may
    // use it.
    runner_ = menu ? std::make_unique<TZTMenuRunner>(menu) : nullptr;
    model_.setPopupMenu(runner_.get());
}

void TZTButton::setPopupMenu(ZTPopupMenu* menu) {
    // Any Qt runner is dropped first; the other menu stays the caller's to keep alive.
    runner_.reset();
    model_.setPopupMenu(menu);
}

void TZTButton::syncFromModel() {
    setGeometry(model_.Left, model_.Top, model_.Width, model_.Height);
    setVisible(model_.Visible);
}

void TZTButton::showLook() {
    panel_->setBorderOuter(frameStyleOf(model_.frame()));
    const ZTPoint at = model_.imagePos();
    // The image area loses the margins on both sides: a width of 32 with ZTImageLeft 4 gives 24,
    // and never less than 1.
    image_->setGeometry(at.x, at.y, std::max(1, model_.Width - 2 * model_.ZTImageLeft),
                        std::max(1, model_.Height - 2 * model_.ZTImageTop));
    image_->setPicture(model_.getImageList(), model_.picture());
    setEnabled(model_.getEnabled());
}

void TZTButton::resizeEvent(QResizeEvent*) {
    // The model's size follows the widget, so its bounds test and the menu's position use the
    // current size.
    model_.Width = width();
    model_.Height = height();
    panel_->setGeometry(rect());
    showLook();
}

void TZTButton::mousePressEvent(QMouseEvent* event) {
    lastPos_ = toZTPoint(event->position());
    // Only left presses reach the model; other buttons just refresh the position the probe
    // reports.
    if (event->button() == Qt::LeftButton) model_.mouseDown(lastPos_);
}

void TZTButton::mouseMoveEvent(QMouseEvent* event) {
    lastPos_ = toZTPoint(event->position());
    // leftHeld lets the model show the pressed look rather than the hovered one when a drag comes
    // back inside.
    model_.mouseMove(lastPos_, event->buttons() & Qt::LeftButton);
}

void TZTButton::mouseReleaseEvent(QMouseEvent* event) {
    lastPos_ = toZTPoint(event->position());
    if (event->button() == Qt::LeftButton) model_.mouseUp(lastPos_);
}

void TZTButton::enterEvent(QEnterEvent* event) {
    inside_ = true;
    // Only the position is recorded here; the look changes with the next move.
    lastPos_ = toZTPoint(event->position());
}

void TZTButton::leaveEvent(QEvent*) {
    // What the tracking timer would notice, at once.
    inside_ = false;
    model_.mouseLeave();
}

}  // namespace qv
