#pragma once
// Points the program's clipboard at a test's board for a scope and back at none on every way
// out of it: a failed assertion returns early, and a board left behind on the stack would be
// used by the next test after it is gone.

#include "platform/clipboard.h"

class ClipboardScope {
  public:
    explicit ClipboardScope(qv::Clipboard& board) { qv::setClipboard(&board); }
    ~ClipboardScope() { qv::setClipboard(nullptr); }
    ClipboardScope(const ClipboardScope&) = delete;
    ClipboardScope& operator=(const ClipboardScope&) = delete;
};
