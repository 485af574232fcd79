// SPDX-License-Identifier: MIT
// An input/output failure of a stream or text adapter: a write past the largest
// length a stream can hold, a seek before its start, or a failure of the device
// beneath a stream.
#pragma once

#include <stdexcept>
#include <string>

namespace IoPane::platform::io {

class IOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace IoPane::platform::io
