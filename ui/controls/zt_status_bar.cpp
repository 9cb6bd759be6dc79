#include "ui/controls/zt_status_bar.h"

namespace qv {

ZTStatusBar::ZTStatusBar(TimerService* timers, QWidget* parent)
    : QStatusBar(parent), model_(timers) {
    setObjectName("ZTStatusBar");
}

}  // namespace qv
