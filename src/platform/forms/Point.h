// SPDX-License-Identifier: MIT
#pragma once

namespace IoPane::platform::forms {

// A position in pixels, x to the right and y down from the parent's top left.
struct Point {
    int X = 0;  // to the right
    int Y = 0;  // down
    friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace IoPane::platform::forms
