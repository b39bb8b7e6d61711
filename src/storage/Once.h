#pragma once

#include <mutex>

namespace zorv {

// A one-shot latch: of everyone racing to finish the same thing, exactly one wins. Safe from any
// thread; the only lock the listeners and the start-up sequence need.
class Once {
public:
    // True for the first caller only; false for every later one.
    bool take() {
        std::lock_guard lock(mutex_);
        if (taken_) return false;
        taken_ = true;
        return true;
    }

private:
    std::mutex mutex_;
    bool taken_ = false;
};

}  // namespace zorv
