/*
 * Builds the list view widget around a TZTListViewModel: a title strip with three buttons, a
 * TListGrid that draws the title, search and data rows through callbacks, a vertical scroll bar
 * driven by the model, and TZTEdit search fields laid over the grid's viewport. Input from the
 * widgets becomes model calls; the model answers through its On callbacks, which repaint, move the
 * edits or hand the focus on. The worker's results arrive as pumped messages to WndProc and reach
 * the model with their generation. The destructor unhooks the model from the widgets before the
 * grid goes.
 */
#include "ui/list/zt_list_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ansi_text.h"
#include "platform_qt/qt_keys.h"
#include "platform_qt/qt_look.h"
#include "ui/controls/control_handle.h"
#include "ui/list/list_row_painter.h"
#include "ui/list/zt_list_texts.h"

namespace qv {

namespace {

// Side of the square order image in logical pixels; drawCell also uses it to push the title text
// to the right of the image.
constexpr int kOrderImageSize = 9;
constexpr int kTitleGap = 5;  // between the order image and the field's name
constexpr int kTitleButtonSize = 20;
// Fill of every fixed row cell, title and search alike, painted before the title's edge.
const QColor kFixedFill(0xC0, 0xC0, 0xC0);

// Indexed by ListMenuItem value in buildMenus, so the names must stay in the enum's order.
const char* const kListItemNames[kListMenuItemCount] = {
    "miInsertRecord", "miDeleteRecord", "miCut",           "miCopy",
    "miPaste",        "miPrint",        "miReplaceValues", "miProperties"};

// The order images: a triangle pointing down (ascending) or up (descending).
QPixmap orderImage(bool up, const QColor& color) {
    // The pixmap is made in device pixels and tagged with the ratio: at ratio 2 it holds 18 by 18
    // pixels yet draws as 9 by 9.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(kOrderImageSize, kOrderImageSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const int s = kOrderImageSize;
    QPolygon triangle;
    // With s at 9 the apex sits at x 4: the up triangle has its base on row 8 and its tip on row
    // 1, the down one the reverse.
    if (up)
        triangle << QPoint(0, s - 1) << QPoint(s, s - 1) << QPoint(s / 2, 1);
    else
        triangle << QPoint(0, 1) << QPoint(s, 1) << QPoint(s / 2, s - 1);
    p.drawPolygon(triangle);
    return pixmap;
}

// A title button's pictures: its sign drawn in the normal, hot and disabled colours.
void drawButtonPictures(const QString& sign, TZTImageList* list) {
    // Colour i goes to picture slot i + 1, so slots 1 to 3 hold normal, hot and disabled; slot 0
    // is not set here.
    const QColor colors[3] = {systemColor(SystemColor::ButtonShadow).darker(200),
                              systemColor(SystemColor::Highlight),
                              systemColor(SystemColor::GrayText)};
    for (int i = 0; i < 3; ++i) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QFont font = p.font();
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        p.setPen(colors[i]);
        p.drawText(image.rect(), Qt::AlignCenter, sign);
        p.end();
        const TZTImageList::Picture picture = pngPicture(image);
        list->setPicture(i + 1, &picture);
    }
}

// Every engine string passes through here on its way to the screen: the stored text is converted
// with ansiToUtf8 and then read as UTF-8.
QString shown(const std::string& stored) {
    return QString::fromStdString(ansiToUtf8(stored));
}

}  // namespace

