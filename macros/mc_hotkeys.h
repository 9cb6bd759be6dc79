#pragma once
// The macros' hot keys: pressed in one of our windows (an event filter on the application,
// ahead of the windows), or, for the macros whose hot key works in other programs too, grabbed
// on the X server's root window with and without Num Lock and Caps Lock. A hot key plays its
// macro; none fires while a macro records, captures a key or plays.
#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "macros/hook/buffer_macro.h"
#include "macros/mc_key_grab.h"

class QSocketNotifier;

namespace qv {

class MCManager;

// The hot-key record of a Qt key press (message 256, virtual key, scan code, modifiers).
MCErec hotKeyOf(int qtKey, uint32_t nativeScanCode, Qt::KeyboardModifiers modifiers);

class MCHotKeys : public QObject {
  public:
    explicit MCHotKeys(MCManager& manager);
    ~MCHotKeys() override;
    // Grabs the other-program hot keys of the list anew.
    void regrab(const std::vector<MCErec>& keys);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void readX();

    MCManager& manager_;
    std::unique_ptr<MCKeyGrab> grab_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv
