#pragma once
// The macro manager as the main window keeps it: made while the "Macros" preference is on and
// freed when it goes off or the window closes (a replay stopped and a recording ended first),
// told the current database, set and record on entering a view, let go of a database that
// closes, and handed every refresh notice.
#include <functional>
#include <memory>
#include <vector>

#include "macros/hook/key_filter.h"
#include "macros/mc_manager.h"
#include "ui/main/main_controller.h"

namespace qv {

class MainWindowModel;

class MainMacros : public CurrentRecordListener {
  public:
    MainMacros(MainWindowModel& model, MainController& controller, MessagePump& pump);
    ~MainMacros() override;
    MainMacros(const MainMacros&) = delete;
    MainMacros& operator=(const MainMacros&) = delete;

    // Makes or frees the manager to match the preference.
    void apply(bool on);
    // Told the manager now and each time it is made or about to be freed (null then); the
    // first one told answers the manager's questions (it listens on the pump).
    void onManager(std::function<void(MCManager*)> told);
    MCManager* manager() const { return manager_.get(); }

    void setCurrentRecordID(ZTFile* database, uint32_t setID, uint32_t recordID) override;
    void fileClosed(ZTFile* database) override;

  private:
    void free();

    MainWindowModel& model_;
    MainController& controller_;
    MessagePump& pump_;
    std::unique_ptr<MCManager> manager_;
    std::unique_ptr<ZtmcKeyFilter> keyFilter_;
    std::vector<std::function<void(MCManager*)>> told_;  // the keys of our windows, recorded once
    ZTFile* database_ = nullptr;
    uint32_t set_ = 0, record_ = 0;
};

}  // namespace qv
