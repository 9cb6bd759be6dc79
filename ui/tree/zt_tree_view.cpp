/*
 * Builds the left-pane tree: an adapter that shows TZTTreeViewModel's nodes as a two-column
 * QTreeView, a QTreeView subclass that handles focus and clipboard messages, a frameless hint
 * window, and the TZTTreeView widget that wires them together. The model reports changes through
 * ZTTreeObserver. The adapter turns them into Qt row signals and calls the view's sync to push
 * expansion and the current row onto the control. User input flows the other way: event filters on
 * the tree and its viewport turn keys, presses, moves and releases into model calls. Hint clicks
 * and renames are posted through the message pump and handled later in WndProc. The syncing_ and
 * removing_ flags stop the view's own signal handlers from feeding those pushes back into the
 * model.
 */
#include "ui/tree/zt_tree_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "platform_qt/qt_keys.h"
#include "platform_qt/qt_look.h"
#include "settings/zt_prefs.h"
#include "ui/controls/control_handle.h"

namespace qv {

namespace {
// Column 0 holds only the membership check image; column 1 is the tree column (see
// setTreePosition), with branch lines, icon and label.
constexpr int kCheckColumn = 0, kLabelColumn = 1;
constexpr int kCheckWidth = 20;
constexpr int kHintDelayMs = 500;
// Subtracted from the label rectangle's left edge when a press is tested; only presses inside that
// widened rectangle arm a drag.
constexpr int kDragGrip = 23;  // the press may start over the icon left of the label

// Indexed by TreePopupItem: the constructor pairs this table with kPopupNames by position and
// reports TreePopupItem(i), so both tables must keep the enum's order.
const char* const kPopupTexts[kTreePopupItemCount] = {
    "&New set...",          "&Close",      "&Backup...", "&Maintenance...", "&Delete",
    "&Export...",           "&Print...",   "&Import...", "&Paste",          "P&roperties...",
    "&Restore all records", "&Empty trash"};
const char* const kPopupNames[kTreePopupItemCount] = {"tvNewSet",
                                                      "tvClose",
                                                      "tvBackup",
                                                      "tvMaintenance",
                                                      "tvDelete",
                                                      "tvExport",
                                                      "tvPrint",
                                                      "tvImport",
                                                      "tvPaste",
                                                      "tvProperties",
                                                      "tvRestoreAllRecords",
                                                      "tvEmptyTrash"};
}  // namespace

// ---- the adapter ----

class ZTTreeItemModel : public QAbstractItemModel, public ZTTreeObserver {
  public:
    // Owned by the view through items_, so both references live as long as the adapter.
    explicit ZTTreeItemModel(TZTTreeView& view) : view_(view), m_(view.model()) {}

