/*
 * Checks the conversions that turn startup, keychain and updater states into the plain values the
 * views show. Each expectation builds a source state by hand, converts it with a static function
 * and compares the result, so no window or event loop is involved.
 */
#include <gtest/gtest.h>

#include "AppModelBinding.h"

using namespace zorv;

TEST(AppModelBinding, StartupAndUpdaterStatesReachTheViews) {
    using Step = Startup::Step;
    // A step becomes text naming what startup waits for, and starting and stalled both carry such
    // text. Changing the wording in the binding means changing it here.
    EXPECT_EQ(AppModelBinding::phaseOf(Startup::Phase::starting(Step::state)),
              PhaseState::starting("state.json to be read"));
    EXPECT_EQ(AppModelBinding::phaseOf(Startup::Phase::stalled(Step::listeners)),
              PhaseState::stalled("the API listeners to open their ports"));
    EXPECT_EQ(AppModelBinding::phaseOf(Startup::Phase::starting(Step::adminToken)),
              PhaseState::starting("the keychain (the admin token)"));
    EXPECT_EQ(AppModelBinding::phaseOf(Startup::Phase::running(8787, 0)), PhaseState::running(8787, 0));
    EXPECT_EQ(AppModelBinding::phaseOf(Startup::Phase::failed("m")), PhaseState::failed("m"));

    // Just the kind is compared here; the notice below also has to keep its text.
    EXPECT_EQ(AppModelBinding::keychainOf(Startup::KeychainState::waiting()).kind, KeychainView::Kind::waiting);
    EXPECT_EQ(AppModelBinding::keychainOf(Startup::KeychainState::notice("n")),
              (KeychainView{KeychainView::Kind::notice, "n"}));

    // Of the release, the view value is built from the number 42 alone; the two empty optionals
    // have no counterpart in it.
    Updater::State available{Updater::State::Available{ReleaseVersion{42, std::nullopt, std::nullopt}}};
    EXPECT_EQ(AppModelBinding::updateOf(available), UpdateView::available(42));
    Updater::State failed{Updater::State::Failed{UpdateFailure{"Download failed", std::string("timed out")}}};
    EXPECT_EQ(AppModelBinding::updateOf(failed), UpdateView::failed("Download failed", std::string("timed out")));
    Updater::State installing{Updater::State::Installing{"Restarting\u2026"}};
    EXPECT_EQ(AppModelBinding::updateOf(installing), UpdateView::installing("Restarting\u2026"));
    EXPECT_EQ(AppModelBinding::updateOf(Updater::State{Updater::State::UpToDate{}}).kind, UpdateView::Kind::upToDate);
}
