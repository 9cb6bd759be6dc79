#pragma once
// The message receiver that stands for a control. The main window posts its commands (the
// clipboard's, select all) to the handle of the focused widget or of its nearest parent that
// has one; a focused widget without one takes none.

#include <QWidget>

#include "platform_qt/message_pump.h"

namespace qv {

void setControlHandle(QWidget* widget, ReceiverHandle handle);
ReceiverHandle controlHandle(const QWidget* widget);

}  // namespace qv
