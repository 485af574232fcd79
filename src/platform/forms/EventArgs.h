// SPDX-License-Identifier: MIT
#pragma once

namespace IoPane::platform::forms {

// The data of an event that carries none.
struct EventArgs {};

}  // namespace IoPane::platform::forms
