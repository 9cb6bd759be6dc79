/*
 * Implements the clipboard's text helper and its in-process form, and chooses which clipboard is
 * in force. Text goes from UTF-8 through utf8ToAnsi into the bytes of format 1 via setData. Every
 * InProcessClipboard member that touches the ownership record or the maps holds one mutex, so a
 * reader sees whole writes.
 */
#include "platform/clipboard.h"

#include <atomic>

#include "platform/ansi_text.h"

namespace qv {

bool Clipboard::setUtf8Text(std::string utf8) {
    // Cutting at the first zero means text after an embedded zero is never stored.
    const auto end = utf8.find('\0');
    auto ansi = utf8ToAnsi(std::string_view(utf8).substr(0, end));
    if (!ansi) return false;
    std::vector<unsigned char> bytes(ansi->begin(), ansi->end());
    // The stored text ends in a zero byte, which is counted in the data.
    bytes.push_back(0);
    return setData(kClipboardText, std::move(bytes));
}

bool Clipboard::setUtf8Text(std::size_t size, const std::function<void(char*)>& write) {
    std::string utf8(size, '\0');
    write(utf8.data());
    return setUtf8Text(std::move(utf8));
}

bool InProcessClipboard::open(const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ownership_.open(owner);
}

void InProcessClipboard::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    ownership_.close();
}

bool InProcessClipboard::empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ownership_.isOpen()) return false;
    data_.clear();
    return true;
}

ClipboardFormat InProcessClipboard::registerFormat(const char* name) {
    if (!name || !*name) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers follow the order of first registration: the first name gets 0xC000, the second
    // 0xC001, and a name seen again returns its existing number.
    auto [it, added] = names_.try_emplace(name, ClipboardFormat(0));
    if (added) it->second = kFirstRegisteredFormat + ClipboardFormat(names_.size() - 1);
    return it->second;
}

bool InProcessClipboard::setData(ClipboardFormat format, std::vector<unsigned char> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ownership_.isOpen() || format == 0) return false;
    data_[format] = std::move(bytes);
    return true;
}

// Unlike getData, this does not check that the clipboard is open.
bool InProcessClipboard::isAvailable(ClipboardFormat format) {
    std::lock_guard<std::mutex> lock(mutex_);
    return format != 0 && data_.count(format) != 0;
}

bool InProcessClipboard::getData(ClipboardFormat format, std::vector<unsigned char>* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = data_.find(format);
    if (!ownership_.isOpen() || it == data_.end()) return false;
    *out = it->second;
    return true;
}

namespace {

InProcessClipboard& processClipboard() {
    static InProcessClipboard board;
    return board;
}

std::atomic<Clipboard*> gInstalled{nullptr};

}  // namespace

// Without an installed clipboard, the static in-process one is created on first use.
Clipboard& clipboard() {
    Clipboard* installed = gInstalled.load();
    return installed ? *installed : processClipboard();
}

void setClipboard(Clipboard* board) {
    gInstalled.store(board);
}

}  // namespace qv
