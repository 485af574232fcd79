// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace IoPane::platform::threading {

// The entry of a thread: what it runs, from start to end.
using ThreadStart = std::function<void()>;

}  // namespace IoPane::platform::threading
