#include "ui/controls/zt_wizard.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "settings/zt_prefs.h"
#include "ui/controls/zt_button.h"

namespace qv {

namespace {

constexpr const char* kButtonNames[kWizardButtonCount] = {
    "btnHelp", "btnPrev", "btnNext", "btnFinished", "btnOK", "btnCancel", "btnApply"};

// The marker beside the current step: a small triangle pointing at its caption.
QIcon markerIcon(bool shown) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    if (shown) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 128));
        const QPointF points[] = {{2, 1}, {10, 6}, {2, 11}};
        painter.drawPolygon(points, 3);
    }
    return QIcon(pixmap);
}

}  // namespace

TZTWizard::TZTWizard(Launcher* launcher, QWidget* parent, const std::string& folder,
                     TZTWizardModel* model)
    : QWidget(parent),
      own_(model ? nullptr : std::make_unique<TZTWizardModel>()),
      model_(model ? *model : *own_),
      launcher_(launcher),
      folder_(folder.empty() ? getProgPath() : folder) {
    setObjectName("ZTWizard");
    const Layout& layout = componentLayout(folder_, "ztWizard.ztr");

    auto* background = new QWidget(this);
    background->setObjectName("pnlBackGround");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(background, 1);

    auto* row = new QHBoxLayout(background);
    margin_ = layout.number("pnlBackGround.Margin", margin_);
    row->setContentsMargins(margin_, margin_, margin_, 0);
    row->setSpacing(0);

    pnlContext_ = new QWidget(background);
    pnlContext_->setObjectName("pnlContext");
    auto* side = new QVBoxLayout(pnlContext_);
    side->setContentsMargins(0, 0, 0, 0);
    lbList_ = new QListWidget(pnlContext_);
    lbList_->setObjectName("lbList");
    lbList_->setAccessibleName("Steps");
    lbList_->setIconSize(QSize(12, 12));
    mmHelp_ = new QPlainTextEdit(pnlContext_);
    mmHelp_->setObjectName("mmHelp");
    mmHelp_->setReadOnly(true);
    mmHelp_->setAccessibleName("Help");
    side->addWidget(lbList_);
    side->addWidget(mmHelp_, 1);
    row->addWidget(pnlContext_);

    pnlSpace_ = new QWidget(background);
    pnlSpace_->setObjectName("pnlSpace");
    row->addWidget(pnlSpace_);

    pnlTabSheet_ = new QWidget(background);
    pnlTabSheet_->setObjectName("pnlTabSheet");
    auto* sheet = new QVBoxLayout(pnlTabSheet_);
    sheet->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pnlTabSheet_, 1);

    pnlButtons_ = new QWidget(this);
    pnlButtons_->setObjectName("pnlButtons");
    buttonHeight_ = layout.number("btnOK.Height", buttonHeight_);
    pnlButtons_->setFixedHeight(buttonHeight_ + 2 * margin_);
    outer->addWidget(pnlButtons_);
    for (size_t i = 0; i < kWizardButtonCount; ++i) {
        auto* b = new QPushButton(pnlButtons_);
        b->setObjectName(kButtonNames[i]);
        b->setText(
            QString::fromStdString(layout.caption(std::string(kButtonNames[i]) + ".Caption")));
        b->setAutoDefault(false);
        buttons_[i] = b;
    }
    model_.setContextWidth(layout.number("pnlContext.Width", model_.contextWidth()));
    model_.setSpaceWidth(layout.number("pnlSpace.Width", 8));
    pnlContext_->setFixedWidth(model_.contextWidth());
    pnlSpace_->setFixedWidth(layout.number("pnlSpace.Width", 8));
    lbList_->setFixedHeight(layout.number("lbList.Height", 120));
    model_.setButtonPlacement(0, layout.number("btnOK.Width", 75));
    model_.setHasHelp(launcher_ && launcher_->hasHelp());

    auto click = [this](WizardButton b, auto handler) {
        QObject::connect(buttons_[size_t(b)], &QPushButton::clicked, this, handler);
    };
    click(WizardButton::next, [this] { model_.btnNextClick(); });
    click(WizardButton::prev, [this] { model_.btnPrevClick(); });
    click(WizardButton::ok, [this] { model_.btnOKClick(); });
    click(WizardButton::cancel, [this] { model_.btnCancelClick(); });
    click(WizardButton::apply, [this] { model_.btnApplyClick(); });
    click(WizardButton::finished, [this] { model_.btnFinishedClick(); });
    click(WizardButton::help, [this] {
        if (const int context = model_.btnHelpClick(); context != 0 && launcher_)
            (void)launcher_->showHelp(context);
    });
    QObject::connect(lbList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!showing_ && row >= 0) model_.listClick(row);
    });
    model_.changed = [this] { showModel(); };
    // The focus goes into the page the user moved to, unless the dialog takes it itself.
    model_.OnWizardSetFocus = [this](TZTWizardModel*) { focusActivePage(); };
    showModel();
}

TZTWizard::~TZTWizard() {
    // A dialog's model outlives its frame.
    model_.changed = nullptr;
    model_.OnWizardSetFocus = nullptr;
}

