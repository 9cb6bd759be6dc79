#pragma once
// The ODBC data source chooser on the screen: TfrmDlgODBCSource, a plain modal form over the
// chooser's state (OSourceChooser), and TdlgODBCSource, the component that shows it and that the
// program installs as the connect prompt, so that opening an ODBC source with no text or a text
// that fails asks the user. The component keeps the last choice for the rest of the run.
//
// OK tries the text on the connection being opened before the form closes: a failure shows the
// driver's message and the form stays open for another try.

#include <QDialog>
#include <optional>
#include <string>

#include "odbc/oconnect.h"
#include "odbc/osourcechooser.h"
#include "platform_qt/dialogs.h"

class QDialogButtonBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace qv {

class TfrmDlgODBCSource : public QDialog {
  public:
    // tryText may be empty: OK then only closes with the text.
    TfrmDlgODBCSource(OSourceChooser& chooser, DialogService& dialogs, ConnectTry tryText,
                      QWidget* parent = nullptr);

    // The text OK closed the form with (nullopt until then).
    const std::optional<std::string>& result() const { return result_; }

    QRadioButton* rbDataSource;
    QTreeWidget* lvDataSources;  // name, and "user" or "system" beside it
    QRadioButton* rbDriver;
    QComboBox* cbDriver;
    QLineEdit* edFile;
    QPushButton* btBrowse;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QLineEdit* edConnection;
    QLabel* lbMessage;  // the driver's last message
    QPushButton* btOK;
    QPushButton* btCancel;

  private:
    void build();
    void connectControls();
    // Shows the chooser's state; the controls' own signals are not answered meanwhile.
    void refresh();
    void browse();
    void tryOk();

    OSourceChooser& chooser_;
    DialogService& dialogs_;
    ConnectTry tryText_;
    std::optional<std::string> result_;
    bool refreshing_ = false;
};

class TdlgODBCSource {
  public:
    explicit TdlgODBCSource(DialogService& dialogs);
    ~TdlgODBCSource();  // no longer the prompt
    TdlgODBCSource(const TdlgODBCSource&) = delete;
    TdlgODBCSource& operator=(const TdlgODBCSource&) = delete;

    // Shows the chooser modally over the active window, opened on tried (or else on the last
    // choice) with the driver's message; the text chosen, nullopt when cancelled.
    std::optional<std::string> execute(const std::string& tried, const std::string& message,
                                       const ConnectTry& tryText = {});
    // Becomes the connect prompt, asked on this thread (the user-interface thread) only.
    void install();

    const OSourceChooser::Memory& memory() const { return memory_; }

  private:
    DialogService& dialogs_;
    OSourceChooser::Memory memory_;
    bool installed_ = false;
};

}  // namespace qv