    // Indexes carry the node's id, not its address, so each lookup goes through nodeByID; an
    // invalid (root) index gives nullptr, which list() maps to the top-level nodes.
    ZTTreeNode* node(const QModelIndex& i) const {
        return i.isValid() ? m_.nodeByID(uint32_t(i.internalId())) : nullptr;
    }
    // A node's row is its position in this vector: the parent's children, or the model's roots for
    // a null parent.
    const std::vector<std::unique_ptr<ZTTreeNode>>& list(const ZTTreeNode* parent) const {
        return parent ? parent->children : m_.roots();
    }
    // Finds the row by a linear search over the siblings; a node missing from its parent's list
    // gives an invalid index.
    QModelIndex indexOf(const ZTTreeNode* n, int column = kLabelColumn) const {
        if (n == nullptr) return {};
        const auto& l = list(n->parent);
        for (size_t i = 0; i < l.size(); ++i)
            if (l[i].get() == n) return createIndex(int(i), column, quintptr(n->id));
        return {};
    }
    // Rejects rows out of range and any column but 0 and 1; both columns of a row carry the same
    // node id.
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const auto& l = list(node(parent));
        if (row < 0 || row >= int(l.size()) || column < 0 || column > 1) return {};
        return createIndex(row, column, quintptr(l[size_t(row)]->id));
    }
    // Parents are always given in column 0, the only column rowCount lets have children.
    QModelIndex parent(const QModelIndex& i) const override {
        ZTTreeNode* n = node(i);
        return n && n->parent ? indexOf(n->parent, 0) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override {
        if (parent.isValid() && parent.column() != 0) return 0;
        return int(list(node(parent)).size());
    }
    int columnCount(const QModelIndex&) const override { return 2; }
    // The check column answers only with the check image and a "member" accessible text; the label
    // column gives the text, the icon and, for cut labels only, a tool tip.
    QVariant data(const QModelIndex& i, int role) const override {
        ZTTreeNode* n = node(i);
        if (n == nullptr) return {};
        if (i.column() == kCheckColumn) {
            if (role == Qt::DecorationRole) {
                // A negative image number means the row shows no check image.
                int image = m_.checkImage(n);
                if (image >= 0) return TZTTreeView::image(image);
            }
            if (role == Qt::AccessibleTextRole && n->setInfo && n->setInfo->status)
                return QStringLiteral("member");
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole ||
            (role == Qt::ToolTipRole && view_.isCut(n)))
            return QString::fromStdString(n->text);
        if (role == Qt::DecorationRole) {
            // The model's selection, not Qt's current index, decides between selectedImage and
            // image.
            int image = n == m_.selected() ? n->selectedImage : n->image;
            if (image >= 0) return TZTTreeView::image(image);
        }
        return {};
    }
    // Only the label column may become editable, and only where mayEdit allows it.
    Qt::ItemFlags flags(const QModelIndex& i) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (i.column() == kLabelColumn && m_.mayEdit(node(i))) f |= Qt::ItemIsEditable;
        return f;
    }
    // The new name goes to labelEdited; returning false tells the view nothing was stored here.
    bool setData(const QModelIndex& i, const QVariant& value, int role) override {
        if (role != Qt::EditRole) return false;
        if (ZTTreeNode* n = node(i)) m_.labelEdited(n, value.toString().toStdString());
        return false;  // the text changes when the rename is taken
    }

    // ZTTreeObserver
    void beginInsert(ZTTreeNode* p, int first, int last) override {
        // Column 0 because Qt keys children to a parent's first column; a null parent gives the
        // root index.
        beginInsertRows(indexOf(p, 0), first, last);
    }
    void endInsert() override { endInsertRows(); }
    void beginRemove(ZTTreeNode* p, int first, int last) override {
        // The view moves its current row off the rows going; the model's selection stays.
        view_.removing_ = true;
        beginRemoveRows(indexOf(p, 0), first, last);
    }
    void endRemove() override {
        endRemoveRows();
        // Once the rows are gone, sync puts the view's current row back on the model's selected
        // node.
        view_.removing_ = false;
        if (ZTTreeNode* n = m_.selected()) view_.sync(n);
    }
    // Both columns are repainted, as the check image and the label may both have changed.
    void nodeChanged(ZTTreeNode* n) override { emit dataChanged(indexOf(n, 0), indexOf(n, 1)); }
    void expandedChanged(ZTTreeNode* n) override { view_.sync(n); }
    void selectionChanged(ZTTreeNode* n) override { view_.sync(n); }
    // Only a repaint; no rows are inserted or removed.
    void rowsChanged() override { view_.tree_->viewport()->update(); }
    // The tree and the hint window get the same font, so a hint matches the label it covers.
    void fontChanged() override {
        QFont f = fontFromStored(StoredFont{m_.fontName(), m_.fontSize(), m_.fontStyle()});
        view_.tree_->setFont(f);
        view_.hint_->setFont(f);
    }
    // With the last section stretched, this widens the label column to its content but never below
    // the pane.
    void layoutWanted() override { view_.tree_->resizeColumnToContents(kLabelColumn); }

  private:
    TZTTreeView& view_;
    TZTTreeViewModel& m_;
};

// ---- the tree control ----

TZTCustomTreeView::TZTCustomTreeView(MessagePump& pump, QWidget* parent)
    : QTreeView(parent), receiver_(pump, [this](Message& m) { return WndProc(m); }) {
    // The Edit menu's clipboard messages reach the tree that has the focus.
    setControlHandle(this, receiver_.handle());
}

void TZTCustomTreeView::focusInEvent(QFocusEvent* event) {
    // The scroll position before the focus arrives, restored below and again by the posted
    // message.
    const int at = verticalScrollBar()->value();
    // Before the base class, which would make the first row current (and so select it).
    if (!currentIndex().isValid() && OnWantCurrent && selectionModel()) {
        // NoUpdate moves the current index without touching the selection.
        const QModelIndex current = OnWantCurrent();
        if (current.isValid())
            selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    QTreeView::focusInEvent(event);
    verticalScrollBar()->setValue(at);
    // Whatever the focus change scrolls later in this round is undone by the message.
    receiver_.pump().post(handle(), Message{kMsgTreeScrolling, uintptr_t(at), 0, {}});
    if (OnSetFocus) OnSetFocus();
}

// After the base class, so parkCurrent sees where the focus went.
void TZTCustomTreeView::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    parkCurrent();
}

