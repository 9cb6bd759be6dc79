/*
 * Splits ODBC-style connection texts into ordered key-value pairs and writes pairs back, with
 * brace quoting so values may hold ';', and looks values up by key in any ASCII letter case. It
 * also keeps one process-wide connect prompt together with the only thread allowed to use it, both
 * guarded by promptLock.
 */
#include "odbc/oconnect.h"

#include <strings.h>

#include <mutex>

namespace {

// Lengths must match first; strncasecmp then folds ASCII case only, so "dsn" matches "DSN".
bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Only spaces and tabs are removed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// setConnectPrompt sets the prompt and its thread together under this lock, so a reader never
// pairs one prompt with another's thread.
std::mutex promptLock;
ConnectPrompt installedPrompt;
std::thread::id promptThread;

}  // namespace

// Trace of "DRIVER={a}}b} x;;UID=u": key DRIVER with braced value a}b (the doubled '}' kept once,
// " x" dropped), the empty part skipped, then UID=u. A tail with neither '=' nor ';' is dropped;
// duplicate keys all stay, in order.
OConnectionPairs parseConnectionString(std::string_view text) {
    OConnectionPairs pairs;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find_first_of("=;", i);
        if (eq == std::string_view::npos) break;
        if (text[eq] == ';') {  // no '=' in this part
            i = eq + 1;
            continue;
        }
        std::string key(trim(text.substr(i, eq - i)));
        std::string value;
        i = eq + 1;
        if (i < text.size() && text[i] == '{') {
            // An unclosed brace takes the rest of the text as the value.
            ++i;
            while (i < text.size()) {
                if (text[i] == '}') {
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        value += '}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            size_t end = text.find(';', i);  // anything after the closing brace is dropped
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            size_t end = text.find(';', i);
            if (end == std::string_view::npos) end = text.size();
            value = text.substr(i, end - i);
            i = end + 1;
        }
        if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
    }
    return pairs;
}

// Example: {DRIVER, SQLite3} and {DATABASE, a;b} give "DRIVER={SQLite3};DATABASE={a;b}"; a braced
// "x}y" is written "{x}}y}", which parseConnectionString reads back as x}y. Keys are written as
// they stand.
std::string composeConnectionString(const OConnectionPairs& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += ';';
        out += key;
        out += '=';
        bool braced = sameKey(key, "DRIVER") || value.find(';') != std::string::npos ||
                      (!value.empty() && value.front() == '{');
        if (!braced) {
            out += value;
            continue;
        }
        out += '{';
        for (char c : value) {
            out += c;
            if (c == '}') out += '}';
        }
        out += '}';
    }
    return out;
}

// Parses the whole text on each call and returns the first pair whose key matches.
std::optional<std::string> connectionValue(std::string_view text, std::string_view key) {
    for (auto& [k, v] : parseConnectionString(text))
        if (sameKey(k, key)) return v;
    return std::nullopt;
}

std::string sourceLabel(std::string_view text) {
    for (const char* key : {"DBQ", "DATABASE", "DSN"})
        if (auto v = connectionValue(text, key); v && !v->empty()) return *v;
    return {};
}

// A value of only blanks does not count.
bool namesSource(std::string_view text) {
    for (const char* key : {"DSN", "DRIVER", "FILEDSN"}) {
        auto v = connectionValue(text, key);
        if (v && !trim(*v).empty()) return true;
    }
    return false;
}

void setConnectPrompt(ConnectPrompt prompt, std::thread::id uiThread) {
    std::lock_guard lock(promptLock);
    installedPrompt = std::move(prompt);
    promptThread = uiThread;
}

// Hands back a copy, so the caller runs it after the lock is released; any thread other than the
// one named at installation gets an empty function.
ConnectPrompt connectPromptHere() {
    std::lock_guard lock(promptLock);
    if (!installedPrompt || promptThread != std::this_thread::get_id()) return {};
    return installedPrompt;
}
