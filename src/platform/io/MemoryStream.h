// SPDX-License-Identifier: MIT
// A stream over one growable in-memory buffer with a length and one position.
//
// The buffer grows geometrically; a large one comes from the system's pages and
// grows without copying what the stream holds wherever the system allows it. A stream holds at most
// MaxLength bytes, the largest count its 32-bit capacity can describe; a write
// that would pass it fails with IOException and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "platform/io/Stream.h"

namespace IoPane::platform::io {

class MemoryStream : public Stream {
public:
    // The longest a stream may grow: the largest count an int capacity describes.
    static constexpr std::int64_t MaxLength = std::numeric_limits<std::int32_t>::max();

    MemoryStream();
    // Starts empty with room for `capacity` bytes; throws ArgumentOutOfRangeException when
    // negative.
    explicit MemoryStream(int capacity);
    ~MemoryStream() override;

    // Defined below: the pipe's every operation goes through these.
    int Read(std::span<std::byte> buffer, int offset, int count) override;
    void Write(std::span<const std::byte> buffer, int offset, int count) override;

    // Moving past the end is allowed; a later write fills the gap with zeros.
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Position() const override { return position_; }
    void SetPosition(std::int64_t position) override;
    std::int64_t Length() const override { return length_; }
    // Truncates or zero-extends; a position past the new end moves back to it.
    void SetLength(std::int64_t length);

    // The bytes the stream has room for before it grows.
    int Capacity() const noexcept { return capacity_; }
    // Throws ArgumentOutOfRangeException below the current length.
    void SetCapacity(int capacity);

    int ReadByte() override;
    void WriteByte(std::byte value) override;
    void Flush() override {}

    // A copy of all bytes from 0 to Length(), whatever the position.
    std::vector<std::byte> ToArray() const;

protected:
    // For streams built on this one that let go of their oldest bytes, as a
    // pipe does with bytes already read: forgets the first `count` bytes and
    // moves the rest to the front, so Length() shrinks by `count` and the
    // position moves back with the bytes (to 0 if it was among those
    // forgotten). The capacity stays; SetCapacity gives memory back. Costs one
    // copy of the bytes kept. Throws ArgumentOutOfRangeException, changing
    // nothing, for a count outside 0..Length().
    void DiscardFront(std::int64_t count);
    // The bytes held, valid until the next change of the stream.
    const std::byte* Data() const noexcept { return buffer_; }

private:
    std::int64_t SeekFrom(std::int64_t offset, SeekOrigin origin);
    [[noreturn]] static void ThrowTooLong(const char* operation, std::int64_t end);
    void CheckWritable(const char* operation, std::int64_t end) const {
        if (end > MaxLength) [[unlikely]] {
            ThrowTooLong(operation, end);
        }
    }
    // Makes room for `end` bytes, zero-filling any gap between the length and the position.
    void PrepareWrite(std::int64_t end);
    void Reallocate(std::int64_t capacity);
    void Release() noexcept;

    std::byte* buffer_ = nullptr;
    bool mapped_ = false;  // buffer_ is a memory mapping rather than from the heap
    int capacity_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
};

inline int MemoryStream::Read(std::span<std::byte> buffer, int offset, int count) {
    CheckBufferArguments("Read", buffer.data(), buffer.size(), offset, count);
    const std::int64_t available = length_ - position_;
    if (available <= 0 || count == 0) {
        return 0;
    }
    const int copied = count < available ? count : static_cast<int>(available);
    std::memcpy(buffer.data() + offset, buffer_ + position_, static_cast<std::size_t>(copied));
    position_ += copied;
    return copied;
}

inline void MemoryStream::Write(std::span<const std::byte> buffer, int offset, int count) {
    CheckBufferArguments("Write", buffer.data(), buffer.size(), offset, count);
    const std::int64_t end = position_ + count;
    CheckWritable("Write", end);
    if (count == 0) {
        return;
    }
    if (end > capacity_ || position_ > length_) [[unlikely]] {
        PrepareWrite(end);
    }
    std::memcpy(buffer_ + position_, buffer.data() + offset, static_cast<std::size_t>(count));
    position_ = end;
    if (end > length_) {
        length_ = end;
    }
}

inline std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    if (origin == SeekOrigin::Begin && offset >= 0 && offset <= MaxLength) [[likely]] {
        position_ = offset;
        return offset;
    }
    return SeekFrom(offset, origin);
}

}  // namespace IoPane::platform::io
