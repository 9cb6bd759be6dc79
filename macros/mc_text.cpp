/*
 * Converts macros in both directions between their stored binary entries and an editable text.
 * Reader, used by BinToString, walks the entries of every chunk in order and wraps the macro's
 * field and link intervals in Loop blocks. It replays key state so each key message comes out as a
 * quoted typed character, a bare hot key or a kind:key command, all written through Writer's
 * quoting. Compiler, used by compile, parses quoted text, <commands> and blanks back into entries.
 * It cuts them into chunks each closed by kEntryEnd, and notes the fields, links and macros it
 * meets in MCCompiled. MCKeyList and MCCommandList expose the key and command vocabulary by index.
 */
#include "macros/mc_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "macros/hook/key_layout.h"
#include "macros/mc_tables.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/util/ztstr.h"

namespace qv {

namespace {

// Virtual keys of the three modifiers. isModifier relies on their being consecutive, and implicit_
// is indexed by vk - kShiftKey (0 Shift, 1 Ctrl, 2 Alt).
constexpr int kShiftKey = 16;
constexpr int kCtrlKey = 17;
constexpr int kAltKey = 18;

bool isModifier(int vk) {
    return vk >= kShiftKey && vk <= kAltKey;
}
// Keyboard messages form one consecutive range, from key-down through system dead character.
bool isKeyMessage(uint16_t code) {
    return code >= kMsgKeyDown && code <= kMsgSysDeadChar;
}
bool isDown(uint16_t code) {
    return code == kMsgKeyDown || code == kMsgSysKeyDown;
}
bool isUp(uint16_t code) {
    return code == kMsgKeyUp || code == kMsgSysKeyUp;
}

// A null layout means the current one.
const KeyLayout& layoutOf(const KeyLayout* layout) {
    return layout ? *layout : currentLayout();
}

// The virtual key of a name, looked up in a table made once (texts of 10,000 keys compile).
int keyCode(std::string_view name) {
    static const std::unordered_map<std::string, int> names = [] {
        std::unordered_map<std::string, int> m;
        // emplace keeps the first key of a repeated name, which is the same key keyOfName's scan
        // returns; names are never empty, so an empty lookup gives -1.
        for (int vk = 1; vk < 256; ++vk) m.emplace(keyName(vk), vk);
        return m;
    }();
    const auto it = names.find(std::string(name));
    return it == names.end() ? -1 : it->second;
}

struct HotKey {
    int vk = 0;
    bool shift = false, ctrl = false, alt = false;
};

// The hot-key text uncut: a key name and three prefixes may pass 25 characters.
std::string hotText(const HotKey& k) {
    std::string out;
    if (k.ctrl && k.vk != kCtrlKey) out += "Ctrl-";
    if (k.shift && k.vk != kShiftKey) out += "Shift-";
    if (k.alt && k.vk != kAltKey) out += "Alt-";
    return out + keyName(k.vk);
}

// Prefixes, then one key name: the name itself may hold '-' ("Ctrl-Break", "'-' Num"), so the
// whole rest is tried as a name before a prefix is taken off.
bool parseHot(std::string_view s, HotKey* k) {
    *k = {};
    for (;;) {
        const int vk = keyCode(s);
        if (vk > 0) {
            k->vk = vk;
            return true;
        }
        if (s.starts_with("Ctrl-"))
            k->ctrl = true, s.remove_prefix(5);
        else if (s.starts_with("Shift-"))
            k->shift = true, s.remove_prefix(6);
        else if (s.starts_with("Alt-"))
            k->alt = true, s.remove_prefix(4);
        else
            return false;
    }
}

int kindOfWord(std::string_view word) {
    // Every message in the range has a non-empty word, so an empty word matches none and gives -1.
    for (uint16_t m = kMsgKeyDown; m <= kMsgSysDeadChar; ++m)
        if (word == kindWord(m)) return m;
    return -1;
}

std::vector<uint8_t> fixedEntry(uint16_t code, std::string_view text, size_t room) {
    // The entry is zero-filled, so a text shorter than room ends with a zero; a longer one is cut
    // to room bytes with no terminator.
    std::vector<uint8_t> e(2 + room, 0);
    writeWord(e.data(), code);
    std::memcpy(e.data() + 2, text.data(), std::min(text.size(), room));
    return e;
}

// ---- writing ----

class Writer {
  public:
    std::string out;

