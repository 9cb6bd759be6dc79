#pragma once
// Connection texts ("DSN=Probe;UID=u", "DRIVER={SQLite3};DATABASE=/t/x.db") and the connect prompt.
//
// Keys are matched in any letter case. A value in braces runs to the first '}' not doubled, so it
// may hold ';'. Composing braces DRIVER always and any other value only when it holds ';' or
// begins with '{' (doubling its '}'): some drivers (SQLite's) read braces literally.
//
// The prompt stands in for the driver manager's dialog, which unixODBC does not have: the program
// installs one (the data source chooser), tests install a scripted one. It is asked only on the
// thread named when it was installed, the user-interface thread; elsewhere nothing asks.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using OConnectionPairs = std::vector<std::pair<std::string, std::string>>;

// Keys and values in order, blanks around keys removed; a part without '=' is skipped.
OConnectionPairs parseConnectionString(std::string_view text);
std::string composeConnectionString(const OConnectionPairs& pairs);
// The value of key (any case), nullopt when absent.
std::optional<std::string> connectionValue(std::string_view text, std::string_view key);
// What names the source to a user: the first non-empty DBQ, DATABASE or DSN; "" when none.
std::string sourceLabel(std::string_view text);
// The text names a data source: DSN, DRIVER or FILEDSN with a value.
bool namesSource(std::string_view text);

// Connects text on the connection being opened: true when it connected, else false with the
// driver's message in message. A chooser tries the user's text before it closes, so that a
// failure is shown while it stays open.
using ConnectTry = std::function<bool(const std::string& text, std::string* message)>;

// Given the connection text tried and the driver's last message ("" before any try), the text
// to connect, or nullopt when the user cancels. The prompt may try texts itself with tryText;
// a text it answers that is not the one it connected last is connected afterwards.
using ConnectPrompt = std::function<std::optional<std::string>(
    const std::string& tried, const std::string& message, const ConnectTry& tryText)>;

// Installs (or, with an empty prompt, removes) the prompt; only uiThread will ask it.
void setConnectPrompt(ConnectPrompt prompt, std::thread::id uiThread = std::this_thread::get_id());
// The prompt, when one is installed and this is its thread; else an empty function.
ConnectPrompt connectPromptHere();