void TZTCustomTreeView::parkCurrent() {
    const QWidget* focus = QApplication::focusWidget();
    if (!selectionModel() || !currentIndex().isValid() || focus == this ||
        (focus && isAncestorOf(focus)))
        return;
    // Clears only the current index; the selection stays and still shows.
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void TZTCustomTreeView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // Only vertically: a label wider than the pane would push the check column out of sight.
    const int across = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
}

// Every message answers 0; clipboard messages run their handler only when one is set.
intptr_t TZTCustomTreeView::WndProc(Message& m) {
    const std::function<void()>* event = nullptr;
    switch (m.id) {
        case kMsgTreeScrolling:
            verticalScrollBar()->setValue(int(m.wParam));
            return 0;
        case kMsgCut:
            event = &OnCut;
            break;
        case kMsgCopy:
            event = &OnCopy;
            break;
        case kMsgPaste:
            event = &OnPaste;
            break;
        default:
            return 0;
    }
    if (*event) (*event)();
    return 0;
}

// ---- the hint window ----

TZTHintWindow::TZTHintWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), label_(new QLabel(this)) {
    setObjectName("ZTHintWindow");
    // The hint opens without taking the activation, so the tree keeps the keyboard focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Tracking lets moves without a button reach mouseMoveEvent, which hides the hint once the
    // cursor leaves the sensitive rectangle.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, systemColor(SystemColor::InfoBackground));
    setPalette(p);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    // Calls QWidget::hide directly, bypassing this class's hide, which also resets checkBox_.
    QWidget::hide();
}

void TZTHintWindow::ActivateHint(const QRect& r, const QString& text, bool checkBox) {
    checkBox_ = checkBox;
    label_->setText(text);
    // The sensitive rectangle is r grown by one pixel on the left and top: r = (100, 50, 80×20)
    // gives {99, 49, 179, 69}.
    sensitive = ZTRect{r.left() - 1, r.top() - 1, r.right(), r.bottom()};
    QRect place = r;
    // A check-box hint sits below and right of the box, e.g. a box at (10, 20, 16×16) puts it at
    // (15, 40), as wide as the text plus 5. A label hint lies exactly over the cut label.
    if (checkBox) {
        const int width = label_->fontMetrics().horizontalAdvance(text) + 5;
        place = QRect(r.left() + 5, r.bottom() + 5, width, r.height());
    }
    setGeometry(place);
    show();
}

void TZTHintWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Only a check-box hint passes the screen point, which lets the view press the box under it.
    const std::optional<QPoint> at =
        checkBox_ ? std::optional<QPoint>(event->globalPosition().toPoint()) : std::nullopt;
    const uint32_t node = nodeID;
    hide();
    if (OnClick) OnClick(node, at);
}

void TZTHintWindow::mouseMoveEvent(QMouseEvent* event) {
    hideOutside(event->globalPosition().toPoint());
}

void TZTHintWindow::leaveEvent(QEvent*) {
    // A leave event has no position, so the cursor's current position is used.
    hideOutside(QCursor::pos());
}

void TZTHintWindow::hideOutside(const QPoint& global) {
    if (isVisible() && !isInside(sensitive, global.x(), global.y())) hide();
}

void TZTHintWindow::hide() {
    QWidget::hide();
    // Clearing the flag lets the mouse-move handler start the check-box hint delay again.
    checkBox_ = false;
}

// ---- the view ----