    void typed(unsigned char c) {
        if (!quote_) {
            out += '"';
            quote_ = true;
            afterEscape_ = false;
        }
        // An escaped quote before '<' would read as the quote's end: end it and open another.
        if (c == '<' && afterEscape_) out += "\"\"";
        // A quote is written as /". The compiler reads /" as a quote unless '<', CR, LF or the end
        // follows it. Example: typing a, a quote, then < gives "a/"""< so the < lands in a new
        // quote.
        if (c == '"') {
            out += "/\"";
            afterEscape_ = true;
        } else {
            out += char(c);
            afterEscape_ = false;
        }
    }
    void typed(std::string_view text) {
        for (char c : text) typed(static_cast<unsigned char>(c));
    }
    // Closes an open quote; plain text and commands call this first so they never land inside
    // quotes.
    void close() {
        if (quote_) out += '"';
        quote_ = false;
        afterEscape_ = false;
    }
    void plain(std::string_view text) {
        close();
        out += text;
    }
    void command(std::string_view body) {
        close();
        out += '<';
        out += body;
        out += '>';
    }

  private:
    // quote_ is true while a quoted run is open, and afterEscape_ is true while that run's last
    // output was the /" escape.
    bool quote_ = false;
    bool afterEscape_ = false;
};

// One entry of the chunks in order, or where a repeated interval begins (kind 1 field, 2 link)
// or ends.
struct Item {
    // Points into the chunk data passed to Reader::text, which must stay alive while the items are
    // read; it is null for loop markers.
    const uint8_t* entry = nullptr;
    size_t size = 0;
    int loopBegin = 0;
    bool loopEnd = false;
};

class Reader {
  public:
    // Bits 0, 1 and 2 of the lock state seed the toggle bit (bit 0) of keys 144, 20 and 145. Bit
    // 0x80 of a keys_ entry marks a key as down, as press keeps it.
    Reader(MCMacro& macro, const KeyLayout& layout) : macro_(macro), layout_(layout) {
        const uint8_t lock = macro.getLockState();
        keys_[144] = lock & 1;
        keys_[20] = (lock >> 1) & 1;
        keys_[145] = (lock >> 2) & 1;
    }

    std::string text(const std::vector<std::vector<uint8_t>>& chunks) {
        // All items are gathered first because a key-down looks ahead for its key-up, and a
        // modifier looks ahead for the key it accompanies. consumed_ marks ups already written
        // together with their down.
        gather(chunks);
        consumed_.assign(items_.size(), false);
        for (size_t i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            // A field interval (kind 1) becomes a loop that breaks out once More(field) is false;
            // a link interval (kind 2) breaks out once More(link) is false.
            if (item.loopBegin) {
                w_.command("Loop");
                w_.plain("\r\n");
                w_.command(item.loopBegin == 1 ? "If:!More(field)" : "If:!More(link)");
                w_.plain(" ");
                w_.command("BreakLoop");
                w_.plain(" ");
                w_.command("EndIf");
                w_.plain("\r\n");
            } else if (item.loopEnd) {
                w_.command("EndLoop");
                w_.plain("\r\n");
            } else {
                entry(i);
            }
        }
        w_.close();
        return std::move(w_.out);
    }

  private:
    void gather(const std::vector<std::vector<uint8_t>>& chunks) {
        // Interval k runs from chunk first[k] to chunk last[k], with chunks numbered from 1. Only
        // indexes present in all three lists are read. An interval is ignored if first is below 1,
        // first comes after last, or its kind is neither 1 nor 2.
        const auto& first = macro_.intervalFirst;
        const auto& last = macro_.intervalLast;
        const auto& kinds = macro_.cycleKinds;
        const size_t n = std::min({first.size(), last.size(), kinds.size()});
        auto sound = [&](size_t k) {
            return first[k] >= 1 && first[k] <= last[k] && (kinds[k] == 1 || kinds[k] == 2);
        };
        for (size_t c = 0; c < chunks.size(); ++c) {
            const uint16_t sub = uint16_t(c + 1);
            for (size_t k = 0; k < n; ++k)
                if (sound(k) && first[k] == sub) items_.push_back({nullptr, 0, kinds[k], false});
            const std::vector<uint8_t>& chunk = chunks[c];
            size_t at = 0;
            // Reading stops at the end marker, at an entry whose size cannot be read (size 0), or
            // when fewer than two bytes remain.
            while (at + 2 <= chunk.size()) {
                const size_t size = CBufferMacro::entrySize(chunk.data() + at, chunk.size() - at);
                if (size == 0 || readWord(chunk.data() + at) == kEntryEnd) break;
                items_.push_back({chunk.data() + at, size, 0, false});
                at += size;
            }
            for (size_t k = 0; k < n; ++k)
                if (sound(k) && last[k] == sub) items_.push_back({nullptr, 0, 0, true});
        }
    }

