// SPDX-License-Identifier: MIT
#include "pane/LinkTable.h"

#include "pane/internal/Utf8Scan.h"

namespace IoPane::pane {

bool IsSafeLinkTarget(std::string_view target) noexcept {
    if (target.empty()) {
        return false;
    }
    std::size_t at = 0;
    while (at < target.size()) {
        const auto b0 = static_cast<unsigned char>(target[at]);
        if (b0 < 0x80) {
            if (b0 < 0x20 || b0 == 0x7F) {
                return false;
            }
            ++at;
            continue;
        }
        const std::size_t length = internal::CharacterLength(target, at);
        if (length == 0) {
            return false;
        }
        char32_t code = 0;
        if (length == 2) {
            code = (b0 & 0x1Fu) << 6 | (static_cast<unsigned char>(target[at + 1]) & 0x3Fu);
        } else if (length == 3) {
            code = (b0 & 0x0Fu) << 12 | (static_cast<unsigned char>(target[at + 1]) & 0x3Fu) << 6 |
                   (static_cast<unsigned char>(target[at + 2]) & 0x3Fu);
        }
        const bool c1 = code >= 0x80 && code <= 0x9F;
        const bool bidi = code == 0x061C || code == 0x200E || code == 0x200F ||
                          (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        if (c1 || bidi) {
            return false;
        }
        at += length;
    }
    return true;
}

LinkTable::LinkTable(std::size_t mostLinks, std::size_t mostBytes, std::size_t longestTarget)
    : mostLinks_(mostLinks), mostBytes_(mostBytes), longestTarget_(longestTarget) {}

std::uint32_t LinkTable::Intern(std::string_view target) {
    if (target.size() > longestTarget_ || !IsSafeLinkTarget(target)) {
        return 0;
    }
    if (const auto found = map_.find(target); found != map_.end()) {
        return found->second;
    }
    auto full = [&] { return map_.size() >= mostLinks_ || bytes_ + target.size() > mostBytes_; };
    if (full() && (!ReclaimUnused() || full())) {
        return 0;
    }
    std::uint32_t id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else {
        entries_.emplace_back();
        id = static_cast<std::uint32_t>(entries_.size());
    }
    Entry& entry = entries_[id - 1];
    entry.target.assign(target);
    entry.uses = 0;
    map_.emplace(std::string_view(entry.target), id);
    bytes_ += target.size();
    ++unused_;
    return id;
}

bool LinkTable::Holds(std::uint32_t id) const noexcept {
    return id != 0 && id <= entries_.size() && !entries_[id - 1].target.empty();
}

void LinkTable::AddUse(std::uint32_t id) noexcept {
    if (Holds(id) && entries_[id - 1].uses++ == 0) {
        --unused_;
    }
}

void LinkTable::DropUse(std::uint32_t id) noexcept {
    if (Holds(id) && entries_[id - 1].uses > 0 && --entries_[id - 1].uses == 0) {
        ++unused_;  // Free counts it out again
        Free(id);
    }
}

std::string_view LinkTable::Target(std::uint32_t id) const noexcept {
    return Holds(id) ? std::string_view(entries_[id - 1].target) : std::string_view();
}

void LinkTable::Free(std::uint32_t id) noexcept {
    Entry& entry = entries_[id - 1];
    if (entry.uses == 0) {
        --unused_;
    }
    map_.erase(std::string_view(entry.target));
    bytes_ -= entry.target.size();
    std::string().swap(entry.target);  // give the bytes back, not just the length
    entry.uses = 0;
    free_.push_back(id);
    if (map_.empty()) {
        Clear();  // the last target went: the table's own room goes too
    }
}

bool LinkTable::ReclaimUnused() noexcept {
    if (unused_ == 0) {
        return false;
    }
    bool any = false;
    for (std::uint32_t id = 1; id <= entries_.size(); ++id) {
        if (!entries_[id - 1].target.empty() && entries_[id - 1].uses == 0) {
            Free(id);
            any = true;
        }
    }
    return any;
}

void LinkTable::Clear() noexcept {
    map_.clear();
    std::deque<Entry>().swap(entries_);
    std::vector<std::uint32_t>().swap(free_);
    bytes_ = 0;
    unused_ = 0;
}

std::size_t LinkTable::MemoryBytes() const noexcept {
    std::size_t bytes = entries_.size() * sizeof(Entry) + free_.capacity() * sizeof(std::uint32_t) +
                        map_.bucket_count() * sizeof(void*) +
                        map_.size() * (sizeof(std::string_view) + 2 * sizeof(void*) + 8);
    for (const Entry& entry : entries_) {
        if (entry.target.capacity() > sizeof(std::string) - 1) {
            bytes += entry.target.capacity() + 1;
        }
    }
    return bytes;
}

}  // namespace IoPane::pane
