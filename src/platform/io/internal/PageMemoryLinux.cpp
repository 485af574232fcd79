// SPDX-License-Identifier: MIT
// Linux: anonymous mappings that grow by remapping their page tables, so growth
// never copies, with transparent huge pages asked for so that faulting a growing
// buffer in costs one fault per 2 MiB instead of one per 4 KiB.
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "platform/io/internal/PageMemory.h"

namespace IoPane::platform::io {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// From 2 MiB on in whole huge pages, so that no extent is left to small pages.
std::size_t Mapped(std::size_t size) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t unit = size >= kHugePage ? kHugePage : page;
    return (size + unit - 1) / unit * unit;
}

std::byte* Advised(void* memory, std::size_t size) {
    // A hint only: without transparent huge pages it changes nothing.
    madvise(memory, size, MADV_HUGEPAGE);
    return static_cast<std::byte*>(memory);
}

}  // namespace

std::byte* PageMemory::Allocate(std::size_t size) {
    const std::size_t mapped = Mapped(size);
    void* memory =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return Advised(memory, mapped);
}

std::byte* PageMemory::Resize(std::byte* memory, std::size_t size, std::size_t newSize) {
    const std::size_t mapped = Mapped(size);
    const std::size_t newMapped = Mapped(newSize);
    if (newMapped == mapped) {
        return memory;
    }
    void* moved = mremap(memory, mapped, newMapped, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return Advised(moved, newMapped);
}

void PageMemory::Release(std::byte* memory, std::size_t size) noexcept {
    if (memory != nullptr) {
        munmap(memory, Mapped(size));
    }
}

}  // namespace IoPane::platform::io
