#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/clipboard.h"
#include "ztdb/util/ztglobalmem.h"

// ZTClipboard: one session with the clipboard in force (qv::clipboard()). Writing: openForWrite,
// createMem and fill the block, setData for each format, close. Reading: openForRead, isAvailable,
// getData into a ZTGlobalMem (a copy: the clipboard may change later), close. Failures are results;
// callers show their own messages. Destroying a session that is still open closes it.
class ZTClipboard {
  public:
    ZTClipboard() = default;
    ~ZTClipboard();
    ZTClipboard(const ZTClipboard&) = delete;
    ZTClipboard& operator=(const ZTClipboard&) = delete;

    // Opens and empties the clipboard; true when both succeed.
    [[nodiscard]] bool openForWrite(const void* owner);
    // The pending block, to be filled and then handed over by setData.
    ZTGlobalMem* createMem(uint32_t size);
    // Hands the pending block over under the format (a name is registered first); the block is
    // gone afterwards, whatever the result.
    [[nodiscard]] bool setData(qv::ClipboardFormat format);
    [[nodiscard]] bool setData(const char* formatName);
    // Hands plain text over as UTF-8 made from stored text, without a block (a copy's text is
    // large: it is not copied again on its way).
    [[nodiscard]] bool setUtf8Text(std::string utf8);
    // The same, written in place by write (Clipboard::setUtf8Text).
    [[nodiscard]] bool setUtf8Text(std::size_t size, const std::function<void(char*)>& write);
    // Drops a pending block and closes the clipboard.
    void close();

    [[nodiscard]] bool openForRead(const void* owner);
    bool isAvailable(qv::ClipboardFormat format);
    bool isAvailable(const char* formatName);
    // Attaches mem to a copy of the format's bytes; false when the format is not there.
    [[nodiscard]] bool getData(ZTGlobalMem* mem, qv::ClipboardFormat format);
    [[nodiscard]] bool getData(ZTGlobalMem* mem, const char* formatName);
    // True when the clipboard cannot be opened now.
    bool isBusy(const void* owner);
    // True when this program put the content there (reading it waits on no other program).
    bool isOurs() { return qv::clipboard().ownsContent(); }

  private:
    ZTGlobalMem* pending_ = nullptr;
    bool open_ = false;
};
