#include "macros/mc_hotkeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSocketNotifier>

#include "macros/hook/key_layout.h"
#include "macros/mc_manager.h"
#include "macros/mc_winlist.h"
#include "platform_qt/qt_keys.h"

namespace qv {

MCErec hotKeyOf(int qtKey, uint32_t nativeScanCode, Qt::KeyboardModifiers modifiers) {
    MCErec key;
    int vk = 0;
    int scan = nativeScanCode > 8 && nativeScanCode < 264 ? int(nativeScanCode) - 8 : 0;
    if (scan) {
        if (const LayoutKey* k = currentLayout().byScanCode(scan)) vk = k->virtualKey;
    }
    if (vk == 0) vk = virtualKeyOf(qtKey, modifiers & Qt::KeypadModifier);
    if (scan == 0) scan = int(MapVirtualKeyA(uint32_t(vk), 0));
    key.key = MCSsmg{kMsgKeyDown, uint8_t(vk), uint8_t(scan), 1};
    key.shift = (modifiers & Qt::ShiftModifier) ? 1 : 0;
    key.ctrl = (modifiers & Qt::ControlModifier) ? 1 : 0;
    key.alt = (modifiers & Qt::AltModifier) ? 1 : 0;
    return key;
}

MCHotKeys::MCHotKeys(MCManager& manager) : manager_(manager) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) grab_ = MCKeyGrab::open();
    if (grab_) {
        notifier_ = new QSocketNotifier(grab_->fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readX(); });
    }
}

MCHotKeys::~MCHotKeys() {
    delete notifier_;
    notifier_ = nullptr;
}

void MCHotKeys::regrab(const std::vector<MCErec>& keys) {
    if (grab_) grab_->grab(keys);
}

void MCHotKeys::readX() {
    if (!grab_) return;
    // The key goes to the window that had the keyboard.
    for (const MCErec& key : grab_->takePresses()) manager_.hotKey(key, true, activeWindow());
}

bool MCHotKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->isAutoRepeat()) return false;
    const Qt::KeyboardModifiers mods = k->modifiers();
    // Only combinations can be hot keys of ours worth taking from a widget.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier)) &&
        !(k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F35))
        return false;
    return manager_.hotKey(hotKeyOf(k->key(), k->nativeScanCode(), mods), false, 0);
}

}  // namespace qv
