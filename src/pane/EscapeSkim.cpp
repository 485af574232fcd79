// SPDX-License-Identifier: MIT
#include "pane/EscapeSkim.h"

#include <algorithm>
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

constexpr char kEscape = 0x1B;

// A full reset of the style at `at`, an ESC: SGR 0, SGR with no parameter,
// or RIS (which ends the link too).
bool ResetAt(std::string_view text, std::size_t at) noexcept {
    const std::string_view rest = text.substr(at + 1);
    return rest.starts_with("[0m") || rest.starts_with("[m") || rest.starts_with("c");
}

// The last `byte` in text[0, end), or npos.
std::size_t LastByte(std::string_view text, std::size_t end, char byte) noexcept {
#if defined(__GLIBC__)
    const void* found = memrchr(text.data(), byte, end);
    return found != nullptr
               ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
               : std::string_view::npos;
#else
    return end == 0 ? std::string_view::npos : text.rfind(byte, end - 1);
#endif
}

// What a ']' at `at` starts: nothing (it is text), an OSC 8 right after an
// ESC, or something only a full reading tells, since the controls a
// sequence drops (C0 but CAN and SUB, DEL) may stand between its bytes.
enum class Osc { None, Link, Unsure };
bool Dropped(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != kEscape && c != 0x18 && c != 0x1A) || byte == 0x7F;
}
Osc OscAt(std::string_view text, std::size_t at) noexcept {
    std::size_t before = at;
    while (before > 0 && Dropped(text[before - 1])) {
        --before;
    }
    if (before == 0 || text[before - 1] != kEscape) {
        return Osc::None;
    }
    if (before != at) {
        return Osc::Unsure;
    }
    const std::string_view command = text.substr(at + 1, 2);
    if (command == "8;") {
        return Osc::Link;
    }
    const bool plain = std::none_of(command.begin(), command.end(), Dropped);
    return plain && command.size() == 2 ? Osc::None : Osc::Unsure;
}

// Whether the OSC 8 whose ESC is at `at` surely gives a link command: it ends
// (BEL, ESC or ST) well within the parser's bound, nothing cancels it first,
// and it has the ';' before a target (an OSC 8 without one changes nothing).
bool SetsLink(std::string_view text, std::size_t at) noexcept {
    const std::size_t until = std::min(text.size(), at + EscapeParser::kSequenceBound / 2);
    bool target = false;
    for (std::size_t i = at + 4; i < until; ++i) {
        const char c = text[i];
        if (c == ';') {
            target = true;
        } else if (c == 0x07 || c == kEscape ||
                   (c == '\xC2' && i + 1 < until && text[i + 1] == '\x9C')) {
            return target;
        } else if (c == 0x18 || c == 0x1A) {
            return false;  // cancelled
        }
    }
    return false;
}

}  // namespace

std::size_t EscapeSkim::SettledFrom(std::string_view text) const noexcept {
    constexpr std::size_t npos = std::string_view::npos;
    // The last full reset, among the last ESCs only: a stretch without one
    // near its end is read whole.
    constexpr std::size_t kMostLooks = 256;
    const std::size_t floor = text.size() > 65536 ? text.size() - 65536 : 0;
    std::size_t reset = npos;
    std::size_t end = text.size();
    for (std::size_t looks = 0; looks < kMostLooks && end > floor; ++looks) {
        const std::size_t esc = LastByte(text, end, kEscape);
        if (esc == npos || esc < floor) {
            break;
        }
        if (ResetAt(text, esc)) {
            reset = esc;
            break;
        }
        end = esc;
    }
    if (reset == npos) {
        return npos;
    }
    // A C1 OSC could set a link where no ESC shows it.
    for (std::size_t at = 0; at < text.size();) {
        const void* lead = std::memchr(text.data() + at, 0xC2, text.size() - at);
        if (lead == nullptr) {
            break;
        }
        const auto i = static_cast<std::size_t>(static_cast<const char*>(lead) - text.data());
        if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x9D) {
            return npos;
        }
        at = i + 1;
    }
    // The last OSC 8 sure to set the link: what follows it is read anyway.
    for (std::size_t stop = text.size(); stop > 0;) {
        const std::size_t i = LastByte(text, stop, ']');
        if (i == std::string_view::npos) {
            break;
        }
        switch (OscAt(text, i)) {
            case Osc::None:
                break;
            case Osc::Unsure:
                return npos;
            case Osc::Link:
                if (SetsLink(text, i - 1)) {
                    return std::min(i - 1, reset);
                }
                break;
        }
        stop = i;
    }
    // No link is set in the stretch: it goes on, unless a RIS somewhere
    // ended it, which is told only by reading.
    return link_.empty() ? reset : npos;
}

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
    if (text.size() >= kShortcutBytes && !parser_.Pending()) {
        if (const std::size_t from = SettledFrom(text); from != std::string_view::npos) {
            // An ESC starts a sequence in any state: read from there afresh.
            parser_.Reset();
            text.remove_prefix(from);
        }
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