    static MCSsmg keyOf(const Item& item) {
        // A non-key or short entry gives an empty record whose message is 0; ownUp takes that as
        // the end of its search.
        return item.entry && item.size >= MCSsmg::kSize && isKeyMessage(readWord(item.entry))
                   ? MCSsmg::fromBytes(item.entry)
                   : MCSsmg{};
    }

    // A modifier pressed at i accompanies a key when another key goes down before the
    // modifier comes up; layout text between them does not count, any other entry ends the
    // search.
    bool accompanies(size_t i, int vk) const {
        for (size_t j = i + 1; j < items_.size(); ++j) {
            const Item& item = items_[j];
            if (!item.entry) return false;
            const uint16_t code = readWord(item.entry);
            if (code == kEntryPlainText) continue;
            if (!isKeyMessage(code)) return false;
            const MCSsmg key = keyOf(item);
            // Example: Shift down then 'A' down means Shift accompanies 'A'. Shift down then Shift
            // up does not, so the Shift is written as a bare <Shift>.
            if (isUp(code) && key.virtualKey == vk) return false;
            if (isDown(code) && !isModifier(key.virtualKey)) return true;
        }
        return false;
    }

    // The key-up that immediately follows a key-down at i (ups of typed keys in between do
    // not count), or 0.
    size_t ownUp(size_t i, int vk) const {
        for (size_t j = i + 1; j < items_.size(); ++j) {
            const MCSsmg key = keyOf(items_[j]);
            if (key.message == 0) return 0;
            // Ups of keys already written as typed characters may come before the wanted up when
            // typing overlaps. Any other entry or key message ends the search.
            if (isUp(key.message) && typedDown_[key.virtualKey]) continue;
            return isUp(key.message) && key.virtualKey == vk ? j : 0;
        }
        return 0;
    }

    // Modifiers come from implicit_, the ones taken as held for the keys that follow, not from
    // keys_.
    HotKey held(int vk) const { return {vk, implicit_[0], implicit_[1], implicit_[2]}; }

    void press(int vk, bool down) {
        if (down) {
            // A lock key flips its toggle bit only on a fresh press, not on an auto-repeat down
            // while it is already down.
            if ((vk == 20 || vk == 144 || vk == 145) && !(keys_[vk] & 0x80)) keys_[vk] ^= 1;
            keys_[vk] |= 0x80;
        } else {
            keys_[vk] &= 0x7F;
        }
    }

    void keyEntry(size_t i, const MCSsmg& key) {
        const uint16_t code = key.message;
        const int vk = key.virtualKey;
        if (!isDown(code) && !isUp(code)) {  // characters and accents
            w_.command(std::string(kindWord(code)) + ":" + hotText(held(vk)));
            return;
        }
        // An up writes nothing in three cases: its down was already written as a hot key, its key
        // was typed as a character, or it releases an implicit modifier. Otherwise it is written
        // as Up:key or SysUp:key.
        if (isUp(code)) {
            press(vk, false);
            if (consumed_[i]) return;
            if (typedDown_[vk]) {
                typedDown_[vk] = false;
                return;
            }
            if (isModifier(vk) && implicit_[size_t(vk - kShiftKey)]) {
                implicit_[size_t(vk - kShiftKey)] = false;
                return;
            }
            w_.command(std::string(kindWord(code)) + ":" + hotText(held(vk)));
            return;
        }
        if (isModifier(vk)) {
            bool& implicit = implicit_[size_t(vk - kShiftKey)];
            // An implicit modifier stays implicit through auto-repeat downs. It is also pressed in
            // keys_, so the translation of the next key sees it.
            if (implicit || accompanies(i, vk)) {  // a repeat, or it accompanies a key
                implicit = true;
                press(vk, true);
                return;
            }
        }
        press(vk, true);
        if (!isModifier(vk)) {
            uint16_t c = 0;
            // Alt without Ctrl never gives a typed character; such keys are written as commands.
            const bool altOnly = (keys_[kAltKey] & 0x80) && !(keys_[kCtrlKey] & 0x80);
            // A key is translated only when toAscii gives exactly one character from 32 to 255
            // other than 127. Its up is then dropped through typedDown_.
            if (!altOnly && layout_.toAscii(uint32_t(vk), key.scanCode, keys_.data(), &c) == 1 &&
                c >= 32 && c <= 255 && c != 127) {
                typedDown_[vk] = true;
                w_.typed(static_cast<unsigned char>(c));
                return;
            }
        }
        // A down followed by its own up becomes one bare hot-key command, and that up is marked
        // consumed. A lone down is written as Dn:key or SysDn:key.
        if (const size_t up = ownUp(i, vk)) {
            consumed_[up] = true;
            w_.command(hotText(held(vk)));
        } else {
            w_.command(std::string(kindWord(code)) + ":" + hotText(held(vk)));
        }
    }

