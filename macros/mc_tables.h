#pragma once
// The macro vocabulary: key names by virtual key, keyboard message kinds, command and
// condition words, the hot-key text of a recorded key, the class signature of a window, and
// the conditions of macros and if entries.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "macros/hook/buffer_macro.h"

class ZTFile;

namespace qv {

// The name of a virtual key 0 to 255 ("Tv" and the number for keys without one).
std::string keyName(int virtualKey);
// The virtual key of a name, -1 when no key has it.
int keyOfName(std::string_view name);
// The word of a keyboard message 256 to 263, empty for another code.
const char* kindWord(uint16_t message);
// The command word of a command entry, null for another code.
const char* commandWord(uint16_t code);
// Condition words by index 0 to 7 (0, 4 and 5 empty).
const char* conditionWord(int index);

// The hot-key text, at most 25 characters: "Ctrl-", "Shift-", "Alt-" for the modifiers held
// (not for the key itself), then the key's name.
std::string stErec(const MCErec& key);

// The signature of a class name: each byte as a signed value shifted by 0, 8, 16, 24, 0, ...
// bits, summed modulo 2^32.
uint32_t getSign(std::string_view text);

// What a condition reads of the current record and of the last field typed.
struct MCConditionContext {
    ZTFile* file = nullptr;  // check mode: the field must exist there
    // The current value of the named field (exact name): false when the record has none.
    std::function<bool(const std::string& name, std::string* value)> valueOf;
    bool moreField = false;  // the last field typed has more values
    bool moreLink = false;   // and its next value is a link
};

// 1 true, 0 false, -1 not valid. An empty text is true. Forms: [!] More(field) | More(link) |
// Field="value" | Field#"value".
int calculCondition(const char* text, bool check, const MCConditionContext& context);

}  // namespace qv
