// SPDX-License-Identifier: MIT
// What a stretch of terminal output leaves behind for the text after it,
// found without making lines of it: the style (SGR), the link (OSC 8) and the
// parser's own state, for output that the pane's limit would trim before it
// could be seen.
//
// Skimming plain text costs a search for the bytes that can start a sequence
// (ESC, and the lead byte of a C1 control in UTF-8); only sequences are
// parsed, so text after a skim reads exactly as it would after a full
// reading of the same bytes. Cursor moves and erases change no state that
// outlives the lines they act on and are passed over. A skim holds no more
// than the parser does (EscapeParser.h) and a link target it bounds.
//
// A value type: copied between threads by whoever owns it, never shared.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/forms/TextStyle.h"
#include "window/internal/EscapeParser.h"

namespace IoPane {

// Applies the parameters of one SGR sequence to `style`, as TerminalLines
// reads them; unknown ones are passed over without upsetting the rest.
void SelectRendition(platform::forms::TextStyle& style,
                     std::span<const EscapeParser::Parameter> parameters);

// The target an OSC command sets: none for a command that is not OSC 8 (or
// is malformed), empty for one that ends a link, and empty too for a target
// that could show as something it is not (a right-to-left override, a
// control the parser left out: `dropped`), which links nothing.
std::optional<std::string_view> LinkTargetOf(std::string_view command, bool dropped);

class EscapeSkim {
public:
    EscapeSkim() = default;
    // Escapes off: nothing is a sequence, and skimming changes nothing.
    EscapeSkim(bool escapes, EscapeParser parser, platform::forms::TextStyle style,
               std::string link);

    void Skim(std::string_view text);

    bool Escapes() const noexcept { return escapes_; }
    const EscapeParser& Parser() const noexcept { return parser_; }
    const platform::forms::TextStyle& Style() const noexcept { return style_; }
    // The target of the link that goes on, or empty.
    const std::string& Link() const noexcept { return link_; }

private:
    void Handle(const EscapeParser::Token& token);

    bool escapes_ = false;
    EscapeParser parser_;
    platform::forms::TextStyle style_;
    std::string link_;
};

}  // namespace IoPane
