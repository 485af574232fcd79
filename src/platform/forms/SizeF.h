// SPDX-License-Identifier: MIT
#pragma once

namespace IoPane::platform::forms {

// A width and height in fractional units, as automatic scaling measures them.
struct SizeF {
    float Width = 0;   // across
    float Height = 0;  // down
    friend bool operator==(const SizeF&, const SizeF&) = default;
};

}  // namespace IoPane::platform::forms