QPixmap TZTTreeView::image(int index) {
    // Fourteen pixmaps, each drawn once on first use; the cache is static, so the device pixel
    // ratio of the first draw is kept.
    static std::array<QPixmap, 14> cache;
    // Any index outside 0–13 gives a null pixmap.
    if (index < 0 || index >= 14) return {};
    if (!cache[size_t(index)].isNull()) return cache[size_t(index)];
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // Allocated at device resolution but marked with the ratio, so it draws as 16×16 logical
    // pixels without blurring.
    QPixmap pm(QSize(16, 16) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Indexes 4 and 5 also get a diagonal stroke.
    if (index <= 5) {  // databases: a drum, coloured by state
        const QColor colours[] = {Qt::darkCyan, Qt::cyan, Qt::darkGray,
                                  Qt::gray,     Qt::red,  Qt::darkRed};
        p.setBrush(colours[index]);
        p.setPen(Qt::black);
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 4, 4);
        if (index == 4 || index == 5) p.drawLine(4, 4, 12, 12);
    } else if (index <= 7) {  // sets
        p.setBrush(index == 7 ? QColor(Qt::yellow) : QColor(Qt::darkYellow));
        p.setPen(Qt::black);
        p.drawRect(QRectF(2, 4, 12, 9));
    } else if (index <= 11 || index == 12 || index == 13) {
        if (index >= 12) {  // the trash group, full or empty
            p.setPen(Qt::black);
            p.setBrush(index == 13 ? QColor(Qt::darkGreen) : QColor(Qt::white));
            p.drawRect(QRectF(4, 3, 8, 11));
        } else {
            // Indexes 8 to 11 give states 0 to 3: a plain box, a ticked box, a greyed box and a
            // greyed ticked box.
            const int state = index - 8;  // +1 member, +2 greyed (or pressed from 10 on)
            p.setPen(state >= 2 ? Qt::gray : Qt::black);
            p.setBrush(state >= 2 ? QColor(Qt::lightGray) : QColor(Qt::white));
            p.drawRect(QRectF(2, 2, 12, 12));
            if (state % 2 == 1) {
                p.setPen(QPen(state >= 2 ? Qt::gray : Qt::black, 2));
                p.drawLine(QPointF(4, 8), QPointF(7, 11));
                p.drawLine(QPointF(7, 11), QPointF(12, 4));
            }
        }
    }
    // The painter is finished before the pixmap is stored and returned.
    p.end();
    cache[size_t(index)] = pm;
    return pm;
}

