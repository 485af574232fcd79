// SPDX-License-Identifier: MIT
// What a stretch of terminal output leaves behind for the text after it,
// found without making lines of it: the style (SGR), the link (OSC 8) and the
// parser's own state, for output a pane's line limit would trim before it
// could be seen.
//
// Skimming plain text costs a search for the bytes that can start a sequence
// (ESC, and the lead byte of a C1 control in UTF-8); only sequences are
// parsed, so text after a skim reads exactly as it would after a full
// reading of the same bytes. Cursor moves and erases change no state that
// outlives the lines they act on and are passed over. A long stretch is read
// from its end: an ESC always starts a sequence, whatever was open, so from
// the last full reset of the style (and the last OSC 8, for the link) on,
// the rest reads as the whole would; where that cannot be told for sure
// (a sequence open at the start, a C1 OSC, an OSC 8 that may not end within
// its bound), the whole stretch is read. A skim holds no more
// than the parser does (EscapeParser.h): a link target is at most a
// sequence long.
//
// A value type: copied between threads by whoever owns it, never shared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pane/EscapeParser.h"
#include "pane/Style.h"

namespace IoPane::pane {

class EscapeSkim {
public:
    EscapeSkim() = default;
    // Escapes off: nothing is a sequence, and skimming changes nothing.
    EscapeSkim(bool escapes, EscapeParser parser, Style style, std::string link);

    void Skim(std::string_view text);

    bool Escapes() const noexcept { return escapes_; }
    const EscapeParser& Parser() const noexcept { return parser_; }
    const Style& CurrentStyle() const noexcept { return style_; }
    // The target of the link that goes on, or empty.
    const std::string& Link() const noexcept { return link_; }

    // What an OSC command makes of the link text is written with: a target
    // (empty ends the link) for OSC 8, nothing for any other command.
    static bool LinkOf(std::string_view command, std::string_view& target) noexcept;

    // Stretches at least this long are read from their last reset on.
    static constexpr std::size_t kShortcutBytes = std::size_t{16} * 1024;

private:
    void Handle(const EscapeParser::Token& token);
    // Where reading `text` may start and leave what a full reading would, or
    // npos when the whole must be read.
    std::size_t SettledFrom(std::string_view text) const noexcept;

    bool escapes_ = false;
    EscapeParser parser_;
    Style style_;
    std::string link_;
};

}  // namespace IoPane::pane
