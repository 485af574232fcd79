// SPDX-License-Identifier: MIT
#pragma once

namespace IoPane::platform::io {

// The reference point of a seek.
enum class SeekOrigin { Begin, Current, End };

}  // namespace IoPane::platform::io