// The model is built from the layout loaded from TreeView.ztr in the program path.
TZTTreeView::TZTTreeView(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(std::make_unique<TZTTreeViewModel>(context.dialogs, context.keys,
                                                loadLayout(getProgPath(), "TreeView.ztr"))),
      tree_(new TZTCustomTreeView(context.pump, this)),
      popup_(new QMenu(this)),
      hint_(new TZTHintWindow(this)),
      receiver_(context.pump, [this](Message& m) { return WndProc(m); }) {
    setObjectName("ZTTreeView");
    setFocusPolicy(Qt::StrongFocus);
    // Giving this widget the focus gives it to the tree.
    setFocusProxy(tree_);
    tree_->setObjectName("treeView");
    popup_->setObjectName("SetPopupMenu");
    // The adapter is made and registered as the observer before the tree sees it, so no model
    // change is missed.
    items_ = std::make_unique<ZTTreeItemModel>(*this);
    model_->setObserver(items_.get());
    tree_->setModel(items_.get());
    tree_->setTreePosition(kLabelColumn);
    tree_->setHeaderHidden(true);
    tree_->header()->setStretchLastSection(true);
    tree_->header()->setSectionResizeMode(kCheckColumn, QHeaderView::Fixed);
    tree_->header()->resizeSection(kCheckColumn, kCheckWidth);
    tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    tree_->setMouseTracking(true);
    tree_->setExpandsOnDoubleClick(false);
    tree_->setAllColumnsShowFocus(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    // Key presses are filtered on the tree and mouse events on its viewport, where they arrive.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    tree_->OnCopy = [this] {
        if (model_->OnCopy) model_->OnCopy(model_.get());
    };
    tree_->OnCut = [this] {
        if (model_->OnCut) model_->OnCut(model_.get());
    };
    tree_->OnPaste = [this] {
        if (model_->OnPaste) model_->OnPaste(model_.get());
    };
    // focusInEvent makes this index current, so the model's selection comes back with the focus.
    tree_->OnWantCurrent = [this] {
        return model_->selected() ? indexOf(model_->selected()) : QModelIndex();
    };

    // Posted rather than handled at once, so WndProc runs after the hint's own mouse event has
    // returned.
    hint_->OnClick = [this](uint32_t nodeID, std::optional<QPoint> at) {
        Message m{kMsgTreeHintClick, nodeID, 0, {}};
        if (at) m.payload = Payload::make<QPoint>(*at);
        context_.pump.post(receiver_.handle(), std::move(m));
    };
    // The model's outgoing messages carry a node id and a text, and come back to this view's
    // WndProc.
    model_->post = [this](uint32_t msg, uint32_t nodeID, std::string text) {
        Message m;
        m.id = msg;
        m.wParam = nodeID;
        m.payload = Payload::make<std::string>(std::move(text));
        context_.pump.post(receiver_.handle(), std::move(m));
    };

    // When the model refuses to expand, sync collapses the row again. The node is looked up anew
    // by id, so one that disappeared gives nullptr and nothing is synced.
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (syncing_) return;
        ZTTreeNode* n = nodeAt(i);
        if (n && !n->expanded && !model_->expand(n)) {
            ZTTreeNode* again = model_->nodeByID(uint32_t(i.internalId()));
            if (again) sync(again);
        }
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (syncing_) return;
        // Read and cleared by the next press, so a press right after a collapse does not reopen
        // the trash group.
        collapsed_ = true;
        if (ZTTreeNode* n = nodeAt(i)) model_->collapse(n);
    });
    // A user move of the current row selects the node in the model; moves made by sync or by row
    // removal are ignored so they do not loop back.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now) {
                if (syncing_ || removing_) return;
                ZTTreeNode* n = nodeAt(now);
                if (n && n != model_->selected()) {
                    model_->select(n);
                    tree_->scrollTo(indexOf(n));
                }
            });
    connect(tree_, &QTreeView::doubleClicked, this, [this] {
        if (model_->OnGiveFocus) model_->OnGiveFocus(model_.get());
    });

    for (int i = 0; i < kTreePopupItemCount; ++i) {
        QAction* a = popup_->addAction(kPopupTexts[i]);
        a->setObjectName(kPopupNames[i]);
        // i is captured by value, so each action reports its own item.
        connect(a, &QAction::triggered, this, [this, i] { model_->popupClick(TreePopupItem(i)); });
        actions_[size_t(i)] = a;
    }
    // Visibility and enabled state are taken from the model each time the menu opens.
    connect(popup_, &QMenu::aboutToShow, this, [this] {
        ZTTreePopupState s = model_->popupState();
        for (int i = 0; i < kTreePopupItemCount; ++i) {
            actions_[size_t(i)]->setVisible(s.visible[i]);
            actions_[size_t(i)]->setEnabled(s.enabled[i]);
        }
    });

    // Fires once after the delay, and shows the check-box hint only when no row is pressed and the
    // cursor is still over the row it waited for.
    hintTimer_ = std::make_unique<Timer>(context.timers, kHintDelayMs, [this] {
        hintTimer_->stop();
        const int row = hintRow_;
        hintRow_ = -1;
        if (model_->pressedRow() >= 0 || row < 0) return;
        const QPoint at = tree_->viewport()->mapFromGlobal(QCursor::pos());
        ZTTreeNode* n = nodeAt(tree_->indexAt(at));
        if (model_->getPosFromNode(n) != row) return;
        checkBoxHint(row);
    });
    hintTimer_->setSingleShot(true);
}

// The observer is detached first, and the tree's model is cleared because items_ is destroyed
// before the tree, a child widget deleted later by the QWidget base.
TZTTreeView::~TZTTreeView() {
    model_->setObserver(nullptr);
    tree_->setModel(nullptr);
}

QModelIndex TZTTreeView::indexOf(ZTTreeNode* node) const {
    return items_->indexOf(node);
}

ZTTreeNode* TZTTreeView::nodeAt(const QModelIndex& index) const {
    return items_->node(index);
}

// The label starts past the 16-pixel icon, a 4-pixel gap and the focus margin: a cell left of 40
// with margin 1 gives 61, and a 100-pixel text gives a width of 106. An empty rectangle means the
// node is not visible.
QRect TZTTreeView::labelRect(ZTTreeNode* node) const {
    QRect r = tree_->visualRect(indexOf(node));
    if (r.isEmpty()) return r;
    const int text = tree_->fontMetrics().horizontalAdvance(QString::fromStdString(node->text));
    const int left = r.left() + 16 + 4 + tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
    return QRect(left, r.top(), text + 6, r.height());
}

