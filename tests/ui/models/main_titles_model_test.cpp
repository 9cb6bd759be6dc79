// The title strips' looks for each view that takes the focus.

#include "ui/main/main_titles_model.h"

#include <gtest/gtest.h>

namespace {

using qv::ViewId;

// Each case enters one view with a pair active: the entered view gets the focus look, the tree and
// the rest of that pair the group look, and the other pair none, so entering the tree with pair 1
// lights list 2 and record 2.
TEST(TitleStatusesTest, EnteredViewItsPairTheOtherPairAndTheTree) {
    constexpr auto F = qv::tlsFocus, G = qv::tlsGrFocus, N = qv::tlsNone;
    const struct {
        ViewId entered;
        int activePair;
        qv::TitleStatuses expected;  // tree, list 1, record 1, list 2, record 2
    } cases[] = {
        {ViewId::list1, 0, {G, F, G, N, N}}, {ViewId::rec1, 0, {G, G, F, N, N}},
        {ViewId::list2, 1, {G, N, N, F, G}}, {ViewId::rec2, 1, {G, N, N, G, F}},
        {ViewId::tree, 0, {F, G, G, N, N}},  {ViewId::tree, 1, {F, N, N, G, G}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::titleStatuses(c.entered, c.activePair), c.expected)
            << int(c.entered) << " in pair " << c.activePair;
    // A window without the focus shows every strip plain.
    EXPECT_EQ(qv::inactiveTitleStatuses(), (qv::TitleStatuses{N, N, N, N, N}));
}

}  // namespace
