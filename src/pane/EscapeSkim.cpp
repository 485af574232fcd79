// SPDX-License-Identifier: MIT
#include "pane/EscapeSkim.h"

#include <cstring>
#include <utility>

#include "pane/Sgr.h"

namespace IoPane::pane {

namespace {

// Where the next byte that may start a sequence is: ESC, or the lead byte of
// a C1 control (U+0080 to U+009F), the only two ways one comes in UTF-8.
std::size_t NextIntroducer(std::string_view text) noexcept {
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

EscapeSkim::EscapeSkim(bool escapes, EscapeParser parser, Style style, std::string link)
    : escapes_(escapes), parser_(std::move(parser)), style_(style), link_(std::move(link)) {}

bool EscapeSkim::LinkOf(std::string_view command, std::string_view& target) noexcept {
    // OSC 8 ; parameters ; target: a link from here on, or none if the target is empty.
    if (command.substr(0, 2) != "8;") {
        return false;  // window titles and the rest
    }
    const std::size_t separator = command.find(';', 2);
    if (separator == std::string_view::npos) {
        return false;
    }
    target = command.substr(separator + 1);
    return true;
}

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
                SelectGraphicRendition(style_, token.parameters);
            }
            return;
        case EscapeParser::Kind::Osc: {
            std::string_view target;
            if (LinkOf(token.text, target)) {
                link_.assign(target);
            }
            return;
        }
        case EscapeParser::Kind::Escape:
            if (token.code == 'c' && token.intermediate == 0) {
                style_ = Style{};
                link_.clear();
            }
            return;
        default:
            return;  // text, controls: they act on lines, which are not made
    }
}

}  // namespace IoPane::pane
