// SPDX-License-Identifier: MIT
// How a piece of a pane's text is drawn: colours and attributes as terminals
// give them, and whether it came from the error pipe.
#pragma once

#include <cstdint>

namespace IoPane::platform::forms {

// A colour as a terminal names it: the pane's own (Default), one of 256
// indexed colours, or one given as red, green and blue. The pane chooses the
// first sixteen indexed colours against its palette so that they stay
// readable; the others are drawn as given.
struct TextColor {
    // The pane's own colour, an indexed one, or one given as red, green, blue.
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };

    // Which of the three the colour is; it decides which fields below count.
    Kind kind = Kind::Default;
    std::uint8_t index = 0;  // Indexed: 0 to 255
    std::uint8_t red = 0;    // Rgb
    std::uint8_t green = 0;  // Rgb
    std::uint8_t blue = 0;   // Rgb

    // Indexed colour `index`: 0 to 15 the base colours, then the 6x6x6 cube
    // and the greys, as terminals number them.
    static constexpr TextColor Indexed(std::uint8_t index) noexcept {
        return TextColor{Kind::Indexed, index, 0, 0, 0};
    }
    // The colour given by its red, green and blue, each 0 to 255.
    static constexpr TextColor Rgb(std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue) noexcept {
        return TextColor{Kind::Rgb, 0, red, green, blue};
    }
    friend constexpr bool operator==(const TextColor&, const TextColor&) = default;
};

struct TextStyle {
    // The colour of the letters.
    TextColor foreground;
    // The colour behind them.
    TextColor background;
    // A bold face, which keeps the letters on the font's grid.
    bool bold = false;
    // The letters' colour halfway to the background.
    bool faint = false;
    // An italic face.
    bool italic = false;
    // A line under the letters.
    bool underline = false;
    // Foreground and background swapped, the pane's own colours standing in
    // for Default.
    bool reverse = false;
    // A line through the letters.
    bool strike = false;
    // Text of the error pipe: drawn in the error colour unless it has a
    // foreground of its own.
    bool error = false;

    // No colour or attribute of its own: the pane's text.
    static const TextStyle Normal;
    // Text of the error pipe with no style of its own: the error colour.
    static const TextStyle Error;

    friend constexpr bool operator==(const TextStyle&, const TextStyle&) = default;
};

inline constexpr TextStyle TextStyle::Normal{};
inline constexpr TextStyle TextStyle::Error = [] {
    TextStyle style;
    style.error = true;
    return style;
}();

}  // namespace IoPane::platform::forms
