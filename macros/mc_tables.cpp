/*
 * Turns the numbers in recorded macros into the words users see, and back: key names by virtual
 * key, message kinds, and command and condition words. stErec builds a hot-key label and getSign a
 * numeric signature from their inputs. calculCondition parses a condition text and does one of two
 * things: in check mode it checks the text's form and field name against a file, otherwise it
 * evaluates the text against current values supplied by the caller.
 */
#include "macros/mc_tables.h"

#include <cstring>

#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"

namespace qv {

std::string keyName(int vk) {
    // Keys with a fixed name. keyName looks here before the numeric ranges below, and any key
    // found in neither gets the "Tv" fallback, so every key from 1 to 255 has a non-empty name.
    static const struct {
        int vk;
        const char* name;
    } kNames[] = {
        {1, "Left button"},  {2, "Right button"}, {3, "Ctrl-Break"},  {4, "Mid button"},
        {8, "Backspace"},    {9, "Tab"},          {12, "5 Num pad"},  {13, "Return"},
        {16, "Shift"},       {17, "Ctrl"},        {18, "Alt"},        {19, "Pause"},
        {20, "Shift-Lock"},  {27, "Escape"},      {32, "Space"},      {33, "Page Up"},
        {34, "Page Down"},   {35, "End"},         {36, "Home"},       {37, "Left arrow"},
        {38, "Up arrow"},    {39, "Right arrow"}, {40, "Down arrow"}, {44, "Print screen"},
        {45, "Insert"},      {46, "Delete"},      {106, "'*' Num"},   {107, "'+' Num"},
        {109, "'-' Num"},    {110, "'.' Num"},    {111, "'/' Num"},   {144, "Num Lock"},
        {145, "Scroll Lock"}};
    // Key 0 has the empty name, which keyOfName rejects before its scan.
    if (vk == 0) return {};
    for (const auto& n : kNames)
        if (n.vk == vk) return n.name;
    // Worked cases: 65 gives "'A'", 97 gives "'1' Num" ('0' + 97 - 96), and 113 gives "F2" (113 -
    // 111).
    if (vk >= 48 && vk <= 57) return std::string("'") + char(vk) + "'";
    if (vk >= 65 && vk <= 90) return std::string("'") + char(vk) + "'";
    if (vk >= 96 && vk <= 105) return std::string("'") + char('0' + vk - 96) + "' Num";
    if (vk >= 112 && vk <= 127) return "F" + std::to_string(vk - 111);
    return "Tv" + std::to_string(vk);
}

int keyOfName(std::string_view name) {
    if (name.empty()) return -1;
    // A linear scan with 255 calls to keyName; the first key whose name matches wins.
    for (int vk = 1; vk < 256; ++vk)
        if (keyName(vk) == name) return vk;
    return -1;
}

const char* kindWord(uint16_t message) {
    switch (message) {
        case kMsgKeyDown:
            return "Dn";
        case kMsgSysKeyDown:
            return "SysDn";
        case kMsgKeyUp:
            return "Up";
        case kMsgSysKeyUp:
            return "SysUp";
        case kMsgChar:
            return "Car";
        case kMsgDeadChar:
            return "Accent";
        case kMsgSysChar:
            return "Car(sys)";
        case kMsgSysDeadChar:
            return "Accent(sys)";
        default:
            return "";
    }
}

const char* commandWord(uint16_t code) {
    switch (code) {
        case kEntryInverseFocus:
            return "Inverse focus";
        case kEntryKeyboardBreak:
            return "Keyboard break";
        case kEntryField:
            return "Field";
        case kEntryReturnLink:
            return "Return link";
        case kEntryLink:
            return "Link";
        case kEntryMacro:
            return "Macro";
        case kEntryApplication:
            return "Application";
        case kEntryFocus:
            return "Focus";
        case kEntryLoop:
            return "Loop";
        case kEntryEndLoop:
            return "EndLoop";
        case kEntryIf:
            return "If";
        case kEntryElse:
            return "Else";
        case kEntryEndIf:
            return "EndIf";
        case kEntryBreakLoop:
            return "BreakLoop";
        case kEntryQuit:
            return "Quit";
        case kEntryDelay:
            return "Delay";
        case kEntryBalloons:
            return "Balloons";
        case kEntryFieldName:
            return "Field name";
        default:
            return nullptr;
    }
}

const char* conditionWord(int index) {
    static const char* const kWords[8] = {"", "More(field)", "More(link)", "!", "", "", "=", "#"};
    // Indexes outside 0 to 7 give the empty word, like the unused slots.
    return index >= 0 && index < 8 ? kWords[index] : "";
}

std::string stErec(const MCErec& key) {
    const int vk = key.key.virtualKey;
    std::string out;
    // A modifier is not repeated as a prefix of its own key: Ctrl held with key 17 gives "Ctrl",
    // not "Ctrl-Ctrl".
    if (key.ctrl && vk != 17) out += "Ctrl-";
    if (key.shift && vk != 16) out += "Shift-";
    if (key.alt && vk != 18) out += "Alt-";
    out += keyName(vk);
    if (out.size() > 25) out.resize(25);
    return out;
}

uint32_t getSign(std::string_view text) {
    uint32_t sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The byte is sign-extended before the shift, so byte 0xFF counts as 0xFFFFFFFF. Example:
        // "AB" gives 65 + (66 << 8) = 16961.
        const int32_t b = int8_t(text[i]);
        sum += uint32_t(b) << (8 * (i % 4));
    }
    return sum;
}

namespace {

const char* skipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

}  // namespace

int calculCondition(const char* text, bool check, const MCConditionContext& context) {
    // A null or empty condition is true in both modes.
    if (!text || !*text) return 1;
    const char* p = skipBlanks(text);
    bool invert = false;
    if (*p == '!') {
        invert = true;
        p = skipBlanks(p + 1);
    }
    auto result = [invert](bool value) { return (value != invert) ? 1 : 0; };
    // In check mode the More forms are always valid; only evaluation reads the context.
    if (std::strcmp(p, "More(field)") == 0) return check ? 1 : result(context.moreField);
    if (std::strcmp(p, "More(link)") == 0) return check ? 1 : result(context.moreLink);

    // The whole rest is searched for '=' first, then for '#'. The name is everything before the
    // operator, with trailing blanks removed.
    const char* op = std::strchr(p, '=');
    if (!op) op = std::strchr(p, '#');
    if (!op) return -1;
    std::string name(p, size_t(op - p));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name.empty()) return -1;
    const char* q = skipBlanks(op + 1);
    // The value must be in quotes and cannot contain an escaped quote. Only blanks may follow its
    // closing quote; anything else makes the text invalid.
    if (*q != '"') return -1;
    const char* close = std::strchr(q + 1, '"');
    if (!close || *skipBlanks(close + 1) != '\0') return -1;
    const std::string wanted(q + 1, size_t(close - q - 1));
    if (check) {
        // Check mode only proves that the field name exists in the file; the quoted value is not
        // compared.
        if (!context.file || context.file->findName(ztid::kFieldName, name.c_str()) == 0) return -1;
        return 1;
    }
    std::string value;
    // A missing callback or a missing field reads as the empty value.
    if (!context.valueOf || !context.valueOf(name, &value)) value.clear();
    if (*op == '=') return result(value == wanted);
    // Across all four empty and non-empty cases this works out to value != wanted: Field#"" is
    // false for an empty value and true for any other.
    return result((value.empty() && !wanted.empty()) || (value != wanted && !value.empty()));
}

}  // namespace qv
