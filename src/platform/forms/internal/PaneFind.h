// SPDX-License-Identifier: MIT
// The find of a pane: every match of one search counted in slices of about a
// millisecond from a zero-interval timer, so that a million lines never hold
// up the user-interface thread, and kept up to date as the text changes. A
// change at the end searches again from the start of the line it touched;
// lines dropped from the front take their matches with them; a new text
// starts over. None of this moves the view: only choosing a match does, and
// the pane does that when told (Chosen).
//
// Matches are kept by their offset plus every byte the pane has dropped from
// the front (LineIndex::DroppedBytes), so that a drop costs nothing but the
// matches it takes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/FindOptions.h"
#include "platform/forms/internal/TextSearch.h"

namespace IoPane::platform::forms {

class LineIndex;
class Timer;

class PaneFind {
public:
    struct Status {
        std::size_t matches = 0;  // found so far
        std::size_t current = 0;  // from 1; 0 for none, or not counted yet
        bool complete = true;     // every line searched
        std::string error;        // an invalid pattern's message
        friend bool operator==(const Status&, const Status&) = default;
    };
    static constexpr auto kSlice = std::chrono::microseconds(1000);
    // While a search goes on, its status is told at most this often.
    static constexpr auto kStatusEvery = std::chrono::milliseconds(150);

    // `statusChanged` hears of every change of the status, `chosen` of the
    // match a search chose on its own (the first at or after where it was
    // asked to look), which the pane selects and shows.
    PaneFind(const std::string& text, LineIndex& index, std::function<void()> statusChanged,
             std::function<void(TextMatch)> chosen);
    ~PaneFind();
    PaneFind(const PaneFind&) = delete;
    PaneFind& operator=(const PaneFind&) = delete;

    // Starts counting the matches of a new search; an empty pattern stops.
    // With `anchor`, the first match found at or after it (or, past the end,
    // the first of all) is chosen.
    void Start(std::string_view pattern, FindOptions options, std::optional<std::size_t> anchor);
    void Stop();
    bool Active() const noexcept { return search_ != nullptr; }
    bool Is(std::string_view pattern, FindOptions options) const;
    TextSearch* Search() const noexcept { return search_.get(); }

    Status GetStatus() const;
    std::optional<TextMatch> Current() const;
    // The match after `from` (or the first) and before `before` (or the
    // last), with wrap; it becomes the current one.
    std::optional<TextMatch> Next(std::size_t from);
    std::optional<TextMatch> Previous(std::size_t before);

    // The text changed from `offset` on (it is already changed).
    void ChangedFrom(std::size_t offset);
    // Lines went from the front (the index knows how many bytes).
    void DroppedFront();
    // The text was replaced.
    void Restart();

    // Runs the search to its end now, for tests and a host's own call.
    void Finish();

private:
    void Slice(std::chrono::steady_clock::time_point deadline);
    void ChooseFromAnchor();
    void Tell(bool now);
    std::size_t Kept() const noexcept { return matches_.size() - first_; }
    // Index (into matches_) of the first kept match at or after an absolute offset.
    std::size_t LowerBound(std::uint64_t at) const;

    const std::string& text_;
    LineIndex& index_;
    std::function<void()> statusChanged_;
    std::function<void(TextMatch)> chosen_;
    std::unique_ptr<TextSearch> search_;
    std::unique_ptr<Timer> timer_;
    std::vector<TextMatch> matches_;  // absolute offsets; [first_, end) kept
    std::size_t first_ = 0;
    std::uint64_t scanned_ = 0;  // absolute; searched up to here
    bool complete_ = true;
    std::optional<TextMatch> current_;  // absolute
    std::optional<std::uint64_t> anchor_;
    std::chrono::steady_clock::time_point lastTold_;
    Status told_;
};

}  // namespace IoPane::platform::forms