    std::string fieldName(const uint8_t* entry) {
        ZTStr name;
        ZTFile* file = macro_.getFile();
        // The field id is the 32-bit value after the code; with no file or an unknown id the name
        // is empty.
        if (file && file->getName(ztid::kFieldName, readLong(entry + 2), &name) && name.text)
            return std::string(name.text, name.length);
        return {};
    }

    static std::string fixedText(const uint8_t* entry, size_t room) {
        const char* p = reinterpret_cast<const char*>(entry + 2);
        // Stops at the first zero within room bytes, so a full field without a terminator is read
        // whole.
        return std::string(p, strnlen(p, room));
    }

    void entry(size_t i) {
        const Item& item = items_[i];
        const uint8_t* e = item.entry;
        const uint16_t code = readWord(e);
        if (isKeyMessage(code)) {
            keyEntry(i, MCSsmg::fromBytes(e));
            return;
        }
        const char* word = commandWord(code);
        const char* text = reinterpret_cast<const char*>(e + 2);
        switch (code) {
            // Text entries carry a zero terminator after the text, as textEntry writes them.
            case kEntryText:
                w_.typed(text);
                break;
            case kEntryPlainText:
                w_.plain(text);
                break;
            case kEntryField:
            case kEntryLink:
            case kEntryFieldName:
                w_.command(std::string(word) + ":" + fieldName(e));
                break;
            case kEntryMacro:
                w_.command(std::string(word) + ":" + SMACRO::fromBytes(e).name());
                break;
            case kEntryApplication:
                w_.command(std::string(word) + ":" + fixedText(e, 33));
                break;
            case kEntryFocus:
                w_.command(std::string(word) + ":" + fixedText(e, kMacroNameMax));
                break;
            case kEntryIf:
            case kEntryBalloons:
                w_.command(std::string(word) + ":" + text);
                break;
            case kEntryDelay:
                // The delay is written as its decimal value, the form that compile reads back.
                w_.command(std::string(word) + ":" + std::to_string(readLong(e + 2)));
                break;
            case kEntryKeyboardBreak: {
                const MCErec key = MCErec::fromBytes(e);
                w_.command(
                    std::string(word) + ":" +
                    hotText({key.key.virtualKey, key.shift != 0, key.ctrl != 0, key.alt != 0}));
                break;
            }
            default:
                if (word) w_.command(word);  // commands without argument
                break;                       // captured keys and unknown codes show nothing
        }
    }

    MCMacro& macro_;
    const KeyLayout& layout_;
    Writer w_;
    std::vector<Item> items_;
    std::vector<bool> consumed_;
    // One byte per virtual key: 0x80 is set while the key is down, and bit 0 holds the toggle of
    // lock keys.
    std::array<uint8_t, 256> keys_{};
    // Keys whose down was written as a typed character, so their up is dropped.
    std::array<bool, 256> typedDown_{};
    std::array<bool, 3> implicit_{};  // Shift, Ctrl, Alt held for keys that follow
};

// ---- compiling ----

class Compiler {
  public:
    Compiler(ZTFile* file, const KeyLayout& layout, MCCompiled& out, MCCompileError& error)
        : file_(file), layout_(layout), out_(out), error_(error) {}

