/*
 * Puts the program's clipboard formats on the desktop clipboard through Qt and reads them back. A
 * write runs as a session: open() takes ownership, empty() clears the pending content and starts
 * writing, setData and setUtf8Text collect bytes per format under mutex_, and close() takes them
 * out and publishes them on the window's thread through onUiThread. Registered formats become MIME
 * types built from their names and travel inside a checked envelope; the text format is converted
 * between the code page and Unicode. While the program's own session is writing, read() answers
 * from the pending content instead of the desktop.
 */
#include "platform_qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/error_box.h"

namespace qv {

namespace {

// Envelope of a registered format's bytes on the desktop clipboard (integers little-endian):
//   offset  size  field
//   0       4     "QVcb"
//   4       4     n, the length of the bytes
//   8       4     CRC-32 (the zip polynomial) of the bytes
//   12      n     the bytes
constexpr char kMagic[4] = {'Q', 'V', 'c', 'b'};
// Magic, length and CRC, four bytes each.
constexpr size_t kHeader = 12;

uint32_t crc32(const unsigned char* p, size_t n) {
    // Built once, on the first call; C++ runs the initialisation of a function-local static only
    // once, even with several threads.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putU32(std::vector<unsigned char>& out, uint32_t v) {
    // Low byte first: 0x01020304 goes out as 04 03 02 01; getU32 reads it back the same way.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t getU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

QClipboard* desktop() {
    return QGuiApplication::clipboard();
}

// Stored text as the desktop's text: the bytes up to the first zero.
QString textOf(const std::vector<unsigned char>& bytes) {
    std::string_view ansi(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ansi = ansi.substr(0, ansi.find('\0'));
    const std::string utf8 = ansiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The desktop's text as stored text with its terminating zero; nothing, after an error box,
// when a character has no place in the code page.
std::optional<std::vector<unsigned char>> storedText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    size_t bad = 0;
    auto ansi = utf8ToAnsi(std::string_view(utf8.constData(), size_t(utf8.size())), &bad);
    if (!ansi) {
        // The message names the character at byte offset bad, as utf8ToAnsi reported it; an empty
        // rest gives U+0000.
        const QList<uint> cp = QString::fromUtf8(utf8.constData() + bad).toUcs4();
        char line[160];
        std::snprintf(line, sizeof line,
                      "The text on the clipboard holds a character that cannot be stored "
                      "(U+%04X); nothing was read.",
                      cp.isEmpty() ? 0u : cp.front());
        showErrorText(line);
        return std::nullopt;
    }
    std::vector<unsigned char> out(ansi->begin(), ansi->end());
    out.push_back(0);
    return out;
}

}  // namespace

QtClipboard::QtClipboard(MessagePump& pump) : pump_(pump) {}

std::string QtClipboard::mimeTypeFor(std::string_view name) {
    // Letters and digits as they are (lower case), every other byte as %XX: two names never
    // share a type, and the type is a valid MIME token.
    std::string type = "application/x-qv-";
    // For example the name "My Fmt" gives "application/x-qv-my%20fmt": the capital folds to lower
    // case and the space becomes %20, so names that differ only in letter case give the same type.
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
            type += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            type += hex;
        }
    }
    return type;
}

std::vector<unsigned char> QtClipboard::wrap(const std::vector<unsigned char>& bytes) {
    // Three bytes of data give a 15-byte block: the magic, 03 00 00 00, the CRC, then the three
    // bytes.
    std::vector<unsigned char> out(kMagic, kMagic + 4);
    putU32(out, uint32_t(bytes.size()));
    putU32(out, crc32(bytes.data(), bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::optional<std::vector<unsigned char>> QtClipboard::unwrap(std::string_view data) {
    if (data.size() < kHeader || data.substr(0, 4) != std::string_view(kMagic, 4))
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const uint32_t n = getU32(p + 4);
    // The size test above comes first, so this subtraction cannot wrap; the length must match
    // exactly, so trailing bytes are refused as well as missing ones.
    if (data.size() - kHeader != n || crc32(p + kHeader, n) != getU32(p + 8)) return std::nullopt;
    return std::vector<unsigned char>(p + kHeader, p + kHeader + n);
}

bool QtClipboard::onUiThread(const std::function<void()>& fn) {
    // On the UI thread fn runs at once and the result is true; elsewhere the result is whatever
    // pump_.invoke returns.
    if (pump_.isUiThread()) {
        fn();
        return true;
    }
    return pump_.invoke(fn);
}

bool QtClipboard::open(const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ownership_.open(owner);
}

void QtClipboard::close() {
    Content content;
    std::optional<QByteArray> utf8;
    bool publish;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Publishes only when empty() started writing and the session is still open; either way
        // the pending content is taken out and the session ends.
        publish = ownership_.isOpen() && writing_;
        content.swap(pending_);
        utf8.swap(pendingUtf8_);
        writing_ = false;
        ownership_.close();
    }
    if (!publish) return;
    // Converted here, on the writer's thread: the window's thread, which may be busy, only
    // hands the result over.
    std::optional<QString> text;
    std::vector<std::pair<QString, QByteArray>> blocks;
    // mimeOf takes mutex_ itself, so this loop runs after the locked block: a std::mutex may not
    // be locked twice by one thread.
    for (const auto& [format, bytes] : content) {
        if (format == kClipboardText) {
            text = textOf(bytes);
        } else {
            const auto wrapped = wrap(bytes);
            blocks.emplace_back(QString::fromStdString(mimeOf(format)),
                                QByteArray(reinterpret_cast<const char*>(wrapped.data()),
                                           qsizetype(wrapped.size())));
        }
    }
    content.clear();
    // setData and keepUtf8 each drop the other's text, so at most one of text and utf8 is set
    // here.
    onUiThread([&] {
        auto* mime = new QMimeData;  // the desktop clipboard takes it
        if (text) mime->setText(std::move(*text));
        // Given as UTF-8: the bytes a reader gets, as they are.
        if (utf8) mime->setData(QStringLiteral("text/plain"), std::move(*utf8));
        for (auto& [type, block] : blocks) mime->setData(type, std::move(block));
        desktop()->setMimeData(mime);
    });
}

bool QtClipboard::empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without open() there is no session to clear; writing_ is left as it is.
    if (!ownership_.isOpen()) return false;
    pending_.clear();
    pendingUtf8_.reset();
    writing_ = true;
    return true;
}

ClipboardFormat QtClipboard::registerFormat(const char* name) {
    // A null or empty name gets 0, the number isAvailable and getData refuse.
    if (!name || !*name) return 0;
    const std::string type = mimeTypeFor(name);
    std::lock_guard<std::mutex> lock(mutex_);
    // A type already known keeps its number; a new one is numbered by the map's size, so the first
    // gets kFirstRegisteredFormat and each later one the next number.
    auto [it, added] = formats_.try_emplace(type, ClipboardFormat(0));
    if (added) it->second = kFirstRegisteredFormat + ClipboardFormat(formats_.size() - 1);
    return it->second;
}

std::string QtClipboard::mimeOf(ClipboardFormat format) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [type, number] : formats_)
        if (number == format) return type;
    return {};
}

