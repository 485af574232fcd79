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
// The text fed in must be well-formed UTF-8, each piece whole characters:
// overwriting works by character.
//
// With terminal escapes on (SetEscapes; off by default, and then everything
// above holds exactly, an ESC being text like any other), the text is read as
// a terminal reads it (see EscapeParser.h for the sequences themselves):
// - Styles: SGR 0, 1, 2, 22, 3, 23, 4, 21, 24, 7, 27, 9, 29, 30-37, 39, 90-97,
//   40-47, 49, 100-107, and 38/48 with 5;n or 2;r;g;b, with ';' or ':' apart
//   (38:2::r:g:b, the colour space left empty or given, and 38:2:r:g:b). The
//   base colours are Indexed 0-7, the bright ones 8-15. Other parameters are
//   passed over without upsetting the rest. OSC 8 links carry their target.
//   Changes carry the style of every byte they add (Span); none means Normal.
// - Editing: the cursor moves within the screen, the last Rows() lines (the
//   line in progress and those just above it), and never above a line the
//   pane may no longer keep (SetKeptLines, DropOldest) or above lines that
//   other text went below (InsertedAboveLastLine, Unshow). CR, BS, HT (stops every 8 columns),
//   CUU/CPL (CSI A/F), CUD/CNL (B/E), CUF/CUB (C/D), CHA (G) and RI (ESC M) move it. EL (CSI 0K,
//   1K, 2K) erases in its line; ED (CSI 0J, 1J, 2J) too, and also the lines
//   above the cursor (1J, 2J: they stay, empty) or below it (0J, 2J: they
//   go, as a console keeps no blank lines nothing was written to). A line
//   feed (and VT, FF, IND, NEL) moves to the start of the next line, adding
//   one below the last; moving down stops at the last line. ESC c resets the
//   style. Lines above the screen are final. Redrawing lines the pane shows
//   costs a change from the first byte redrawn to the pane's end, at most a
//   screenful; a line in progress that only grows costs what it grew by.
// - Columns count as a terminal's grid does (CharacterWidth.h): wide
//   characters take two, combining marks none. Writing over part of a wide
//   character blanks the rest of it. Moving right stops at column kLastColumn
//   (a terminal stops at its edge), or at the line's end if it reaches
//   further, and by itself adds nothing: text written past a line's end pads
//   it with spaces. Erasing drops what it erases at a line's end and blanks
//   it elsewhere, so that no line ends in spaces it did not write. A tab at
//   the end of a line stays a '\t', which the pane draws to the next stop (and
//   copies as a tab); over text it only moves.
// - Blank cells (padding, erased cells, tabs) and line feeds carry the
//   style's colours but never its background, reverse, underline, strike or
//   link: nothing paints past what was written.
// - Not shown: every other control sequence, string and ESC pair, DEL, and
//   the C0 controls but those above (BEL and NUL among them), as terminals
//   ignore them; C1 controls never reach the text either.
// Lines of a model whose taken lines go above another model's line in
// progress (the error pipe's) must stay as they were taken: give it Rows 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/TextStyle.h"
#include "window/internal/EscapeParser.h"
#include "window/internal/EscapeSkim.h"

namespace IoPane {

class TerminalLines {
public:
    // A run of a change's text in one style, perhaps a link: `link` is 0 for
    // none, or one more than the index of its OSC 8 target in the change's
    // links (Change::Link). Plain data, so that runs cost little to move.
    struct Span {
        std::size_t length = 0;
        platform::forms::TextStyle style;
        std::uint32_t link = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    struct Change {
        std::size_t erase = 0;  // bytes to remove from the end of the pane first
        std::string text;       // then add this
        std::size_t lines = 0;  // line feeds in text
        // The styles of text, in order, covering all of it, neighbours apart;
        // empty when all of it is TextStyle::Normal with no link.
        std::vector<Span> spans;
        std::vector<std::string> links;  // the targets the spans link to

        std::string_view Link(const Span& span) const noexcept {
            return span.link == 0 ? std::string_view() : std::string_view(links[span.link - 1]);
        }
    };

    static constexpr std::size_t kDefaultRows = 24;
    static constexpr std::size_t kLastColumn = 1023;

    // Starts on a line in progress that the pane already shows.
    explicit TerminalLines(std::string openLine = {});

