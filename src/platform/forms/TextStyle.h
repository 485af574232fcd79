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
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };

    Kind kind = Kind::Default;
    std::uint8_t index = 0;  // Indexed: 0 to 255
    std::uint8_t red = 0;    // Rgb
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr TextColor Indexed(std::uint8_t index) noexcept {
        return TextColor{Kind::Indexed, index, 0, 0, 0};
    }
    static constexpr TextColor Rgb(std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue) noexcept {
        return TextColor{Kind::Rgb, 0, red, green, blue};
    }
    friend constexpr bool operator==(const TextColor&, const TextColor&) = default;
};

struct TextStyle {
    TextColor foreground;
    TextColor background;
    bool bold = false;
    bool faint = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool strike = false;
    // Text of the error pipe: drawn in the error colour unless it has a
    // foreground of its own.
    bool error = false;

    static const TextStyle Normal;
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
