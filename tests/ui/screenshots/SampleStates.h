#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FakeViewModel.h"

namespace zorv::samples {

// A named state of the model for the screenshots and the tray demo.
struct State {
    std::string name;
    std::function<void(fake::FakeViewModel&)> apply;
};

std::vector<State> popoverStates();
std::vector<State> settingsStates();
// A running app with people, activity and an update on offer.
void busy(fake::FakeViewModel& model);

}  // namespace zorv::samples
