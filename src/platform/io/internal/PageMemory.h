// SPDX-License-Identifier: MIT
// Large buffers straight from the operating system, in whole pages: the one place
// of the streams that knows which system it runs on.
//
// Memory from Allocate and Resize reads as zeros where nothing was written yet.
// Sizes are in bytes; Resize and Release must be given the size the memory was last
// allocated or resized to, since nothing is recorded beside it. Every failure throws
// std::bad_alloc and leaves the memory it was given as it was.
#pragma once

#include <cstddef>

namespace IoPane::platform::io {

class PageMemory {
public:
    PageMemory() = delete;

    static std::byte* Allocate(std::size_t size);
    // Keeps the first min(size, newSize) bytes. May move them (then the old
    // address is invalid), but never copies them on systems that can grow in place.
    static std::byte* Resize(std::byte* memory, std::size_t size, std::size_t newSize);
    static void Release(std::byte* memory, std::size_t size) noexcept;
};

}  // namespace IoPane::platform::io
