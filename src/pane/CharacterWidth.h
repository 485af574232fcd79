// SPDX-License-Identifier: MIT
// How many columns of a fixed-width grid a character takes, as terminals
// count them: two for East Asian wide and fullwidth characters and for
// emoji shown as pictures, none for combining marks, joiners and variation
// selectors (they belong to the character before them), one for the rest.
//
// A small table of this library's own, covering the blocks programs print in
// practice; it does not follow every Unicode version's changes at the edges.
// Controls are not asked about: the escape parser has taken them out.
#pragma once

#include <cstddef>
#include <string_view>

namespace IoPane::pane {

// The columns of code point `c`: 0, 1 or 2.
int ColumnsOf(char32_t c) noexcept;

// Decodes the character that starts at text[at] (well-formed UTF-8), giving
// its code point and its length in bytes.
struct DecodedCharacter {
    char32_t code;
    std::size_t length;
};
DecodedCharacter DecodeAt(std::string_view text, std::size_t at) noexcept;

}  // namespace IoPane::pane