bool QtClipboard::setData(ClipboardFormat format, std::vector<unsigned char> bytes) {
    // Looked up before the lock, since mimeOf takes mutex_ itself; an unregistered number gives an
    // empty type and is refused.
    if (format != kClipboardText && mimeOf(format).empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ownership_.isOpen() || !writing_) return false;
    // Bytes for the text format replace text given as UTF-8, and keepUtf8 does the reverse, so
    // only the last one set is published.
    if (format == kClipboardText) pendingUtf8_.reset();
    pending_[format] = std::move(bytes);
    return true;
}

bool QtClipboard::setUtf8Text(std::string utf8) {
    return keepUtf8(QByteArray(utf8.data(), qsizetype(utf8.size())));
}

bool QtClipboard::setUtf8Text(std::size_t size, const std::function<void(char*)>& write) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked first so write is not called for a session that cannot take the text; keepUtf8
        // checks again, since the session may have closed while write ran without the lock.
        if (!ownership_.isOpen() || !writing_) return false;
    }
    // Written where the desktop will read it; the lock is not held meanwhile.
    QByteArray utf8(qsizetype(size), Qt::Uninitialized);
    write(utf8.data());
    return keepUtf8(std::move(utf8));
}

bool QtClipboard::keepUtf8(QByteArray utf8) {
    // Cut at the first zero: "ab\0cd" keeps "ab".
    if (const void* zero = std::memchr(utf8.constData(), 0, size_t(utf8.size())))
        utf8.truncate(static_cast<const char*>(zero) - utf8.constData());
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ownership_.isOpen() || !writing_) return false;
    pending_.erase(kClipboardText);
    pendingUtf8_ = std::move(utf8);
    return true;
}

bool QtClipboard::read(ClipboardFormat format, std::vector<unsigned char>* out) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writing_) {  // our own session: what it wrote so far
            if (format == kClipboardText && pendingUtf8_) {
                if (out) {
                    // Text held as UTF-8 is returned in the code page with a terminating zero;
                    // when it cannot be converted only the zero is returned.
                    const std::string ansi =
                        utf8ToAnsi(std::string_view(pendingUtf8_->constData(),
                                                    size_t(pendingUtf8_->size())))
                            .value_or(std::string());
                    out->assign(ansi.begin(), ansi.end());
                    out->push_back(0);
                }
                return true;
            }
            auto it = pending_.find(format);
            if (it == pending_.end()) return false;
            if (out) *out = it->second;
            return true;
        }
    }
    // Not writing, so the desktop answers; a registered format needs its MIME type, the text
    // format none.
    const std::string type = format == kClipboardText ? std::string() : mimeOf(format);
    if (format != kClipboardText && type.empty()) return false;
    bool found = false;
    onUiThread([&] {
        const QMimeData* mime = desktop()->mimeData();
        if (!mime) return;
        if (format == kClipboardText) {
            if (!mime->hasText()) return;
            // A null out only asks whether text is there, so no conversion runs and no error box
            // can appear.
            if (!out) {
                found = true;
                return;
            }
            if (auto text = storedText(mime->text())) {
                *out = std::move(*text);
                found = true;
            }
            return;
        }
        const QByteArray data = mime->data(QString::fromStdString(type));
        // Data outside the envelope or failing its check counts as absent.
        auto bytes = unwrap(std::string_view(data.constData(), size_t(data.size())));
        if (!bytes) return;
        if (out) *out = std::move(*bytes);
        found = true;
    });
    return found;
}

bool QtClipboard::isAvailable(ClipboardFormat format) {
    // Needs no open session; format 0 is never available.
    return format != 0 && read(format, nullptr);
}

bool QtClipboard::getData(ClipboardFormat format, std::vector<unsigned char>* out) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unlike isAvailable, reading needs the clipboard open.
        if (!ownership_.isOpen()) return false;
    }
    return format != 0 && read(format, out);
}

bool QtClipboard::ownsContent() {
    bool owns = false;
    // False when the call could not run on the UI thread as well as when this application does not
    // own the desktop clipboard.
    return onUiThread([&owns] { owns = QGuiApplication::clipboard()->ownsClipboard(); }) && owns;
}

}  // namespace qv
