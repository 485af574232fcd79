// SPDX-License-Identifier: MIT
#include "window/internal/LogText.h"

#include <cstdint>
#include <cstring>

#include "platform/io/internal/Utf8.h"

namespace IoPane {

namespace utf8 = platform::io::utf8;

namespace {

// Whether `text` is printable ASCII, tabs, carriage returns and line feeds
// only: then plain text is the text itself. Eight bytes at a time, since
// nearly every line a program prints is.
bool Printable(std::string_view text) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto single = [](unsigned char byte) {
        return byte >= 0x20 ? byte < 0x7F : byte == '\n' || byte == '\r' || byte == '\t';
    };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t del = word ^ (0x7F * kOnes);
        const bool control = ((word - 0x20 * kOnes) & ~word & kHigh) != 0;
        if ((word & kHigh) != 0 || ((del - kOnes) & ~del & kHigh) != 0) {
            return false;
        }
        if (control) {
            for (std::size_t i = at; i < at + 8; ++i) {
                if (!single(static_cast<unsigned char>(text[i]))) {
                    return false;
                }
            }
        }
    }
    for (; at < text.size(); ++at) {
        if (!single(static_cast<unsigned char>(text[at]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string LogText::BytesNotLogged(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return "\u2026 " + digits + (bytes == 1 ? " byte" : " bytes") + " not logged \u2026";
}

void LogText::Add(Source source, std::string_view bytes, std::string& into) {
    if (plain_) {
        Plain(source, bytes, into);
    } else {
        Put(source, bytes, into);
    }
}

void LogText::AddNotice(std::string_view line, std::string& into) {
    if (open_ != Open::None) {
        into += '\n';
        open_ = Open::None;
    }
    into += line;
    into += '\n';
    for (Reading& reading : reading_) {
        reading.parser.Reset();
        reading.pending.clear();
    }
}

void LogText::Finish(std::string& into) {
    if (!plain_) {
        return;
    }
    for (const Source source : {Source::Out, Source::Err}) {
        Reading& reading = reading_[static_cast<std::size_t>(source)];
        if (!reading.pending.empty()) {
            reading.pending.clear();
            Put(source, utf8::Replacement, into);
        }
    }
}

void LogText::Put(Source source, std::string_view text, std::string& into) {
    const Open mine = source == Source::Out ? Open::Out : Open::Err;
    if (source == Source::Out && !text.empty()) {
        // Output lines carry no mark: the whole run goes in at once.
        if (open_ == Open::Err) {
            into += '\n';
        }
        into += text;
        open_ = text.back() == '\n' ? Open::None : Open::Out;
        return;
    }
    while (!text.empty()) {
        if (open_ != mine) {
            if (open_ != Open::None) {
                into += '\n';  // the other pipe's line goes on below
            }
            if (source == Source::Err) {
                into += kErrorMark;
            }
            open_ = mine;
        }
        const std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) {
            into += text;
            return;
        }
        into += text.substr(0, feed + 1);
        text.remove_prefix(feed + 1);
        open_ = Open::None;
    }
}

void LogText::Plain(Source source, std::string_view bytes, std::string& into) {
    Reading& reading = reading_[static_cast<std::size_t>(source)];
    if (reading.pending.empty() && !reading.parser.Pending() && Printable(bytes)) {
        Put(source, bytes, into);
        return;
    }
    std::string& text = reading.buffer;
    text.assign(reading.pending);
    text.append(bytes);
    const std::size_t whole = utf8::SanitizeTail(text, 0);
    reading.pending.assign(text, whole);
    std::string_view rest(text.data(), whole);
    for (;;) {
        const pane::EscapeParser::Token token = reading.parser.Next(rest);
        if (token.kind == pane::EscapeParser::Kind::End) {
            break;
        }
        if (token.kind == pane::EscapeParser::Kind::Text) {
            Put(source, token.text, into);
        } else if (token.kind == pane::EscapeParser::Kind::Control &&
                   (token.code == '\n' || token.code == '\r' || token.code == '\t')) {
            const char code = static_cast<char>(token.code);
            Put(source, std::string_view(&code, 1), into);
        }
    }
    // A batch's worth is plenty to keep; a flood's burst is not.
    if (text.capacity() > (std::size_t{1} << 20)) {
        std::string().swap(text);
    }
}

}  // namespace IoPane