// The receiver hands pumped messages to WndProc; the model comes before any widget, since the grid
// is built on the model's grid.
TZTListView::TZTListView(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(std::make_unique<TZTListViewModel>(context.timers)),
      receiver_(context.pump, [this](Message& m) { return WndProc(m); }) {
    setObjectName("ZTListView");
    setFocusPolicy(Qt::StrongFocus);
    setControlHandle(this, receiver_.handle());
    QVBoxLayout* column = buildTitle();

    panel_ = new QWidget(this);
    panel_->setObjectName("panel");
    auto* row = new QHBoxLayout(panel_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    lgList_ = new TListGrid(model_->grid(), context.pump, panel_);
    lgList_->setObjectName("lgList");
    lgList_->setAccessibleName("Records");
    lgList_->setScrollBars(true, false);
    sbScroll_ = new QScrollBar(Qt::Vertical, panel_);
    sbScroll_->setObjectName("sbScroll");
    // The range is a fixed scale, not a row count: the model turns bar positions into rows and
    // reports its own position back through showScroll.
    sbScroll_->setRange(0, TZTListViewModel::kScrollMax);
    sbScroll_->setPageStep(TZTListViewModel::kScrollLargeChange);
    sbScroll_->setSingleStep(1);
    // Stretch 1 gives the grid all spare width; the bar keeps its own.
    row->addWidget(lgList_, 1);
    row->addWidget(sbScroll_);
    column->addWidget(panel_, 1);

    // The order images are drawn once, from the colours the view has at construction.
    iOrderDown_ = orderImage(false, palette().color(QPalette::WindowText));
    iOrderUp_ = orderImage(true, palette().color(QPalette::WindowText));
    // Gray enough to be told from the titles' light gray.
    iOrderDownGray_ = orderImage(false, systemColor(SystemColor::ButtonShadow));
    buildMenus();
    hookModel();
    applyFont();
    // Nothing to show until the first reset.
    hideChildren();
    // After this only the title strip shows.
    showTitle();
}

TZTListView::~TZTListView() {
    // The worker stops before the widgets its posts would reach go.
    model_->interrupt();
    // The model's posts no longer reach this view's receiver.
    model_->post = nullptr;
    // The grid model gets back the handlers hookModel found, dropping the chained ones that call
    // placeEdits on this view.
    model_->grid().OnTopLeftChanged = prevTopLeft_;
    model_->grid().OnColWidthsChanged = prevColWidths_;
    model_->grid().OnResize = prevResize_;
    model_->search().OnEditsChanged = nullptr;
    // The grid's widget unhooks itself from the model first.
    delete lgList_;
    lgList_ = nullptr;
}

QVBoxLayout* TZTListView::buildTitle() {
    // A click routed by the title ends in setViewFocus.
    const TitledColumn laid =
        titledColumn(this, context_.timers, "title", [this] { setViewFocus(); });
    title_ = laid.title;
    title_->setZTAlignBtn(alRight);
    struct Spec {
        TZTButton** button;
        const char* name;
        const char* hint;
        QString sign;
    };
    // Signs: ± for the operators menu, × for clearing the search, ≡ for Select All.
    const Spec specs[3] = {{&btnOper_, "btnOper", kHintOperators, "\u00B1"},
                           {&btnClear_, "btnClear", kHintClearSearch, "\u00D7"},
                           {&btnAll_, "btnAll", kHintSelectAll, "\u2261"}};
    for (size_t i = 0; i < 3; ++i) {
        drawButtonPictures(specs[i].sign, &buttonPictures_[i]);
        // The picture list is a member passed by address, so it lives as long as the view.
        TZTButton* b = title_->addButton(specs[i].name, specs[i].hint, &buttonPictures_[i]);
        // Small enough for the strip: its pictures are 16 pixels square.
        b->model().Width = b->model().Height = kTitleButtonSize;
        // (20 - 16) / 2 = 2 pixels on each side centres the picture in the button.
        b->model().ZTImageLeft = b->model().ZTImageTop = (kTitleButtonSize - 16) / 2;
        *specs[i].button = b;
    }
    // btnAll_ stays down after a click and its handler passes that down state to setSelectAll, so
    // the button works as a toggle.
    btnAll_->model().ZTKeepDown = true;
    btnOper_->model().ZTPopupActivated = true;
    // After clearing, syncEdits makes the edits show the emptied texts and the Clear button its
    // new state.
    btnClear_->model().OnButtonClick = [this] {
        model_->search().cleanSearch();
        syncEdits();
    };
    btnAll_->model().OnButtonClick = [this] { model_->setSelectAll(btnAll_->model().getDown()); };
    title_->arrangeButtons();
    return laid.column;
}

void TZTListView::buildMenus() {
    menuList_ = new QMenu(this);
    menuList_->setObjectName("menuList");
    struct Item {
        ListMenuItem id;
        const char* caption;
        QKeySequence keys;
    };
    // The order here is the menu's order; each action is also stored in listActions_ at its enum
    // index.
    const Item items[kListMenuItemCount] = {
        {ListMenuItem::miInsertRecord, "&New record", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {ListMenuItem::miDeleteRecord, kListViewLines[kLineDeleteRecords], {}},
        {ListMenuItem::miCut, "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {ListMenuItem::miCopy, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {ListMenuItem::miPaste, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {ListMenuItem::miPrint, "Pr&int...", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {ListMenuItem::miReplaceValues, "&Replace values...", {}},
        {ListMenuItem::miProperties, "&Field properties...", {}},
    };
    for (const Item& item : items) {
        // A separator goes before Cut, Print and Replace values, making four groups;
        // updateMenuList hides a separator unless both neighbouring groups show something.
        if (item.id == ListMenuItem::miCut || item.id == ListMenuItem::miPrint ||
            item.id == ListMenuItem::miReplaceValues)
            menuList_->addSeparator();
        QAction* a = menuList_->addAction(item.caption);
        a->setObjectName(kListItemNames[size_t(item.id)]);
        a->setShortcut(item.keys);
        // The keys are shown; the main window's menus carry them.
        a->setShortcutContext(Qt::WidgetShortcut);
        listActions_[size_t(item.id)] = a;
    }
    TZTListViewModel& m = *model_;
    // Each connection has this as its context, so it ends when the view is destroyed.
    auto on = [this](ListMenuItem item, std::function<void()> run) {
        QObject::connect(listActions_[size_t(item)], &QAction::triggered, this, run);
    };
    on(ListMenuItem::miInsertRecord, [&m] { (void)m.menuInsert(); });
    on(ListMenuItem::miDeleteRecord, [&m] { (void)m.menuDelete(); });
    on(ListMenuItem::miCut, [&m] { m.doCut(); });
    on(ListMenuItem::miCopy, [&m] { m.doCopy(); });
    on(ListMenuItem::miPaste, [&m] { m.doPaste(); });
    on(ListMenuItem::miPrint, [&m] {
        if (m.OnPrint) m.OnPrint();
    });
    on(ListMenuItem::miReplaceValues, [&m] {
        if (m.OnReplaceValues) m.OnReplaceValues();
    });
    on(ListMenuItem::miProperties, [&m] { (void)m.menuProperties(); });
    // Enabled and visible states are worked out again each time the menu opens.
    QObject::connect(menuList_, &QMenu::aboutToShow, this, [this] { updateMenuList(); });

    menuOper_ = new QMenu(this);
    menuOper_->setObjectName("menuOper");
    for (size_t i = 0; i < kMenuOper.size(); ++i) {
        QAction* a = menuOper_->addAction(kMenuOper[i].caption);
        a->setObjectName(kMenuOper[i].name);
        // i is captured by value and indexes kMenuOper; the search edit gets the focus only when
        // operInsert accepted the insert.
        QObject::connect(a, &QAction::triggered, this, [this, i] {
            if (model_->search().operInsert(int(i)))
                giveFocus(TZTListViewModel::eFocus::edit, model_->search().CurrentCol);
        });
    }
    operRunner_ = std::make_unique<TZTMenuRunner>(menuOper_);
    btnOper_->setPopupMenu(operRunner_.get());
}

void TZTListView::updateMenuList() {
    TZTListViewModel& m = *model_;
    // Each action is enabled by the model's state and shown only while a handler for it is set;
    // the delete item shows if either deleting or restoring is handled.
    const TListMenuState s = m.menuState();
    struct Rule {
        ListMenuItem item;
        bool enabled;
        bool handled;
    };
    const Rule rules[kListMenuItemCount] = {
        {ListMenuItem::miInsertRecord, s.insert, bool(m.OnRecordInsert)},
        {ListMenuItem::miDeleteRecord, s.del, bool(m.OnRecordDelete) || bool(m.OnRecordRestore)},
        {ListMenuItem::miCut, s.cut, bool(m.OnCut)},
        {ListMenuItem::miCopy, s.copy, bool(m.OnCopy)},
        {ListMenuItem::miPaste, s.paste, bool(m.OnPaste)},
        {ListMenuItem::miPrint, s.print, bool(m.OnPrint)},
        {ListMenuItem::miReplaceValues, s.replaceValues, bool(m.OnReplaceValues)},
        {ListMenuItem::miProperties, s.properties, bool(m.OnFieldProperties)},
    };
    for (const Rule& r : rules) {
        QAction* a = listActions_[size_t(r.item)];
        a->setEnabled(r.enabled);
        a->setVisible(r.handled);
    }
    // One action serves deleting and restoring, so its caption is taken from the state each time.
    listActions_[size_t(ListMenuItem::miDeleteRecord)]->setText(s.deleteCaption);
    // A separator with nothing shown around it goes too.
    const QList<QAction*> actions = menuList_->actions();
    // anyBefore covers only the actions since the last separator: with Insert and Delete both
    // hidden the first separator has nothing before it and is hidden.
    bool anyBefore = false;
    for (int i = 0; i < actions.size(); ++i) {
        QAction* a = actions[i];
        if (!a->isSeparator()) {
            anyBefore = anyBefore || a->isVisible();
            continue;
        }
        bool anyAfter = false;
        for (int j = i + 1; j < actions.size() && !actions[j]->isSeparator(); ++j)
            anyAfter = anyAfter || actions[j]->isVisible();
        a->setVisible(anyBefore && anyAfter);
        anyBefore = false;
    }
}

void TZTListView::hookModel() {
    TZTListViewModel& m = *model_;
    // The worker's posts: the generation travels with each, so that the model drops a stopped
    // walk's. The handle is copied: the worker never touches the widget.
    const ReceiverHandle to = receiver_.handle();
    MessagePump* pump = &context_.pump;
    // The lambda holds the pump pointer and a copied handle, not this, so nothing in it refers to
    // the widget.
    m.post = [pump, to](uint32_t message, uint32_t wParam, int32_t lParam, uint32_t generation) {
        pump->post(to, Message{message, wParam, lParam, Payload::make<uint32_t>(generation)});
    };
    m.OnTitleChanged = [this] { showTitle(); };
    m.OnSelectAllChanged = [this] { showSelectAll(); };
    m.OnRowHeightsChanged = [this] { placeEdits(); };
    m.OnHideChildren = [this] { hideChildren(); };
    m.OnShowChildren = [this] { showChildren(); };
    m.OnScrollChanged = [this] { showScroll(); };
    // The grid's scroll bars are brought in line with the new numbering.
    m.OnRowsRenumbered = [this] { lgList_->syncScrollBars(); };
    m.OnFocus = [this](TZTListViewModel::eFocus target, int col) { giveFocus(target, col); };
    m.search().OnEditsChanged = [this] { syncEdits(); };
    // A search text the model refuses is shown in a warning box with only an OK button.
    m.search().OnRefused = [this](const std::string& text) {
        (void)context_.dialogs.messageBox(text, "Warning", kBoxOk | kBoxIconWarning);
    };

    TListGridModel& g = m.grid();
    // Whatever the grid model's three handlers held is saved; the new handlers call it first and
    // then place the edits, and the destructor puts it back.
    prevTopLeft_ = g.OnTopLeftChanged;
    prevColWidths_ = g.OnColWidthsChanged;
    prevResize_ = g.OnResize;
    g.OnTopLeftChanged = [this] {
        if (prevTopLeft_) prevTopLeft_();
        placeEdits();
    };
    g.OnColWidthsChanged = [this] {
        if (prevColWidths_) prevColWidths_();
        placeEdits();
    };
    g.OnResize = [this] {
        if (prevResize_) prevResize_();
        placeEdits();
    };

    // The title row, the search row and the data rows each take their text from a different
    // source; a search column without an edit yields an empty string.
    lgList_->OnCellText = [this](int col, int row) {
        TZTListViewModel& v = *model_;
        if (row == v.titleRow()) return shown(v.getTitleText(col));
        if (row == v.searchRow())
            return col < v.search().getColumnCount() ? shown(v.search().edit(col).Text) : QString();
        return shown(v.getCellText(col, row));
    };
    lgList_->OnDrawCell = [this](QPainter& p, int col, int row, const QRect& rect,
                                 const TGridDrawState& state) {
        drawCell(p, col, row, rect, state);
    };
    lgList_->OnMouseDown = [this](Qt::MouseButton button, int col, int row, Qt::KeyboardModifiers) {
        return mouseDown(button, col, row);
    };
    lgList_->OnDblClick = [this](int, int row) { model_->doubleClick(row); };
    lgList_->OnKeyDown = [this](QKeyEvent* e) { return gridKey(e); };
    // updateFocused runs first, so the model has Focused set by the time gridEnter runs.
    lgList_->OnEnter = [this] {
        updateFocused();
        model_->gridEnter();
    };
    lgList_->OnExit = [this] { updateFocused(); };
    lgList_->OnContextMenu = [this](const QPoint& at) {
        // The menu is updated before the check, since visibility decides whether it opens at all
        // and aboutToShow would come too late.
        updateMenuList();
        const QList<QAction*> items = menuList_->actions();
        // A menu with nothing to offer does not open.
        if (std::any_of(items.begin(), items.end(), [](QAction* a) { return a->isVisible(); }))
            menuList_->popup(at);
    };
    // actionTriggered fires only for user actions and before the value moves, so the bar's own
    // updates in showScroll do not loop back here.
    QObject::connect(sbScroll_, &QAbstractSlider::actionTriggered, this,
                     [this](int action) { scrollAction(action); });
}

int TZTListView::refresh(ZTRefreshInfo* info, void* arg) {
    // The model works the notices; the viewport is then repainted whatever they changed. The
    // result is always 0.
    model_->refresh(info, arg);
    lgList_->viewport()->update();
    return 0;
}

intptr_t TZTListView::WndProc(Message& message) {
    // Posted by changeEvent after a font change.
    if (message.id == kMsgListRowHeights) {
        applyFont();  // the heights follow the font
        return 0;
    }
    if (message.id != kMsgListWorkerEvent) return 0;
    // A worker message without a generation payload is taken as the current generation, so the
    // model does not drop it.
    const uint32_t* generation = message.payload.get<uint32_t>();
    model_->handleMessage(message.id, uint32_t(message.wParam), int32_t(message.lParam),
                          generation ? *generation : model_->getGeneration());
    return 0;
}

TZTEdit* TZTListView::searchEdit(int col) const {
    // Null for a column with no edit, negative ones included.
    return col >= 0 && col < int(edits_.size()) ? edits_[size_t(col)] : nullptr;
}

// ---- painting ----

void TZTListView::drawCell(QPainter& p, int col, int row, QRect rect, const TGridDrawState& state) {
    TZTListViewModel& m = *model_;
    // Without a valid model the cell is left unpainted.
    if (!m.isValid()) return;
    // The search row is only filled: its edits are placed over it.
    if (row < m.grid().getFixedRows()) {
        p.fillRect(rect, kFixedFill);
        if (row != m.titleRow()) return;
        // A raised edge: lit on the top and left, shaded on the right and bottom.
        p.setPen(systemColor(SystemColor::ButtonHighlight));
        p.drawLine(rect.topLeft(), rect.topRight());
        p.drawLine(rect.topLeft(), rect.bottomLeft());
        p.setPen(systemColor(SystemColor::ButtonShadow));
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        p.drawLine(rect.topRight(), rect.bottomRight());
        const TZTSearchRowModel& s = m.search();
        // Columns other than the order column get the gray down triangle; the order column's
        // points up when descending, down otherwise.
        const QPixmap& image = col != s.getOrderCol() ? iOrderDownGray_
                               : s.getDescending()    ? iOrderUp_
                                                      : iOrderDown_;
        // The clip keeps a long title off the one-pixel edge.
        p.setClipRect(rect.adjusted(1, 1, -1, -1));
        // Centred vertically: a 20-pixel row puts the 9-pixel image (20 - 9) / 2 = 5 pixels below
        // the top.
        const int imageTop = rect.top() + (rect.height() - kOrderImageSize) / 2;
        p.drawPixmap(rect.left() + kListTextInset, imageTop, image);
        // The text starts after inset, image and gap: 2 + 9 + 5 = 16 pixels from the left, 2 from
        // the top.
        const QRect text =
            rect.adjusted(kListTextInset + kOrderImageSize + kTitleGap, kListTextInset, 0, 0);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   shown(m.getTitleText(col)));
        return;
    }
    // Data cells cover the line below them: the rows have no horizontal lines.
    rect.setBottom(rect.bottom() + 1);
    // With SelectAll on, every data cell is drawn selected.
    const bool selected = state.selected || m.SelectAll();
    TListCellLook look;
    look.fill = palette().color(selected ? QPalette::Highlight : QPalette::Base);
    look.text = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    // While waiting the cells keep their fill colour, so a selection still shows.
    if (m.isWaiting()) {
        p.fillRect(rect, look.fill);  // no texts until the rows arrive
        return;
    }
    paintListCell(p, rect, shown(m.getCellText(col, row)), look);
    // The dotted outline is left out under SelectAll, where all rows look selected; the -2 takes
    // back the extra bottom pixel and one more so the outline stays inside the cell.
    if (state.focused && !m.SelectAll()) {
        p.setPen(QPen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine));
        p.drawRect(rect.adjusted(0, 0, -1, -2));
    }
}

void TZTListView::repaintNow() {
    lgList_->repaintNow();
}

// ---- input ----

bool TZTListView::mouseDown(Qt::MouseButton button, int col, int row) {
    TZTListViewModel& m = *model_;
    // A right press goes to the model alone; returning true keeps the grid from acting on it.
    if (button == Qt::RightButton) {
        m.mouseDown(col, row, true);
        return true;
    }
    m.mouseDown(col, row, false);
    // A press on a data cell goes on to the grid, which makes it current.
    return row < m.grid().getFixedRows();
}

bool TZTListView::gridKey(QKeyEvent* event) {
    // The key is reduced to its code; the model's answer tells whether it was handled.
    return model_->gridKey(keyStrokeOf(*event).code);
}

bool TZTListView::editKey(int col, QKeyEvent* event) {
    TZTEdit* edit = searchEdit(col);
    if (edit == nullptr) return false;
    TZTSearchRowModel& s = model_->search();
    // The model learns the caret before the key: with 3 characters selected from position 2 it
    // gets start 2 and length 3; with no selection the start is the cursor and the length 0.
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    s.setCaret(col, start, int(edit->selectedText().size()));
    return s.keyDown(col, keyStrokeOf(*event).code);
}

void TZTListView::scrollAction(int action) {
    TZTListViewModel& m = *model_;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            m.scrollLine(1);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            m.scrollLine(-1);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            m.scrollPage(1);
            break;
        case QAbstractSlider::SliderPageStepSub:
            m.scrollPage(-1);
            break;
        case QAbstractSlider::SliderMove:
            // A drag goes straight to scrollTo and leaves the thumb where the pointer put it.
            m.scrollTo(sbScroll_->sliderPosition());
            return;
        case QAbstractSlider::SliderToMinimum:
            m.gotoTop();
            break;
        case QAbstractSlider::SliderToMaximum:
            m.gotoBottom();
            break;
        // Any other action leaves both the model and the bar alone.
        default:
            return;
    }
    // The bar shows where the current row is, not where the step would have put it.
    sbScroll_->setSliderPosition(m.getScrollPos());
}

// ---- search edits ----

void TZTListView::syncEdits() {
    // syncing_ guards against reentry: setText, setSelection and setCursorPosition emit
    // cursorPositionChanged, whose handler returns early while it is set.
    if (syncing_) return;
    syncing_ = true;
    TZTSearchRowModel& s = model_->search();
    // Their places first: the grid may have moved since (the model's event is not heard here).
    if (model_->searchRow() >= 0) s.updateSearchPos(model_->grid(), model_->searchRow());
    const int n = s.getColumnCount();
    // The edits follow the model's column count: extras are deleted from the end, missing ones
    // made at the end.
    while (int(edits_.size()) > n) {
        delete edits_.back();
        edits_.pop_back();
    }
    while (int(edits_.size()) < n) {
        // The new edit's column is its index, captured by value in each handler.
        const int col = int(edits_.size());
        // Children of the grid's viewport, so the Bounds set below are read in viewport
        // coordinates.
        auto* e = new TZTEdit(context_.pump, lgList_->viewport());
        e->setObjectName(QString("eSearch%1").arg(col));
        e->setToolTip(kListViewLines[kLineSearchHint]);
        e->setAccessibleName(kListViewLines[kLineSearchHint]);
        e->setFrame(false);
        e->setFont(lgList_->font());
        // textEdited comes only from the user's typing, not from setText, so this sync does not
        // feed back into editChanged.
        QObject::connect(e, &QLineEdit::textEdited, this,
                         [this, col](const QString& text) { editChanged(col, text); });
        QObject::connect(e, &QLineEdit::cursorPositionChanged, this, [this, col, e] {
            if (syncing_) return;
            const int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            model_->search().setCaret(col, start, int(e->selectedText().size()));
        });
        e->OnKeyDown = [this, col](QKeyEvent* event) { return editKey(col, event); };
        e->OnEnter = [this, col] {
            model_->search().updateCurrentEdit(col);
            updateFocused();
        };
        e->OnExit = [this] { updateFocused(); };
        e->OnSelectAll = [this, col] { model_->search().wmSelectAll(col); };
        edits_.push_back(e);
    }
    const QColor text = palette().color(QPalette::Text);
    const QColor gray = systemColor(SystemColor::GrayText);
    for (int col = 0; col < n; ++col) {
        const TZTSearchEdit& m = s.edit(col);
        TZTEdit* e = edits_[size_t(col)];
        const QString value = shown(m.Text);
        // The text is set only when it differs, since setText would move the caret that the
        // model's selection sets next.
        if (e->text() != value) e->setText(value);
        if (m.SelLength > 0)
            e->setSelection(m.SelStart, m.SelLength);
        else if (e->cursorPosition() != m.SelStart)
            e->setCursorPosition(m.SelStart);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, m.Gray ? gray : text);
        e->setPalette(pal);
        // Without TabStop the edit takes the focus only by a click; Tab passes it by.
        e->setFocusPolicy(m.TabStop ? Qt::StrongFocus : Qt::ClickFocus);
        // An emptied view has no edits; a reset makes them before it has its list.
        const bool visible = m.Visible && model_->searchRow() >= 0;
        if (visible) e->setGeometry(m.Bounds.left, m.Bounds.top, m.Bounds.width, m.Bounds.height);
        e->setVisible(visible);
    }
    const bool clear = s.isClearEnabled();
    // setZTEnabled is called only on a change.
    if (btnClear_->model().getEnabled() != clear) btnClear_->setZTEnabled(clear);
    syncing_ = false;
}

