#pragma once
// Every macro of a database, read in the order of their names, and the rules that decide which
// macros are offered for the current record (okTransfert) and which of several same-named
// macros a call plays (findMacro).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "macros/mc_macro.h"
#include "macros/mc_tables.h"

class ZTFile;

namespace qv {

class MCMacroList;

// What the offer rules read of the current record, the desktop and the list.
struct MCOfferContext {
    // Whether the current record has the field: then whether it is an empty fixed field and
    // whether its current value is a link.
    std::function<bool(uint32_t field, bool* emptyFixed, bool* isLink)> fieldOf;
    size_t fieldCount = 0;  // fields of the current record
    MCConditionContext condition;
    // Whether a listed window runs the program (file names compared exactly).
    std::function<bool(const std::string& program)> programRuns;
    std::string programFolder;
    MCMacroList* list = nullptr;
    bool launchCheck = false;
    int depth = 0;
};

// The score of a macro for the current record, 0 when it is not offered; kept in the macro
// with its found and wanted field counts.
int okTransfert(MCMacro& macro, MCOfferContext& context);
// Offered in the Play menu / as a toolbar button: the menu (button) word is set, the score is
// not 0, and the macro's own name finds this macro.
bool isMenuVisible(MCMacro& macro, MCOfferContext& context);
bool isButtonVisible(MCMacro& macro, MCOfferContext& context);
// The value that chooses between same-named macros.
int valMacro(MCMacro& macro, MCOfferContext& context);

class MCMacroList {
  public:
    // Reads every macro of the database (none for a null one).
    explicit MCMacroList(ZTFile* file);

    // The window list is rebuilt first (the offer rules read which programs run), when the
    // list was given a way to do it; size() answers alone.
    int getCount() {
        if (rebuildWindows) rebuildWindows();
        return size();
    }
    int size() const { return int(items_.size()); }
    MCMacro* getItem(int i) const {
        return i >= 0 && i < size() ? items_[size_t(i)].get() : nullptr;
    }
    std::function<void()> rebuildWindows;
    int getItemIndex(const MCMacro* macro) const;
    // Deletes the macro at i.
    void remove(int i);
    // Takes the macro over; its hot key joins the hot keys when its first word is set.
    void add(std::unique_ptr<MCMacro> macro);
    // Takes an entry out without deleting it.
    std::unique_ptr<MCMacro> release(int i);
    const std::vector<MCErec>& hotKeys() const { return hotKeys_; }

    // The macro of that name whose value is greatest above 1 (the first of equal ones); null
    // when none.
    MCMacro* findMacro(const std::string& name, MCOfferContext& context);

  private:
    void read();

    ZTFile* file_;
    std::vector<std::unique_ptr<MCMacro>> items_;
    std::vector<MCErec> hotKeys_;
};

}  // namespace qv
