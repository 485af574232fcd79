// SPDX-License-Identifier: MIT
// How one line's text falls into rows of cells, as a terminal wraps it.
//
// Each character takes ColumnsOf(c) cells (wide 2, combining 0), a tab runs to
// the next stop every kTabCells cells of its row, a control character that
// got this far takes one cell (it is drawn as U+FFFD). Wrapping at `columns`
// starts a row where a character would not fit whole; a row also ends after
// kMostRowBytes bytes, so that a hostile run of zero-width marks cannot make
// one row whose every paint walks megabytes.
//
// The layout keeps what a paint needs to start anywhere without walking the
// line from its start: the byte each row starts at (wrapped), or a checkpoint
// of byte and cell every kCheckpointBytes (not wrapped). A line of plain
// printable ASCII keeps nothing: its rows and cells are arithmetic.
// It holds no text: calls that walk take the line's text again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace IoPane::pane {

class RowLayout {
public:
    static constexpr int kTabCells = 8;
    static constexpr std::size_t kCheckpointBytes = 4096;
    static constexpr std::size_t kMostRowBytes = std::size_t{64} * 1024;

    // `columns` 0: the line is not wrapped and is one row.
    RowLayout(std::string_view text, int columns);

    // Lays out what was added to the end of the text, for a line that grew
    // (a terminal's line in progress), at the cost of what it grew by. False,
    // changing nothing, when the text did not grow from the one laid out:
    // shorter, or different in its first or last kSampleBytes before the old
    // end. A rewrite between those that kept the length is not seen; the
    // owner that knows of one makes a new layout.
    bool Grow(std::string_view text);
    // Lays out again from byte `from` on (a character start), for a text whose
    // first `from` bytes are those laid out (the store's damage says which):
    // at the cost of the row holding `from` and what follows, and exact
    // however the rest changed. False, changing nothing, when `from` is past
    // the end of either. Cells() of a wrapped line stays at least what it was.
    bool Grow(std::string_view text, std::size_t from);
    static constexpr std::size_t kSampleBytes = 4096;

    int Columns() const noexcept { return columns_; }
    std::size_t Bytes() const noexcept { return bytes_; }
    std::size_t Rows() const noexcept;
    std::size_t RowStart(std::size_t row) const noexcept;
    std::size_t RowEnd(std::size_t row) const noexcept;  // the next row's start, or Bytes()
    // The row holding `byte` (the last row for Bytes()).
    std::size_t RowOf(std::size_t byte) const noexcept;
    // Cells of the whole line when not wrapped; of the widest row when wrapped.
    std::size_t Cells() const noexcept { return cells_; }

    // A character start at or before cell `cell` of `row`, and the cell it
    // starts at (within the row): where a walk to that cell begins.
    struct Start {
        std::size_t byte = 0, cell = 0;
    };
    Start StartNear(std::size_t row, std::size_t cell) const noexcept;
    // The cell of `byte` within its row, walking from the nearest start.
    std::size_t CellOf(std::string_view text, std::size_t byte) const noexcept;
    // The character start whose cells hold `cell` of `row` (the row's end past
    // its last cell); a click on a wide character's right half finds it too.
    std::size_t ByteAt(std::string_view text, std::size_t row, std::size_t cell) const noexcept;

    // The cells the character `code` takes at `cell` of a row `columns` wide (0: unbounded).
    static std::size_t CellsOf(char32_t code, std::size_t cell, int columns) noexcept;

    // Calls visit(byte, length, code, cell, cells) for each character of
    // text[from, to), the first at `cell`, with a row `columns` wide, until
    // visit returns false.
    template <class Visit>
    static void Walk(std::string_view text, std::size_t from, std::size_t to, std::size_t cell,
                     int columns, Visit&& visit);

private:
    void Continue(std::string_view text);
    void Remember(std::string_view text);
    void Rewind(std::string_view text, std::size_t from);
    static std::uint64_t Sample(std::string_view text, std::size_t from, std::size_t to) noexcept;

    int columns_;
    bool simple_;
    std::size_t bytes_;
    std::size_t cells_ = 0;
    std::size_t endCell_ = 0;             // the cell after the last character, in its row
    std::uint64_t head_ = 0, tail_ = 0;   // samples of the text laid out, for Grow
    std::vector<std::size_t> rowStarts_;  // of rows after the first (wrapped, not simple)
    std::vector<Start> checkpoints_;      // (not wrapped, not simple); the first is {0, 0}
};

}  // namespace IoPane::pane

#include "pane/CharacterWidth.h"

namespace IoPane::pane {

template <class Visit>
void RowLayout::Walk(std::string_view text, std::size_t from, std::size_t to, std::size_t cell,
                     int columns, Visit&& visit) {
    to = std::min(to, text.size());
    for (std::size_t at = from; at < to;) {
        const auto ch = static_cast<unsigned char>(text[at]);
        char32_t code = ch;
        std::size_t length = 1;
        if (ch >= 0x80) {
            const DecodedCharacter decoded = DecodeAt(text, at);
            code = decoded.code;
            length = decoded.length == 0 ? 1 : std::min(decoded.length, text.size() - at);
        }
        const std::size_t cells = CellsOf(code, cell, columns);
        if (!visit(at, length, code, cell, cells)) {
            return;
        }
        cell += cells;
        at += length;
    }
}

}  // namespace IoPane::pane