    // Returns -1 on success, a 1-based error offset from fail, or 0 when an If is left open.
    // error_ holds the position and reason in every failure case.
    int run(std::string_view text) {
        const size_t n = text.size();
        size_t i = 0;
        while (i < n) {
            const char ch = text[i];
            if (ch == '"') {
                flushPlain();
                std::string typed;
                size_t j = i + 1;
                bool closed = false;
                while (j < n) {
                    // /" is an escaped quote, except before the end of text, '<', CR or LF. There
                    // it is a typed '/' followed by the closing quote. Example: "a/"<Return> types
                    // a/ and then presses Return.
                    if (text[j] == '/' && j + 1 < n && text[j + 1] == '"') {
                        const size_t k = j + 2;
                        if (k >= n || text[k] == '<' || text[k] == '\r' || text[k] == '\n') {
                            typed += '/';
                            j = k;
                            closed = true;
                            break;
                        }
                        typed += '"';
                        j = k;
                        continue;
                    }
                    if (text[j] == '"') {
                        ++j;
                        closed = true;
                        break;
                    }
                    // A zero byte cannot be typed, so it is reported at its 1-based offset.
                    if (text[j] == '\0') return fail(j + 1, mcreason::kOutsideQuotes);
                    typed += text[j++];
                }
                if (!closed) return fail(i + 1, mcreason::kMissingQuote);
                addText(kEntryText, typed);
                i = j;
            } else if (ch == '<') {
                flushPlain();
                size_t j = i + 1;
                bool quoted = false;
                // Quotes inside a command are tracked, so a '>' inside a condition value, as in
                // <If:Name="a>b">, does not end the command.
                while (j < n && (quoted || text[j] != '>')) {
                    if (text[j] == '"') quoted = !quoted;
                    ++j;
                }
                if (j >= n)
                    return fail(i + 1,
                                quoted ? mcreason::kMissingQuote : mcreason::kMissingBracket);
                if (!command(text.substr(i + 1, j - i - 1), i)) return error_.position;
                i = j + 1;
            } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
                // Blanks and line breaks between items are kept as plain-text entries, so they
                // come back in the text.
                plain_ += ch;
                ++i;
            } else {
                // Any other character outside quotes and brackets is an error.
                return fail(i + 1, mcreason::kOutsideQuotes);
            }
        }
        flushPlain();
        if (!ifs_.empty()) {
            // The error points at the '<' of the innermost If still open, stored as a 0-based
            // offset.
            error_.position = int(ifs_.back());
            error_.reason = mcreason::kOpenIf;
            return 0;
        }
        save();
        return -1;
    }

  private:
    int fail(size_t position, const char* reason) {
        error_.position = int(position);
        error_.reason = reason;
        return int(position);
    }

    void save() {
        // An empty chunk is never saved, so a text with no entries compiles to no chunks.
        if (chunk_.empty()) return;
        chunk_.push_back(uint8_t(kEntryEnd & 0xFF));
        chunk_.push_back(uint8_t(kEntryEnd >> 8));
        out_.chunks.push_back(std::move(chunk_));
        // A moved-from vector has unspecified contents; clear makes the next chunk start empty.
        chunk_.clear();
    }

    // An entry never makes a chunk pass the player's buffer: the chunk is saved first.
    void add(const std::vector<uint8_t>& entry) {
        // The 2 extra bytes keep room for the end marker that save appends.
        if (chunk_.size() + entry.size() + 2 > ConvertSequence::kChunkMax) save();
        chunk_.insert(chunk_.end(), entry.begin(), entry.end());
        if (chunk_.size() >= ConvertSequence::kSaveAt) save();
    }

    // Text in consecutive entries of at most kTextMax characters. A typed text ends its chunk:
    // typing it takes the player's buffer, which reads the next chunk afterwards.
    void addText(uint16_t code, std::string_view text) {
        // Example: a text of kTextMax + 1 characters makes two entries, and an empty text makes
        // none.
        for (size_t at = 0; at < text.size(); at += ConvertSequence::kTextMax) {
            add(textEntry(code, text.substr(at, ConvertSequence::kTextMax)));
            if (code == kEntryText) save();
        }
    }

    void flushPlain() {
        if (plain_.empty()) return;
        addText(kEntryPlainText, plain_);
        plain_.clear();
    }

    void keyMessage(uint16_t message, int vk) {
        MCSsmg key;
        key.message = message;
        key.virtualKey = uint8_t(vk);
        const bool character = !isDown(message) && !isUp(message);
        // Character messages carry scan code 0; downs and ups get the layout's scan code for the
        // key.
        key.scanCode = character ? 0 : uint8_t(layout_.mapVirtualKey(uint32_t(vk), 0));
        std::vector<uint8_t> e(MCSsmg::kSize);
        key.toBytes(e.data());
        add(e);
    }

