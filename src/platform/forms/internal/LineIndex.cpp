// SPDX-License-Identifier: MIT
#include "platform/forms/internal/LineIndex.h"

#include <algorithm>
#include <cstring>

namespace IoPane::platform::forms {

void LineIndex::Reset() {
    droppedBytes_ = 0;
    droppedLines_ = 0;
    marks_.assign(1, Mark{0, 0});
    scanned_ = Mark{0, 0};
}

void LineIndex::DroppedFront(std::size_t bytes, std::size_t lines) {
    droppedBytes_ += bytes;
    droppedLines_ += lines;
    while (!marks_.empty() && marks_.front().line < droppedLines_) {
        marks_.pop_front();
    }
    if (scanned_.at < droppedBytes_) {
        scanned_ = Mark{droppedLines_, droppedBytes_};
    }
}

void LineIndex::ChangedFrom(std::size_t offset) {
    const std::uint64_t at = droppedBytes_ + offset;
    // A mark at `at` itself still holds: the line feed before it did not change.
    while (!marks_.empty() && marks_.back().at > at) {
        marks_.pop_back();
    }
    if (scanned_.at > at) {
        scanned_ = BeforeOffset(at);
    }
}

LineIndex::Mark LineIndex::BeforeLine(std::uint64_t line) const {
    Mark best{droppedLines_, droppedBytes_};
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), line,
                                        [](std::uint64_t l, const Mark& m) { return l < m.line; });
    if (after != marks_.begin() && std::prev(after)->line >= best.line) {
        best = *std::prev(after);
    }
    return best;
}

LineIndex::Mark LineIndex::BeforeOffset(std::uint64_t at) const {
    Mark best{droppedLines_, droppedBytes_};
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), at,
                                        [](std::uint64_t a, const Mark& m) { return a < m.at; });
    if (after != marks_.begin() && std::prev(after)->at >= best.at) {
        best = *std::prev(after);
    }
    return best;
}

void LineIndex::Extend(std::string_view text, std::uint64_t line, std::uint64_t at) {
    auto from = static_cast<std::size_t>(scanned_.at - droppedBytes_);
    std::uint64_t lines = scanned_.line;
    while (lines < line && droppedBytes_ + from <= at && from < text.size()) {
        const void* feed = std::memchr(text.data() + from, '\n', text.size() - from);
        if (feed == nullptr) {
            break;
        }
        from = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
        ++lines;
        if (lines % kEvery == 0 && (marks_.empty() || marks_.back().line < lines)) {
            marks_.push_back(Mark{lines, droppedBytes_ + from});
        }
        scanned_ = Mark{lines, droppedBytes_ + from};
    }
}

namespace {

// Where the line `back` lines before the text's last line starts, counting
// line feeds from the end.
std::size_t StartCountingBack(std::string_view text, std::size_t back) {
    std::size_t end = text.size();
    for (;;) {
        const std::size_t at = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        if (at == std::string_view::npos) {
            return 0;
        }
        if (back == 0) {
            return at + 1;
        }
        --back;
        end = at;
    }
}

}  // namespace

std::size_t LineIndex::StartOfLine(std::string_view text, std::size_t lineFeeds, std::size_t line) {
    if (line > lineFeeds) {
        return text.size();
    }
    const std::uint64_t wanted = droppedLines_ + line;
    if (wanted > scanned_.line) {
        const std::uint64_t ahead = wanted - scanned_.line;
        const std::size_t back = lineFeeds - line;
        if (back < ahead) {
            return StartCountingBack(text, back);
        }
        Extend(text, wanted, UINT64_MAX);
    }
    const Mark from = BeforeLine(wanted);
    auto at = static_cast<std::size_t>(from.at - droppedBytes_);
    for (std::uint64_t left = wanted - from.line; left > 0; --left) {
        const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
        if (feed == nullptr) {
            return text.size();
        }
        at = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
    }
    return at;
}

std::size_t LineIndex::LineOf(std::string_view text, std::size_t lineFeeds, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::uint64_t wanted = droppedBytes_ + offset;
    const auto count = [&](std::size_t from, std::size_t to) {
        return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                   text.begin() + static_cast<std::ptrdiff_t>(to),
                                                   '\n'));
    };
    if (wanted > scanned_.at) {
        const std::uint64_t ahead = wanted - scanned_.at;
        if (text.size() - offset < ahead) {
            return lineFeeds - count(offset, text.size());
        }
        Extend(text, UINT64_MAX, wanted);
    }
    const Mark from = BeforeOffset(wanted);
    const auto at = static_cast<std::size_t>(from.at - droppedBytes_);
    return static_cast<std::size_t>(from.line - droppedLines_) + count(at, offset);
}

}  // namespace IoPane::platform::forms
