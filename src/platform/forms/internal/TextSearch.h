// SPDX-License-Identifier: MIT
// Finding text in the pane's plain text as it is kept: one UTF-8 string,
// lines ended by '\n', the last line perhaps open. Matches are byte offsets
// and lengths in that string, never span a line end, and do not overlap:
// each line is searched left to right, going on after a match at its end
// (after an empty match, one character later).
//
// A search of a large text must not hold up the user-interface thread, so
// FindAll works on a range and stops at a deadline, returning where to go on;
// the caller drives it in slices between events. What one slice can overrun
// its deadline by is bounded: text is taken in pieces of at most
// kSliceBytes, and a regular expression is matched by RE2, whose time is
// linear in the text whatever the pattern (a pattern from the user is
// untrusted: a backtracking engine can take seconds a line); the clock is
// read between lines and between every few matching calls.
//
// What a linear-time engine does not take is refused with a message saying
// so: look-around, back-references, possessive quantifiers, atomic groups,
// recursion, conditionals and verbs; \Z (\z is the line's end). Named groups
// are written (?P<name>...).
//
// Regular expressions are matched a chunk of whole lines at a time, in
// multi-line mode with no character that can match a line end, so that ^
// and $ are the line's ends and a match stays in its line; a pattern whose
// meaning could depend on the text beyond its line (\A, \z, a change of
// multi-line mode) is matched line by line instead, and a match that still
// reaches into the next line (\C) is looked for again in its own line alone.
// A slice may stop inside a line: the next one goes on from there, with a
// line start further back than kLookBehindBytes treated as in a long line.
// A line longer than kLongLineBytes is matched in windows of that size, each
// seeing kLookBehindBytes before it and kLookAheadBytes beyond it: there, a
// match longer than kLookAheadBytes is not found. \w, \d and \b are ASCII;
// whole word and case folding are Unicode-aware.
//
// A large range is matched by several threads at once (as many as the
// processors the process may use, at most kMostThreads), each taking whole
// lines of it; FindAll returns only when they are done, so the text must not
// change during a call, as it does not while the one thread that changes it
// is the one waiting in the call. The object itself is not thread-safe: one
// for each user of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/FindOptions.h"

namespace re2 {
class RE2;
}

namespace IoPane::platform::forms {

struct TextMatch {
    std::size_t offset = 0;  // bytes into the text
    std::size_t length = 0;  // bytes; 0 for an empty match of a regular expression

    friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

class TextSearch {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    static constexpr std::size_t kSliceBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kLongLineBytes = std::size_t{1024} * 1024;
    static constexpr std::size_t kLookBehindBytes = 1024;
    static constexpr std::size_t kLookAheadBytes = std::size_t{16} * 1024;
    static constexpr int kMostThreads = 4;

    // `pattern` is UTF-8. An empty pattern finds nothing; so does an invalid
    // regular expression, and Error() then says why.
    TextSearch(std::string_view pattern, FindOptions options);
    ~TextSearch();
    TextSearch(const TextSearch&) = delete;
    TextSearch& operator=(const TextSearch&) = delete;

    const std::string& Pattern() const noexcept { return pattern_; }
    FindOptions Options() const noexcept { return options_; }
    bool Valid() const noexcept { return error_.empty(); }
    // For the find bar: "Invalid pattern: missing closing parenthesis at
    // offset 4", "Invalid pattern: look-around such as (?=...) is not
    // supported at offset 0" (the offset in characters of the pattern);
    // empty when valid.
    const std::string& Error() const noexcept { return error_; }
    // True when every search finds nothing: an empty or invalid pattern, or
    // a literal with a line end in it.
    bool FindsNothing() const noexcept { return findsNothing_; }

    // Appends to `found`, in order, every match that starts in text[from,
    // to), and returns where it stopped: `to` when the range is done, or a
    // position to call again from once `deadline` has passed. `to` must be
    // the end of a line (just past its '\n') or text.size(); `from` the start
    // of a line or a position this call returned. Throws
    // ArgumentOutOfRangeException for a range outside the text.
    std::size_t FindAll(std::string_view text, std::size_t from, std::size_t to,
                        std::vector<TextMatch>& found, Deadline deadline = Deadline::max());

    // The first match starting at or after `from`; with wrap, else the first
    // in the text. Searches the whole text if need be, without a deadline:
    // for a host's own call, not for typing into a find bar.
    std::optional<TextMatch> FindNext(std::string_view text, std::size_t from, bool wrap = true);
    // The last match starting before `before` (as FindAll finds them); with
    // wrap, else the last in the text.
    std::optional<TextMatch> FindPrevious(std::string_view text, std::size_t before,
                                          bool wrap = true);

