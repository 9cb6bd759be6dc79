/*
 * Puts TZTTitleModel on screen and keeps the widget in step with it. The constructor reads
 * "title.ztr", makes the three window buttons in buttonPanel and hands their models to
 * construct(). From then on every model notification runs showModel, which copies colours, caption
 * and height into the widgets and places the caption and button panels. arrangeButtons moves
 * TZTButton children that are not yet in the row into buttonPanel and into the model's list. Left
 * presses on the caption area reach the model through the event filter.
 */
#include "ui/controls/zt_title.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform_qt/qt_look.h"
#include "settings/zt_prefs.h"

namespace qv {

namespace {

constexpr const char* kWindowButtons[3] = {"reduceButton", "fullButton", "closeButton"};
constexpr const char* kWindowPictures[3] = {"reduceImageList", "fullImageList", "closeImageList"};

// System roles are read from the current look at each call; eSysColor::none takes the colour's own
// red, green and blue, as the grey-focus caption uses.
QColor colorOf(const ZTColor& color) {
    switch (color.role) {
        case eSysColor::highlight:
            return systemColor(SystemColor::Highlight);
        case eSysColor::highlightText:
            return systemColor(SystemColor::HighlightText);
        case eSysColor::inactiveCaption:
            return systemColor(SystemColor::InactiveCaption);
        case eSysColor::inactiveCaptionText:
            return systemColor(SystemColor::InactiveCaptionText);
        case eSysColor::none:
            break;
    }
    return QColor(color.r, color.g, color.b);
}

}  // namespace

TZTTitle::TZTTitle(TimerService& timers, QWidget* parent, const std::string& given)
    : TRzPanel(parent), timers_(timers) {
    setObjectName("ZTTitle");
    setBorderOuter(fsNone);
    const std::string folder = given.empty() ? getProgPath() : given;
    const Layout& layout = componentLayout(folder, "title.ztr");

    titlePanel_ = new TRzPanel(this);
    titlePanel_->setObjectName("titlePanel");
    titlePanel_->setBorderOuter(fsNone);
    titlePanel_->setAlignment(Qt::AlignLeft);
    titlePanel_->installEventFilter(this);
    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName("buttonPanel");

    TZTButtonModel* models[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        loadImageList(layout, kWindowPictures[i], folder, &windowPictures_[i]);
        auto* button = new TZTButton(timers, buttonPanel_, folder);
        button->setObjectName(kWindowButtons[i]);
        const std::string name = kWindowButtons[i];
        button->setToolTip(QString::fromStdString(layout.caption(name + ".Hint")));
        button->model().Width = layout.number(name + ".Width", 16);
        button->model().Height = layout.number(name + ".Height", 16);
        button->model().ZTImageLeft = layout.number(name + ".ZTImageLeft", 3);
        button->model().ZTImageTop = layout.number(name + ".ZTImageTop", 3);
        button->model().ZTDepth = layout.number(name + ".ZTDepth", 1);
        button->setImageList(&windowPictures_[i]);
        window_[i] = button;
        models[i] = &button->model();
    }
    // Set before construct(), whose replay of the mode and status notifies, so those notifications
    // already run showModel.
    model_.changed = [this] { showModel(); };
    model_.construct(models[0], models[1], models[2]);
    // Filled only after construct(), so the showModel calls made during it sync no button; the
    // explicit call below then syncs all three.
    listed_.assign(window_.begin(), window_.end());
    showModel();
}

TZTTitle::~TZTTitle() {
    model_.changed = {};
}

void TZTTitle::setBorderWidth(int pixels) {
    TRzPanel::setBorderWidth(pixels);
    // Reads back the width the frame took, then reapplies the mode so Height is recomputed: in
    // mPanel a border of 2 gives 17 + 2 * 2 = 21.
    model_.BorderWidth = frame().borderWidth;
    model_.setZTMode(model_.getZTMode());
}

TZTButton* TZTTitle::addButton(const char* name, const char* hint, const TZTImageList* pictures) {
    auto* b = new TZTButton(timers_, this);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setImageList(pictures);
    // The button is the strip's own child and not yet listed. Its x is the count of buttons added
    // before it (0, 1, 2, ...), so the left-position sort in arrangeButtons keeps the order of the
    // addButton calls.
    b->move(added_++, 0);
    return b;
}

void TZTTitle::arrangeButtons() {
    std::vector<TZTButtonModel*> fresh;
    for (QWidget* parent : {static_cast<QWidget*>(this), buttonPanel_}) {
        // The widgets declare no meta-object of their own: told apart by their C++ type.
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            auto* button = dynamic_cast<TZTButton*>(child);
            // Listed buttons, the window buttons among them, are skipped, so a second call takes
            // only newcomers.
            if (!button || std::find(listed_.begin(), listed_.end(), button) != listed_.end())
                continue;
            // A widget not shown yet has had no resize event: its place is read here.
            button->model().Left = button->x();
            button->model().Width = button->width();
            button->model().Height = button->height();
            // Scaled before the picture list is set again, so the picture is placed with the
            // scaled margins.
            fitToRow(button->model());
            button->setImageList(button->model().getImageList());  // the picture's place anew
            button->setParent(buttonPanel_);
            listed_.push_back(button);
            fresh.push_back(&button->model());
        }
    }
    // The model inserts the fresh buttons by left position and lays out the row; showModel then
    // syncs every listed widget, the new ones included.
    model_.arrangeButtons(fresh);
    showModel();
}

