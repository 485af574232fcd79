// SPDX-License-Identifier: MIT
// Where lines start in a pane's text, without a table of every line: the
// start of every kEvery-th line since the pane last began afresh, found once
// and kept, so that a line's start or an offset's line costs at most kEvery
// lines of scanning. Lines and bytes the pane drops from the front are
// counted instead of moving every entry. Nothing is scanned until asked for,
// and then only up to what was asked; a place nearer the end than the
// scanned part is counted back from the end instead (a view that follows
// new text asks for the last lines of a pane nobody searched before).
//
// The text itself is the pane's; every call is handed it as it is now, and
// told of every change to it (the pane begins afresh, drops lines from the
// front, or changes bytes from an offset on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace IoPane::platform::forms {

class LineIndex {
public:
    static constexpr std::uint64_t kEvery = 1024;

    // The text was replaced: nothing known holds any more.
    void Reset();
    // The first `lines` lines, `bytes` bytes with their line feeds, went.
    void DroppedFront(std::size_t bytes, std::size_t lines);
    // Bytes from `offset` on (of the text as it is now) changed or went.
    void ChangedFrom(std::size_t offset);

    // Where line `line` (from 0, the first kept) starts, or text.size() past
    // the last; `lineFeeds` is how many the text holds.
    std::size_t StartOfLine(std::string_view text, std::size_t lineFeeds, std::size_t line);
    // The line that `offset` lies in (a line feed belongs to the line it ends).
    std::size_t LineOf(std::string_view text, std::size_t lineFeeds, std::size_t offset);

    // Every byte ever dropped from the front: offsets plus this stay valid
    // across drops, until Reset.
    std::uint64_t DroppedBytes() const noexcept { return droppedBytes_; }
    std::uint64_t DroppedLines() const noexcept { return droppedLines_; }

private:
    struct Mark {
        std::uint64_t line;  // absolute
        std::uint64_t at;    // absolute byte offset of its start
    };
    // Scans on until the absolute line `line` starts, or the absolute offset `at` is passed.
    void Extend(std::string_view text, std::uint64_t line, std::uint64_t at);
    // The known line start at or before the absolute line, or offset.
    Mark BeforeLine(std::uint64_t line) const;
    Mark BeforeOffset(std::uint64_t at) const;

    std::uint64_t droppedBytes_ = 0;
    std::uint64_t droppedLines_ = 0;
    std::deque<Mark> marks_{Mark{0, 0}};  // lines that are multiples of kEvery
    Mark scanned_{0, 0};                  // every line feed before `at` is accounted for
};

}  // namespace IoPane::platform::forms
