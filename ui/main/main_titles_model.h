#pragma once
// The looks of the five views' title strips, without Qt. The view that took the focus shows
// tlsFocus, the other view of its pair tlsGrFocus, the views of the other pair tlsNone and the
// tree tlsGrFocus; when the tree took it, the active pair's views show tlsGrFocus and the
// other pair's tlsNone. While another program is active every strip shows tlsNone.

#include <array>

#include "ui/controls/zt_title_model.h"
#include "ui/main/main_window_model.h"

namespace qv {

using TitleStatuses = std::array<eTitleStatus, kViewCount>;

TitleStatuses titleStatuses(ViewId entered, int activePair);
TitleStatuses inactiveTitleStatuses();

}  // namespace qv