    // The modifiers of a hot key, in the order Ctrl, Shift, Alt.
    static std::vector<int> modifiers(const HotKey& k) {
        std::vector<int> out;
        if (k.ctrl && k.vk != kCtrlKey) out.push_back(kCtrlKey);
        if (k.shift && k.vk != kShiftKey) out.push_back(kShiftKey);
        if (k.alt && k.vk != kAltKey) out.push_back(kAltKey);
        return out;
    }

    void keyPress(const HotKey& k) {
        // Keys with Alt and no Ctrl are system keys, as the keyboard sends them.
        const bool sys = (k.alt || k.vk == kAltKey) && !k.ctrl;
        // Example: <Ctrl-'C'> gives Ctrl down, 'C' down, 'C' up, Ctrl up. <Alt-'F'> gives the same
        // order as system messages, while Ctrl-Alt keys stay plain messages.
        const std::vector<int> mods = modifiers(k);
        for (int m : mods) keyMessage(sys ? kMsgSysKeyDown : kMsgKeyDown, m);
        keyMessage(sys ? kMsgSysKeyDown : kMsgKeyDown, k.vk);
        keyMessage(sys ? kMsgSysKeyUp : kMsgKeyUp, k.vk);
        for (auto m = mods.rbegin(); m != mods.rend(); ++m)
            keyMessage(sys ? kMsgSysKeyUp : kMsgKeyUp, *m);
    }

    void keyKind(uint16_t kind, const HotKey& k) {
        // Character and accent kinds send only the key, with no modifier messages.
        if (!isDown(kind) && !isUp(kind)) {
            keyMessage(kind, k.vk);
            return;
        }
        const std::vector<int> mods = modifiers(k);
        // An up releases the key before its modifiers, in reverse order. A down presses the
        // modifiers first. So a Dn followed later by an Up gives the same order that keyPress
        // makes.
        if (isUp(kind)) {
            keyMessage(kind, k.vk);
            for (auto m = mods.rbegin(); m != mods.rend(); ++m) keyMessage(kind, *m);
        } else {
            for (int m : mods) keyMessage(kind, m);
            keyMessage(kind, k.vk);
        }
    }

    uint32_t field(std::string_view name) {
        // An id of 0 is treated as no field, and it is also the result with no file or an empty
        // name.
        if (!file_ || name.empty()) return 0;
        return file_->findField(std::string(name).c_str());
    }

