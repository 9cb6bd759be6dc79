/*
 * Shows one record as a grid of field names, kind icons and values, and hands all record logic to
 * a TZTRecViewModel, for which the widget itself serves as host and text measure. The constructor
 * builds the model first, then the title bar with save, undo and link buttons, the grid, and two
 * child editors on the grid's viewport: a multi-line value editor and a one-line new-field edit.
 * The model shows and places these editors through placeEditor and placeNewField. Mouse, key and
 * focus events reach the model through eventFilter and the grid's callbacks, and the menus are
 * refilled from the model's state each time they open. Stored text crosses to Qt strings through
 * ansiToUtf8 and utf8ToAnsi. Focus updates are deferred: postUpdateFocus posts WMUpdateFocus to
 * the view's own receiver, and WndProc passes it to the model.
 */
#include "ui/record/zt_rec_view.h"

#include <QApplication>
#include <QBuffer>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ansi_text.h"
#include "platform_qt/qt_keys.h"
#include "platform_qt/qt_look.h"
#include "settings/zt_prefs.h"
#include "settings/zt_recent_documents.h"
#include "ui/controls/control_handle.h"

namespace qv {

namespace {

constexpr char kStoredBreak = char(0xB6);
constexpr int kTextInset = 2;
constexpr int kIconSize = 16;
// Link and edit colours until preferences arrive (colour words: blue).
constexpr ColorWord kDefaultColor = 0xFF0000;
// The editor's text colour while it shows no link, and whenever updateFonts runs without
// preferences.
const QColor kEditorText(0, 0, 0x80);  // navy

// Indexed by the RecMenuItem value, which is how add() names each action, so the order here must
// match the enum's and the count must stay kRecMenuItemCount.
const char* const kItemNames[kRecMenuItemCount] = {
    "miInsert",        "miRecent", "miFile",   "miDate", "miTime", "miUnique", "miRecordLink",
    "miInsertAnother", "miEdit",   "miDelete", "miCut",  "miCopy", "miPaste",  "miProperties"};

// A stored text as the screen shows it; a line break of the stored text ends a line.
QString shownLines(const std::string& stored) {
    QString text = QString::fromStdString(ansiToUtf8(stored));
    // QTextLayout forces a new line at QChar::LineSeparator, so layOut and lineCount count each
    // stored break as a line of its own.
    text.replace(QChar(0x00B6), QChar::LineSeparator);
    return text;
}

// The same conversion without turning breaks into separators, for one-line texts such as captions,
// menu items and the grid's cell text.
QString shown(const std::string& stored) {
    return QString::fromStdString(ansiToUtf8(stored));
}

// The lines of a text laid out at the width in the font.
void layOut(QTextLayout& layout, int width) {
    QTextOption option;
    // Breaking inside a word when no word boundary fits keeps every line within the width, even
    // for one long word.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(std::max(1, width));
    layout.endLayout();
}

// The icons of the value kinds: a coloured tile with the kind's sign; 8 a computed value.
std::array<QPixmap, 9> makeFieldIcons() {
    struct Look {
        QColor fill;
        const char* sign;
    };
    // Index i is the icon number that getIcon returns; drawCell ignores any number outside 0..8.
    const Look looks[9] = {
        {QColor(0xE0, 0xE0, 0xE0), "T"}, {QColor(0x30, 0x60, 0xD0), "\u2192"},
        {QColor(0xC0, 0xA0, 0x40), "#"}, {QColor(0xD0, 0x60, 0x30), "d"},
        {QColor(0xA0, 0xA0, 0x40), "9"}, {QColor(0x80, 0x60, 0x40), "\u2026"},
        {QColor(0x20, 0x90, 0xB0), "@"}, {QColor(0xB0, 0x40, 0x90), "\u2709"},
        {QColor(0x00, 0x80, 0x00), "="},
    };
    std::array<QPixmap, 9> icons;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (size_t i = 0; i < icons.size(); ++i) {
        // The pixmap holds 16 times the ratio in device pixels but keeps 16 logical pixels, so at
        // a ratio of 2 it is 32 x 32 pixels drawn in a 16 x 16 cell.
        QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(looks[i].fill);
        p.drawRoundedRect(QRectF(1, 1, kIconSize - 2, kIconSize - 2), 3, 3);
        QFont font = p.font();
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        // Only the first, light grey tile gets a black sign; the darker tiles get white signs.
        p.setPen(i == 0 ? Qt::black : Qt::white);
        p.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter,
                   QString::fromUtf8(looks[i].sign));
        icons[i] = pixmap;
    }
    return icons;
}

// The 16 x 16 pattern under the names of fields outside the set's fixed ones.
QPixmap makeDither() {
    QImage image(16, 16, QImage::Format_RGB32);
    const QRgb face = systemColor(SystemColor::ButtonFace).rgb();
    const QRgb light = systemColor(SystemColor::ButtonHighlight).rgb();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, (x + y) % 2 ? face : light);
    return QPixmap::fromImage(image);
}

}  // namespace

