// SPDX-License-Identifier: MIT
// A sequence of bytes with one position, read and written in blocks.
//
// Block operations take a span over the caller's buffer plus an offset and a
// count inside it, so a caller can fill part of a larger buffer. A span with no
// storage (data() == nullptr) stands for a missing buffer and is rejected with
// ArgumentNullException; every argument check happens before any byte moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io/SeekOrigin.h"

namespace IoPane::platform::io {

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // Copies up to `count` bytes from the position into buffer[offset…] and
    // advances the position by the number copied, which it returns; 0 means
    // nothing was there to read. Never waits.
    virtual int Read(std::span<std::byte> buffer, int offset, int count) = 0;

    // Writes `count` bytes from buffer[offset…] at the position and advances it.
    virtual void Write(std::span<const std::byte> buffer, int offset, int count) = 0;

    // Moves the position to `offset` from `origin` and returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    // Where the next Read or Write begins, in bytes from the start.
    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t position) = 0;
    // How many bytes the stream holds.
    virtual std::int64_t Length() const = 0;

    // The byte at the position as 0…255, advancing past it, or -1 at the end.
    virtual int ReadByte();
    // Writes one byte at the position and advances past it.
    virtual void WriteByte(std::byte value);

    // Passes on whatever the stream holds back; a no-op for streams that hold nothing.
    virtual void Flush() = 0;

protected:
    // Throws the argument exception that a block operation named `operation`
    // owes its caller when buffer, offset and count do not describe a range
    // inside the buffer.
    static void CheckBufferArguments(const char* operation, const void* data, std::size_t size,
                                     int offset, int count) {
        if ((data == nullptr && count != 0) || offset < 0 || count < 0 ||
            static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > size)
            [[unlikely]] {
            ThrowBufferArgumentError(operation, data, size, offset, count);
        }
    }

private:
    [[noreturn]] static void ThrowBufferArgumentError(const char* operation, const void* data,
                                                      std::size_t size, int offset, int count);
};

}  // namespace IoPane::platform::io
