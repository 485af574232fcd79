// SPDX-License-Identifier: MIT
// The view's row layout on any text: the first byte picks the columns (0: not
// wrapped), the rest (made well-formed) is a line. The layout grown piece by
// piece, cut at character starts the input picks, must be the layout made of
// the whole; and rows, cells and bytes must agree with each other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Oracles.h"
#include "pane/RowLayout.h"

namespace {

using IoPane::fuzz::Check;
using IoPane::pane::RowLayout;

bool CharacterStart(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int columns = data[0] % 24;
    const std::string text = IoPane::fuzz::IcuWellFormed(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const RowLayout whole(text, columns);

    // Grown in pieces whose lengths the text's own bytes give.
    RowLayout grown("", columns);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = std::min(text.size(), at + 1 + static_cast<unsigned char>(text[at]) % 7);
        while (!CharacterStart(text, next)) {
            ++next;
        }
        Check(grown.Grow(std::string_view(text).substr(0, next)));
        at = next;
    }
    Check(grown.Rows() == whole.Rows());
    Check(grown.Cells() == whole.Cells());

    std::size_t previous = 0;
    for (std::size_t row = 0; row < whole.Rows(); ++row) {
        const std::size_t start = whole.RowStart(row);
        Check(grown.RowStart(row) == start);
        Check(row == 0 ? start == 0 : start > previous);
        Check(CharacterStart(text, start));
        Check(whole.RowEnd(row) <= text.size());
        if (columns > 0 && start < whole.RowEnd(row)) {
            Check(whole.RowOf(start) == row);
            Check(whole.CellOf(text, start) == 0);
        }
        previous = start;
    }
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (!CharacterStart(text, at)) {
            continue;
        }
        const std::size_t cell = whole.CellOf(text, at);
        Check(cell == grown.CellOf(text, at));
        const std::size_t row = whole.RowOf(at);
        // The character drawn in that cell: this one, or (for a mark, which
        // has no cell of its own) the next that has one.
        const std::size_t back = whole.ByteAt(text, row, cell);
        Check(back >= whole.RowStart(row) && back <= whole.RowEnd(row));
        Check(back == whole.RowEnd(row) || whole.CellOf(text, back) == cell);
    }
    return 0;
}
