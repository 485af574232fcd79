// SPDX-License-Identifier: MIT
// The plain reading of the line rules, for checking StreamReader against: the
// first CR, LF or CR LF ends a line; text without a terminator at the end is a
// line; a CR that ends the text swallows a LF that arrives later.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace IoPane::testing {

class ReferenceLines {
public:
    // The next line of `text`, all the text seen so far, or none when all of it is taken.
    std::optional<std::string> Next(const std::string& text) {
        const std::optional<std::string_view> line = NextView(text);
        return line ? std::optional<std::string>(*line) : std::nullopt;
    }

    // Next as a view into `text`, for callers that only compare it (the
    // fuzz targets, where a copy of every line costs more than the check).
    std::optional<std::string_view> NextView(std::string_view text) {
        if (skipLineFeed_ && consumed_ < text.size()) {
            if (text[consumed_] == '\n') {
                ++consumed_;
            }
            skipLineFeed_ = false;
        }
        if (consumed_ == text.size()) {
            return std::nullopt;
        }
        const std::size_t end = text.find_first_of("\r\n", consumed_);
        if (end == std::string_view::npos) {
            const std::string_view line = text.substr(consumed_);
            consumed_ = text.size();
            return line;
        }
        const std::string_view line = text.substr(consumed_, end - consumed_);
        consumed_ = end + 1;
        if (text[end] == '\r') {
            if (end + 1 == text.size()) {
                skipLineFeed_ = true;
            } else if (text[end + 1] == '\n') {
                ++consumed_;
            }
        }
        return line;
    }

private:
    std::size_t consumed_ = 0;
    bool skipLineFeed_ = false;
};

}  // namespace IoPane::testing