    // How many threads may match a regular expression at once, the caller's
    // included: 1 keeps the search on the calling thread. Throws
    // ArgumentOutOfRangeException outside 1 to kMostThreads.
    int MostThreads() const noexcept { return mostThreads_; }
    void SetMostThreads(int threads);

private:
    std::size_t Literal(std::string_view text, std::size_t from, std::size_t to,
                        std::vector<TextMatch>& found, Deadline deadline) const;
    // The literal in text[from, end) (matches starting before `end`), with a
    // whole word's ends checked against the text around them.
    void LiteralPiece(std::string_view text, std::size_t from, std::size_t end, std::size_t limit,
                      std::vector<TextMatch>& found, std::size_t& resume) const;
    void FoldedPiece(std::string_view text, std::size_t from, std::size_t end, std::size_t limit,
                     std::vector<TextMatch>& found, std::size_t& resume) const;
    // A regular expression with what matching it takes, one for each thread
    // that matches, so that they do not share RE2's lazily built automaton
    // and its lock.
    struct Matcher;
    struct Piece;
    void Compile(Matcher& m) const;
    // The first match in subject[from, until) (starting at `from` if
    // anchored), the subject being also the context that ^, $ and \b see;
    // with no `got`, only whether there is one.
    bool NextIn(const Matcher& m, std::string_view subject, std::size_t from, std::size_t until,
                bool anchored, TextMatch* got) const;

    std::size_t Regex(std::string_view text, std::size_t from, std::size_t to,
                      std::vector<TextMatch>& found, Deadline deadline);
    std::size_t SerialRegex(Matcher& m, std::string_view text, std::size_t from, std::size_t to,
                            std::vector<TextMatch>& found, Deadline deadline) const;
    // Whole lines text[start, end), none longer than kLongLineBytes, matches
    // from `from` on; returns where it stopped: `end`, or where to go on
    // once the deadline has passed.
    std::size_t RegexLines(Matcher& m, std::string_view text, std::size_t start, std::size_t from,
                           std::size_t end, std::vector<TextMatch>& found, Deadline deadline) const;
    // One window of a long line; returns where the next one starts, or where
    // to go on once the deadline has passed.
    std::size_t RegexWindow(Matcher& m, std::string_view text, std::size_t from, std::size_t to,
                            std::vector<TextMatch>& found, Deadline deadline) const;
    bool WholeWordAt(std::string_view text, std::size_t start, std::size_t end) const;

    std::string pattern_;
    FindOptions options_;
    std::string error_;
    bool findsNothing_ = false;
    // Literal search.
    std::string folded_;                 // the pattern, ASCII-lowered, for the fast path
    bool asciiPattern_ = true;           // every byte of the pattern is ASCII
    bool foldsFromBeyondAscii_ = false;  // holds s or k, which ſ and K fold to
    std::u32string foldedPoints_;        // the pattern case-folded, for the full path
    std::vector<std::size_t> failure_;   // KMP's table over foldedPoints_
    // Regular expressions.
    std::string compiled_;      // the pattern as matched, multi-line, with its word edges
    std::string led_;           // whole words: the word led by a character that is no part of one
    bool byLine_ = false;       // the pattern may look beyond its line: match line by line
    std::size_t shortest_ = 0;  // bytes a match takes at least
    std::vector<std::unique_ptr<Matcher>> matchers_;  // [0] is the calling thread's
    std::vector<std::unique_ptr<Piece>> pieces_;      // a parallel round's, kept for their room
    int mostThreads_ = kMostThreads;
};

// The fewest characters any match of `pattern` (one RE2 takes) can have, or
// fewer: 0 for what it cannot tell. A search leaves a line's rest unread when
// it is shorter than this.
std::size_t ShortestMatch(std::string_view pattern);

// In a list of matches in order: the index of the first one starting at or
// after `position` (or, with wrap, the first), and of the last one starting
// before it (or, with wrap, the last); nothing for an empty list.
std::optional<std::size_t> NextMatchIndex(const std::vector<TextMatch>& matches,
                                          std::size_t position, bool wrap = true);
std::optional<std::size_t> PreviousMatchIndex(const std::vector<TextMatch>& matches,
                                              std::size_t position, bool wrap = true);

}  // namespace IoPane::platform::forms
