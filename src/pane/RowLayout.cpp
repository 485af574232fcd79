// SPDX-License-Identifier: MIT
#include "pane/RowLayout.h"

#include <algorithm>

namespace IoPane::pane {

namespace {

bool PlainAscii(std::string_view text) noexcept {
    // One pass without early exit vectorises; long lines are where it counts.
    unsigned char outside = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        outside |= static_cast<unsigned char>((byte < 0x20) | (byte > 0x7e));
    }
    return outside == 0;
}

}  // namespace

std::size_t RowLayout::CellsOf(char32_t code, std::size_t cell, int columns) noexcept {
    if (code == U'\t') {
        std::size_t cells = kTabCells - cell % kTabCells;
        if (columns > 0) {
            const auto width = static_cast<std::size_t>(columns);
            cells = cell >= width ? kTabCells : std::min(cells, width - cell);
            cells = std::max<std::size_t>(cells, 1);
        }
        return cells;
    }
    if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
        return 1;
    }
    return static_cast<std::size_t>(ColumnsOf(code));
}

std::uint64_t RowLayout::Sample(std::string_view text, std::size_t from, std::size_t to) noexcept {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = from; i < to; ++i) {
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    }
    return hash;
}

RowLayout::RowLayout(std::string_view text, int columns)
    : columns_(std::max(columns, 0)), simple_(true), bytes_(0) {
    if (columns_ == 0) {
        checkpoints_.push_back({0, 0});
    }
    Continue(text);
}

bool RowLayout::Grow(std::string_view text) {
    if (text.size() < bytes_) {
        return false;
    }
    const std::size_t head = std::min(bytes_, kSampleBytes);
    const std::size_t tail = bytes_ > kSampleBytes ? bytes_ - kSampleBytes : 0;
    if (Sample(text, 0, head) != head_ || Sample(text, std::max(tail, head), bytes_) != tail_) {
        return false;
    }
    Continue(text);
    return true;
}

bool RowLayout::Grow(std::string_view text, std::size_t from) {
    if (from > bytes_ || from > text.size()) {
        return false;
    }
    Rewind(text, from);
    Continue(text);
    return true;
}

void RowLayout::Rewind(std::string_view text, std::size_t from) {
    if (simple_ || from == bytes_) {
        // Plain ASCII before `from`: Continue works it out from the byte count.
        if (simple_) {
            bytes_ = from;
        }
        return;
    }
    if (columns_ == 0) {
        // A checkpoint at `from` still holds: where a character starts
        // depends only on what comes before it.
        while (checkpoints_.size() > 1 && checkpoints_.back().byte > from) {
            checkpoints_.pop_back();
        }
        const Start start = checkpoints_.back();
        std::size_t end = start.cell;
        Walk(text, start.byte, from, start.cell, 0,
             [&](std::size_t, std::size_t, char32_t, std::size_t cell, std::size_t cells) {
                 end = cell + cells;
                 return true;
             });
        bytes_ = from;
        endCell_ = end;
        return;
    }
    // The row holding `from` goes again from its start; so does the row
    // before when `from` starts a row, since whether the changed character
    // still fitted there decided that row's end.
    std::size_t row = RowOf(from);
    if (row > 0 && RowStart(row) == from) {
        --row;
    }
    rowStarts_.resize(row);
    const std::size_t start = RowStart(row);
    bytes_ = start;
    endCell_ = 0;
}

void RowLayout::Continue(std::string_view text) {
    const std::size_t from = bytes_;
    if (simple_ && PlainAscii(text.substr(from))) {
        bytes_ = text.size();
        cells_ = columns_ > 0 ? std::min(bytes_, static_cast<std::size_t>(columns_)) : bytes_;
        endCell_ = columns_ > 0 && bytes_ > 0
                       ? bytes_ - (Rows() - 1) * static_cast<std::size_t>(columns_)
                       : bytes_;
        Remember(text);
        return;
    }
    if (simple_) {
        // What was plain arithmetic becomes a list from here on.
        simple_ = false;
        if (columns_ > 0) {
            const auto width = static_cast<std::size_t>(columns_);
            for (std::size_t start = width; start < from; start += width) {
                rowStarts_.push_back(start);
            }
            endCell_ = from - (rowStarts_.empty() ? 0 : rowStarts_.back());
        } else {
            for (std::size_t at = kCheckpointBytes; at < from; at += kCheckpointBytes) {
                checkpoints_.push_back({at, at});
            }
            endCell_ = from;
        }
    }
    bytes_ = text.size();
    if (columns_ == 0) {
        std::size_t next = checkpoints_.back().byte + kCheckpointBytes;
        std::size_t end = endCell_;
        Walk(text, from, text.size(), endCell_, 0,
             [&](std::size_t at, std::size_t, char32_t, std::size_t cell, std::size_t cells) {
                 if (at >= next) {  // inside a run of marks too: no walk grows past it
                     checkpoints_.push_back({at, cell});
                     next = at + kCheckpointBytes;
                 }
                 end = cell + cells;
                 return true;
             });
        cells_ = endCell_ = end;
        Remember(text);
        return;
    }
    const auto width = static_cast<std::size_t>(columns_);
    std::size_t cell = endCell_;
    std::size_t rowStart = rowStarts_.empty() ? 0 : rowStarts_.back();
    for (std::size_t at = from; at < text.size();) {
        const auto ch = static_cast<unsigned char>(text[at]);
        char32_t code = ch;
        std::size_t length = 1;
        if (ch >= 0x80) {
            const DecodedCharacter decoded = DecodeAt(text, at);
            code = decoded.code;
            length = decoded.length == 0 ? 1 : std::min(decoded.length, text.size() - at);
        }
        std::size_t cells = CellsOf(code, cell, columns_);
        if (cell > 0 && ((cells > 0 && cell + cells > width) || at - rowStart >= kMostRowBytes)) {
            cells_ = std::max(cells_, cell);
            rowStarts_.push_back(at);
            rowStart = at;
            cell = 0;
            cells = CellsOf(code, 0, columns_);
        }
        cell += cells;
        at += length;
    }
    cells_ = std::max(cells_, cell);
    endCell_ = cell;
    Remember(text);
}

