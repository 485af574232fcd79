// SPDX-License-Identifier: MIT
// The store's link targets, interned: each stored once, counted by the spans
// that use it and freed with the last one, bounded in number and bytes so that
// hostile output (thousands of distinct long targets) cannot hold memory for
// good. Ids are reused once freed; whoever holds one past the line that used
// it gets an empty target, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace IoPane::pane {

// A target safe to keep and to show: non-empty, well-formed UTF-8, no C0 or C1
// control or DEL, and no bidirectional control that could make it read as
// another address (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069).
bool IsSafeLinkTarget(std::string_view target) noexcept;

class LinkTable {
public:
    LinkTable(std::size_t mostLinks, std::size_t mostBytes, std::size_t longestTarget);

    // The target's id (the same while it is held), or 0 when refused.
    std::uint32_t Intern(std::string_view target);
    // A span of a line now uses / no longer uses the link. Unknown ids are passed over.
    void AddUse(std::uint32_t id) noexcept;
    void DropUse(std::uint32_t id) noexcept;
    bool Holds(std::uint32_t id) const noexcept;
    std::string_view Target(std::uint32_t id) const noexcept;
    // Frees every target (the store was cleared).
    void Clear() noexcept;

    std::size_t Count() const noexcept { return map_.size(); }
    std::size_t Bytes() const noexcept { return bytes_; }
    std::size_t MemoryBytes() const noexcept;

private:
    struct Entry {
        std::string target;  // empty: free
        std::uint32_t uses = 0;
    };
    void Free(std::uint32_t id) noexcept;
    // Frees the targets interned but never used by a line; false when there were none.
    bool ReclaimUnused() noexcept;

    std::size_t mostLinks_, mostBytes_, longestTarget_;
    std::deque<Entry> entries_;  // id - 1; a deque, so the map's views stay put
    std::vector<std::uint32_t> free_;
    std::unordered_map<std::string_view, std::uint32_t> map_;
    std::size_t bytes_ = 0;
    std::size_t unused_ =
        0;  // held, no span uses them yet: the scan for reclaiming is skipped at 0
};

}  // namespace IoPane::pane
