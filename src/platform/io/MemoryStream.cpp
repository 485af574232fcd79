// SPDX-License-Identifier: MIT
#include "platform/io/MemoryStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "platform/io/internal/PageMemory.h"

namespace IoPane::platform::io {

namespace {

constexpr std::int64_t kMinimumGrowth = 256;

// Buffers from this size on come from the system's pages directly, which grow
// without copying what the stream holds, whatever the heap looks like. Below it
// the heap serves, and reuses freed memory without faulting it in again.
constexpr std::int64_t kMapThreshold = std::int64_t{8} << 20;

std::string TooLongMessage(const char* operation, std::int64_t end) {
    return std::string(operation) + ": the stream would grow to " + std::to_string(end) +
           " bytes, past its largest length of " + std::to_string(MemoryStream::MaxLength) +
           " bytes";
}

}  // namespace

MemoryStream::MemoryStream() = default;

MemoryStream::MemoryStream(int capacity) {
    if (capacity < 0) {
        throw ArgumentOutOfRangeException(
            "capacity", "MemoryStream: capacity is negative (" + std::to_string(capacity) + ")");
    }
    if (capacity > 0) {
        Reallocate(capacity);
    }
}

MemoryStream::~MemoryStream() {
    Release();
}

std::int64_t MemoryStream::SeekFrom(std::int64_t offset, SeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case SeekOrigin::Begin:
            base = 0;
            break;
        case SeekOrigin::Current:
            base = position_;
            break;
        case SeekOrigin::End:
            base = length_;
            break;
        default:
            throw ArgumentException(
                "origin", "Seek: unknown origin " + std::to_string(static_cast<int>(origin)));
    }
    // base is within [0, MaxLength], so these bounds cannot overflow.
    if (offset < -base) {
        throw IOException("Seek: offset " + std::to_string(offset) +
                          " moves before the beginning of the stream");
    }
    if (offset > MaxLength - base) {
        throw ArgumentOutOfRangeException("offset", "Seek: offset " + std::to_string(offset) +
                                                        " moves past the largest length of " +
                                                        std::to_string(MaxLength) + " bytes");
    }
    position_ = base + offset;
    return position_;
}

void MemoryStream::SetPosition(std::int64_t position) {
    if (position < 0 || position > MaxLength) {
        throw ArgumentOutOfRangeException(
            "position", "SetPosition: position " + std::to_string(position) + " is outside 0.." +
                            std::to_string(MaxLength));
    }
    position_ = position;
}

void MemoryStream::SetLength(std::int64_t length) {
    if (length < 0 || length > MaxLength) {
        throw ArgumentOutOfRangeException("length", "SetLength: length " + std::to_string(length) +
                                                        " is outside 0.." +
                                                        std::to_string(MaxLength));
    }
    if (length > capacity_) {
        Reallocate(length);
    }
    if (length > length_) {
        std::memset(buffer_ + length_, 0, static_cast<std::size_t>(length - length_));
    }
    length_ = length;
    position_ = std::min(position_, length_);
}

void MemoryStream::SetCapacity(int capacity) {
    if (capacity < length_) {
        throw ArgumentOutOfRangeException("capacity",
                                          "SetCapacity: capacity " + std::to_string(capacity) +
                                              " is below the length " + std::to_string(length_));
    }
    if (capacity != capacity_) {
        Reallocate(capacity);
    }
}

int MemoryStream::ReadByte() {
    if (position_ >= length_) {
        return -1;
    }
    return static_cast<int>(buffer_[position_++]);
}

void MemoryStream::WriteByte(std::byte value) {
    const std::int64_t end = position_ + 1;
    CheckWritable("WriteByte", end);
    PrepareWrite(end);
    buffer_[position_] = value;
    position_ = end;
    length_ = std::max(length_, end);
}

void MemoryStream::DiscardFront(std::int64_t count) {
    if (count < 0 || count > length_) {
        throw ArgumentOutOfRangeException("count",
                                          "DiscardFront: cannot forget " + std::to_string(count) +
                                              " bytes of a stream of " + std::to_string(length_));
    }
    if (count == 0) {
        return;
    }
    const std::int64_t kept = length_ - count;
    if (kept > 0) {
        std::memmove(buffer_, buffer_ + count, static_cast<std::size_t>(kept));
    }
    length_ = kept;
    position_ = position_ > count ? position_ - count : 0;
}

std::vector<std::byte> MemoryStream::ToArray() const {
    return std::vector<std::byte>(buffer_, buffer_ + length_);
}

void MemoryStream::ThrowTooLong(const char* operation, std::int64_t end) {
    throw StreamTooLongException(TooLongMessage(operation, end));
}

void MemoryStream::PrepareWrite(std::int64_t end) {
    if (end > capacity_) {
        const std::int64_t doubled = std::int64_t{capacity_} * 2;
        Reallocate(std::min(std::max({end, doubled, kMinimumGrowth}), MaxLength));
    }
    if (position_ > length_) {
        std::memset(buffer_ + length_, 0, static_cast<std::size_t>(position_ - length_));
    }
}

void MemoryStream::Reallocate(std::int64_t capacity) {
    // Every failure below leaves the old buffer as it was, so the stream stays intact.
    const auto size = static_cast<std::size_t>(capacity);
    if (capacity >= kMapThreshold) {
        if (mapped_) {
            buffer_ = PageMemory::Resize(buffer_, static_cast<std::size_t>(capacity_), size);
        } else {
            std::byte* pages = PageMemory::Allocate(size);
            // An empty stream may have no heap buffer at all, and memcpy takes no null.
            if (length_ > 0) {
                std::memcpy(pages, buffer_, static_cast<std::size_t>(length_));
            }
            std::free(buffer_);
            buffer_ = pages;
            mapped_ = true;
        }
        capacity_ = static_cast<int>(capacity);
        return;
    }
    if (mapped_) {
        // Shrinking back below the mapping threshold.
        void* small = std::malloc(std::max<std::size_t>(size, 1));
        if (small == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(small, buffer_, static_cast<std::size_t>(length_));
        PageMemory::Release(buffer_, static_cast<std::size_t>(capacity_));
        buffer_ = static_cast<std::byte*>(small);
        mapped_ = false;
        capacity_ = static_cast<int>(capacity);
        return;
    }
    if (capacity == 0) {
        std::free(buffer_);
        buffer_ = nullptr;
        capacity_ = 0;
        return;
    }
    void* grown = std::realloc(buffer_, size);
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    buffer_ = static_cast<std::byte*>(grown);
    capacity_ = static_cast<int>(capacity);
}

void MemoryStream::Release() noexcept {
    if (mapped_) {
        PageMemory::Release(buffer_, static_cast<std::size_t>(capacity_));
    } else {
        std::free(buffer_);
    }
    buffer_ = nullptr;
    mapped_ = false;
    capacity_ = 0;
}

}  // namespace IoPane::platform::io
