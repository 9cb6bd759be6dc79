/*
 * Builds the spin edit's widgets over a TZTSpinEditModel and wires the two together. The model's
 * OnShow writes the edit's text, the user's typing goes back into the model's text, and the
 * arrows, Enter and leaving the edit call the model, whose OnChange becomes this widget's
 * OnChange. The layout file gives the sizes; on each resize the model's layout places the edit and
 * the arrow column.
 */
#include "ui/controls/zt_spin_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "platform/layout.h"
#include "settings/zt_prefs.h"
#include "ui/controls/zt_button.h"

namespace qv {

namespace {

// Auto-repeat turns a held arrow into a stream of clicks; with no focus policy a click leaves the
// focus in the edit, which eventFilter relies on.
QToolButton* arrow(QWidget* parent, Qt::ArrowType type, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(type);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(type == Qt::UpArrow ? "Up" : "Down");
    return button;
}

}  // namespace

TZTSpinEdit::TZTSpinEdit(QWidget* parent) : QWidget(parent) {
    const Layout& layout = componentLayout(getProgPath(), "spinEdit.ztr");
    model_.setSpinWidth(layout.number("upDown.Width", TZTSpinEditModel::kDefaultSpinWidth));
    defaultHeight_ = layout.number("plSpinEdit.Height", 25);

    panel_ = new QWidget(this);
    panel_->setObjectName("plSpinEdit");
    edit_ = new QLineEdit(panel_);
    edit_->setObjectName("edit");
    upDown_ = new QWidget(panel_);
    upDown_->setObjectName("upDown");
    auto* column = new QVBoxLayout(upDown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    up_ = arrow(upDown_, Qt::UpArrow, "upDownUp");
    down_ = arrow(upDown_, Qt::DownArrow, "upDownDown");
    for (QToolButton* b : {up_, down_}) {
        // Ignored lets the column split the upDown height between the two arrows, whatever their
        // own size hints.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        column->addWidget(b);
    }
    setFocusProxy(edit_);

    model_.OnShow = [this](const std::string& text) {
        edit_->setText(QString::fromStdString(text));
    };
    // textEdited comes only from the user's typing, not from the setText in OnShow, so showing a
    // value does not feed back into the model.
    QObject::connect(edit_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setText(text.toStdString()); });
    QObject::connect(up_, &QToolButton::clicked, this, [this] { upDownClick(true); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { upDownClick(false); });
    model_.OnChange = [this] {
        if (OnChange) OnChange(this);
    };
    edit_->installEventFilter(this);
    // Shows the starting value in the model's default unit.
    model_.setValue(0);
    resize(sizeHint());
}

void TZTSpinEdit::setUnit(eUnit unit) {
    model_.setUnit(unit);
}

void TZTSpinEdit::setSpinWidth(int width) {
    model_.setSpinWidth(width);
    plSpinEditResize();
}

void TZTSpinEdit::textFilter() {
    model_.textFilter();
}

void TZTSpinEdit::upDownClick(bool up) {
    model_.upDownChanging();
    model_.upDownClick(up);
}

QSize TZTSpinEdit::sizeHint() const {
    return QSize(80, defaultHeight_);
}

void TZTSpinEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    plSpinEditResize();
}

void TZTSpinEdit::plSpinEditResize() {
    panel_->setGeometry(rect());
    const TZTSpinEditModel::Layout l = model_.layout(width(), height());
    auto toQ = [](const ZTRect& r) {
        // The model's rects include their right and bottom pixels, hence the +1: an 80 x 25
        // control with spin width 15 gives the edit QRect(0,0,60,21) and the arrows
        // QRect(60,0,15,21).
        return QRect(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
    };
    edit_->setGeometry(toQ(l.edit));
    upDown_->setGeometry(toQ(l.arrows));
}

bool TZTSpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Read, then let a dialog's default button have the key as well.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) model_.editDone();
        } else if (event->type() == QEvent::FocusOut) {
            // A click on an arrow leaves the focus where it is, so this is the user leaving.
            model_.editDone();
        }
    }
    // The event is never consumed here, so the edit still gets its keys and its focus changes.
    return QWidget::eventFilter(watched, event);
}

}  // namespace qv
