/*
 * Builds the ODBC source form and keeps its controls in step with an OSourceChooser. Every user
 * edit goes to the chooser, and refresh then copies the chooser's whole state back into the
 * controls; refreshing_ keeps those programmatic changes from being fed back. OK asks the chooser
 * for the text, tries it through tryText when one is given, and closes only when the try succeeds,
 * otherwise showing the returned message. TdlgODBCSource builds a new chooser over its memory for
 * each request, answers the connect prompt once installed, and withdraws the prompt when
 * destroyed.
 */
#include "dialogs/odbc_source/dlg_odbc_source.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform_qt/qt_dialogs.h"

namespace qv {

namespace {

using Texts = OSourceChooserTexts;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A line edit shows text without moving the user's cursor when it already holds it.
void showText(QLineEdit* edit, const std::string& text) {
    const QString value = qs(text);
    if (edit->text() != value) edit->setText(value);
}

// The file chooser's title: the label's words without its mnemonic and colon.
std::string browseTitle() {
    // Every '&' and ':' is dropped wherever it stands; a label such as "&File:" gives "File".
    std::string title;
    for (const char* c = Texts::kDatabaseFile; *c; ++c)
        if (*c != '&' && *c != ':') title += *c;
    return title;
}

}  // namespace

TfrmDlgODBCSource::TfrmDlgODBCSource(OSourceChooser& chooser, DialogService& dialogs,
                                     ConnectTry tryText, QWidget* parent)
    : QDialog(parent), chooser_(chooser), dialogs_(dialogs), tryText_(std::move(tryText)) {
    // build creates the controls, and refresh fills them before any signal is connected, so the
    // first setChecked and setCurrentItem calls reach no handler.
    build();
    refresh();
    connectControls();
}

void TfrmDlgODBCSource::build() {
    setWindowTitle(Texts::kCaption);
    setModal(true);

    rbDataSource = new QRadioButton(Texts::kDataSource, this);
    lvDataSources = new QTreeWidget(this);
    lvDataSources->setColumnCount(2);
    lvDataSources->setHeaderHidden(true);
    lvDataSources->setRootIsDecorated(false);
    lvDataSources->setUniformRowHeights(true);
    lvDataSources->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDataSources->setAccessibleName(QString(Texts::kDataSource).remove('&'));
    // Rows are added in chooser_.dataSources() order, so a row's index is the index that
    // selectSource takes and sourceIndex returns.
    const auto& sources = chooser_.dataSources();
    for (size_t i = 0; i < sources.size(); ++i)
        new QTreeWidgetItem(lvDataSources,
                            {qs(sources[i].name), QString(chooser_.sourceKind(int(i)))});
    lvDataSources->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvDataSources->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    lvDataSources->header()->setStretchLastSection(false);

    rbDriver = new QRadioButton(Texts::kDriver, this);
    cbDriver = new QComboBox(this);
    cbDriver->setAccessibleName(QString(Texts::kDriver).remove('&'));
    // Combo rows follow chooser_.drivers(), so a combo index is the chooser's driver index.
    for (const std::string& d : chooser_.drivers()) cbDriver->addItem(qs(d));

    auto* lbFile = new QLabel(Texts::kDatabaseFile, this);
    edFile = new QLineEdit(this);
    lbFile->setBuddy(edFile);
    btBrowse = new QPushButton(Texts::kBrowse, this);

    auto* lbUser = new QLabel(Texts::kUserName, this);
    edUser = new QLineEdit(this);
    lbUser->setBuddy(edUser);
    auto* lbPassword = new QLabel(Texts::kPassword, this);
    edPassword = new QLineEdit(this);
    edPassword->setEchoMode(QLineEdit::Password);
    lbPassword->setBuddy(edPassword);
    auto* lbConnection = new QLabel(Texts::kConnectionString, this);
    edConnection = new QLineEdit(this);
    lbConnection->setBuddy(edConnection);

    lbMessage = new QLabel(this);
    lbMessage->setTextFormat(Qt::PlainText);  // the driver's words, never markup
    lbMessage->setWordWrap(true);
    // Selectable so that the message can be copied out.
    lbMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);

    btOK = new QPushButton("OK", this);
    // As the default button, Enter in a line edit runs tryOk.
    btOK->setDefault(true);
    btCancel = new QPushButton("Cancel", this);