void TZTListView::placeEdits() {
    // Placing the edits is a full sync.
    syncEdits();
}

void TZTListView::editChanged(int col, const QString& text) {
    TZTEdit* e = searchEdit(col);
    if (e == nullptr) return;
    // A refused character leaves the model's text, which the edit shows again.
    if (!model_->search().eSearchChange(col, text.toStdString(), e->cursorPosition())) syncEdits();
}

// ---- focus ----

bool TZTListView::focused() const {
    // True when the view itself or any widget inside it, grid or edit, holds the focus.
    const QWidget* f = QApplication::focusWidget();
    return f != nullptr && (f == this || isAncestorOf(f));
}

void TZTListView::updateFocused() {
    const bool on = focused();
    model_->Focused = on;
    model_->search().ViewFocused = on;
}

void TZTListView::setViewFocus() {
    // Only a part holding the focus keeps it; the view itself hands it on.
    const QWidget* f = QApplication::focusWidget();
    model_->Focused = f != nullptr && f != this && isAncestorOf(f);
    model_->setFocus();
    // The flags then follow wherever the model's setFocus put the focus.
    updateFocused();
}

void TZTListView::giveFocus(TZTListViewModel::eFocus target, int col) {
    switch (target) {
        case TZTListViewModel::eFocus::view:
            QWidget::setFocus(Qt::OtherFocusReason);
            break;
        case TZTListViewModel::eFocus::grid:
            lgList_->setFocus(Qt::OtherFocusReason);
            break;
        case TZTListViewModel::eFocus::edit:
            // A missing or hidden edit sends the focus to the grid instead.
            if (TZTEdit* e = searchEdit(col); e && e->isVisible())
                e->setFocus(Qt::OtherFocusReason);
            else
                lgList_->setFocus(Qt::OtherFocusReason);
            break;
        case TZTListViewModel::eFocus::none:
            break;
    }
    // Both focus flags are read again from where the focus actually ended up.
    updateFocused();
}

