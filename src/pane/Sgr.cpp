// SPDX-License-Identifier: MIT
#include "pane/Sgr.h"

#include <cstddef>
#include <cstdint>

namespace IoPane::pane {

namespace {

using Parameters = std::span<const EscapeParser::Parameter>;

// An extended colour (38, 48, 58) whose selector is parameters[i]: gives the
// colour, if one is well given, and moves `i` to its last parameter.
bool ExtendedColor(Parameters parameters, std::size_t& i, Color& color) noexcept {
    const std::size_t start = i;
    if (i + 1 < parameters.size() && parameters[i + 1].sub) {
        // ISO 8613-6 form: 38:5:n, 38:2:[colour space]:r:g:b.
        std::size_t end = i + 1;
        while (end < parameters.size() && parameters[end].sub) {
            ++end;
        }
        const std::size_t count = end - i - 1;  // sub-parameters
        i = end - 1;
        const std::uint16_t selector = parameters[start + 1].value;
        if (selector == 5 && count >= 2 && parameters[start + 2].value <= 255) {
            color = Color::Indexed(static_cast<std::uint8_t>(parameters[start + 2].value));
            return true;
        }
        if (selector == 2 && count >= 4) {
            const std::size_t red = start + (count >= 5 ? 3 : 2);
            for (std::size_t k = red; k < red + 3; ++k) {
                if (parameters[k].value > 255) {
                    return false;
                }
            }
            color = Color::Rgb(static_cast<std::uint8_t>(parameters[red].value),
                               static_cast<std::uint8_t>(parameters[red + 1].value),
                               static_cast<std::uint8_t>(parameters[red + 2].value));
            return true;
        }
        return false;
    }
    // The common form: 38;5;n and 38;2;r;g;b.
    if (i + 1 >= parameters.size()) {
        return false;
    }
    const std::uint16_t selector = parameters[i + 1].value;
    if (selector == 5) {
        if (i + 2 >= parameters.size()) {
            i = parameters.size() - 1;
            return false;
        }
        i += 2;
        if (parameters[i].value > 255) {
            return false;
        }
        color = Color::Indexed(static_cast<std::uint8_t>(parameters[i].value));
        return true;
    }
    if (selector == 2) {
        if (i + 4 >= parameters.size()) {
            i = parameters.size() - 1;
            return false;
        }
        i += 4;
        for (std::size_t k = i - 2; k <= i; ++k) {
            if (parameters[k].value > 255) {
                return false;
            }
        }
        color = Color::Rgb(static_cast<std::uint8_t>(parameters[i - 2].value),
                           static_cast<std::uint8_t>(parameters[i - 1].value),
                           static_cast<std::uint8_t>(parameters[i].value));
        return true;
    }
    ++i;  // an unknown selector is passed over with it
    return false;
}

}  // namespace

void SelectGraphicRendition(Style& style, Parameters parameters) noexcept {
    if (parameters.empty()) {
        style = Style{};
        return;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::uint16_t p = parameters[i].value;
        const bool hasSub = i + 1 < parameters.size() && parameters[i + 1].sub;
        switch (p) {
            case 0:
                style = Style{};
                break;
            case 1:
                style.bold = true;
                break;
            case 2:
                style.faint = true;
                break;
            case 22:
                style.bold = style.faint = false;
                break;
            case 3:
                style.italic = true;
                break;
            case 23:
                style.italic = false;
                break;
            case 4:
                // 4:0 is no underline; 4:1 to 4:5 are kinds of it, all one here.
                style.underline = !(hasSub && parameters[i + 1].value == 0);
                break;
            case 21:
                style.underline = true;  // double
                break;
            case 24:
                style.underline = false;
                break;
            case 7:
                style.reverse = true;
                break;
            case 27:
                style.reverse = false;
                break;
            case 9:
                style.strike = true;
                break;
            case 29:
                style.strike = false;
                break;
            case 39:
                style.foreground = Color{};
                break;
            case 49:
                style.background = Color{};
                break;
            case 38:
            case 48:
            case 58: {
                Color color;
                if (ExtendedColor(parameters, i, color)) {
                    if (p == 38) {
                        style.foreground = color;
                    } else if (p == 48) {
                        style.background = color;
                    }
                }
                continue;  // its sub-parameters are used up
            }
            default:
                if (p >= 30 && p <= 37) {
                    style.foreground = Color::Indexed(static_cast<std::uint8_t>(p - 30));
                } else if (p >= 90 && p <= 97) {
                    style.foreground = Color::Indexed(static_cast<std::uint8_t>(p - 90 + 8));
                } else if (p >= 40 && p <= 47) {
                    style.background = Color::Indexed(static_cast<std::uint8_t>(p - 40));
                } else if (p >= 100 && p <= 107) {
                    style.background = Color::Indexed(static_cast<std::uint8_t>(p - 100 + 8));
                }
                break;  // anything else is passed over
        }
        while (i + 1 < parameters.size() && parameters[i + 1].sub) {
            ++i;
        }
    }
}

}  // namespace IoPane::pane
