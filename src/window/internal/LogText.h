// SPDX-License-Identifier: MIT
// What a log file holds for the bytes of the output and error pipes, taken in
// the order they were written. Pure: the log's thread feeds it, and tests.
//
// Lines: every line of the log is one pipe's. A line of the error pipe begins
// with kErrorMark ("[err] "); the output's lines are as written. Where one
// pipe's bytes arrive while the other's line is still open (a prompt without
// its line feed, then an error), the open line is ended with a line feed in
// the log and its rest goes on in a line of its own, marked again if it is
// the error pipe's. A notice (bytes not logged) is a line of its own too.
// So an output line that itself begins with "[err] " reads as an error line:
// the mark is for people reading the log, not a framing.
//
// Plain text (LogOptions::plainText) keeps what the pane's text keeps of
// escapes: text, tabs, carriage returns and line feeds; control sequences,
// strings and other control characters go, and ill-formed UTF-8 becomes
// U+FFFD. A character or sequence cut across two pieces of one pipe is read
// whole. Otherwise every byte goes through as written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pane/EscapeParser.h"

namespace IoPane {

class LogText {
public:
    enum class Source : std::uint8_t { Out, Err };
    static constexpr std::string_view kErrorMark = "[err] ";

    explicit LogText(bool plainText) : plain_(plainText) {}

    // Appends to `into` what the log holds for `bytes` of `source`.
    void Add(Source source, std::string_view bytes, std::string& into);
    // Appends `line` (no line feed in it) as a line of its own, standing for
    // bytes that went missing: a sequence or character they cut is forgotten.
    void AddNotice(std::string_view line, std::string& into);
    // The pipes are done: a character cut short at their end becomes U+FFFD.
    void Finish(std::string& into);

    // The line that stands for `bytes` bytes that never reached the log:
    // "… 1,234,567 bytes not logged …".
    static std::string BytesNotLogged(std::uint64_t bytes);

private:
    enum class Open : std::uint8_t { None, Out, Err };
    struct Reading {
        pane::EscapeParser parser;
        std::string pending;  // the start of a character cut short
        std::string buffer;
    };

    // Appends text of `source`, opening or switching lines as needed.
    void Put(Source source, std::string_view text, std::string& into);
    void Plain(Source source, std::string_view bytes, std::string& into);

    bool plain_;
    Open open_ = Open::None;
    std::array<Reading, 2> reading_;
};

}  // namespace IoPane