void RowLayout::Remember(std::string_view text) {
    const std::size_t head = std::min(bytes_, kSampleBytes);
    const std::size_t tail = bytes_ > kSampleBytes ? bytes_ - kSampleBytes : 0;
    head_ = Sample(text, 0, head);
    tail_ = Sample(text, std::max(tail, head), bytes_);
}

std::size_t RowLayout::Rows() const noexcept {
    if (simple_ && columns_ > 0) {
        const auto width = static_cast<std::size_t>(columns_);
        return std::max<std::size_t>(1, (bytes_ + width - 1) / width);
    }
    return rowStarts_.size() + 1;
}

std::size_t RowLayout::RowStart(std::size_t row) const noexcept {
    if (row == 0) {
        return 0;
    }
    if (simple_) {
        return columns_ > 0 ? std::min(bytes_, row * static_cast<std::size_t>(columns_)) : bytes_;
    }
    return row - 1 < rowStarts_.size() ? rowStarts_[row - 1] : bytes_;
}

std::size_t RowLayout::RowEnd(std::size_t row) const noexcept {
    return row + 1 >= Rows() ? bytes_ : RowStart(row + 1);
}

std::size_t RowLayout::RowOf(std::size_t byte) const noexcept {
    if (columns_ == 0) {
        return 0;
    }
    if (simple_) {
        const auto width = static_cast<std::size_t>(columns_);
        return std::min(byte / width, Rows() - 1);
    }
    const auto after = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), byte);
    std::size_t row = static_cast<std::size_t>(after - rowStarts_.begin());
    // The end of a line that fills its last row shows after that row's last
    // cell, not at the start of a row of its own.
    return std::min(row, Rows() - 1);
}

RowLayout::Start RowLayout::StartNear(std::size_t row, std::size_t cell) const noexcept {
    if (simple_) {
        const std::size_t start = RowStart(row);
        return {std::min(start + cell, RowEnd(row)), std::min(cell, RowEnd(row) - start)};
    }
    if (columns_ > 0) {
        return {RowStart(row), 0};
    }
    const auto after = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), cell,
        [](std::size_t wanted, const Start& start) { return wanted < start.cell; });
    return *(after - 1);
}

std::size_t RowLayout::CellOf(std::string_view text, std::size_t byte) const noexcept {
    byte = std::min(byte, bytes_);
    const std::size_t row = RowOf(byte);
    if (simple_) {
        return byte - RowStart(row);
    }
    Start start{RowStart(row), 0};
    if (columns_ == 0) {
        const auto after = std::upper_bound(
            checkpoints_.begin(), checkpoints_.end(), byte,
            [](std::size_t wanted, const Start& point) { return wanted < point.byte; });
        start = *(after - 1);
    }
    std::size_t found = start.cell;
    Walk(text, start.byte, byte, start.cell, columns_,
         [&](std::size_t, std::size_t, char32_t, std::size_t cell, std::size_t cells) {
             found = cell + cells;
             return true;
         });
    return found;
}

std::size_t RowLayout::ByteAt(std::string_view text, std::size_t row,
                              std::size_t cell) const noexcept {
    const Start start = StartNear(row, cell);
    if (simple_) {
        return start.byte;
    }
    const std::size_t end = RowEnd(row);
    std::size_t found = end;
    Walk(text, start.byte, end, start.cell, columns_,
         [&](std::size_t byte, std::size_t, char32_t, std::size_t first, std::size_t cells) {
             if (cells > 0 && cell < first + cells) {
                 found = byte;
                 return false;
             }
             return true;
         });
    return found;
}

}  // namespace IoPane::pane
