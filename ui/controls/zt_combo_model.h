#pragma once
// The history combo's rules, without Qt: its items, newest first, kept in step with a history
// array that the dialog owns and keeps for the next time, and the edit selection the combo last
// read at a left-button release, which a dialog puts back after the focus moved to a button.
// Texts are stored text (Windows-1252 bytes), as the history keeps them; TZTCombo (zt_combo.h)
// shows them and mirrors the items.

#include <cstdint>
#include <string>
#include <vector>

#include "ztdb/util/ztarray.h"
#include "ztdb/util/ztstr.h"

namespace qv {

class ZTComboModel {
  public:
    const std::vector<std::string>& items() const { return items_; }
    void clearItems() { items_.clear(); }

    // With clear the items are emptied first; then every string of the history is appended, in
    // array order. A null history only clears (when asked).
    void insertHistory(const ZTArrayP<ZTStr*>* history, bool clear);
    // A text already among the items (exact, case-sensitive) changes nothing and answers false.
    // Otherwise it becomes item 0 and, when the history is given, its element 0; a list then
    // longer than max loses its element max - 1 (the oldest stays). Max 1 keeps the new text
    // alone; max 0 or less changes nothing and answers false.
    bool addToList(const char* text, ZTArrayP<ZTStr*>* history, int max);

    // The edit selection read at the last left-button release (0 and 0 at first).
    uint32_t selStart() const { return selStart_; }
    uint32_t selEnd() const { return selEnd_; }
    void readSelection(uint32_t start, uint32_t end) {
        selStart_ = start;
        selEnd_ = end;
    }

  private:
    std::vector<std::string> items_;
    uint32_t selStart_ = 0;
    uint32_t selEnd_ = 0;
};

}  // namespace qv