// Builds its parts in a fixed order: the model, the title, the grid and editors, the menus (which
// need btnLink_ from buildTitle), the model hooks (which need pmField_), and then fonts.
TZTRecView::TZTRecView(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      receiver_(context.pump, [this](Message& m) { return WndProc(m); }) {
    setObjectName("ZTRecView");
    setFocusPolicy(Qt::StrongFocus);
    setControlHandle(this, receiver_.handle());
    linkColor_ = editColor_ = colorFromWord(kDefaultColor);
    fieldIcons_ = makeFieldIcons();
    dither_ = makeDither();
    // The model first: the grid stands on its geometry. The host's parts answer empty until
    // they are built.
    TRecViewHost& host = *this;
    TTextMeasure& measure = *this;
    // The view passes itself as the model's host and measure; until the editors exist, the host's
    // methods see null pointers and return defaults.
    model_ = std::make_unique<TZTRecViewModel>(context.timers, context.dialogs, host, measure);
    model_->setRecentDocuments(&recent_);

    QVBoxLayout* column = buildTitle();
    panel_ = new QWidget(this);
    panel_->setObjectName("panel");
    auto* inner = new QVBoxLayout(panel_);
    inner->setContentsMargins(0, 0, 0, 0);
    // The grid is built on the model's grid geometry, which is why the model has to come first.
    dgMain_ = new TListGrid(model_->grid(), context.pump, panel_);
    dgMain_->setObjectName("dgMain");
    dgMain_->setAccessibleName("Values");
    dgMain_->setScrollBars(false, true);
    inner->addWidget(dgMain_);
    column->addWidget(panel_, 1);

    // A child of the grid's viewport, so the cell rectangle passed to placeEditor is in viewport
    // coordinates, and the editor scrolls and clips with the cells.
    reLiner_ = new TZTMemo(context.pump, dgMain_->viewport());
    reLiner_->setObjectName("reLiner");
    reLiner_->setAccessibleName("Value");
    reLiner_->setFrameShape(QFrame::NoFrame);
    reLiner_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reLiner_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reLiner_->document()->setDocumentMargin(0);
    // Tab stays in the editor, where editorKey swallows it instead of moving the focus.
    reLiner_->setTabChangesFocus(false);
    reLiner_->hide();
    // The filter on the editor sees its keys and focus changes; the filter on its viewport sees
    // the mouse releases that become editorClicked.
    reLiner_->installEventFilter(this);
    reLiner_->viewport()->installEventFilter(this);
    // Each change, whether typed or pasted, passes editorTextChanged, which takes out characters
    // the stored form cannot hold.
    QObject::connect(reLiner_, &QPlainTextEdit::textChanged, this, [this] { editorTextChanged(); });

    edNewField_ = new TZTEdit(context.pump, dgMain_->viewport());
    edNewField_->setObjectName("edNewField");
    edNewField_->setAccessibleName("New field");
    edNewField_->setFrame(false);
    edNewField_->hide();
    // Returns whether the model took the key; keys without a code are left to the edit.
    edNewField_->OnKeyDown = [this](QKeyEvent* e) {
        const KeyStroke k = keyStrokeOf(*e);
        return k.code != 0 && model_->newFieldKeyDown(k.code);
    };
    edNewField_->OnEnter = [this] { model_->newFieldEnter(); };
    edNewField_->OnExit = [this] { model_->newFieldExit(); };

    dgMain_->viewport()->installEventFilter(this);
    // Tracking makes mouse moves arrive with no button held, so gridMouse can set the cursor over
    // links.
    dgMain_->viewport()->setMouseTracking(true);
    buildMenus();
    hookModel();
    // With no preferences yet, this uses the widget's own font, the default colours and the navy
    // editor text.
    updateFonts(nullptr);
    // Called last, after every part that the host's methods reach has been built.
    model_->reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
}

TZTRecView::~TZTRecView() {
    dgMain_->viewport()->removeEventFilter(this);
    reLiner_->removeEventFilter(this);
    reLiner_->viewport()->removeEventFilter(this);
    // Callbacks are cleared and filters removed first, so no event or callback reaches a view that
    // is partly destroyed.
    edNewField_->OnEnter = nullptr;
    edNewField_->OnExit = nullptr;
    QObject::disconnect(reLiner_, nullptr, this, nullptr);
    // The grid unhooks itself from the model's geometry before the model goes; the model takes
    // its popup with it.
    delete dgMain_;
    dgMain_ = nullptr;
    // Both editors are children of the grid's viewport and went with the grid; the null pointers
    // make any host call made during the model's teardown return early.
    reLiner_ = nullptr;
    edNewField_ = nullptr;
    // Reset here, while the view's other members still exist, since the model calls back into the
    // view as its host.
    model_.reset();
}

QVBoxLayout* TZTRecView::buildTitle() {
    const TitledColumn laid =
        titledColumn(this, context_.timers, "title", [this] { model_->setFocus(); });
    title_ = laid.title;
    title_->setZTTitle(kRecViewCaption);
    struct Spec {
        TZTButton** button;
        const char* name;
        const char* hint;
        QStyle::StandardPixmap picture;
    };
    // The index of each spec is also its slot in pictures_, and each button gets the address of
    // that slot.
    const Spec specs[3] = {{&btnSave_, "btnSave", kHintSave, QStyle::SP_DialogSaveButton},
                           {&btnUndo_, "btnUndo", kHintUndo, QStyle::SP_ArrowBack},
                           {&btnLink_, "btnLink", kHintLink, QStyle::SP_FileLinkIcon}};
    for (size_t i = 0; i < 3; ++i) {
        stylePictures(specs[i].picture, &pictures_[i]);
        *specs[i].button = title_->addButton(specs[i].name, specs[i].hint, &pictures_[i]);
    }
    btnSave_->model().OnButtonClick = [this] { model_->btnSaveClick(); };
    btnUndo_->model().OnButtonClick = [this] { model_->undo(); };
    // A plain click on the link button opens its menu and writes nothing.
    btnLink_->model().ZTPopupActivated = true;
    // Arranged once, after all three buttons are added.
    title_->arrangeButtons();
    return laid.column;
}

void TZTRecView::buildMenus() {
    pmField_ = new QMenu(this);
    pmField_->setObjectName("pmField");
    // Records each action in actions_ by its item, so that updateFieldMenu and on() can find it
    // again.
    auto add = [this](QMenu* menu, RecMenuItem item, const char* caption, QKeySequence keys) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(kItemNames[size_t(item)]);
        a->setShortcut(keys);
        // Shown here; the main window's menus carry the keys.
        a->setShortcutContext(Qt::WidgetShortcut);
        actions_[size_t(item)] = a;
        return a;
    };
    QMenu* miInsert = pmField_->addMenu("&Insert");
    // The submenus' actions are recorded as well, so that they are enabled and disabled along with
    // the insert items.
    actions_[size_t(RecMenuItem::miInsert)] = miInsert->menuAction();
    miInsert->menuAction()->setObjectName("miInsert");
    miRecent_ = miInsert->addMenu("&Recent document");
    actions_[size_t(RecMenuItem::miRecent)] = miRecent_->menuAction();
    miRecent_->menuAction()->setObjectName("miRecent");
    add(miInsert, RecMenuItem::miFile, "D&ocument...", QKeySequence(Qt::CTRL | Qt::Key_F));
    add(miInsert, RecMenuItem::miDate, "&Date", QKeySequence(Qt::CTRL | Qt::Key_D));
    add(miInsert, RecMenuItem::miTime, "&Time", QKeySequence(Qt::CTRL | Qt::Key_T));
    add(miInsert, RecMenuItem::miUnique, "&Unique number", QKeySequence(Qt::CTRL | Qt::Key_U));
    miRecordLink_ = pmField_->addMenu("Insert &link to record");
    actions_[size_t(RecMenuItem::miRecordLink)] = miRecordLink_->menuAction();
    miRecordLink_->menuAction()->setObjectName("miRecordLink");
    add(pmField_, RecMenuItem::miInsertAnother, "Insert &another",
        QKeySequence(Qt::CTRL | Qt::Key_Return));
    pmField_->addSeparator();
    add(pmField_, RecMenuItem::miEdit, "&Edit value", {});
    add(pmField_, RecMenuItem::miDelete, "&Delete value", {});
    pmField_->addSeparator();
    add(pmField_, RecMenuItem::miCut, "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X));
    add(pmField_, RecMenuItem::miCopy, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
    add(pmField_, RecMenuItem::miPaste, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
    pmField_->addSeparator();
    add(pmField_, RecMenuItem::miProperties, "&Field properties...", {});

    // The menu lambdas capture the model by reference and call it directly.
    TZTRecViewModel& m = *model_;
    auto on = [this](RecMenuItem item, std::function<void()> run) {
        QObject::connect(actions_[size_t(item)], &QAction::triggered, this, run);
    };
    on(RecMenuItem::miFile, [&m] { m.menuDoFile(); });
    on(RecMenuItem::miDate, [&m] { m.menuDoDate(); });
    on(RecMenuItem::miTime, [&m] { m.menuDoTime(); });
    on(RecMenuItem::miUnique, [&m] { m.menuDoUnique(); });
    on(RecMenuItem::miInsertAnother, [&m] { m.menuDoInsertAnother(); });
    on(RecMenuItem::miEdit, [&m] { m.menuDoEdit(); });
    on(RecMenuItem::miDelete, [&m] { m.removeCurrentValue(); });
    on(RecMenuItem::miCut, [this] { reLiner_->cut(); });
    on(RecMenuItem::miCopy, [this] {
        if (reLiner_->isVisible()) reLiner_->copy();
    });
    on(RecMenuItem::miPaste, [this] { reLiner_->paste(); });
    on(RecMenuItem::miProperties, [&m] { m.menuDoFieldProperties(); });
    // The field menu's states are taken from the model each time it opens.
    QObject::connect(pmField_, &QMenu::aboutToShow, this, [this] { updateFieldMenu(); });
    // The recent-documents list is rebuilt each time the Insert submenu opens.
    QObject::connect(miInsert, &QMenu::aboutToShow, this, [this] { fillRecentMenu(miRecent_); });
    QObject::connect(miRecordLink_, &QMenu::aboutToShow, this,
                     [this] { fillLinkMenu(miRecordLink_); });

    pmLink_ = new QMenu(this);
    pmLink_->setObjectName("pmLink");
    QObject::connect(pmLink_, &QMenu::aboutToShow, this, [this] { fillLinkMenu(pmLink_); });
    // The link button opens pmLink_ through this runner; since ZTPopupActivated is set, a plain
    // click only shows the menu.
    linkRunner_ = std::make_unique<TZTMenuRunner>(pmLink_);
    btnLink_->setPopupMenu(linkRunner_.get());
}

void TZTRecView::updateFieldMenu() {
    const TRecMenuState s = model_->menuState();
    // The eight insert entries, submenus included, are enabled or disabled together by the single
    // insert flag.
    for (RecMenuItem item : {RecMenuItem::miInsert, RecMenuItem::miRecent, RecMenuItem::miFile,
                             RecMenuItem::miDate, RecMenuItem::miTime, RecMenuItem::miUnique,
                             RecMenuItem::miRecordLink, RecMenuItem::miInsertAnother})
        actions_[size_t(item)]->setEnabled(s.insert);
    menuAction(RecMenuItem::miDelete)->setEnabled(s.del);
    menuAction(RecMenuItem::miEdit)->setEnabled(s.edit);
    menuAction(RecMenuItem::miCut)->setEnabled(s.cut);
    menuAction(RecMenuItem::miPaste)->setEnabled(s.paste);
    menuAction(RecMenuItem::miCopy)->setEnabled(s.copy);
    // Properties also needs a handler for OnFieldProps, or the item stays disabled.
    menuAction(RecMenuItem::miProperties)->setEnabled(s.properties && bool(model_->OnFieldProps));
    menuAction(RecMenuItem::miInsertAnother)->setText(shown(s.insertAnotherCaption));
    // The link submenu is filled now as well as when it opens, so its entries are ready with their
    // states.
    fillLinkMenu(miRecordLink_);
}

void TZTRecView::fillRecentMenu(QMenu* menu) {
    // clear() deletes the old actions, and their connections with them, before the list is
    // rebuilt.
    menu->clear();
    const std::vector<std::string> paths = model_->recentDocuments();
    if (paths.empty()) {
        menu->addAction(kRecViewLines[kLineNone])->setEnabled(false);
        return;
    }
    for (const std::string& path : paths) {
        QAction* a = menu->addAction(QString::fromStdString(path));
        // The path is captured by value, so the action keeps it after the local vector is gone.
        QObject::connect(a, &QAction::triggered, this,
                         [this, path] { model_->menuDoRecent(path); });
    }
}

void TZTRecView::fillLinkMenu(QMenu* menu) {
    menu->clear();
    for (const TRecLinkItem& item : model_->linkMenu()) {
        if (item.kind == TRecLinkItem::eKind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(shown(item.caption));
        // An entry can be chosen only if the model enables it and also allows inserting at the
        // moment.
        a->setEnabled(item.enabled && model_->menuAllowInsert());
        QObject::connect(a, &QAction::triggered, this,
                         [this, item] { model_->linkMenuChoose(item); });
    }
}

void TZTRecView::hookModel() {
    TZTRecViewModel& m = *model_;
    m.OnPreferences = [this](ZTPrefs& prefs) { updateFonts(&prefs); };
    ZTProp& prop = m.prop();
    prop.OnMakeList = [this]() -> TZTListViewModel* {
        // The properties window is made on demand as a child of the top-level window, and its list
        // model goes back to ZTProp.
        frmProp_ = new TfrmProp(context_, window());
        return &frmProp_->lvList()->model();
    };
    prop.OnWindowMade = [this](TfrmPropModel& w) {
        if (frmProp_) frmProp_->attach(w);
    };
    // The window is deleted when the model reports it gone.
    prop.OnWindowGone = [this] { delete frmProp_.data(); };

    dgMain_->OnCellText = [this](int col, int row) {
        TZTRecViewModel& v = *model_;
        // Only the name and value columns have text; the icon column and any other column answer
        // empty.
        if (col == TZTRecViewModel::kNameCol) return shown(v.getFieldName(row));
        if (col == TZTRecViewModel::kValueCol) return shown(v.getDisplayText(row));
        return QString();
    };
    dgMain_->OnDrawCell = [this](QPainter& p, int col, int row, const QRect& rect,
                                 const TGridDrawState&) { drawCell(p, col, row, rect); };
    dgMain_->OnMouseDown = [this](Qt::MouseButton button, int col, int row, Qt::KeyboardModifiers) {
        const bool right = button == Qt::RightButton;
        // A left press on the name cell of a value row arms a possible drag; dragging_ is set only
        // after gridMouse sees the pointer move far enough.
        if (!right && col == TZTRecViewModel::kNameCol && model_->isValueRow(row)) {
            dragPressed_ = true;
            dragging_ = false;
        }
        return model_->mouseDown(right, col, row);
    };
    dgMain_->OnKeyDown = [this](QKeyEvent* e) {
        const KeyStroke k = keyStrokeOf(*e);
        return k.code != 0 && model_->gridKeyDown(k.code);
    };
    dgMain_->OnContextMenu = [this](const QPoint& at) {
        // The states are refreshed before the menu pops up at the given point.
        updateFieldMenu();
        pmField_->popup(at);
    };
}

int TZTRecView::refresh(ZTRefreshInfo* info, void* arg) {
    // The grid is repainted whether or not anything changed; the return value is 1 only when the
    // model reports a change.
    const bool changed = model_->refresh(info, arg);
    if (dgMain_) dgMain_->viewport()->update();
    return changed ? 1 : 0;
}

void TZTRecView::updateFonts(const ZTPrefs* prefs) {
    QFont font = this->font();
    if (prefs != nullptr) {
        StoredFont stored = prefs->getFont();
        // Font names are cut to 31 characters, and an empty name keeps the widget's font.
        if (stored.name.size() > 31) stored.name.resize(31);
        if (!stored.name.empty()) font = fontFromStored(stored);
        linkColor_ = colorFromWord(prefs->getLinkColor());
        editColor_ = colorFromWord(prefs->getEditColor());
    }
    // The base font is never underlined; linkFont_ is the same font with an underline.
    font.setUnderline(false);
    dgMain_->setFont(font);
    reLiner_->setFont(font);
    edNewField_->setFont(font);
    linkFont_ = font;
    linkFont_.setUnderline(true);
    QPalette pal = reLiner_->palette();
    // With preferences, the editor uses the edit colour; without them, it uses navy.
    pal.setColor(QPalette::Text, prefs != nullptr ? editColor_ : kEditorText);
    reLiner_->setPalette(pal);
    // Comes after the fonts are set, so any line heights the model measures through lineHeight()
    // use the new font.
    model_->updateFonts();
    dgMain_->viewport()->update();
}

intptr_t TZTRecView::WndProc(Message& message) {
    // Only WMUpdateFocus is handled, and it always returns 0; postUpdateFocus posts this message
    // so that the focus update runs after the current event.
    if (message.id == TZTRecViewModel::WMUpdateFocus) model_->handleUpdateFocus();
    return 0;
}

void TZTRecView::repaintNow() {
    dgMain_->repaintNow();
}

// ---- painting ----

void TZTRecView::drawCell(QPainter& p, int col, int row, const QRect& rect) {
    TZTRecViewModel& m = *model_;
    // Nothing is drawn while the model is invalid, nor for any column after the value column.
    if (!m.isValid() || col > TZTRecViewModel::kValueCol) return;
    const bool valueRow = m.isValueRow(row);
    if (col == TZTRecViewModel::kNameCol) {
        // Name cells of fixed fields get the plain button face; all other name cells, including
        // those of rows without a value, get the dither.
        if (valueRow && m.isFixedField(row))
            p.fillRect(rect, systemColor(SystemColor::ButtonFace));
        else
            p.fillRect(rect, QBrush(dither_));
    } else {
        p.fillRect(rect, Qt::white);
    }
    // Rows without a value get only their background.
    if (!valueRow) return;
    if (col == TZTRecViewModel::kIconCol) {
        const int icon = m.getIcon(row);
        if (icon >= 0 && icon < int(fieldIcons_.size()))
            p.drawPixmap(rect.topLeft(), fieldIcons_[size_t(icon)]);
        return;
    }
    // The editor covers its cell.
    if (col == TZTRecViewModel::kValueCol && row == m.getEditorRow() && editorShown_) return;
    const bool link = col == TZTRecViewModel::kValueCol && m.isFollowable(row);
    const QString text =
        shownLines(col == TZTRecViewModel::kNameCol ? m.getFieldName(row) : m.getDisplayText(row));
    const QFont& font = link ? linkFont_ : dgMain_->font();
    p.save();
    p.setClipRect(rect);
    p.setPen(link ? linkColor_ : QColor(Qt::black));
    QTextLayout layout(text, font);
    // The inset is taken from the width, so the text wraps just as it is offset from the cell's
    // left edge.
    layOut(layout, rect.width() - kTextInset);
    const int step = m.getLineHeight();
    // Lines are spaced by the model's line height, not the layout's own, and capped at kMaxLines;
    // the clip rect cuts off whatever still overflows.
    const int lines = std::min(layout.lineCount(), TZTRecViewModel::kMaxLines);
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        line.draw(&p, QPointF(rect.left() + kTextInset - line.x(),
                              rect.top() + kTextInset + i * step - line.y()));
    }
    p.restore();
    // Highlight on the top and left edges and shadow on the bottom and right edges give the name
    // cell a raised look.
    if (col == TZTRecViewModel::kNameCol) {
        // A raised edge.
        p.setPen(systemColor(SystemColor::ButtonHighlight));
        p.drawLine(rect.topLeft(), rect.topRight());
        p.drawLine(rect.topLeft(), rect.bottomLeft());
        p.setPen(systemColor(SystemColor::ButtonShadow));
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        p.drawLine(rect.topRight(), rect.bottomRight());
    }
}

// ---- text measure ----

int TZTRecView::lineHeight() {
    // Uses the grid's font once the grid exists, and the widget's font before that.
    return QFontMetrics(dgMain_ ? dgMain_->font() : font()).lineSpacing();
}

int TZTRecView::lineCount(const std::string& text, int width) {
    QTextLayout layout(shownLines(text), dgMain_ ? dgMain_->font() : font());
    layOut(layout, width);
    // At least 1, so an empty text still takes up one line.
    return std::max(1, layout.lineCount());
}

// ---- the editor ----

std::string TZTRecView::editorText() const {
    return reLiner_ ? reLiner_->getText() : std::string();
}

void TZTRecView::setEditorText(const std::string& text) {
    if (!reLiner_) return;
    // suppress_ keeps this programmatic change from running editorTextChanged's filter and from
    // notifying the model.
    suppress_ = true;
    reLiner_->setText(text.c_str());
    // characterCount counts one final paragraph separator, so the caret is asked to go one past
    // the last character, to the end of the text.
    reLiner_->setCaret(reLiner_->document()->characterCount());
    suppress_ = false;
}

void TZTRecView::editorSelectAll() {
    if (reLiner_) reLiner_->selectAll();
}

int TZTRecView::editorSelStart() const {
    return reLiner_ ? reLiner_->textCursor().selectionStart() : 0;
}

int TZTRecView::editorSelLength() const {
    if (!reLiner_) return 0;
    const QTextCursor c = reLiner_->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

int TZTRecView::editorLength() const {
    // The document's count includes one extra paragraph separator; taking 1 off gives the visible
    // length, and 0 for an empty editor.
    return reLiner_ ? reLiner_->document()->characterCount() - 1 : 0;
}

int TZTRecView::editorCaret() const {
    return reLiner_ ? reLiner_->caret() : 0;
}

int TZTRecView::editorLineCount() const {
    return reLiner_ ? reLiner_->lineCount() : 1;
}

int TZTRecView::editorCaretLine() const {
    return reLiner_ ? reLiner_->caretLine() : 0;
}

void TZTRecView::editorGotoLine(int n) {
    if (reLiner_) reLiner_->gotoLine(n);
}

void TZTRecView::editorInsert(const std::string& text) {
    if (!reLiner_) return;
    suppress_ = true;
    reLiner_->insertAtCaret(text.c_str());
    suppress_ = false;
}

void TZTRecView::placeEditor(bool visible, const TGridPixels& cell) {
    // The flag is recorded even when the editor cannot be shown yet, so giveFocus can show it
    // later.
    editorShown_ = visible;
    if (!reLiner_) return;
    if (visible) {
        reLiner_->setGeometry(cell.left, cell.top, cell.width, cell.height);
        // Shown only while the grid is visible; a hidden grid leaves the editor hidden even though
        // editorShown_ is set.
        if (!reLiner_->isVisible() && dgMain_->isVisible()) reLiner_->show();
    } else if (reLiner_->isVisible()) {
        const bool had = reLiner_->hasFocus();
        reLiner_->hide();
        // The focus does not leave the view with the editor.
        if (had) dgMain_->setFocus(Qt::OtherFocusReason);
    }
    // The cell under the editor is repainted, since drawCell skips its text only while the editor
    // is shown.
    dgMain_->viewport()->update();
}

bool TZTRecView::editorVisible() const {
    return editorShown_ && reLiner_ && dgMain_->isVisible();
}

void TZTRecView::setEditorLook(bool followable, bool readOnly) {
    if (!reLiner_) return;
    QFont font = reLiner_->font();
    font.setUnderline(followable);
    reLiner_->setFont(font);
    reLiner_->viewport()->setCursor(cursorFor(followable ? kCursorHand : kCursorDefault));
    // Text that is not a link gets the I-beam cursor, which replaces the one set just before.
    if (!followable) reLiner_->viewport()->setCursor(Qt::IBeamCursor);
    reLiner_->setReadOnly(readOnly);
    QPalette pal = reLiner_->palette();
    pal.setColor(QPalette::Text, followable ? linkColor_ : kEditorText);
    reLiner_->setPalette(pal);
}

bool TZTRecView::editorReadOnly() const {
    return reLiner_ ? reLiner_->isReadOnly() : true;
}

void TZTRecView::editorTextChanged() {
    if (suppress_ || !reLiner_) return;
    // Characters the stored text cannot hold are taken out again, and the user told which.
    const QString text = reLiner_->toPlainText();
    // Each UTF-16 unit is checked: surrogate halves are always refused, '\n' is always kept, and
    // any other unit is kept only if codePointToAnsi maps it to 0 or more.
    QString refused, kept;
    for (const QChar c : text) {
        if (c.isSurrogate() || (c != '\n' && codePointToAnsi(char32_t(c.unicode())) < 0))
            refused += c;
        else
            kept += c;
    }
    if (!refused.isEmpty()) {
        // The caret is moved back by the number of refused units and clamped to the kept text; for
        // example, a caret at 5 with 2 refused units goes to 3.
        const int caret = reLiner_->textCursor().position() - int(refused.size());
        // suppress_ stops setPlainText from running this method again.
        suppress_ = true;
        reLiner_->setPlainText(kept);
        QTextCursor c = reLiner_->textCursor();
        c.setPosition(std::clamp(caret, 0, int(kept.size())));
        reLiner_->setTextCursor(c);
        suppress_ = false;
        (void)context_.dialogs.messageBox(std::string(kRefusedText) + refused.toStdString(),
                                          kRefusedCaption, kBoxOk | kBoxIconWarning);
    }
    // The model is notified both when the text is corrected and when nothing was refused.
    model_->editorTextChanged();
}

bool TZTRecView::editorKey(QKeyEvent* event) {
    reLiner_->clearKeyFlags();
    const KeyStroke k = keyStrokeOf(*event);
    // The model sees the key code first and the character second; returning true keeps the event
    // from reaching the editor.
    if (k.code != 0 && model_->reLinerKeyDown(k.code)) {
        reLiner_->keyHandled = true;
        return true;
    }
    if (k.character && model_->reLinerKeyPress(*k.character)) return true;
    // Tab and Backtab are swallowed, so they neither insert text nor move the focus.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return true;
    return false;
}

// ---- the new-field edit ----

std::string TZTRecView::newFieldText() const {
    if (!edNewField_) return {};
    // Text that cannot be converted to the stored form comes back as an empty string.
    return utf8ToAnsi(edNewField_->text().toStdString()).value_or(std::string());
}

void TZTRecView::setNewFieldText(const std::string& text) {
    if (edNewField_) edNewField_->setText(shown(text));
}

// Works like placeEditor, with the same rule for passing on the focus, except that no repaint is
// needed.
void TZTRecView::placeNewField(bool visible, const TGridPixels& cell) {
    newFieldShown_ = visible;
    if (!edNewField_) return;
    if (visible) {
        edNewField_->setGeometry(cell.left, cell.top, cell.width, cell.height);
        if (!edNewField_->isVisible() && dgMain_->isVisible()) edNewField_->show();
    } else if (edNewField_->isVisible()) {
        const bool had = edNewField_->hasFocus();
        edNewField_->hide();
        if (had) dgMain_->setFocus(Qt::OtherFocusReason);
    }
}

bool TZTRecView::newFieldVisible() const {
    return newFieldShown_ && edNewField_ && dgMain_->isVisible();
}

// ---- focus ----

void TZTRecView::giveFocus(eFocus target) {
    if (!dgMain_) return;
    switch (target) {
        case eFocus::view:
            QWidget::setFocus(Qt::OtherFocusReason);
            break;
        case eFocus::grid:
            dgMain_->setFocus(Qt::OtherFocusReason);
            break;
        case eFocus::editor:
            // Shows the editor if the model placed it while the grid was hidden, because
            // placeEditor left it hidden in that case.
            if (!reLiner_->isVisible() && editorShown_) reLiner_->show();
            reLiner_->setFocus(Qt::OtherFocusReason);
            break;
        case eFocus::newField:
            if (!edNewField_->isVisible() && newFieldShown_) edNewField_->show();
            edNewField_->setFocus(Qt::OtherFocusReason);
            break;
    }
}

bool TZTRecView::hasFocus(eFocus target) const {
    const QWidget* f = QApplication::focusWidget();
    if (f == nullptr || !dgMain_) return false;
    switch (target) {
        case eFocus::view:
            // The view counts as focused when either the view or its panel holds the focus.
            return f == this || f == panel_;
        case eFocus::grid:
            return f == dgMain_;
        case eFocus::editor:
            return f == reLiner_;
        case eFocus::newField:
            return f == edNewField_;
    }
    return false;
}

void TZTRecView::postUpdateFocus() {
    context_.pump.post(receiver_.handle(), Message{TZTRecViewModel::WMUpdateFocus, 0, 0, {}});
}

void TZTRecView::editorScreenPos(int* x, int* y) const {
    // The editor's top-left corner in screen coordinates, or (0,0) when there is no editor.
    const QPoint at = reLiner_ ? reLiner_->mapToGlobal(QPoint(0, 0)) : QPoint();
    *x = at.x();
    *y = at.y();
}

void TZTRecView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The view itself holds the focus only while it shows nothing.
    if (model_->isValid()) model_->updateFocus(false);
}

// ---- the view's own looks ----

void TZTRecView::showModified(bool modified) {
    if (!btnSave_) return;
    // Save and undo are enabled together, only while there are unsaved changes.
    btnSave_->setZTEnabled(modified);
    btnUndo_->setZTEnabled(modified);
}

void TZTRecView::setLinkEnabled(bool enabled) {
    if (btnLink_) btnLink_->setZTEnabled(enabled);
}

void TZTRecView::setCaption(const std::string& caption) {
    // An empty caption clears the title instead of converting an empty string.
    if (title_) title_->setZTTitle(caption.empty() ? QString() : shown(caption));
}

void TZTRecView::viewChanged() {
    if (!dgMain_) return;
    // The panel, with its grid and editors, is hidden while the model holds no valid record.
    panel_->setVisible(model_->isValid());
    dgMain_->syncScrollBars();
    dgMain_->viewport()->update();
}

// ---- input ----

bool TZTRecView::gridMouse(QEvent* event) {
    auto* e = static_cast<QMouseEvent*>(event);
    TListGridModel& g = model_->grid();
    int col = -1, row = -1;
    const QPoint at = e->position().toPoint();
    g.mouseToCell(at.x(), at.y(), &col, &row);
    // A point below the last row becomes row rowCount, one past the end; a point above the grid
    // keeps its -1.
    if (row < 0 && at.y() >= 0) row = g.getRowCount();  // below the last row
    // Column and row are clamped into the grid, so a point below the last row measures against the
    // last row's cell.
    const QRect cell = dgMain_->cellRect(std::max(col, 0), std::min(row, g.getRowCount() - 1));
    // Drop into the lower half: for a cell at top 40 with height 20, y = 50 is lower and y = 49 is
    // upper; any point below the last row is lower.
    const bool lower = row >= g.getRowCount() || at.y() >= cell.top() + cell.height() / 2;
    switch (event->type()) {
        case QEvent::MouseMove:
            if (dragPressed_ && (e->buttons() & Qt::LeftButton)) {
                // The drag starts once the pointer has moved at least the system drag distance
                // from the press point saved by eventFilter.
                if (!dragging_ && (e->globalPosition().toPoint() - dragFrom_).manhattanLength() >=
                                      QApplication::startDragDistance())
                    dragging_ = true;
                if (dragging_) {
                    const int cursor = model_->dragOver(row, lower);
                    // dragOver returns a cursor id, and 0 means there is nowhere to drop.
                    dgMain_->viewport()->setCursor(cursorFor(cursor == 0 ? kCursorNoDrop : cursor));
                    return true;
                }
                // While armed but not yet dragging, the move is eaten, so the grid does not act on
                // it.
                return true;
            }
            // The grid's own sizing cursor has no use here: no row is fixed.
            dgMain_->viewport()->setCursor(cursorFor(model_->mouseMove(col, row)));
            return true;
        case QEvent::MouseButtonRelease:
            // Other buttons pass through to the grid.
            if (e->button() != Qt::LeftButton) return false;
            if (dragging_) {
                model_->dragDrop(row, lower);
                dragging_ = dragPressed_ = false;
                dgMain_->viewport()->setCursor(cursorFor(kCursorDefault));
                return true;
            }
            dragPressed_ = false;
            model_->endDrag();
            // Returning false lets the grid handle the release first; the zero-delay timer runs
            // mouseUp after that.
            QTimer::singleShot(0, this, [this] { model_->mouseUp(); });
            return false;
        default:
            return false;
    }
}

bool TZTRecView::eventFilter(QObject* watched, QEvent* event) {
    if (dgMain_ && watched == dgMain_->viewport()) {
        // Where a drag starts, as the press reports it (the pointer may be elsewhere by now).
        if (event->type() == QEvent::MouseButtonPress)
            dragFrom_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)
            return gridMouse(event);
    }
    if (reLiner_ && watched == reLiner_) {
        switch (event->type()) {
            case QEvent::KeyPress:
                return editorKey(static_cast<QKeyEvent*>(event));
            // Focus changes are reported to the model and still passed on, so the editor keeps its
            // own focus handling.
            case QEvent::FocusIn:
                model_->editorEnter();
                break;
            case QEvent::FocusOut:
                model_->editorExit();
                break;
            default:
                break;
        }
    }
    // A left release inside the editor's text area is reported to the model and still reaches the
    // editor.
    if (reLiner_ && watched == reLiner_->viewport() &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        model_->editorClicked();
    return QWidget::eventFilter(watched, event);
}

}  // namespace qv
