// SPDX-License-Identifier: MIT
#pragma once

namespace IoPane::platform::forms {

// How a form scales its designed geometry on screen.
enum class AutoScaleMode {
    None = 0,  // geometry as designed
    Font = 1,  // by the font in use against the font the form was designed with
};

}  // namespace IoPane::platform::forms