bool TZTTreeView::isCut(ZTTreeNode* node) const {
    const QRect label = labelRect(node);
    // With a 150-pixel viewport, the label above ends at 61 + 106 − 1 = 166, so it is cut.
    return !label.isEmpty() && label.right() > tree_->viewport()->width();
}

QRect TZTTreeView::checkRect(int row) const {
    QRect r = tree_->visualRect(items_->indexOf(model_->getNodeFromPos(row), kCheckColumn));
    // A 16×16 box, 2 pixels in and centred vertically: a cell with top 40 and height 20 gives top
    // 42.
    return QRect(r.left() + 2, r.top() + r.height() / 2 - 8, 16, 16);
}

// syncing_ silences the view's expanded, collapsed and currentChanged handlers while the model's
// state is pushed onto the view.
void TZTTreeView::sync(ZTTreeNode* node) {
    syncing_ = true;
    const QModelIndex i = indexOf(node);
    if (i.isValid()) {
        tree_->setExpanded(items_->indexOf(node, 0), node->expanded);
        if (node == model_->selected()) {
            tree_->selectionModel()->setCurrentIndex(
                i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tree_->scrollTo(i);
            // Drops the current item again if the tree lacks the focus, so a screen reader does
            // not take it as focused.
            tree_->parkCurrent();
        }
    }
    syncing_ = false;
}

// Any press over a row's check column is taken; rowPressed is told whether it fell inside the
// 16-pixel box.
bool TZTTreeView::pressCheckColumn(const QPoint& at) {
    const QModelIndex i = tree_->indexAt(at);
    ZTTreeNode* n = nodeAt(i);
    if (n == nullptr || i.column() != kCheckColumn) return false;
    const int row = model_->getPosFromNode(n);
    const QRect box = checkRect(row);
    model_->rowPressed(
        row, isInside(ZTRect{box.left(), box.top(), box.right(), box.bottom()}, at.x(), at.y()));
    return true;
}

void TZTTreeView::showPopup(const QPoint& global) {
    popup_->popup(global);
}

void TZTTreeView::checkBoxHint(int row) {
    QRect r = tree_->visualRect(items_->indexOf(model_->getNodeFromPos(row), kCheckColumn));
    QRect screen(tree_->viewport()->mapToGlobal(r.topLeft()), r.size());
    // Records the node so a click on the hint reports it.
    hint_->nodeID = model_->getNodeFromPos(row)->id;
    hint_->ActivateHint(screen, QString::fromStdString(model_->line(tree_line::kCheckBoxHint)),
                        true);
}

intptr_t TZTTreeView::WndProc(Message& m) {
    if (m.id == kMsgTreeHintClick) {
        // A click on a check-box hint is a click on the box under it.
        if (auto* global = m.payload.get<QPoint>()) {
            const QPoint at = tree_->viewport()->mapFromGlobal(*global);
            if (pressCheckColumn(at)) model_->rowReleased(model_->pressedRow());
        }
        model_->message(uint32_t(m.id), uint32_t(m.wParam), {});
        return 1;
    }
    if (m.id == kMsgTreeRenameFile || m.id == kMsgTreeRenameSet) {
        std::string text;
        // A missing text payload gives an empty name.
        if (auto* s = m.payload.get<std::string>()) text = *s;
        model_->message(uint32_t(m.id), uint32_t(m.wParam), text);
        return 1;
    }
    return 0;
}

bool TZTTreeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // While a rename is open, every key goes to the editor.
        if (tree_->isEditing()) return false;
        // The clipboard keys are the menu's alone: where its command is off, the view's own
        // copy would still put a node's name on the clipboard.
        if (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) ||
            k->matches(QKeySequence::Paste))
            return true;
        // keyDown's result decides whether the tree sees the key at all.
        return model_->keyDown(keyStrokeOf(*k).code);
    }
    if (watched != tree_->viewport()) return false;
    if (event->type() == QEvent::Leave) {
        // Leaving cancels any pending check-box hint; the visible hint stays only while the cursor
        // is inside its sensitive rectangle.
        hintRow_ = -1;
        hintTimer_->stop();
        hint_->hideOutside(QCursor::pos());
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove &&
        event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            hint_->hide();
            const bool afterCollapse = collapsed_;
            collapsed_ = false;
            // A left press over the check column never reaches the view, so it cannot move the
            // current row.
            if (me->button() == Qt::LeftButton && pressCheckColumn(me->pos())) return true;
            const QModelIndex at = tree_->indexAt(me->pos());
            ZTTreeNode* n = nodeAt(at);
            // A press on the selected trash group's label opens it (its branch sign is the
            // tree's own), unless that press follows a collapse.
            if (me->button() == Qt::LeftButton && n && n == model_->selected() &&
                model_->isTrashGroup(n) && !n->expanded && !afterCollapse &&
                tree_->visualRect(at).contains(me->pos())) {
                model_->expand(n);
                return true;
            }
            // A right press selects the node, opens a closed trash group and is consumed; the menu
            // opens on release.
            if (me->button() == Qt::RightButton) {
                if (n) {
                    model_->select(n);
                    if (model_->isTrashGroup(n) && !n->expanded) model_->expand(n);
                }
                return true;
            }
            // Only the selected top-level node can be dragged; the press is recorded and still
            // passed on to the view.
            if (me->button() == Qt::LeftButton && n && n == model_->selected() && n->level() == 0) {
                const QRect label = labelRect(n).adjusted(-kDragGrip, 0, 0, 0);
                if (label.contains(me->pos())) pressAt_ = me->pos();
            }
            return false;
        }
        case QEvent::MouseMove: {
            if ((me->buttons() & Qt::LeftButton) && !pressAt_.isNull()) {
                // Starts when the Manhattan distance reaches the platform threshold: with 10, a
                // press at (50, 20) and a move to (56, 25) gives 11. If beginDrag refuses, later
                // moves try again.
                if (!dragging_ &&
                    (me->pos() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
                    dragging_ = model_->beginDrag(model_->selected());
                }
                if (dragging_) {
                    ZTTreeNode* over = nodeAt(tree_->indexAt(me->pos()));
                    tree_->viewport()->setCursor(
                        cursorFor(model_->canDrop(over) ? kCursorDefault : kCursorNoDrop));
                }
                // The view's own drag selection would move the selection off the database.
                return true;
            }
            // Moves with other buttons held go to the view unchanged.
            if (me->buttons() != Qt::NoButton) return false;
            const QModelIndex i = tree_->indexAt(me->pos());
            ZTTreeNode* n = nodeAt(i);
            if (i.column() == kCheckColumn && n) {
                const int row = model_->getPosFromNode(n);
                // Only a change of row restarts the delay, and never while a check-box hint is
                // showing.
                if (hintRow_ != row && !hint_->checkBox()) {
                    hintRow_ = row;
                    hintTimer_->start();  // a new row restarts the delay
                }
                return false;
            }
            hintRow_ = -1;
            hintTimer_->stop();
            const QPoint global = tree_->viewport()->mapToGlobal(me->pos());
            hint_->hideOutside(global);
            // A label hint appears only when none is showing, the label is cut, the cursor is
            // right of the label's start, and the node differs from the last one recorded.
            if (n && !hint_->isVisible()) {
                const QRect label = labelRect(n);
                if (isCut(n) && me->pos().x() > label.left() && hint_->nodeID != n->id) {
                    hint_->nodeID = n->id;
                    hint_->ActivateHint(
                        QRect(tree_->viewport()->mapToGlobal(label.topLeft()), label.size()),
                        QString::fromStdString(n->text), false);
                }
            }
            // Recording the node under the cursor keeps a hidden hint from reopening on the same
            // label until the cursor has passed over another node.
            if (n) hint_->nodeID = n->id;
            return false;
        }
        case QEvent::MouseButtonRelease: {
            // The popup opens at the release point, after the press has selected the node.
            if (me->button() == Qt::RightButton) {
                showPopup(me->globalPosition().toPoint());
                return true;
            }
            if (dragging_) {
                dragging_ = false;
                pressAt_ = QPoint();
                tree_->viewport()->unsetCursor();
                ZTTreeNode* over = nodeAt(tree_->indexAt(me->pos()));
                // A refused drop still ends the drag, so the model never keeps one open.
                if (model_->canDrop(over))
                    model_->drop(over);
                else
                    model_->endDrag();
                return true;
            }
            pressAt_ = QPoint();
            // A pressed check row is told where the release landed, or -1 when it landed off any
            // node.
            if (model_->pressedRow() >= 0) {
                ZTTreeNode* n = nodeAt(tree_->indexAt(me->pos()));
                model_->rowReleased(n ? model_->getPosFromNode(n) : -1);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace qv