void TZTListView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The view itself holds the focus only while it shows nothing: otherwise a part takes it.
    if (!model_->isValid()) return;
    // Focused false tells the model no part holds the focus yet, so its setFocus hands it to one.
    model_->Focused = false;
    model_->setFocus();
}

// ---- looks ----

void TZTListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font of the window's (the view plugged in, the preferences applied): the row heights
    // follow once the event is over, as after a preferences notice.
    if (event->type() == QEvent::FontChange)
        context_.pump.post(receiver_.handle(), Message{kMsgListRowHeights, 0, 0, {}});
}

void TZTListView::applyFont() {
    // The grid and every existing search edit take the view's font; edits made later copy the
    // grid's font in syncEdits.
    lgList_->setFont(font());
    for (TZTEdit* e : edits_) e->setFont(font());
    // The model gets the font's pixel size, from which it works out the row heights.
    model_->setFontPixelSize(QFontInfo(font()).pixelSize());
    lgList_->viewport()->update();
}

void TZTListView::showTitle() {
    title_->setZTTitle(shown(model_->getTitle()));
}

void TZTListView::showSelectAll() {
    // The toggle shows down exactly while SelectAll is on.
    if (btnAll_->model().getDown() != model_->SelectAll())
        btnAll_->model().setDown(!model_->SelectAll());
    // Every data cell's look depends on SelectAll, so the whole viewport is repainted.
    lgList_->viewport()->update();
}

