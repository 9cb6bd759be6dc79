/*
 * Holds the state of a data source chooser without its window: the driver manager's data sources
 * and drivers, read once at construction, the selected entry of each, a database file, a user name
 * and a password. The connection text is composed from these unless the user's own edit is held.
 * Every setter drops that edit, so the text is composed again. accept() writes the choices by name
 * into the owner's Memory for the next chooser.
 */
#include "odbc/osourcechooser.h"

#include <strings.h>

#include "odbc/oconnect.h"

namespace {

// Case-insensitive linear search through name(): returns the index of the first match, or -1 when
// nothing matches or the list is empty. For example, "excel files" finds "Excel Files".
template <class List, class Name>
int findName(const List& list, const std::string& wanted, Name name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (strcasecmp(name(list[i]).c_str(), wanted.c_str()) == 0) return int(i);
    return -1;
}

int sourceNamed(const std::vector<ODataSource>& list, const std::string& wanted) {
    return findName(list, wanted, [](const ODataSource& s) { return s.name; });
}

int driverNamed(const std::vector<std::string>& list, const std::string& wanted) {
    return findName(list, wanted, [](const std::string& s) { return s; });
}

}  // namespace

// Both lists start on their first entry, so composed() gives a text before anything is selected.
// Tried text takes precedence, and the memory is then not read at all.
OSourceChooser::OSourceChooser(Memory& memory, const std::string& tried, const std::string& message)
    : memory_(memory), sources_(listDataSources()), drivers_(listDrivers()), message_(message) {
    if (!sources_.empty()) source_ = 0;
    if (!drivers_.empty()) driver_ = 0;
    if (!tried.empty()) {
        showText(tried);
        return;
    }
    if (!memory_.set) return;
    choice_ = memory_.choice;
    // Names rather than indices are remembered, so an entry found at a new position in the freshly
    // read list is still selected. A name not found keeps the first entry. The password is never
    // restored.
    if (int i = sourceNamed(sources_, memory_.source); i >= 0) source_ = i;
    if (int i = driverNamed(drivers_, memory_.driver); i >= 0) driver_ = i;
    file_ = memory_.file;
    user_ = memory_.user;
}

// Shows the choices a text names; the text stays as the user's edit when they compose another.
void OSourceChooser::showText(const std::string& text) {
    auto value = [&](const char* key) { return connectionValue(text, key).value_or(""); };
    // DSN is checked before DRIVER, so a text that names a known entry of both shows the data
    // source. When neither matches, the choice and selections stay as they were, but the user name
    // and password still change.
    if (int i = sourceNamed(sources_, value("DSN")); i >= 0) {
        choice_ = Choice::DataSource;
        source_ = i;
    } else if (int d = driverNamed(drivers_, value("DRIVER")); d >= 0) {
        choice_ = Choice::Driver;
        driver_ = d;
        file_ = value("DATABASE");
        if (file_.empty()) file_ = value("DBQ");
    }
    user_ = value("UID");
    password_ = value("PWD");
    // A text is held as an edit only when the choices cannot reproduce it. Otherwise edited_ stays
    // false and later changes keep composing.
    if (composed() != text) editConnectionString(text);
}

const char* OSourceChooser::sourceKind(int i) const {
    if (i < 0 || size_t(i) >= sources_.size()) return "";
    return sources_[size_t(i)].system ? OSourceChooserTexts::kSystem : OSourceChooserTexts::kUser;
}

void OSourceChooser::setChoice(Choice choice) {
    choice_ = choice;
    changed();
}

void OSourceChooser::selectSource(int index) {
    // An out-of-range index becomes -1. composed() then yields an empty text, so accept() returns
    // nullopt.
    source_ = index >= 0 && size_t(index) < sources_.size() ? index : -1;
    choice_ = Choice::DataSource;
    changed();
}

void OSourceChooser::selectDriver(int index) {
    driver_ = index >= 0 && size_t(index) < drivers_.size() ? index : -1;
    choice_ = Choice::Driver;
    changed();
}

void OSourceChooser::setDatabaseFile(const std::string& path) {
    file_ = path;
    choice_ = Choice::Driver;
    changed();
}

bool OSourceChooser::browse(
    const std::function<std::optional<std::string>(const std::string&)>& chooser) {
    std::optional<std::string> path = chooser(file_);
    if (!path) return false;
    setDatabaseFile(*path);
    return true;
}

void OSourceChooser::setUserName(const std::string& name) {
    user_ = name;
    changed();
}

void OSourceChooser::setPassword(const std::string& password) {
    password_ = password;
    changed();
}

std::string OSourceChooser::composed() const {
    OConnectionPairs pairs;
    // Only DATABASE is ever written, never DBQ. The password is included even though accept() does
    // not remember it.
    if (choice_ == Choice::DataSource) {
        if (source_ < 0) return {};
        pairs.emplace_back("DSN", sources_[size_t(source_)].name);
    } else {
        if (driver_ < 0) return {};
        pairs.emplace_back("DRIVER", drivers_[size_t(driver_)]);
        if (!file_.empty()) pairs.emplace_back("DATABASE", file_);
    }
    if (!user_.empty()) pairs.emplace_back("UID", user_);
    if (!password_.empty()) pairs.emplace_back("PWD", password_);
    return composeConnectionString(pairs);
}

void OSourceChooser::editConnectionString(const std::string& text) {
    edit_ = text;
    edited_ = true;
}

bool OSourceChooser::canAccept() const {
    // A text made only of spaces and tabs counts as no text.
    return connectionString().find_first_not_of(" \t") != std::string::npos;
}

std::optional<std::string> OSourceChooser::accept() {
    if (!canAccept()) return std::nullopt;
    memory_.set = true;
    memory_.choice = choice_;
    memory_.source = source_ >= 0 ? sources_[size_t(source_)].name : std::string();
    memory_.driver = driver_ >= 0 ? drivers_[size_t(driver_)] : std::string();
    memory_.file = file_;
    memory_.user = user_;
    return connectionString();
}
