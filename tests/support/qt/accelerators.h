#pragma once
// The accelerators (Alt+letter) a window shows now. A letter two visible controls share goes to
// the first, and only the user's second press to the other: each such letter is a fault.

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <map>

namespace accelerators {

// Each accelerator shared by visible controls, as "Alt+N on &New..., &Next >"; none, empty.
inline QStringList shared(QWidget& window) {
    std::map<QKeySequence, QStringList> keys;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) continue;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        if (auto* group = qobject_cast<QGroupBox*>(w)) text = group->title();
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) text = label->text();
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) keys[key] << text;
    }
    QStringList clashes;
    for (const auto& [key, texts] : keys)
        if (texts.size() > 1) clashes << key.toString() + " on " + texts.join(", ");
    return clashes;
}

}  // namespace accelerators
