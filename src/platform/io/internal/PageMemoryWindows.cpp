// SPDX-License-Identifier: MIT
// Windows: address space reserved once, with room for the largest stream on
// 64-bit systems, and committed page by page as the buffer grows, so growth
// never moves or copies what the buffer holds. Reserving costs no memory, only
// address space, of which a 64-bit process has terabytes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/io/internal/PageMemory.h"

namespace IoPane::platform::io {

namespace {

constexpr std::size_t kReservation = sizeof(void*) >= 8 ? std::size_t{1} << 31 : 0;

std::size_t Committed(std::size_t size) {
    static const std::size_t page = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return (std::max<std::size_t>(size, 1) + page - 1) / page * page;
}

std::byte* Reserve(std::size_t committed) {
    void* base =
        VirtualAlloc(nullptr, std::max(kReservation, committed), MEM_RESERVE, PAGE_NOACCESS);
    if (base == nullptr && kReservation > committed) {
        // Address space is short (a 32-bit process, or a limit): reserve what is asked.
        base = VirtualAlloc(nullptr, committed, MEM_RESERVE, PAGE_NOACCESS);
    }
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    if (VirtualAlloc(base, committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        VirtualFree(base, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    return static_cast<std::byte*>(base);
}

// Whether `wanted` bytes right after `end` are reserved, unused, as part of the
// reservation that starts at `base`. Pages given back on shrinking may be listed
// apart from pages never used, so the query walks region after region.
bool ReservedAfter(const std::byte* base, const std::byte* end, std::size_t wanted) {
    std::size_t found = 0;
    while (found < wanted) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(end + found, &info, sizeof info) == 0 || info.AllocationBase != base ||
            info.State != MEM_RESERVE) {
            return false;
        }
        found += info.RegionSize;
    }
    return true;
}

}  // namespace

std::byte* PageMemory::Allocate(std::size_t size) {
    return Reserve(Committed(size));
}

std::byte* PageMemory::Resize(std::byte* memory, std::size_t size, std::size_t newSize) {
    const std::size_t committed = Committed(size);
    const std::size_t newCommitted = Committed(newSize);
    if (newCommitted == committed) {
        return memory;
    }
    if (newCommitted < committed) {
        // Hands the pages back; the address space stays reserved for regrowth.
        VirtualFree(memory + newCommitted, committed - newCommitted, MEM_DECOMMIT);
        return memory;
    }
    const std::size_t more = newCommitted - committed;
    if (ReservedAfter(memory, memory + committed, more)) {
        if (VirtualAlloc(memory + committed, more, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
    std::byte* grown = Reserve(newCommitted);
    std::memcpy(grown, memory, committed);
    VirtualFree(memory, 0, MEM_RELEASE);
    return grown;
}

void PageMemory::Release(std::byte* memory, std::size_t /*size*/) noexcept {
    if (memory != nullptr) {
        VirtualFree(memory, 0, MEM_RELEASE);
    }
}

}  // namespace IoPane::platform::io
