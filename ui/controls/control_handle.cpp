/*
 * Stores a message receiver handle on a widget as a dynamic Qt property and finds it again from a
 * widget upward.
 */
#include "ui/controls/control_handle.h"

#include <QVariant>

namespace qv {

namespace {
constexpr const char* kHandleProperty = "qvControlHandle";
}

void setControlHandle(QWidget* widget, ReceiverHandle handle) {
    widget->setProperty(kHandleProperty, QVariant::fromValue<quint64>(handle));
}

ReceiverHandle controlHandle(const QWidget* widget) {
    // The nearest widget carrying the property wins; a null widget, or none carrying it, gives 0.
    for (; widget; widget = widget->parentWidget()) {
        const QVariant v = widget->property(kHandleProperty);
        if (v.isValid()) return ReceiverHandle(v.toULongLong());
    }
    return 0;
}

}  // namespace qv
