// SPDX-License-Identifier: MIT
#include "window/internal/LogText.h"

#include "platform/io/internal/Utf8.h"

namespace IoPane {

namespace utf8 = platform::io::utf8;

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
