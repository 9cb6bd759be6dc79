#include "ui/controls/zt_status_bar.h"

namespace qv {

ZTStatusBar::ZTStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("ZTStatusBar");
}

}  // namespace qv
