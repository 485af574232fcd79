// SPDX-License-Identifier: MIT
// How a run of the pane's text looks, as terminals describe it: colours by
// their palette index or as 24-bit values, and the attributes SGR sets. The
// error colour is not a style: an error line carries a line flag, so that a
// palette change recolours it without touching the text.
#pragma once

#include <cstdint>

namespace IoPane::pane {

struct Color {
    // Default: the pane's own foreground or background. Indexed: 0-7 the base
    // colours, 8-15 the bright ones, 16-255 the 256-colour cube and greys.
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0, red = 0, green = 0, blue = 0;

    static constexpr Color Indexed(std::uint8_t i) noexcept {
        Color c;
        c.kind = Kind::Indexed;
        c.index = i;
        return c;
    }
    static constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
        Color c;
        c.kind = Kind::Rgb;
        c.red = r;
        c.green = g;
        c.blue = b;
        return c;
    }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

struct Style {
    Color foreground, background;
    bool bold = false, faint = false, italic = false, underline = false, reverse = false,
         strike = false;
    friend constexpr bool operator==(const Style&, const Style&) = default;
};

}  // namespace IoPane::pane