    // Turning escapes off makes the lines above the line in progress final
    // and forgets a sequence half read; either way the style starts afresh.
    void SetEscapes(bool on);
    bool Escapes() const noexcept { return escapes_; }
    // The screen's height, at least 1 (kDefaultRows unless set); with escapes
    // off it is always one line. Lines above a smaller screen become final.
    void SetRows(std::size_t rows);
    std::size_t Rows() const noexcept { return screenRows_; }
    // The lines the pane keeps at most (0, the default: all of them): no line
    // the pane may have trimmed is ever changed.
    void SetKeptLines(std::size_t lines);

    void Feed(std::string_view text);

    std::size_t WaitingLines() const noexcept;
    // Something fed in is not yet in the pane.
    bool HasChanges() const noexcept;
    // The line in progress, as it would show now.
    const std::string& OpenLine() const noexcept { return rows_.back().text; }
    // Everything this model still holds: lines not yet taken or still
    // editable, as the pane will end once all of it is taken.
    std::string HeldText() const;

    // Whether a Take that leaves no completed line waiting brings the line in
    // progress along.
    enum class InProgress { Include, Leave };

    // Takes at most `maxLines` completed lines, and then the line in progress
    // as `open` says; lines of the screen the pane shows that changed since
    // come again.
    Change Take(std::size_t maxLines, InProgress open = InProgress::Include);

    // Forgets all but the newest `keep` waiting lines, for a pane that would
    // trim them as soon as they arrived; says whether any went. Lines of the
    // screen beyond the newest `keep` become final.
    bool DropOldest(std::size_t keep);
    // Takes what the pane shows of the line in progress (or of the first
    // waiting line, if the pane shows that in part) off the pane, so that
    // other text can go above it; gives the bytes to remove from the pane's
    // end. The next Take shows the line again, whole. With escapes on, the
    // screen from the cursor's line (or from the first line shown out of date,
    // if that comes first) goes the same way; the lines above it are final.
    std::size_t Unshow() noexcept;
    // Lines went into the pane just above its last line (the line in
    // progress, which stays where it is below them): the lines above them are
    // final from now on. Call it whether escapes are on or not; with them off,
    // or when the pane shows nothing above its last line, it changes nothing.
    // Lines redrawn since the pane showed them (changes not yet taken) stay
    // there as they were shown, and show again below, as they are now.
    void InsertedAboveLastLine() noexcept;
    // The pane was emptied: nothing shown is left to correct.
    void PaneCleared() noexcept;

    // For output read elsewhere and never fed (lines a pane's limit would
    // trim before they could be seen): the state the next byte fed would meet,
    // to skim that output from.
    EscapeSkim Carry() const;
    // Nothing fed later can move above the line in progress while the cursor
    // is on it: only then may the lines that follow go unread.
    bool CursorOnLastLine() const noexcept { return row_ + 1 == rows_.size(); }
    // Whole lines after what was fed went unread, skimmed into `after` from
    // Carry(): the line in progress ended among them and goes with them, and
    // `note` takes their place as a line of its own, in no style; what is fed
    // next reads as it would have after them.
    void SkippedLines(const EscapeSkim& after, std::string_view note);
    // Feed for a pane keeping `keep` lines that is far behind: when `text`
    // ends with more than `keep` lines, everything before its newest `keep`
    // lines is skimmed instead of made into lines, together with what this
    // model still held; true then, and the pane's old text is to be dropped
    // (everything it showed would be trimmed). Styles after it are as a full
    // reading would leave them. Give `keep` the screen's rows to spare, so
    // that nothing the newest lines redraw was skimmed.
    bool FeedBehind(std::string_view text, std::size_t keep);
    // Where the newest `lines` whole lines of `text` start, a line's start
    // after a line feed, or npos when it has no more line feeds than that.
    static std::size_t NewestLinesStart(std::string_view text, std::size_t lines) noexcept;
    // Skims `text`, whole lines that come after everything fed, with
    // everything this model still holds, all of which the pane's limit
    // trims: nothing of it is made into lines, and the pane's old text is to
    // be dropped. What is fed next reads as after a full reading.
    void SkimLines(std::string_view text);

private:
    struct Row {
        std::string text;
        std::vector<Span> spans;  // empty: all Normal; otherwise covering text
        std::size_t width = 0;    // columns (kept with escapes on)
        bool simple = true;       // each byte one column (kept with escapes on)
    };

