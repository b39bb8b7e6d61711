#include <gtest/gtest.h>

#include "ViewRules.h"

using namespace zorv;
using namespace zorv::ViewRules;

TEST(ViewRules, TrayIconFollowsPhase) {
    EXPECT_EQ(trayIconSymbol(PhaseState::starting("x")), "hand.thumbsup.fill");
}
