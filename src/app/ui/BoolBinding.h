#pragma once

#include <functional>

namespace zorv {

// A Boolean that belongs to the container of a view: the view reads and writes it through these.
struct BoolBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;

    static BoolBinding constant(bool value) {
        return {[value] { return value; }, [](bool) {}};
    }
};

}  // namespace zorv
