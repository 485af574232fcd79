// SPDX-License-Identifier: MIT
#include "window/internal/TerminalLines.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace IoPane {

namespace {

// The length of the UTF-8 character that starts with `lead`.
std::size_t CharacterLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte < 0xC0) {
        return 1;
    }
    if (byte < 0xE0) {
        return 2;
    }
    return byte < 0xF0 ? 3 : 4;
}

// Where the text after the `lines`-th line feed from `from` starts.
std::size_t AfterLineFeeds(const std::string& text, std::size_t from, std::size_t lines) {
    for (; lines > 0; --lines) {
        from = text.find('\n', from) + 1;
    }
    return from;
}

}  // namespace

TerminalLines::TerminalLines(std::string openLine)
    : line_(std::move(openLine)),
      column_(line_.size()),
      shown_(line_.size()),
      intact_(line_.size()) {}

bool TerminalLines::HasChanges() const noexcept {
    return waitingLines_ > 0 || intact_ != shown_ || shown_ != line_.size();
}

void TerminalLines::Feed(std::string_view text) {
    while (!text.empty()) {
        const void* feed = std::memchr(text.data(), '\n', text.size());
        std::size_t end =
            feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data())
                            : text.size();
        if (const void* ret = std::memchr(text.data(), '\r', end)) {
            end = static_cast<std::size_t>(static_cast<const char*>(ret) - text.data());
        }
        Put(text.substr(0, end));
        if (end == text.size()) {
            return;
        }
        if (text[end] == '\n') {
            EndLine();
        } else {
            column_ = 0;
        }
        text.remove_prefix(end + 1);
    }
}

void TerminalLines::Put(std::string_view text) {
    while (!text.empty() && column_ < line_.size()) {
        const std::size_t incoming = std::min(CharacterLength(text.front()), text.size());
        const std::size_t replaced = CharacterLength(line_[column_]);
        if (line_.compare(column_, replaced, text.data(), incoming) != 0) {
            intact_ = std::min(intact_, column_);
            line_.replace(column_, replaced, text.data(), incoming);
        }
        column_ += incoming;
        text.remove_prefix(incoming);
    }
    line_.append(text);
    column_ += text.size();
}

void TerminalLines::EndLine() {
    if (shown_ > 0) {
        // Only the first waiting line can have been shown in part.
        eraseFirst_ = shown_ - intact_;
        firstShown_ = intact_;
    }
    waiting_.append(line_);
    waiting_.push_back('\n');
    ++waitingLines_;
    line_.clear();
    column_ = shown_ = intact_ = 0;
}

TerminalLines::Change TerminalLines::Take(std::size_t maxLines, InProgress open) {
    Change change;
    const std::size_t count = std::min(maxLines, waitingLines_);
    if (count > 0) {
        const std::size_t end = AfterLineFeeds(waiting_, waitingStart_, count);
        change.erase = eraseFirst_;
        const std::size_t from = waitingStart_ + firstShown_;
        change.text.assign(waiting_, from, end - from);
        change.lines = count;
        eraseFirst_ = firstShown_ = 0;
        waitingStart_ = end;
        waitingLines_ -= count;
        if (waitingLines_ == 0) {
            waiting_.clear();
            waitingStart_ = 0;
        } else if (waitingStart_ > waiting_.size() / 2) {
            waiting_.erase(0, waitingStart_);
            waitingStart_ = 0;
        }
    }
    if (waitingLines_ == 0 && open == InProgress::Include) {
        change.erase += shown_ - intact_;
        change.text.append(line_, intact_);
        shown_ = intact_ = line_.size();
    }
    return change;
}

bool TerminalLines::DropOldest(std::size_t keep) {
    if (waitingLines_ <= keep) {
        return false;
    }
    const std::size_t drop = waitingLines_ - keep;
    // The pane's part of the first line goes with it.
    eraseFirst_ += firstShown_;
    firstShown_ = 0;
    waitingStart_ = AfterLineFeeds(waiting_, waitingStart_, drop);
    waitingLines_ -= drop;
    return true;
}

std::size_t TerminalLines::Unshow() noexcept {
    if (waitingLines_ > 0) {
        const std::size_t shown = eraseFirst_ + firstShown_;
        eraseFirst_ = firstShown_ = 0;
        return shown;
    }
    intact_ = 0;
    return std::exchange(shown_, 0);
}

void TerminalLines::PaneCleared() noexcept {
    eraseFirst_ = firstShown_ = 0;
    if (waitingLines_ == 0) {
        shown_ = intact_ = 0;
    }
}

}  // namespace IoPane
