// SPDX-License-Identifier: MIT
#include "platform/io/Stream.h"

#include <string>

#include "platform/ArgumentException.h"

namespace IoPane::platform::io {

int Stream::ReadByte() {
    std::byte value{};
    return Read(std::span(&value, 1), 0, 1) == 0 ? -1 : static_cast<int>(value);
}

void Stream::WriteByte(std::byte value) {
    Write(std::span(&value, 1), 0, 1);
}

void Stream::ThrowBufferArgumentError(const char* operation, const void* data, std::size_t size,
                                      int offset, int count) {
    using std::to_string;
    const std::string prefix = std::string(operation) + ": ";
    if (data == nullptr && count != 0) {
        throw ArgumentNullException("buffer", prefix + "buffer is null");
    }
    if (offset < 0) {
        throw ArgumentOutOfRangeException(
            "offset", prefix + "offset is negative (" + to_string(offset) + ")");
    }
    if (count < 0) {
        throw ArgumentOutOfRangeException("count",
                                          prefix + "count is negative (" + to_string(count) + ")");
    }
    throw ArgumentException("count", prefix + "offset " + to_string(offset) + " plus count " +
                                         to_string(count) + " runs past the end of the " +
                                         to_string(size) + "-byte buffer");
}

}  // namespace IoPane::platform::io