    auto* grid = new QGridLayout;
    grid->addWidget(rbDataSource, 0, 0, 1, 3);
    grid->addWidget(lvDataSources, 1, 0, 1, 3);
    grid->addWidget(rbDriver, 2, 0);
    grid->addWidget(cbDriver, 2, 1, 1, 2);
    grid->addWidget(lbFile, 3, 0);
    grid->addWidget(edFile, 3, 1);
    grid->addWidget(btBrowse, 3, 2);
    grid->addWidget(lbUser, 4, 0);
    grid->addWidget(edUser, 4, 1, 1, 2);
    grid->addWidget(lbPassword, 5, 0);
    grid->addWidget(edPassword, 5, 1, 1, 2);
    grid->addWidget(lbConnection, 6, 0);
    grid->addWidget(edConnection, 6, 1, 1, 2);
    grid->addWidget(lbMessage, 7, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    QWidget* order[] = {rbDataSource, lvDataSources, rbDriver,     cbDriver, edFile,  btBrowse,
                        edUser,       edPassword,    edConnection, btOK,     btCancel};
    // Links each control to the next, so Tab visits them in the order of the array, from the first
    // radio button to Cancel.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TfrmDlgODBCSource::connectControls() {
    // Every change of a control goes to the chooser, which composes the text again.
    auto changed = [this](auto apply) {
        return [this, apply](auto&&... values) {
            if (refreshing_) return;
            apply(values...);
            refresh();
        };
    };
    // Both radio buttons send toggled when the choice switches. Only the button turning on changes
    // the choice; the one turning off just refreshes.
    connect(rbDataSource, &QRadioButton::toggled, this, changed([this](bool on) {
                if (on) chooser_.setChoice(OSourceChooser::Choice::DataSource);
            }));
    connect(rbDriver, &QRadioButton::toggled, this, changed([this](bool on) {
                if (on) chooser_.setChoice(OSourceChooser::Choice::Driver);
            }));
    // One handler serves both signals. A null item is ignored, for example when the current item
    // is lost.
    auto pickSource = changed([this](QTreeWidgetItem* item) {
        if (item) chooser_.selectSource(lvDataSources->indexOfTopLevelItem(item));
    });
    connect(lvDataSources, &QTreeWidget::currentItemChanged, this,
            [pickSource](QTreeWidgetItem* item, QTreeWidgetItem*) { pickSource(item); });
    // itemClicked also reaches the chooser when the user clicks the row that is already current,
    // where currentItemChanged does not fire.
    connect(lvDataSources, &QTreeWidget::itemClicked, this,
            [pickSource](QTreeWidgetItem* item, int) { pickSource(item); });
    // activated fires only on the user's picks, so refresh's setCurrentIndex does not reach
    // selectDriver.
    connect(cbDriver, &QComboBox::activated, this,
            changed([this](int index) { chooser_.selectDriver(index); }));
    // textEdited fires only on typing, not on the setText in showText.
    connect(edFile, &QLineEdit::textEdited, this,
            changed([this](const QString& text) { chooser_.setDatabaseFile(text.toStdString()); }));
    connect(edUser, &QLineEdit::textEdited, this,
            changed([this](const QString& text) { chooser_.setUserName(text.toStdString()); }));
    connect(edPassword, &QLineEdit::textEdited, this,
            changed([this](const QString& text) { chooser_.setPassword(text.toStdString()); }));
    connect(edConnection, &QLineEdit::textEdited, this, changed([this](const QString& text) {
                chooser_.editConnectionString(text.toStdString());
            }));
    connect(btBrowse, &QPushButton::clicked, this, [this] { browse(); });
    connect(btOK, &QPushButton::clicked, this, [this] { tryOk(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDlgODBCSource::refresh() {
    refreshing_ = true;
    const bool source = chooser_.choice() == OSourceChooser::Choice::DataSource;
    (source ? rbDataSource : rbDriver)->setChecked(true);
    // topLevelItem gives null for an index outside the list (for example when no source is
    // chosen), and the current row is then left as it is.
    if (QTreeWidgetItem* item = lvDataSources->topLevelItem(chooser_.sourceIndex()))
        lvDataSources->setCurrentItem(item);
    cbDriver->setCurrentIndex(chooser_.driverIndex());
    showText(edFile, chooser_.databaseFile());
    showText(edUser, chooser_.userName());
    showText(edPassword, chooser_.password());
    showText(edConnection, chooser_.connectionString());
    lbMessage->setText(qs(chooser_.message()));
    // OK stays disabled until the chooser can accept its state.
    btOK->setEnabled(chooser_.canAccept());
    refreshing_ = false;
}

void TfrmDlgODBCSource::browse() {
    // The chooser passes the current file path to the callback and decides what the returned name
    // does to its state. refresh afterwards shows whatever changed.
    chooser_.browse([this](const std::string& current) {
        FileChooser request;
        request.title = browseTitle();
        request.path = current;
        return dialogs_.saveFile(request);  // a new name makes a new database
    });
    refresh();
}

void TfrmDlgODBCSource::tryOk() {
    // nullopt means the chooser declined; the form stays open unchanged.
    std::optional<std::string> text = chooser_.accept();
    if (!text) return;
    if (tryText_) {
        std::string message;
        // The wait cursor covers the connection try, which runs on this thread, and is restored
        // before any message is shown.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool connected = tryText_(*text, &message);
        QApplication::restoreOverrideCursor();
        if (!connected) {
            // The failure text goes into the chooser so that refresh shows it in lbMessage and the
            // form stays open for another try.
            chooser_.setMessage(message);
            refresh();
            return;
        }
    }
    // accept is reached only here, after result_ is set, so an Accepted form always has a result.
    result_ = std::move(text);
    accept();
}

TdlgODBCSource::TdlgODBCSource(DialogService& dialogs) : dialogs_(dialogs) {}

TdlgODBCSource::~TdlgODBCSource() {
    // The prompt is cleared only when this component set it.
    if (installed_) setConnectPrompt({});
}

std::optional<std::string> TdlgODBCSource::execute(const std::string& tried,
                                                   const std::string& message,
                                                   const ConnectTry& tryText) {
    // A chooser is made for each request over memory_, which belongs to the component and so keeps
    // the last choice between requests.
    OSourceChooser chooser(memory_, tried, message);
    // No window handle comes with the request: the chooser is modal over the active window.
    TfrmDlgODBCSource form(chooser, dialogs_, tryText, QApplication::activeWindow());
    // Cancel and Escape reject the form, which gives nullopt.
    if (QtDialogs::runModal(form) != QDialog::Accepted) return std::nullopt;
    return form.result();
}

void TdlgODBCSource::install() {
    // The prompt captures this; the destructor removes it, so the prompt never outlives the
    // component.
    setConnectPrompt(
        [this](const std::string& tried, const std::string& message, const ConnectTry& tryText) {
            return execute(tried, message, tryText);
        });
    installed_ = true;
}

}  // namespace qv
