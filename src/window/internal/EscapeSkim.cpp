// SPDX-License-Identifier: MIT
#include "window/internal/EscapeSkim.h"

#include <cstring>
#include <utility>

#include "platform/io/internal/LinkTarget.h"

namespace IoPane {

using platform::forms::TextColor;
using platform::forms::TextStyle;
using Parameters = std::span<const EscapeParser::Parameter>;

namespace {

// An extended colour (38, 48, 58) whose selector is parameters[i]: gives the
// colour, if one is well given, and moves `i` to its last parameter.
bool ExtendedColor(Parameters parameters, std::size_t& i, TextColor& color) {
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
            color = TextColor::Indexed(static_cast<std::uint8_t>(parameters[start + 2].value));
            return true;
        }
        if (selector == 2 && count >= 4) {
            const std::size_t red = start + (count >= 5 ? 3 : 2);
            for (std::size_t k = red; k < red + 3; ++k) {
                if (parameters[k].value > 255) {
                    return false;
                }
            }
            color = TextColor::Rgb(static_cast<std::uint8_t>(parameters[red].value),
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
        color = TextColor::Indexed(static_cast<std::uint8_t>(parameters[i].value));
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
        color = TextColor::Rgb(static_cast<std::uint8_t>(parameters[i - 2].value),
                               static_cast<std::uint8_t>(parameters[i - 1].value),
                               static_cast<std::uint8_t>(parameters[i].value));
        return true;
    }
    ++i;  // an unknown selector is passed over with it
    return false;
}

// Where the next byte that may start a sequence is: ESC, or the lead byte of
// a C1 control (U+0080 to U+009F), the only two ways one comes in UTF-8.
std::size_t NextIntroducer(std::string_view text) {
    const char* data = text.data();
    const auto* esc = static_cast<const char*>(std::memchr(data, 0x1B, text.size()));
    const std::size_t until = esc != nullptr ? static_cast<std::size_t>(esc - data) : text.size();
    for (std::size_t at = 0; at < until;) {
        const auto* lead = static_cast<const char*>(std::memchr(data + at, 0xC2, until - at));
        if (lead == nullptr) {
            break;
        }
        const auto i = static_cast<std::size_t>(lead - data);
        if (i + 1 < text.size() && static_cast<unsigned char>(data[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(data[i + 1]) <= 0x9F) {
            return i;
        }
        at = i + 1;
    }
    return until;
}

}  // namespace

void SelectRendition(TextStyle& style, Parameters parameters) {
    if (parameters.empty()) {
        style = TextStyle::Normal;
        return;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::uint16_t p = parameters[i].value;
        const bool hasSub = i + 1 < parameters.size() && parameters[i + 1].sub;
        switch (p) {
            case 0:
                style = TextStyle::Normal;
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
                style.foreground = TextColor{};
                break;
            case 49:
                style.background = TextColor{};
                break;
            case 38:
            case 48:
            case 58: {
                TextColor color;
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
                    style.foreground = TextColor::Indexed(static_cast<std::uint8_t>(p - 30));
                } else if (p >= 90 && p <= 97) {
                    style.foreground = TextColor::Indexed(static_cast<std::uint8_t>(p - 90 + 8));
                } else if (p >= 40 && p <= 47) {
                    style.background = TextColor::Indexed(static_cast<std::uint8_t>(p - 40));
                } else if (p >= 100 && p <= 107) {
                    style.background = TextColor::Indexed(static_cast<std::uint8_t>(p - 100 + 8));
                }
                break;  // anything else is passed over
        }
        while (i + 1 < parameters.size() && parameters[i + 1].sub) {
            ++i;
        }
    }
}

std::optional<std::string_view> LinkTargetOf(std::string_view command, bool dropped) {
    // OSC 8 ; parameters ; target: a link from here on, or none if the target is empty.
    if (command.substr(0, 2) != "8;") {
        return std::nullopt;
    }
    const std::size_t separator = command.find(';', 2);
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view target = command.substr(separator + 1);
    // Its text still shows, as plain text.
    if (dropped || !platform::io::IsSafeLinkTarget(target)) {
        return std::string_view();
    }
    return target;
}

EscapeSkim::EscapeSkim(bool escapes, EscapeParser parser, TextStyle style, std::string link)
    : escapes_(escapes), parser_(std::move(parser)), style_(style), link_(std::move(link)) {}

void EscapeSkim::Skim(std::string_view text) {
    if (!escapes_) {
        return;
    }
    while (!text.empty()) {
        if (!parser_.Pending()) {
            // Text between sequences says nothing about what follows it.
            text.remove_prefix(NextIntroducer(text));
            if (text.empty()) {
                return;
            }
        }
        const EscapeParser::Token token = parser_.Next(text);
        if (token.kind == EscapeParser::Kind::End) {
            return;
        }
        Handle(token);
    }
}

void EscapeSkim::Handle(const EscapeParser::Token& token) {
    switch (token.kind) {
        case EscapeParser::Kind::Csi:
            if (token.code == 'm' && token.marker == 0 && token.intermediate == 0) {
                SelectRendition(style_, token.parameters);
            }
            return;
        case EscapeParser::Kind::Osc:
            if (const std::optional<std::string_view> target =
                    LinkTargetOf(token.text, token.dropped)) {
                link_.assign(*target);
            }
            return;
        case EscapeParser::Kind::Escape:
            if (token.code == 'c' && token.intermediate == 0) {
                style_ = TextStyle::Normal;
                link_.clear();
            }
            return;
        default:
            return;  // text, controls: they act on lines, which are not made
    }
}

}  // namespace IoPane
