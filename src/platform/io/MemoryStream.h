// A stream over one growable in-memory buffer with a length and one position.
//
// The buffer grows geometrically and is moved with realloc, which lets the C
// library remap large buffers instead of copying them. A stream holds at most
// MaxLength bytes, the largest count its 32-bit capacity can describe; a write
// that would pass it fails with IOException and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/io/Stream.h"

namespace IoPane::platform::io {

class MemoryStream : public Stream {
public:
    static constexpr std::int64_t MaxLength = std::numeric_limits<std::int32_t>::max();

    MemoryStream();
    // Starts empty with room for `capacity` bytes; throws ArgumentOutOfRangeException when negative.
    explicit MemoryStream(int capacity);
    ~MemoryStream() override;

    int Read(std::span<std::byte> buffer, int offset, int count) override;
    void Write(std::span<const std::byte> buffer, int offset, int count) override;

    // Moving past the end is allowed; a later write fills the gap with zeros.
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Position() const override { return position_; }
    void SetPosition(std::int64_t position) override;
    std::int64_t Length() const override { return length_; }
    // Truncates or zero-extends; a position past the new end moves back to it.
    void SetLength(std::int64_t length);

    int Capacity() const noexcept { return capacity_; }
    // Throws ArgumentOutOfRangeException below the current length.
    void SetCapacity(int capacity);

    int ReadByte() override;
    void WriteByte(std::byte value) override;
    void Flush() override {}

    // A copy of all bytes from 0 to Length(), whatever the position.
    std::vector<std::byte> ToArray() const;

private:
    void CheckWritable(const char* operation, std::int64_t end) const;
    // Makes room for `end` bytes, zero-filling any gap between the length and the position.
    void PrepareWrite(std::int64_t end);
    void Reallocate(std::int64_t capacity);

    std::byte* buffer_ = nullptr;
    int capacity_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace IoPane::platform::io
