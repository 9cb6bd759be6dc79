#pragma once
// The list view's own texts: its message lines, by line number, and the operators menu.

#include <array>

namespace qv {

inline constexpr int kLineDeleteRecords = 0;
inline constexpr int kLineRestoreRecords = 1;
inline constexpr int kLineSearchHint = 2;
inline constexpr int kLineSearchHere = 3;
inline constexpr int kLineUseSelectAll = 4;
inline constexpr int kLineSearchActive = 5;
inline constexpr int kLineSet = 6;

inline constexpr std::array<const char*, 7> kListViewLines = {
    "&Delete record(s)",
    "Restore rec&ord(s)",
    "Search statement for this column",
    "> Search here <",
    "Please use 'Select All' to select many records.",
    "(Search)",
    "Set",
};

// An item of the operators menu: what it shows and what it inserts at the search caret.
struct TOperItem {
    const char* name;
    const char* caption;
    const char* text;
};

inline constexpr std::array<TOperItem, 8> kMenuOper = {{
    {"miOr", "Or +", "+"},
    {"miLess", "Less -", "-"},
    {"miAnd", "And &&", "&"},
    {"miScan", "Scan *", "*"},
    {"miFullScan", "Full scan **", "**"},
    {"miGreater", "Greater or equal  >", ">"},
    {"miLesser", "Less or equal <", "<"},
    {"miEmpty", "Empty #", "#"},
}};

inline constexpr const char* kHintOperators = "Operators";
inline constexpr const char* kHintClearSearch = "Clear search <Esc>";
inline constexpr const char* kHintSelectAll = "Select All";

}  // namespace qv
