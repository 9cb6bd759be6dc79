#pragma once
// The list controls' rules, without Qt: the typing search of a list box, the three-state items
// of a check list and the buttons of a radio group. The widgets (rz_check_list.h,
// rz_radio_group.h) turn keys and clicks into these calls and paint what they hold.

#include <functional>
#include <string>
#include <vector>

namespace qv {

// What a key of the typing search asks of the list.
struct RzSearchStep {
    enum class Select { keep, item, none } select = Select::keep;
    int index = -1;     // with Select::item
    bool beep = false;  // no item matched, or Backspace on an empty search
};

// The typing search of a list box. A typed character joins the search text when some caption,
// its blanks removed and cut to the text's length, equals it ignoring case: that item is
// selected. No match beeps and keeps the text. Backspace shortens the text (on an empty one it
// only beeps) and selects again, item 0 once it is empty; Escape clears the text and the
// selection. Captions and characters are Unicode code points; case is ignored for the Latin-1
// letters.
class RzListSearch {
  public:
    const std::u32string& text() const { return text_; }
    bool beepOn() const { return beep_; }
    void setBeep(bool on) { beep_ = on; }

    // c below 32 (and DEL) is not a search character: nothing happens.
    RzSearchStep typed(char32_t c, const std::vector<std::u32string>& captions);
    RzSearchStep backspace(const std::vector<std::u32string>& captions);
    RzSearchStep escape();

    // The first caption the text matches, or -1.
    static int find(const std::u32string& text, const std::vector<std::u32string>& captions);

  private:
    std::u32string text_;
    bool beep_ = true;
};

enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

// The items of a check list: text, state and enabled flag.
class RzCheckListModel {
  public:
    struct Item {
        std::string text;
        TCheckBoxState state = cbUnchecked;
        bool enabled = true;
    };

    int count() const { return int(items_.size()); }
    int add(std::string text, TCheckBoxState state = cbUnchecked, bool enabled = true);
    void clear() { items_.clear(); }
    const Item& item(int i) const { return items_.at(size_t(i)); }
    // Copies texts, states and enabled flags.
    void assign(const RzCheckListModel& other) { items_ = other.items_; }

    bool allowGrayed() const { return allowGrayed_; }
    void setAllowGrayed(bool on) { allowGrayed_ = on; }

    // False (and nothing else) for an index out of range or the same state.
    bool getItemState(int i, TCheckBoxState* state) const;
    bool setItemState(int i, TCheckBoxState state);
    bool setItemEnabled(int i, bool enabled);
    bool itemEnabled(int i) const { return i >= 0 && i < count() && items_[size_t(i)].enabled; }

    // The state after a toggle: checked to unchecked, grayed to checked, unchecked to grayed
    // with AllowGrayed, else to checked.
    static TCheckBoxState nextState(TCheckBoxState state, bool allowGrayed);
    // Toggles an enabled item unless OnStateChanging refuses; true when the state changed.
    bool toggle(int i);

    // (index, new state, allow change): may refuse a toggle.
    std::function<void(int, TCheckBoxState, bool&)> onStateChanging;

  private:
    std::vector<Item> items_;
    bool allowGrayed_ = false;
};

// The buttons of a radio group: how many, which is chosen, and where each stands.
class RzRadioGroupModel {
  public:
    int count() const { return count_; }
    // An ItemIndex at or past the new count moves to the last item.
    void setCount(int count);
    int itemIndex() const { return itemIndex_; }
    // Clamped to -1 .. count - 1. True when it changed.
    bool setItemIndex(int index);
    int columns() const { return columns_; }
    void setColumns(int columns) { columns_ = columns; }
    // Columns below 1 count as 1.
    int effectiveColumns() const { return columns_ < 1 ? 1 : columns_; }
    int rows() const;
    // Buttons fill the columns top to bottom, column after column.
    int columnOf(int index) const { return index / (rows() > 0 ? rows() : 1); }
    int rowOf(int index) const { return index % (rows() > 0 ? rows() : 1); }
    // The client width less the margins, twice the border and 10 pixels, shared by the columns.
    int columnWidth(int clientWidth, int margins, int borderWidth) const;

  private:
    int count_ = 0;
    int itemIndex_ = -1;
    int columns_ = 1;
};

}  // namespace qv