    bool command(std::string_view body, size_t at) {
        // Only the first colon splits the word from the argument, so an argument may itself
        // contain colons.
        const size_t colon = body.find(':');
        const std::string_view word =
            colon == std::string_view::npos ? body : body.substr(0, colon);
        const std::string_view arg =
            colon == std::string_view::npos ? std::string_view() : body.substr(colon + 1);
        const bool hasArg = colon != std::string_view::npos;
        const size_t after = at + 1;
        HotKey key;

        // Kind words are tried first (Dn:Shift-'A'), then command words, then the whole body as a
        // hot key. A body with a colon that matches nothing is an unknown command; one without a
        // colon is an unknown key.
        if (const int kind = kindOfWord(word); kind >= 0) {
            if (!parseHot(arg, &key)) return fail(after, mcreason::kUnknownKey), false;
            keyKind(uint16_t(kind), key);
            return true;
        }
        const int index = MCCommandList::indexOf(word);
        if (index < 0) {
            if (!parseHot(body, &key))
                return fail(after, hasArg ? mcreason::kUnknownCommand : mcreason::kUnknownKey),
                       false;
            keyPress(key);
            return true;
        }
        const uint16_t code = MCCommandList::getCode(index);
        switch (index) {
            case MCCommandList::kInverseFocus:
            case MCCommandList::kReturnLink:
            case MCCommandList::kLoop:
            case MCCommandList::kEndLoop:
            case MCCommandList::kElse:
            case MCCommandList::kBreakLoop:
            case MCCommandList::kQuit:
            case MCCommandList::kEndIf: {
                // These take no argument, and even an empty one after a colon is refused.
                if (hasArg) return fail(after, mcreason::kUnknownCommand), false;
                if (index == MCCommandList::kEndIf) {
                    if (ifs_.empty()) return fail(after, mcreason::kLoneEndIf), false;
                    ifs_.pop_back();
                }
                std::vector<uint8_t> e(2);
                writeWord(e.data(), code);
                add(e);
                // Return link ends its chunk, as typed text and each field, field name, link and
                // macro entry do.
                if (index == MCCommandList::kReturnLink) save();
                return true;
            }
            case MCCommandList::kKeyboardBreak: {
                if (!parseHot(arg, &key)) return fail(after, mcreason::kUnknownKey), false;
                MCErec rec;
                // The break record keeps the command code as its message and takes the key's scan
                // code from the layout.
                rec.key.message = code;
                rec.key.virtualKey = uint8_t(key.vk);
                rec.key.scanCode = uint8_t(layout_.mapVirtualKey(uint32_t(key.vk), 0));
                rec.shift = key.shift;
                rec.ctrl = key.ctrl;
                rec.alt = key.alt;
                std::vector<uint8_t> e(MCErec::kSize);
                rec.toBytes(e.data());
                add(e);
                return true;
            }
            case MCCommandList::kField:
            case MCCommandList::kFieldName:
            case MCCommandList::kLink: {
                const uint32_t id = field(arg);
                if (id == 0) return fail(after, mcreason::kUnknownField), false;
                add(longEntry(code, id));
                // Field entries are listed once each, and only before the first Link and outside
                // any If. Only the first Link is listed; after it, no field or macro is listed.
                if (index == MCCommandList::kField && !out_.linkFollowed && ifs_.empty() &&
                    std::find(out_.fields.begin(), out_.fields.end(), id) == out_.fields.end())
                    out_.fields.push_back(id);
                if (index == MCCommandList::kLink) {
                    if (!out_.linkFollowed) out_.links.push_back(id);
                    out_.linkFollowed = true;
                }
                save();
                return true;
            }
            case MCCommandList::kMacro: {
                // The called name is cut to kMacroNameMax characters; only calls before any link
                // and outside any If are listed.
                const SMACRO call = SMACRO::make(std::string(arg.substr(0, kMacroNameMax)), 0, 0,
                                                 MCErec{}, kTrigCompiled);
                add(std::vector<uint8_t>(call.bytes.begin(), call.bytes.end()));
                if (!out_.linkFollowed && ifs_.empty()) out_.macros.push_back(call);
                save();
                return true;
            }
            case MCCommandList::kApplication:
                // 33 bytes, the title read up to its zero: a longer one would not be found.
                if (arg.size() > 32) return fail(after, mcreason::kTooLong), false;
                add(fixedEntry(code, arg, 33));
                return true;
            case MCCommandList::kFocus:
                // A focus name longer than kMacroNameMax is cut without error.
                add(fixedEntry(code, arg.substr(0, kMacroNameMax), kMacroNameMax));
                return true;
            case MCCommandList::kIf: {
                if (arg.size() > ConvertSequence::kTextMax)
                    return fail(after, mcreason::kTooLong), false;
                MCConditionContext context;
                context.file = file_;
                // A zero byte would cut the condition when it is passed as a C string. The
                // condition is checked for form and field name, then its '<' offset is pushed for
                // EndIf and for the open-If error.
                if (arg.find('\0') != std::string_view::npos ||
                    calculCondition(std::string(arg).c_str(), true, context) != 1)
                    return fail(after, mcreason::kBadCondition), false;
                ifs_.push_back(at);
                add(textEntry(code, arg));
                return true;
            }
            case MCCommandList::kDelay: {
                if (arg.empty() || arg.size() > 20 ||
                    !std::all_of(arg.begin(), arg.end(),
                                 [](char c) { return c >= '0' && c <= '9'; }))
                    return fail(after, mcreason::kBadNumber), false;
                uint64_t ms = 0;
                // Clamping at 2^40 stops 20 digits from overflowing 64 bits, while any value above
                // 0xFFFFFFFF still fails below. Example: "00" fails as zero, and "4294967296"
                // fails as a bad number.
                for (char c : arg) ms = std::min<uint64_t>(ms * 10 + uint64_t(c - '0'), 1ull << 40);
                if (ms == 0) return fail(after, mcreason::kDelayZero), false;
                if (ms > 0xFFFFFFFFull) return fail(after, mcreason::kBadNumber), false;
                add(longEntry(code, uint32_t(ms)));
                return true;
            }
            case MCCommandList::kBalloons:
                if (arg.size() > ConvertSequence::kTextMax ||
                    arg.find('\0') != std::string_view::npos)
                    return fail(after, mcreason::kTooLong), false;
                add(textEntry(code, arg));
                return true;
            default:
                return fail(after, mcreason::kUnknownCommand), false;
        }
    }