    // The screen's rows, oldest first, in a ring whose slots keep the room
    // their rows had as lines move through: a new line costs no allocation.
    class Screen {
    public:
        Screen();
        std::size_t size() const noexcept { return count_; }
        Row& operator[](std::size_t i) noexcept { return slots_[(head_ + i) & mask_]; }
        const Row& operator[](std::size_t i) const noexcept { return slots_[(head_ + i) & mask_]; }
        Row& front() noexcept { return (*this)[0]; }
        Row& back() noexcept { return (*this)[count_ - 1]; }
        const Row& back() const noexcept { return (*this)[count_ - 1]; }
        // An empty row after the last.
        Row& push_back();
        void pop_front() noexcept;
        // Keeps the first `count` rows.
        void resize(std::size_t count) noexcept { count_ = count; }

    private:
        std::vector<Row> slots_;  // a power of two of them
        std::size_t mask_ = 0;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    // Without escapes.
    void FeedPlain(std::string_view text);
    void PutPlain(std::string_view text);
    // With escapes.
    void Handle(const EscapeParser::Token& token);
    void Write(std::string_view text, bool ascii);
    void Control(std::uint8_t code);
    void Sequence(const EscapeParser::Token& token);
    void Select(std::span<const EscapeParser::Parameter> parameters);
    // `dropped`: controls inside the command were left out by the parser.
    void Link(std::string_view command, bool dropped);
    void SetLink(std::string_view target);
    void Resume(const EscapeSkim& state);
    // Forgets every line held, as if the pane had them all for good.
    void ForgetAll() noexcept;
    void EraseInLine(std::size_t mode);
    void EraseInDisplay(std::size_t mode);
    void Tab();
    void LineFeed();

    // Where a column of the cursor's row starts: the byte of the cell holding
    // it and that cell's first column (the line's end and width past it).
    struct Cell {
        std::size_t byte;
        std::size_t column;
    };
    static Cell Locate(const Row& row, std::size_t column);
    // The next cell's start from a cell's start.
    static Cell Advance(const Row& row, Cell cell);
    // Replaces bytes [from, to) of row `index` with `blank` spaces in the
    // unpainted style, `text` in the current one, then `after` spaces.
    void Replace(std::size_t index, std::size_t from, std::size_t to, std::size_t blank,
                 std::string_view text, std::size_t after);
    void Blank(std::size_t index);
    void Truncate(std::size_t index, std::size_t byte);
    // Text of row `index` from byte `at` on differs from what the pane may show.
    void Dirty(std::size_t index, std::size_t at) noexcept;
    std::size_t RowStart(std::size_t index) const noexcept;
    std::size_t HeldBytes() const noexcept;
    // Where the line holding byte `at` (of the final lines, then the screen) starts.
    std::size_t LineStartAt(std::size_t at) const noexcept;
    // Forgets the lines before `cut`, a line's start, which the pane has for good.
    void ForgetLinesBefore(std::size_t cut) noexcept;
    // Moves the screen's top line into the final lines.
    void Retire();
    void FitScreen();
    std::size_t ScreenLimit() const noexcept;
    // Forgets the first `bytes` (whole lines, `lines` of them) of the final lines.
    void ForgetWaiting(std::size_t bytes, std::size_t lines) noexcept;

    bool escapes_ = false;
    std::size_t screenRows_ = kDefaultRows;
    std::size_t kept_ = 0;

    // Final lines, each with its line feed: waiting_[waitingStart_, end),
    // styled by waitingSpans_[waitingSpan_, end) or all Normal if that is empty.
    std::string waiting_;
    std::size_t waitingStart_ = 0;
    std::size_t waitingLines_ = 0;
    std::vector<Span> waitingSpans_;
    std::size_t waitingSpan_ = 0;

    // The screen: rows_.back() is the line in progress, the others completed.
    Screen rows_;
    std::size_t row_ = 0;     // the cursor's row
    std::size_t column_ = 0;  // with escapes, its column; without, its byte in the line

    // The pane's view of what this model holds (the final lines, then the
    // screen, counted in bytes from the first): it shows paneBytes_ of them,
    // intact_ of which still match; and the first taken_ completed lines.
    std::size_t paneBytes_ = 0;
    std::size_t intact_ = 0;
    std::size_t taken_ = 0;
    std::size_t paneLastLine_ = 0;  // of paneBytes_, those on the pane's last line

    // Gives links_ only the targets spans still link to, numbered afresh.
    void CollectLinks();

    EscapeParser parser_;
    platform::forms::TextStyle style_;
    std::uint32_t link_ = 0;  // 0, or one more than its index in links_
    // The targets of the spans, each OSC 8 one once while it goes on.
    std::vector<std::string> links_;
    std::size_t collectAt_ = 64;
};

}  // namespace IoPane