void TZTWizard::setWizardPageControl(QTabWidget* pages, std::vector<int> helpContexts,
                                     int pageControlHelpContext) {
    pages_ = pages;
    std::vector<WizardPage> list;
    if (pages_) {
        pages_->setParent(pnlTabSheet_);
        pnlTabSheet_->layout()->addWidget(pages_);
        for (int i = 0; i < pages_->count(); ++i)
            list.push_back({pages_->tabText(i).remove('&').toStdString(),
                            size_t(i) < helpContexts.size() ? helpContexts[size_t(i)] : 0});
        QObject::connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
            // pcPagesChange: a tab the user chose.
            if (!showing_ && page >= 0 && page != model_.activePage()) model_.switchToTab(page);
        });
    }
    if (model_.pages().empty()) model_.setPages(std::move(list), pageControlHelpContext);
    showModel();
}

void TZTWizard::initialize(bool wizard) {
    QWidget* owner = window();
    model_.initialize(wizard, owner ? owner->width() : width());
    if (owner && owner != this && model_.clientWidth() > 0)
        owner->resize(model_.clientWidth(), owner->height());
    showModel();
}

bool TZTWizard::performArt(QLabel* image, const std::string& name) const {
    const QString path = QString::fromStdString(folder_ + "art/" + name + ".png");
    QPixmap pixmap;
    if (!image || !QFile::exists(path) || !pixmap.load(path)) return false;
    image->setPixmap(pixmap);
    image->show();
    return true;
}

void TZTWizard::focusActivePage() {
    if (!pages_) return;
    QWidget* page = pages_->widget(model_.activePage());
    if (page == nullptr) return;
    // The page's first control that Tab stops on: a label or a group box takes no keys, and of
    // a group of radio buttons only the checked one is a stop.
    for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(page) ||
            !w->isEnabled())
            continue;
        if (auto* radio = qobject_cast<QRadioButton*>(w); radio && !radio->isChecked()) continue;
        w->setFocus(Qt::TabFocusReason);
        return;
    }
    page->setFocus(Qt::TabFocusReason);
}

void TZTWizard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts in the page, not in the step list; a dialog that focuses a control of
    // its own does so in its own show, which comes after this one.
    QWidget* focus = window()->focusWidget();
    if (pages_ && (focus == nullptr || !pages_->isAncestorOf(focus))) focusActivePage();
}

void TZTWizard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void TZTWizard::placeButtons() {
    // Help keeps to the right edge; the rest follow from the model.
    const int helpLeft = pnlButtons_->width() - margin_ - model_.button(WizardButton::help).width;
    if (helpLeft != model_.button(WizardButton::help).left)
        model_.setButtonPlacement(helpLeft, model_.button(WizardButton::help).width);
    for (size_t i = 0; i < kWizardButtonCount; ++i) {
        const WizardButtonState& s = model_.button(WizardButton(i));
        buttons_[i]->setGeometry(s.left, margin_, s.width, buttonHeight_);
    }
}

void TZTWizard::showModel() {
    showing_ = true;
    pnlContext_->setVisible(model_.sidePanelVisible());
    pnlSpace_->setVisible(model_.sidePanelVisible());
    for (size_t i = 0; i < kWizardButtonCount; ++i) {
        const WizardButtonState& s = model_.button(WizardButton(i));
        QPushButton* b = buttons_[i];
        b->setVisible(s.visible);
        b->setEnabled(s.enabled);
        b->setDefault(s.isDefault);
    }
    if (!model_.finishedCaption().empty())
        buttons_[size_t(WizardButton::finished)]->setText(
            QString::fromStdString(model_.finishedCaption()));
    placeButtons();

    // The step list: one row per enabled page, the marker beside the selected one.
    const std::vector<std::string>& rows = model_.stepRows();
    if (lbList_->count() != int(rows.size())) {
        lbList_->clear();
        for (size_t r = 0; r < rows.size(); ++r) lbList_->addItem(QString());
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        QListWidgetItem* item = lbList_->item(int(r));
        item->setText(QString::fromStdString(rows[r]));
        item->setIcon(markerIcon(int(r) == model_.selectedRow()));
    }
    if (model_.selectedRow() < lbList_->count()) lbList_->setCurrentRow(model_.selectedRow());
    // The memo breaks lines at LF alone.
    const QString help = QString::fromStdString(model_.helpText()).replace("\r\n", "\n");
    if (mmHelp_->toPlainText() != help) mmHelp_->setPlainText(help);

    if (pages_) {
        const bool tabbed = !model_.isWizard();
        const bool tabsShown = tabbed && model_.pageCount() > 1;
        pages_->tabBar()->setVisible(tabsShown);
        // The page control hands Tab on to its tab bar: hidden, the bar must not be a stop, or
        // Tab stays where it is on the way into the page.
        pages_->tabBar()->setFocusPolicy(tabsShown ? Qt::TabFocus : Qt::NoFocus);
        // A tab hidden in the page control hides its page too: only the pages the user may not
        // reach go, so that a lone page, whose bar is hidden, still shows.
        for (int i = 0; i < pages_->count(); ++i)
            pages_->setTabVisible(i, !tabbed || !model_.isDisabled(i) || i == model_.activePage());
        if (pages_->currentIndex() != model_.activePage())
            pages_->setCurrentIndex(model_.activePage());
    }
    showing_ = false;
}

}  // namespace qv