void TZTTitle::fitToRow(TZTButtonModel& button) const {
    // The row is the client area's height, less the pixel the buttons stand below its top in
    // mForm mode. A taller button would be cut off at the strip's bottom edge: it is scaled
    // down to the row, its picture's margins with it, so that the whole picture shows.
    const int row = clientRect().height() - (model_.getZTMode() == mForm ? 1 : 0);
    if (row <= 0 || button.Height <= row) return;
    const auto scaled = [&](int value) {
        // Rounds to the nearest pixel: a 32-pixel button in a 21-pixel row gets (32 * 21 + 16) /
        // 32 = 21 for its width, and a margin of 3 becomes (3 * 21 + 16) / 32 = 2.
        return (value * row + button.Height / 2) / button.Height;
    };
    button.Width = std::max(1, scaled(button.Width));
    button.ZTImageLeft = scaled(button.ZTImageLeft);
    button.ZTImageTop = scaled(button.ZTImageTop);
    // Set last, since scaled divides by the original height.
    button.Height = row;
}

void TZTTitle::showModel() {
    QPalette palette = titlePanel_->palette();
    palette.setColor(QPalette::Window, colorOf(model_.captionColor()));
    palette.setColor(QPalette::WindowText, colorOf(model_.captionTextColor()));
    titlePanel_->setPalette(palette);
    titlePanel_->setCaption(QString::fromStdString(model_.getZTTitle()));
    titlePanel_->setAccessibleName(titlePanel_->caption());
    // Height stays 0 until construct(), and until then no fixed height is set.
    if (model_.Height > 0) setFixedHeight(model_.Height + fontGrowth());
    for (TZTButton* button : listed_) button->syncFromModel();
    placeChildren();
}

void TZTTitle::placeChildren() {
    const QRect client = clientRect();
    const int row =
        model_.buttonRowVisible() ? std::min(model_.buttonRowWidth(), client.width()) : 0;
    const bool right = model_.getZTAlignBtn() == alRight;
    // client.right() is the last pixel, so a right-aligned row starts row pixels before the right
    // edge; the caption takes the rest on the other side.
    const int rowLeft = right ? client.right() + 1 - row : client.left();
    buttonPanel_->setGeometry(rowLeft, client.top(), row, client.height());
    buttonPanel_->setVisible(row > 0);
    titlePanel_->setGeometry(right ? client.left() : client.left() + row, client.top(),
                             client.width() - row, client.height());
}

int TZTTitle::fontGrowth() const {
    // A font line of 16 pixels makes the strip 3 pixels taller; a line of 13 or less adds nothing.
    return std::max(0, fontMetrics().height() - kDesignLineHeight);
}

void TZTTitle::changeEvent(QEvent* event) {
    TRzPanel::changeEvent(event);
    if (event->type() == QEvent::FontChange) showModel();
}

void TZTTitle::resizeEvent(QResizeEvent* event) {
    TRzPanel::resizeEvent(event);
    placeChildren();
}

bool TZTTitle::eventFilter(QObject* watched, QEvent* event) {
    // Only left presses on the caption count, and the event is still passed on rather than
    // consumed.
    if (watched == titlePanel_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        model_.pressCaption();
    return TRzPanel::eventFilter(watched, event);
}

// The column layout is installed on parent, and the caller adds what goes below the strip.
// setBorderWidth reapplies the mode, so the strip's height becomes 17 plus twice the border the
// frame reports.
TitledColumn titledColumn(QWidget* parent, TimerService& timers, const QString& name,
                          TZTTitleModel::Event onClick) {
    auto* column = new QVBoxLayout(parent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new TZTTitle(timers, parent);
    title->setObjectName(name);
    title->setZTMode(mPanel);
    title->setBorderWidth(2);
    title->model().OnClick = std::move(onClick);
    column->addWidget(title);
    return {title, column};
}

}  // namespace qv
