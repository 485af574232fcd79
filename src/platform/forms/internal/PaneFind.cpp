// SPDX-License-Identifier: MIT
#include "platform/forms/internal/PaneFind.h"

#include <algorithm>

#include "platform/forms/internal/LineIndex.h"
#include "platform/forms/internal/Timer.h"

namespace IoPane::platform::forms {

using Clock = std::chrono::steady_clock;

PaneFind::PaneFind(const std::string& text, LineIndex& index, std::function<void()> statusChanged,
                   std::function<void(TextMatch)> chosen)
    : text_(text),
      index_(index),
      statusChanged_(std::move(statusChanged)),
      chosen_(std::move(chosen)) {
    timer_ = std::make_unique<Timer>([this] { Slice(Clock::now() + kSlice); });
    timer_->SetInterval(0);
}

PaneFind::~PaneFind() = default;

bool PaneFind::Is(std::string_view pattern, FindOptions options) const {
    return search_ != nullptr && search_->Pattern() == pattern && search_->Options() == options;
}

void PaneFind::Start(std::string_view pattern, FindOptions options,
                     std::optional<std::size_t> anchor) {
    if (pattern.empty()) {
        Stop();
        return;
    }
    search_ = std::make_unique<TextSearch>(pattern, options);
    anchor_.reset();
    if (anchor) {
        anchor_ = index_.DroppedBytes() + *anchor;
    }
    Restart();
}

void PaneFind::Stop() {
    search_.reset();
    timer_->Stop();
    matches_.clear();
    first_ = 0;
    current_.reset();
    anchor_.reset();
    complete_ = true;
    Tell(true);
}

void PaneFind::Restart() {
    if (!search_) {
        return;
    }
    // Clearing keeps the storage: the next search of a large pane needs it again.
    matches_.clear();
    first_ = 0;
    current_.reset();
    scanned_ = index_.DroppedBytes();
    complete_ = search_->FindsNothing();
    if (!complete_) {
        timer_->Start();
    } else {
        timer_->Stop();
        anchor_.reset();
    }
    Tell(true);
}

void PaneFind::Finish() {
    while (search_ && !complete_) {
        Slice(Clock::time_point::max());
    }
}

std::size_t PaneFind::LowerBound(std::uint64_t at) const {
    const auto found =
        std::lower_bound(matches_.begin() + static_cast<std::ptrdiff_t>(first_), matches_.end(), at,
                         [](const TextMatch& m, std::uint64_t value) { return m.offset < value; });
    return static_cast<std::size_t>(found - matches_.begin());
}

void PaneFind::Slice(Clock::time_point deadline) {
    if (!search_ || complete_) {
        timer_->Stop();
        return;
    }
    const std::uint64_t dropped = index_.DroppedBytes();
    const auto from = static_cast<std::size_t>(scanned_ - dropped);
    const std::size_t before = matches_.size();
    const std::size_t stopped = search_->FindAll(text_, from, text_.size(), matches_, deadline);
    for (std::size_t i = before; i < matches_.size(); ++i) {
        matches_[i].offset += dropped;
    }
    scanned_ = dropped + stopped;
    if (stopped >= text_.size()) {
        complete_ = true;
        timer_->Stop();
    }
    ChooseFromAnchor();
    Tell(complete_);
}

void PaneFind::ChooseFromAnchor() {
    if (!anchor_) {
        return;
    }
    const std::size_t at = LowerBound(*anchor_);
    std::optional<TextMatch> choice;
    if (at < matches_.size()) {
        choice = matches_[at];
    } else if (complete_ && Kept() > 0) {
        choice = matches_[first_];  // none after it: round to the first
    } else if (!complete_ || Kept() == 0) {
        if (complete_) {
            anchor_.reset();
        }
        return;
    }
    anchor_.reset();
    current_ = choice;
    TextMatch relative = *choice;
    relative.offset -= index_.DroppedBytes();
    chosen_(relative);
    Tell(true);
}

std::optional<TextMatch> PaneFind::Current() const {
    if (!current_) {
        return std::nullopt;
    }
    TextMatch relative = *current_;
    relative.offset -= index_.DroppedBytes();
    return relative;
}

std::optional<TextMatch> PaneFind::Next(std::size_t from) {
    if (!search_) {
        return std::nullopt;
    }
    anchor_.reset();
    const std::uint64_t dropped = index_.DroppedBytes();
    const std::uint64_t at = dropped + from;
    std::optional<TextMatch> found;
    const std::size_t index = LowerBound(at);
    if (index < matches_.size()) {
        found = matches_[index];
    } else if (complete_ || at < scanned_) {
        // Nothing counted after it: the first past what is counted, or round.
        if (!complete_) {
            if (auto next =
                    search_->FindNext(text_, static_cast<std::size_t>(scanned_ - dropped), false)) {
                found = TextMatch{next->offset + dropped, next->length};
            }
        }
        if (!found && Kept() > 0) {
            found = matches_[first_];
        }
    } else if (auto next = search_->FindNext(text_, from, true)) {
        found = TextMatch{next->offset + dropped, next->length};
    }
    if (found) {
        current_ = found;
        Tell(true);
        return TextMatch{found->offset - dropped, found->length};
    }
    return std::nullopt;
}

std::optional<TextMatch> PaneFind::Previous(std::size_t before) {
    if (!search_) {
        return std::nullopt;
    }
    anchor_.reset();
    const std::uint64_t dropped = index_.DroppedBytes();
    const std::uint64_t at = dropped + before;
    std::optional<TextMatch> found;
    const std::size_t index = LowerBound(at);
    if (index > first_ && at <= scanned_) {
        found = matches_[index - 1];
    } else if (complete_) {
        if (Kept() > 0) {
            found = matches_.back();  // round to the last
        }
    } else if (auto previous = search_->FindPrevious(text_, before, true)) {
        found = TextMatch{previous->offset + dropped, previous->length};
    }
    if (found) {
        current_ = found;
        Tell(true);
        return TextMatch{found->offset - dropped, found->length};
    }
    return std::nullopt;
}

void PaneFind::ChangedFrom(std::size_t offset) {
    if (!search_) {
        return;
    }
    // Matches never cross a line end: the lines before the changed one stand.
    offset = std::min(offset, text_.size());
    const std::size_t feed = offset == 0 ? std::string::npos : text_.rfind('\n', offset - 1);
    const std::size_t lineStart = feed == std::string::npos ? 0 : feed + 1;
    const std::uint64_t at = index_.DroppedBytes() + lineStart;
    matches_.erase(matches_.begin() + static_cast<std::ptrdiff_t>(LowerBound(at)), matches_.end());
    if (current_ && current_->offset >= at) {
        current_.reset();
    }
    if (scanned_ > at || complete_) {
        scanned_ = std::min(scanned_, at);
        complete_ = search_->FindsNothing();
        if (!complete_) {
            timer_->Start();
        }
    }
    Tell(false);
}

void PaneFind::DroppedFront() {
    if (!search_) {
        return;
    }
    const std::uint64_t dropped = index_.DroppedBytes();
    first_ = LowerBound(dropped);
    if (current_ && current_->offset < dropped) {
        current_.reset();
    }
    if (anchor_ && *anchor_ < dropped) {
        anchor_ = dropped;
    }
    scanned_ = std::max(scanned_, dropped);
    if (first_ > matches_.size() / 2 && first_ > 4096) {
        matches_.erase(matches_.begin(), matches_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
    Tell(false);
}

PaneFind::Status PaneFind::GetStatus() const {
    Status status;
    if (!search_) {
        return status;
    }
    status.error = search_->Error();
    status.matches = Kept();
    status.complete = complete_;
    if (current_) {
        const std::size_t at = LowerBound(current_->offset);
        if (at < matches_.size() && matches_[at] == *current_) {
            status.current = at - first_ + 1;
        }
    }
    return status;
}

void PaneFind::Tell(bool now) {
    const auto time = Clock::now();
    if (!now && time - lastTold_ < kStatusEvery) {
        if (complete_) {
            now = true;  // the last word of a search is never held back
        } else {
            return;
        }
    }
    Status status = GetStatus();
    if (status == told_) {
        return;
    }
    told_ = std::move(status);
    lastTold_ = time;
    statusChanged_();
}

}  // namespace IoPane::platform::forms
