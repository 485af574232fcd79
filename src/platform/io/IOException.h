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

// A write that would take a stream past the largest length it can hold. The
// stream is as it was; it takes nothing more until something shrinks it, so
// a writer that must go on (a capture) can tell this apart from a failure.
class StreamTooLongException : public IOException {
public:
    using IOException::IOException;
};

}  // namespace IoPane::platform::io
