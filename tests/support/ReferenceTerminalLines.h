// SPDX-License-Identifier: MIT
// The line model as it was before terminal escapes: what the model with
// escapes off must still do, change for change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace IoPane::testing {

class ReferenceTerminalLines {
public:
    struct Change {
        std::size_t erase = 0;  // bytes to remove from the end of the pane first
        std::string text;       // then add this
        std::size_t lines = 0;  // completed lines in text
    };

    // Starts on a line in progress that the pane already shows.
    explicit ReferenceTerminalLines(std::string openLine = {});

    void Feed(std::string_view text);

    std::size_t WaitingLines() const noexcept { return waitingLines_; }
    // Something fed in is not yet in the pane.
    bool HasChanges() const noexcept;
    // The line in progress, as it would show now.
    const std::string& OpenLine() const noexcept { return line_; }

    // Whether a Take that leaves no completed line waiting brings the line in
    // progress along.
    enum class InProgress { Include, Leave };

    // Takes at most `maxLines` completed lines, and then the line in progress
    // as `open` says.
    Change Take(std::size_t maxLines, InProgress open = InProgress::Include);

    // Forgets all but the newest `keep` waiting lines, for a pane that would
    // trim them as soon as they arrived; says whether any went.
    bool DropOldest(std::size_t keep);
    // Takes what the pane shows of the line in progress (or of the first
    // waiting line, if the pane shows that in part) off the pane, so that
    // other text can go above it; gives the bytes to remove from the pane's
    // end. The next Take shows the line again, whole.
    std::size_t Unshow() noexcept;
    // The pane was emptied: nothing shown is left to correct.
    void PaneCleared() noexcept;

private:
    void Put(std::string_view text);
    void EndLine();

    // Completed lines not yet taken: waiting_[waitingStart_, end).
    std::string waiting_;
    std::size_t waitingStart_ = 0;
    std::size_t waitingLines_ = 0;
    // Bytes to remove from the pane before the first waiting line, which the
    // pane showed in part, and how much of that part was still right (and is
    // not shown again).
    std::size_t eraseFirst_ = 0;
    std::size_t firstShown_ = 0;

    std::string line_;        // the line in progress
    std::size_t column_ = 0;  // byte offset in line_ where the next character goes
    std::size_t shown_ = 0;   // bytes of the line the pane shows
    std::size_t intact_ = 0;  // of those, how many still match line_
};

namespace reference_detail {

// The length of the UTF-8 character that starts with `lead`.
inline std::size_t CharacterLength(char lead) {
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
inline std::size_t AfterLineFeeds(const std::string& text, std::size_t from, std::size_t lines) {
    for (; lines > 0; --lines) {
        from = text.find('\n', from) + 1;
    }
    return from;
}

}  // namespace reference_detail

using reference_detail::AfterLineFeeds;
using reference_detail::CharacterLength;

inline ReferenceTerminalLines::ReferenceTerminalLines(std::string openLine)
    : line_(std::move(openLine)),
      column_(line_.size()),
      shown_(line_.size()),
      intact_(line_.size()) {}

inline bool ReferenceTerminalLines::HasChanges() const noexcept {
    return waitingLines_ > 0 || intact_ != shown_ || shown_ != line_.size();
}

inline void ReferenceTerminalLines::Feed(std::string_view text) {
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

inline void ReferenceTerminalLines::Put(std::string_view text) {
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

inline void ReferenceTerminalLines::EndLine() {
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

inline ReferenceTerminalLines::Change ReferenceTerminalLines::Take(std::size_t maxLines,
                                                                   InProgress open) {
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

inline bool ReferenceTerminalLines::DropOldest(std::size_t keep) {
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

inline std::size_t ReferenceTerminalLines::Unshow() noexcept {
    if (waitingLines_ > 0) {
        const std::size_t shown = eraseFirst_ + firstShown_;
        eraseFirst_ = firstShown_ = 0;
        return shown;
    }
    intact_ = 0;
    return std::exchange(shown_, 0);
}

inline void ReferenceTerminalLines::PaneCleared() noexcept {
    eraseFirst_ = firstShown_ = 0;
    if (waitingLines_ == 0) {
        shown_ = intact_ = 0;
    }
}

}  // namespace IoPane::testing
