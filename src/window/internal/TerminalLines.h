// SPDX-License-Identifier: MIT
// Text as a terminal shows it, turned into changes at the end of a pane.
//
// A line feed ends a line; a carriage return moves back to the start of the
// line, so what follows overwrites it character by character (a progress line
// "10%\r20%" reads "20%"); a carriage return and a line feed together end the
// line as it stands. Everything else, partial lines included, is text of the
// line in progress, which the pane shows as its last line without a line feed.
//
// Completed lines wait until taken, in order, each ending in a line feed. A
// change says how many bytes to remove from the end of the pane before adding
// its text, so that a line shown in part, then overwritten, comes out right.
// The text fed in must be well-formed UTF-8: overwriting works by character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace IoPane {

class TerminalLines {
public:
    struct Change {
        std::size_t erase = 0;  // bytes to remove from the end of the pane first
        std::string text;       // then add this
        std::size_t lines = 0;  // completed lines in text
    };

    // Starts on a line in progress that the pane already shows.
    explicit TerminalLines(std::string openLine = {});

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

}  // namespace IoPane