void TZTListView::showScroll() {
    if (sbScroll_->isSliderDown()) return;  // the thumb stays under the pointer
    // Signals are blocked so showing the model's position emits nothing.
    const QSignalBlocker block(sbScroll_);
    sbScroll_->setValue(model_->getScrollPos());
}

void TZTListView::hideChildren() {
    // The title strip stays: it shows the view's place and focus in the window.
    panel_->hide();
    // The edits are brought in line with the hidden panel.
    syncEdits();
}

void TZTListView::showChildren() {
    // The title and bar follow their hide flags each time the children are shown.
    title_->setVisible(!hideTitle_);
    sbScroll_->setVisible(!hideScroll_);
    // Only the first show after a hide forces the layouts.
    if (panel_->isVisible()) return;
    panel_->show();
    // The grid takes its size now, so that the search edits have their places before a part
    // of the view is given the focus.
    if (layout()) layout()->activate();
    if (panel_->layout()) panel_->layout()->activate();
}

void TZTListView::setHideTitle(bool on) {
    hideTitle_ = on;
    title_->setVisible(!on);
}

void TZTListView::setHideScroll(bool on) {
    hideScroll_ = on;
    sbScroll_->setVisible(!on);
}

void TZTListView::setHideHeader(bool on) {
    // The model's row layout changes, so the edits are placed again and the grid repainted.
    model_->setHideHeader(on);
    placeEdits();
    lgList_->viewport()->update();
}

void TZTListView::setHideSearch(bool on) {
    // As for the header: the edits are placed again and the grid repainted.
    model_->setHideSearch(on);
    placeEdits();
    lgList_->viewport()->update();
}

void TZTListView::setAutoColWidth(bool on) {
    // Only the grid model's setting changes; the view neither moves the edits nor repaints here.
    model_->grid().setAutoColWidth(on);
}

}  // namespace qv
