/*
 * Wraps the platform clipboard for one session. open_ records whether this object opened the
 * clipboard, and pending_ holds at most one block waiting to be handed over. A write goes
 * openForWrite, createMem, fill, setData. Closing or destroying the session drops any pending
 * block and closes only a clipboard this object opened.
 */
#include "ztdb/util/ztclipboard.h"

ZTClipboard::~ZTClipboard() {
    if (open_ || pending_) close();
}

bool ZTClipboard::openForWrite(const void* owner) {
    // A block left over from an earlier write is dropped before the new session starts.
    delete pending_;
    pending_ = nullptr;
    if (!qv::clipboard().open(owner)) return false;
    open_ = true;
    // The clipboard stays open even when emptying fails, so close is still needed.
    return qv::clipboard().empty();
}

ZTGlobalMem* ZTClipboard::createMem(uint32_t size) {
    delete pending_;
    // Replaces any earlier block; the returned pointer is invalid after setData or close.
    pending_ = new ZTGlobalMem(size);
    return pending_;
}

bool ZTClipboard::setData(qv::ClipboardFormat format) {
    if (!pending_) return false;
    // The bytes go to the platform through release; the wrapper is deleted either way.
    bool ok = qv::clipboard().setData(format, pending_->release());
    delete pending_;
    pending_ = nullptr;
    return ok;
}

bool ZTClipboard::setData(const char* formatName) {
    return setData(qv::clipboard().registerFormat(formatName));
}

bool ZTClipboard::setUtf8Text(std::string utf8) {
    return open_ && qv::clipboard().setUtf8Text(std::move(utf8));
}

bool ZTClipboard::setUtf8Text(std::size_t size, const std::function<void(char*)>& write) {
    return open_ && qv::clipboard().setUtf8Text(size, write);
}

void ZTClipboard::close() {
    delete pending_;
    pending_ = nullptr;
    if (open_) qv::clipboard().close();
    open_ = false;
}

bool ZTClipboard::openForRead(const void* owner) {
    open_ = qv::clipboard().open(owner);
    return open_;
}

bool ZTClipboard::isAvailable(qv::ClipboardFormat format) {
    return qv::clipboard().isAvailable(format);
}

bool ZTClipboard::isAvailable(const char* formatName) {
    return isAvailable(qv::clipboard().registerFormat(formatName));
}

bool ZTClipboard::getData(ZTGlobalMem* mem, qv::ClipboardFormat format) {
    std::vector<unsigned char> bytes;
    if (!isAvailable(format) || !qv::clipboard().getData(format, &bytes)) return false;
    // Block sizes are 32-bit, so larger content is refused rather than cut short.
    if (bytes.size() > 0xFFFFFFFFu) return false;
    mem->attach(bytes.data(), uint32_t(bytes.size()));
    return true;
}

bool ZTClipboard::getData(ZTGlobalMem* mem, const char* formatName) {
    return getData(mem, qv::clipboard().registerFormat(formatName));
}

bool ZTClipboard::isBusy(const void* owner) {
    if (open_) return false;  // ours: opening and closing again would end our own session
    // Opens and closes again at once as a probe; a failed open means the clipboard is held
    // elsewhere.
    if (!qv::clipboard().open(owner)) return true;
    qv::clipboard().close();
    return false;
}
