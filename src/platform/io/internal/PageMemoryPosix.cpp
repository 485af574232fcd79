// SPDX-License-Identifier: MIT
// Other POSIX systems: anonymous mappings with nothing beyond POSIX. Without a way
// to grow a mapping in place, growth maps anew and copies; geometric growth above
// keeps that to a constant cost per byte.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/io/internal/PageMemory.h"

#if !defined(MAP_ANONYMOUS) && defined(MAP_ANON)
#define MAP_ANONYMOUS MAP_ANON
#endif

namespace IoPane::platform::io {

namespace {

std::size_t Mapped(std::size_t size) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (std::max<std::size_t>(size, 1) + page - 1) / page * page;
}

}  // namespace

std::byte* PageMemory::Allocate(std::size_t size) {
    void* memory =
        mmap(nullptr, Mapped(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<std::byte*>(memory);
}

std::byte* PageMemory::Resize(std::byte* memory, std::size_t size, std::size_t newSize) {
    const std::size_t mapped = Mapped(size);
    const std::size_t newMapped = Mapped(newSize);
    if (newMapped == mapped) {
        return memory;
    }
    if (newMapped < mapped) {
        munmap(memory + newMapped, mapped - newMapped);
        return memory;
    }
    std::byte* grown = Allocate(newSize);
    std::memcpy(grown, memory, mapped);
    munmap(memory, mapped);
    return grown;
}

void PageMemory::Release(std::byte* memory, std::size_t size) noexcept {
    if (memory != nullptr) {
        munmap(memory, Mapped(size));
    }
}

}  // namespace IoPane::platform::io