    ZTFile* file_;
    const KeyLayout& layout_;
    MCCompiled& out_;
    MCCompileError& error_;
    std::vector<uint8_t> chunk_;
    std::string plain_;
    std::vector<size_t> ifs_;  // the '<' of each If still open
};

}  // namespace

std::vector<uint8_t> textEntry(uint16_t code, std::string_view text) {
    // Code, text and one zero byte, so a text of n characters makes an entry of n + 3 bytes.
    std::vector<uint8_t> e(2 + text.size() + 1, 0);
    writeWord(e.data(), code);
    std::memcpy(e.data() + 2, text.data(), text.size());
    return e;
}

std::vector<uint8_t> longEntry(uint16_t code, uint32_t value) {
    // The code then the 32-bit value: six bytes.
    std::vector<uint8_t> e(6, 0);
    writeWord(e.data(), code);
    writeLong(e.data() + 2, value);
    return e;
}

ConvertSequence::ConvertSequence(MCMacro* macro, const KeyLayout* layout)
    : macro_(macro), layout_(layout) {}

std::string ConvertSequence::BinToString() {
    // Without a macro there is nothing to read, so both forms give an empty text.
    if (!macro_) return {};
    return BinToString(macro_->readChunks());
}

std::string ConvertSequence::BinToString(const std::vector<std::vector<uint8_t>>& chunks) {
    if (!macro_) return {};
    Reader reader(*macro_, layoutOf(layout_));
    return reader.text(chunks);
}

int ConvertSequence::compile(std::string_view text, bool write) {
    // The previous error and result are reset on every call. The compiled result is kept only when
    // write is set and the text compiled (-1), so a check-only or failed compile leaves it empty.
    error_ = {};
    MCCompiled compiled;
    Compiler compiler(macro_ ? macro_->getFile() : nullptr, layoutOf(layout_), compiled, error_);
    const int result = compiler.run(text);
    compiled_ = write && result == -1 ? std::move(compiled) : MCCompiled{};
    return result;
}

// ---- the lists ----

MCKeyList::MCKeyList(const KeyLayout* layout) : layout_(layout) {}

std::string MCKeyList::getName(int code) const {
    return code >= 0 && code < kCount ? keyName(code) : std::string();
}

bool MCKeyList::isOkMenu(int code) const {
    // Rejected: 0, out-of-range codes, key 12, keys 96 to 111, keys with no mode-0 mapping, and
    // keys whose mode-2 mapping, top bit masked off, is a letter or digit.
    if (code <= 0 || code >= kCount || code == 12 || (code >= 96 && code <= 111)) return false;
    const KeyLayout& layout = layoutOf(layout_);
    if (layout.mapVirtualKey(uint32_t(code), 0) == 0) return false;
    const uint32_t c = layout.mapVirtualKey(uint32_t(code), 2) & 0x7FFFFFFF;
    const bool letterOrDigit =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return !letterOrDigit;
}

namespace {
// getName, getCode and indexOf all read this table by index, so an index means the same command in
// each.
constexpr uint16_t kCommandCodes[MCCommandList::kCount] = {
    kEntryInverseFocus, kEntryKeyboardBreak, kEntryField,    kEntryReturnLink, kEntryLink,
    kEntryMacro,        kEntryApplication,   kEntryFocus,    kEntryLoop,       kEntryEndLoop,
    kEntryIf,           kEntryElse,          kEntryEndIf,    kEntryBreakLoop,  kEntryQuit,
    kEntryDelay,        kEntryBalloons,      kEntryFieldName};
}  // namespace

const char* MCCommandList::getName(int index) {
    return index >= 0 && index < kCount ? commandWord(kCommandCodes[index]) : "";
}

uint16_t MCCommandList::getCode(int index) {
    return index >= 0 && index < kCount ? kCommandCodes[index] : 0;
}

int MCCommandList::indexOf(std::string_view word) {
    for (int i = 0; i < kCount; ++i)
        if (word == getName(i)) return i;
    return -1;
}

const char* MCConditionList::getName(int index) {
    return conditionWord(index);
}

}  // namespace qv
