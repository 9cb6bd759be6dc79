/*
 * Keeps a macro manager only while apply(true) is in effect, with an application-wide key filter,
 * and plugs it into the window model. Callbacks from onManager hear each creation and, with null,
 * each release. The current database, set and record are kept even while the manager is off.
 */
#include "ui/main/main_macros.h"

#include <QApplication>

#include "settings/zt_prefs.h"
#include "ui/main/main_window_model.h"

namespace qv {

MainMacros::MainMacros(MainWindowModel& model, MainController& controller, MessagePump& pump)
    : model_(model), controller_(controller), pump_(pump) {
    controller_.setListener(this);
}

MainMacros::~MainMacros() {
    free();
    controller_.setListener(nullptr);
}

void MainMacros::apply(bool on) {
    if (!on) {
        free();
        return;
    }
    // A second apply(true) while the manager exists does nothing, so no second key filter is
    // installed.
    if (manager_) return;
    keyFilter_ = std::make_unique<ZtmcKeyFilter>();
    qApp->installEventFilter(keyFilter_.get());
    manager_ = std::make_unique<MCManager>(getProgPath());
    // Until the macro windows take them, every question of the manager answers 0.
    manager_->listen(pump_, {}, nullptr);
    // Hands over the record told while the manager was off, so it starts on the current view.
    manager_->setCurrentRecordID(database_, set_, record_);
    model_.plugMacroManager(manager_.get());
    for (const auto& told : told_) told(manager_.get());
}

void MainMacros::onManager(std::function<void(MCManager*)> told) {
    told_.push_back(std::move(told));
    if (manager_) told_.back()(manager_.get());
}

void MainMacros::free() {
    if (!manager_) return;
    // Callbacks get null before the manager is destroyed.
    for (const auto& told : told_) told(nullptr);
    model_.plugMacroManager(nullptr);
    manager_.reset();  // stops a replay and ends a recording first
    keyFilter_.reset();
}

void MainMacros::setCurrentRecordID(ZTFile* database, uint32_t setID, uint32_t recordID) {
    database_ = database;
    set_ = setID;
    record_ = recordID;
    if (manager_) manager_->setCurrentRecordID(database, setID, recordID);
}

void MainMacros::fileClosed(ZTFile* database) {
    // Forgetting a closed database keeps a later apply(true) from handing it to a new manager.
    if (database == database_) setCurrentRecordID(nullptr, 0, 0);
    if (manager_) manager_->fileClosed(database);
}

}  // namespace qv
