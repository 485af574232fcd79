// SPDX-License-Identifier: MIT
// The pane's lines: the one truth of what the pane shows, kept as a terminal's
// scrollback keeps them, never as a text document.
//
// Contract:
// - Lines are numbered in order from 0. A kept line's number never changes,
//   except that InsertAbove moves the lines below it one up (and says so in
//   the damage); a trimmed number never returns. RemoveFrom gives the numbers
//   it dropped to the next lines appended: the interpreter's tail is rewritten
//   there, as a terminal's screen is.
// - Text is UTF-8 without line ends. Style runs cover a line from byte 0 (a
//   line without runs is all Style{}); link spans name interned targets.
//   Every writer checks its arguments first and throws ArgumentException (or
//   ArgumentOutOfRangeException for a line that is not kept) with nothing
//   changed.
// - A string_view from Text stays valid until the next write to the store:
//   a line that settles out of the mutable tail moves into shared storage
//   without changing, and a write may move the lines of the tail. A view
//   reads what it paints afresh after each write (the damage says which).
// - Not thread-safe, not even for concurrent readers: the UTF-16 mapping
//   caches what it found in long lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pane/Style.h"

namespace IoPane::pane {

using LineNumber = std::uint64_t;

// The one position type: selection, find, links and the caret.
struct Position {
    LineNumber line = 0;
    std::size_t byte = 0;  // a UTF-8 byte offset in the line, at a character start
    // clang-tidy 14 takes the defaulted comparison's 0 for a null pointer.
    // NOLINTBEGIN(modernize-use-nullptr)
    friend constexpr auto operator<=>(const Position&, const Position&) = default;
    // NOLINTEND(modernize-use-nullptr)
};

// From start to the next run's start (or the line's end).
struct StyleRun {
    std::size_t start = 0;
    Style style;
    friend constexpr bool operator==(const StyleRun&, const StyleRun&) = default;
};

using LinkId = std::uint32_t;  // 0: no link

// Bytes [start, end) of a line link to `link`.
struct LinkSpan {
    std::size_t start = 0, end = 0;
    LinkId link = 0;
    friend constexpr bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

enum LineFlag : std::uint8_t { kErrorLine = 1, kMarkedLine = 2 };

class LineStore {
public:
    // The link table's bounds: past them a new target is refused (0), so that
    // hostile output cannot make the table grow without end.
    static constexpr std::size_t kMostLinks = 4096;
    static constexpr std::size_t kMostLinkBytes = std::size_t{4} << 20;
    static constexpr std::size_t kLongestLinkTarget = 2048;

    LineStore();
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // 0 keeps every line (the default). A smaller limit trims the oldest at once.
    void SetMaximumLines(std::size_t lines);
    std::size_t MaximumLines() const noexcept;
    // The newest lines that may still change often (the interpreter's screen,
    // 64 unless set, at least 1) stay in storage of their own, so that
    // rewriting them leaves nothing behind in the shared chunks; older lines
    // are packed. Any line may still be rewritten: it costs a copy.
    void SetMutableTail(std::size_t lines);
    std::size_t MutableTail() const noexcept;

    LineNumber First() const noexcept;  // the oldest kept line's number
    LineNumber End() const noexcept;    // one past the newest's; First() == End(): empty
    std::size_t Count() const noexcept;

    std::string_view Text(LineNumber line) const;  // without its line end; see above for how long
    std::uint8_t Flags(LineNumber line) const;
    // The style runs overlapping bytes [from, to) of the line, in order, the
    // first starting at or before `from`; a line with no runs gives one
    // Style{} run from 0. `to` is clipped to the line's length.
    std::vector<StyleRun> StylesIn(LineNumber line, std::size_t from, std::size_t to) const;
    // The link spans overlapping bytes [from, to), in order.
    std::vector<LinkSpan> LinksIn(LineNumber line, std::size_t from, std::size_t to) const;
    std::string_view LinkTarget(LinkId link) const;  // empty for an unknown or freed id

