/*
 * Derives each view's title-strip status from the view that took the focus and the active pair,
 * plus an all-none set for when the window is inactive.
 */
#include "ui/main/main_titles_model.h"

namespace qv {

TitleStatuses titleStatuses(ViewId entered, int activePair) {
    // When the tree took the focus, pairOf would give -1, so the active pair stands in as the pair
    // whose views get tlsGrFocus.
    const int pair = entered == ViewId::tree ? activePair : pairOf(entered);
    TitleStatuses statuses{};
    for (int i = 0; i < kViewCount; ++i) {
        const ViewId view = ViewId(i);
        if (view == entered)
            statuses[size_t(i)] = tlsFocus;
        else if (view == ViewId::tree || pairOf(view) == pair)
            statuses[size_t(i)] = tlsGrFocus;
        else
            statuses[size_t(i)] = tlsNone;
    }
    return statuses;
}

TitleStatuses inactiveTitleStatuses() {
    TitleStatuses statuses;
    statuses.fill(tlsNone);
    return statuses;
}

}  // namespace qv
