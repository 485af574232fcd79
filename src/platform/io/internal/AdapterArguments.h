// SPDX-License-Identifier: MIT
// The constructor checks the text adapters share, so that a reader and a
// writer refuse the same arguments with the same words. Internal: not installed.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/io/Stream.h"

namespace IoPane::platform::io::detail {

// The buffer size as a byte count, once `stream` exists and `bufferSize` is at
// least 1; `adapter` names the class in the messages. Throws ArgumentNullException
// or ArgumentOutOfRangeException otherwise.
inline std::size_t CheckAdapterArguments(const char* adapter, const Stream* stream,
                                         int bufferSize) {
    if (stream == nullptr) {
        throw ArgumentNullException("stream", std::string(adapter) + ": stream is null");
    }
    if (bufferSize < 1) {
        throw ArgumentOutOfRangeException(
            "bufferSize",
            std::string(adapter) + ": buffer size " + std::to_string(bufferSize) + " is below 1");
    }
    return static_cast<std::size_t>(bufferSize);
}

}  // namespace IoPane::platform::io::detail
