// SPDX-License-Identifier: MIT
#include "pane/LineSums.h"

#include <algorithm>

namespace IoPane::pane {

void LineSums::Reset(LineNumber first) {
    values_.clear();
    blocks_.clear();
    base_ = first;
    first_ = first;
    total_ = 0;
}

void LineSums::Push(std::uint32_t value) {
    if (values_.size() % kBlock == 0) {
        blocks_.push_back(0);
    }
    values_.push_back(value);
    blocks_.back() += value;
    total_ += value;
}

void LineSums::Set(LineNumber line, std::uint32_t value) {
    const auto index = static_cast<std::size_t>(line - base_);
    std::uint32_t& held = values_[index];
    blocks_[index / kBlock] += value;
    blocks_[index / kBlock] -= held;
    total_ += value;
    total_ -= held;
    held = value;
}

std::uint32_t LineSums::At(LineNumber line) const {
    return values_[static_cast<std::size_t>(line - base_)];
}

void LineSums::TrimTo(LineNumber first) {
    first = std::min(std::max(first, first_), End());
    for (LineNumber line = first_; line < first; ++line) {
        Set(line, 0);
    }
    first_ = first;
    while (values_.size() >= kBlock && base_ + kBlock <= first_) {
        values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(kBlock));
        blocks_.pop_front();
        base_ += kBlock;
    }
}

void LineSums::TruncateFrom(LineNumber line) {
    line = std::max(line, first_);
    while (End() > line) {
        const std::uint32_t value = values_.back();
        blocks_.back() -= value;
        total_ -= value;
        values_.pop_back();
        if (values_.size() % kBlock == 0) {
            blocks_.pop_back();
        }
    }
}

std::uint64_t LineSums::Before(LineNumber line) const {
    line = std::min(std::max(line, first_), End());
    const auto index = static_cast<std::size_t>(line - base_);
    const std::size_t block = index / kBlock;
    std::uint64_t sum = 0;
    if (block <= blocks_.size() / 2) {
        for (std::size_t k = 0; k < block; ++k) {
            sum += blocks_[k];
        }
    } else {
        // Nearer the end (where the view mostly is): count back from the total.
        sum = total_;
        for (std::size_t k = block; k < blocks_.size(); ++k) {
            sum -= blocks_[k];
        }
    }
    for (std::size_t i = block * kBlock; i < index; ++i) {
        sum += values_[i];
    }
    return sum;
}

std::pair<LineNumber, std::uint64_t> LineSums::Find(std::uint64_t at) const {
    if (total_ == 0) {
        return {End(), 0};
    }
    at = std::min(at, total_ - 1);
    std::size_t block = 0;
    std::uint64_t before = 0;
    while (block < blocks_.size() && before + blocks_[block] <= at) {
        before += blocks_[block];
        ++block;
    }
    std::size_t index = block * kBlock;
    while (index < values_.size() && before + values_[index] <= at) {
        before += values_[index];
        ++index;
    }
    return {base_ + index, at - before};
}

}  // namespace IoPane::pane
