// SPDX-License-Identifier: MIT
#pragma once

namespace IoPane::platform::forms {

// A width and height in pixels.
struct Size {
    int Width = 0;   // across
    int Height = 0;  // down
    friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace IoPane::platform::forms
