#pragma once
// The data source chooser without its window: the data sources (user ones, then system ones)
// and the drivers, which of the two is chosen, the database file for a driver, the user name and
// password, the connection text they compose, the user's own edit of that text, and the driver's
// message of the last failed try. A later change of a choice composes the text again, dropping
// the edit. The chooser reopens on the choices last accepted in this program run (the password
// is not kept).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "odbc/osources.h"

// The chooser's texts.
struct OSourceChooserTexts {
    static constexpr const char* kCaption = "ODBC data source";
    static constexpr const char* kDataSource = "&Data source:";
    static constexpr const char* kDriver = "D&river:";
    static constexpr const char* kDatabaseFile = "Database &file:";
    static constexpr const char* kBrowse = "&Browse...";
    static constexpr const char* kUserName = "&User name:";
    static constexpr const char* kPassword = "&Password:";
    static constexpr const char* kConnectionString = "&Connection string:";
    static constexpr const char* kUser = "user";
    static constexpr const char* kSystem = "system";
};

class OSourceChooser {
  public:
    enum class Choice { DataSource, Driver };

    // The choices last accepted, kept by the chooser's owner for the whole program run.
    struct Memory {
        bool set = false;
        Choice choice = Choice::DataSource;
        std::string source, driver, file, user;
    };

    // Opens on tried (a text given or tried before: its choices are shown, and it is kept as
    // the edited text when they do not compose it) or else on the memory's choices, showing
    // message, the driver's answer to the last try.
    OSourceChooser(Memory& memory, const std::string& tried = {}, const std::string& message = {});

    const std::vector<ODataSource>& dataSources() const { return sources_; }
    const std::vector<std::string>& drivers() const { return drivers_; }
    // "user" or "system", shown beside data source i.
    const char* sourceKind(int i) const;

    Choice choice() const { return choice_; }
    int sourceIndex() const { return source_; }  // -1: none
    int driverIndex() const { return driver_; }  // -1: none
    const std::string& databaseFile() const { return file_; }
    const std::string& userName() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& message() const { return message_; }

    void setChoice(Choice choice);
    void selectSource(int index);
    void selectDriver(int index);
    // The file belongs to a driver: setting it chooses the driver.
    void setDatabaseFile(const std::string& path);
    // Asks chooser for a file, starting at the current one; a name it gives becomes the file.
    bool browse(const std::function<std::optional<std::string>(const std::string&)>& chooser);
    void setUserName(const std::string& name);
    void setPassword(const std::string& password);

    // The text the choices compose.
    std::string composed() const;
    // The user's own connection text, which wins over the choices until they change.
    void editConnectionString(const std::string& text);
    bool isEdited() const { return edited_; }
    // What the connection text box shows and OK tries.
    std::string connectionString() const { return edited_ ? edit_ : composed(); }
    bool canAccept() const;
    // The driver's answer to a try the chooser made itself.
    void setMessage(const std::string& message) { message_ = message; }
    // OK: the text to try (nullopt when there is none); the choices are remembered.
    std::optional<std::string> accept();

  private:
    void changed() { edited_ = false; }
    void showText(const std::string& text);

    Memory& memory_;
    std::vector<ODataSource> sources_;
    std::vector<std::string> drivers_;
    Choice choice_ = Choice::DataSource;
    int source_ = -1;
    int driver_ = -1;
    std::string file_, user_, password_, message_;
    bool edited_ = false;
    std::string edit_;
};