    // Runs must be ordered, start at 0 when given and lie within the text
    // (start < size, or 0 for an empty line); links must be ordered, apart,
    // non-empty, within the text, naming interned targets. Run starts and link
    // ends sit at character starts. Text must be well-formed UTF-8 with no
    // line feed.
    LineNumber Append(std::string_view text, std::span<const StyleRun> runs = {},
                      std::span<const LinkSpan> links = {}, std::uint8_t flags = 0);
    // Rewrites a kept line whole; its flags stay. Costs the new text.
    void Replace(LineNumber line, std::string_view text, std::span<const StyleRun> runs = {},
                 std::span<const LinkSpan> links = {});
    // Adds to the end of the newest line; runs and links are relative to the
    // added text (none: Style{}). A line growing a little at a time costs what
    // it grew by. Throws InvalidOperationException on an empty store.
    void Extend(std::string_view text, std::span<const StyleRun> runs = {},
                std::span<const LinkSpan> links = {});
    // Rewrites bytes [from, to) of a kept line (both at characters' starts)
    // with `text`, whose runs and links are relative to it (no runs: Style{}).
    // The style that covered `to` goes on after the new text; link spans the
    // splice cuts keep their parts outside it. Costs the new text and what
    // follows `to`, so that a terminal's overwriting near a line's end costs
    // what it touches, however long the line.
    void Splice(LineNumber line, std::size_t from, std::size_t to, std::string_view text,
                std::span<const StyleRun> runs = {}, std::span<const LinkSpan> links = {});
    // Inserts a line just above `line` (First() <= line <= End(); End() appends):
    // the lines from `line` on are renumbered one up; the damage says so.
    // Costs the lines moved, so keep it near the end (error lines go above the
    // tail, at most a screenful from the end).
    LineNumber InsertAbove(LineNumber line, std::string_view text,
                           std::span<const StyleRun> runs = {},
                           std::span<const LinkSpan> links = {}, std::uint8_t flags = 0);
    // Drops line..End(); line may be End() (nothing happens).
    void RemoveFrom(LineNumber line);
    void SetFlags(LineNumber line, std::uint8_t flags);
    // Drops every line; numbers go on from End().
    void Clear();

    // Link targets are interned: stored once, bounded in number and bytes,
    // freed with the last line that uses them (a target no line has used yet
    // may be reclaimed once the table is full: intern again before using an id
    // kept across other writes). 0 when refused: over the bounds, empty, or
    // unsafe (bidi controls, C0/C1 controls, invalid UTF-8).
    LinkId InternLink(std::string_view target);
    std::size_t LinkCount() const noexcept;  // targets held

    // What changed since the last TakeDamage, for the view (and accessibility).
    // A view keeps the End() it drew up to: an End() smaller than that means
    // RemoveFrom dropped the lines from there (their numbers come again). After
    // an InsertAbove (renumbered), [changedFrom, End()) are all to be read
    // again and appendedFrom only counts the one line more.
    struct Damage {
        LineNumber trimmedTo = 0;     // lines before this were trimmed (== First())
        LineNumber changedFrom = 0;   // lines [changedFrom, End()) changed or are new;
                                      // == End() when none changed
        LineNumber appendedFrom = 0;  // of those, [appendedFrom, End()) are new lines
        bool cleared = false;         // Clear() happened
        bool renumbered = false;      // an InsertAbove moved lines from changedFrom on
        // Of the line that was newest when damage was last taken (that End() - 1),
        // when it is among the changed lines: the first byte that may differ
        // from then (what grew at its end or was spliced from there on), 0 when
        // it was rewritten whole, moved by an InsertAbove, removed or trimmed.
        // 0 too when it did not change.
        std::size_t newestFrom = 0;
        // The numbers InsertAbove gave its lines, in the order it made them (a
        // later insert above one moves it one up): what held line n before the
        // first holds n + 1 after it if n >= that number, and so on. Empty with
        // renumbered set when there were more than kMostInsertsTold.
        std::vector<LineNumber> inserted{};
        static constexpr std::size_t kMostInsertsTold = 4096;
        friend bool operator==(const Damage&, const Damage&) = default;
    };
    Damage TakeDamage();
    // The changedFrom the next TakeDamage gives, without taking it: for a
    // reader of the changes beside the view (a count kept per line).
    LineNumber ChangedFrom() const noexcept;
    std::uint64_t Version() const noexcept;  // goes up with every change

    // The one UTF-8 <-> UTF-16 mapping (accessibility, Qt text APIs), per
    // line. Constant for ASCII lines; a long non-ASCII line keeps checkpoints
    // for the few lines asked about last, so a query costs at most a
    // checkpoint's stretch. Offsets past the end are clipped to it; a byte
    // inside a character maps to that character's start.
    std::size_t Utf16Length(LineNumber line) const;
    std::size_t Utf16Offset(LineNumber line, std::size_t byte) const;
    std::size_t ByteOffset(LineNumber line, std::size_t utf16) const;

    // Every kept line, '\n' between lines (none after the last): built on demand.
    std::string Text() const;
    // From `from` up to `to` (both kept, or `to` at End() byte 0), '\n' between lines.
    std::string TextBetween(Position from, Position to) const;
    std::size_t TextBytes() const noexcept;    // bytes of kept text, without line ends
    std::size_t MemoryBytes() const noexcept;  // what the store holds, for memory goals

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace IoPane::pane
