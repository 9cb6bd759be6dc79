/*
 * Builds the popup window and binds it to its model. The constructor lays out four fixed-size
 * buttons and a list view with focus turned off. attach sends the model's show, move and mode
 * events to showState and place, and the buttons' clicks to the model. showState copies the
 * model's caption, button states and shown flag onto the window, so the window's place and
 * visibility come only from the model.
 */
#include "ui/record/zt_prop.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/record/zt_rec_texts.h"

namespace qv {

namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 150;

}  // namespace

void stylePictures(QStyle::StandardPixmap which, TZTImageList* list) {
    const QIcon icon = QApplication::style()->standardIcon(which);
    const QIcon::Mode modes[3] = {QIcon::Normal, QIcon::Active, QIcon::Disabled};
    for (int i = 0; i < 3; ++i) {
        // Slots 1 to 3 get the icon's normal, active and disabled 16×16 renderings; slot 0 is left
        // untouched.
        const TZTImageList::Picture picture = pngPicture(icon.pixmap(16, 16, modes[i]).toImage());
        list->setPicture(i + 1, &picture);
    }
}

TfrmProp::TfrmProp(AppContext& context, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::FramelessWindowHint),
      context_(context) {
    setObjectName("frmProp");
    // Showing without activation keeps keyboard input where it was when showState calls show().
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(kWidth, kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    auto* tbBar = new QWidget(this);
    tbBar->setObjectName("tbBar");
    auto* column = new QVBoxLayout(tbBar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    struct Spec {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap picture;
    };
    const Spec specs[4] = {{"btnType", kHintType, QStyle::SP_ArrowRight},
                           {"btnLink", kHintLinkRecord, QStyle::SP_DialogApplyButton},
                           {"btnView", kHintView, QStyle::SP_FileDialogContentsView},
                           {"btnNew", kHintNew, QStyle::SP_FileIcon}};
    for (size_t i = 0; i < 4; ++i) {
        auto* b = new TZTButton(context.timers, tbBar);
        b->setObjectName(specs[i].name);
        b->setToolTip(specs[i].hint);
        b->setAccessibleName(specs[i].hint);
        b->setFocusPolicy(Qt::NoFocus);
        // The picture lists live in the member array, so they last as long as the window that owns
        // the buttons pointing at them.
        stylePictures(specs[i].picture, &pictures_[i]);
        b->setImageList(&pictures_[i]);
        b->setFixedSize(22, 22);
        column->addWidget(b);
        buttons_[i] = b;
    }
    column->addStretch(1);
    row->addWidget(tbBar);
    lvList_ = new TZTListView(context, this);
    lvList_->setObjectName("lvList");
    lvList_->setHideTitle(true);
    lvList_->setHideHeader(true);
    lvList_->setHideSearch(true);
    lvList_->setAutoColWidth(true);
    lvList_->setFocusPolicy(Qt::NoFocus);
    // Only children that exist after the list view's constructor get the no-focus policy; widgets
    // added later keep their own.
    for (QWidget* w : lvList_->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
    row->addWidget(lvList_, 1);
}

TfrmProp::~TfrmProp() = default;

void TfrmProp::attach(TfrmPropModel& model) {
    model_ = &model;
    // The bool is ignored because showState reads isShown() from the model again.
    model.OnShowChanged = [this](bool) { showState(); };
    model.OnMoved = [this] { place(); };
    model.OnModeChanged = [this] { showState(); };
    btnType()->model().OnButtonClick = [this] { model_->btnTypeClick(); };
    btnLink()->model().OnButtonClick = [this] { model_->btnLinkClick(); };
    btnView()->model().OnButtonClick = [this] { model_->btnViewClick(); };
    btnNew()->model().OnButtonClick = [this] { model_->btnNewClick(); };
    // Applies the model's current state at once, because no event arrives until the model next
    // changes.
    showState();
}

void TfrmProp::place() {
    if (!model_) return;
    // While hidden, the saved top is used, so the window follows placements made in the meantime.
    move(model_->getLeft(), model_->isShown() ? model_->getTop() : model_->getSavedTop());
}

void TfrmProp::showState() {
    if (!model_) return;
    setWindowTitle(QString::fromStdString(model_->caption()));
    // btnView gets no enabled state from the model and stays as it was made.
    btnType()->setZTEnabled(model_->btnTypeEnabled());
    btnLink()->setZTEnabled(model_->btnLinkEnabled());
    btnNew()->setZTEnabled(model_->btnNewEnabled());
    if (model_->isShown()) {
        place();
        // show() is called only when not yet visible, but raise() runs on every state change while
        // shown.
        if (!isVisible()) show();
        raise();
    } else if (isVisible()) {
        hide();
    }
}

}  // namespace qv
