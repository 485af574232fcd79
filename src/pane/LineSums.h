// SPDX-License-Identifier: MIT
// A number per kept line (rows it takes, UTF-16 units it holds) and the sums
// before any line, for the view's scroll bar and accessibility's offsets.
//
// Lines sit in blocks of kBlock with a sum per block, so a prefix sum costs
// the blocks before it plus one block's lines, never a walk of every line;
// appending and trimming the front cost the lines they touch, and the front's
// whole blocks are let go as the store lets its lines go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "pane/LineStore.h"

namespace IoPane::pane {

class LineSums {
public:
    static constexpr std::size_t kBlock = 1024;

    // Empty, the next line pushed being `first`.
    void Reset(LineNumber first);
    LineNumber First() const noexcept { return first_; }
    LineNumber End() const noexcept { return base_ + values_.size(); }

    void Push(std::uint32_t value);
    // Lines First() <= line < End() only.
    void Set(LineNumber line, std::uint32_t value);
    std::uint32_t At(LineNumber line) const;
    void TrimTo(LineNumber first);       // lets lines before `first` go
    void TruncateFrom(LineNumber line);  // lets line..End() go

    // The sum over [First(), line); line is clipped to [First(), End()].
    std::uint64_t Before(LineNumber line) const;
    std::uint64_t Total() const noexcept { return total_; }
    // The line whose span holds `at` (clipped below Total()) and `at` less
    // the sum before it; lines with 0 hold nothing. End() when Total() is 0.
    std::pair<LineNumber, std::uint64_t> Find(std::uint64_t at) const;

private:
    std::deque<std::uint32_t> values_;  // values_[0] is line base_; before first_ they are 0
    std::deque<std::uint64_t> blocks_;  // blocks_[k]: the sum of values_[k * kBlock, ...)
    LineNumber base_ = 0;
    LineNumber first_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace IoPane::pane
