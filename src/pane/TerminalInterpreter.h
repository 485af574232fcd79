// SPDX-License-Identifier: MIT
// Bytes a program writes for a terminal, turned into edits of a LineStore, as
// a terminal's scrolling console shows them. The interpreter never sees a
// view: the store is all it writes, and all the view reads.
//
// Input is bytes in any split: a character cut across two Feeds is one
// character, and ill-formed UTF-8 becomes U+FFFD (as the text adapters do).
// A line feed ends a line; the newest line of the store is the line in
// progress, a line of its own even while empty ("a\n" leaves "a" and "").
//
// With escapes off (the default) only line feeds and carriage returns act: a
// carriage return goes back to the start of the line and what follows
// overwrites it character by character ("10%\r20%" reads "20%"); everything
// else, ESC included, is text.
//
// With escapes on (SetEscapes), the text is read as a terminal reads it (the
// sequences themselves: EscapeParser.h; SGR: Sgr.h; OSC 8 links):
// - The last Rows() lines of the store are the screen, its mutable tail: CR,
//   BS, HT (stops every 8 columns), CUU/CPL (CSI A/F), CUD/CNL (B/E), CUF/CUB
//   (C/D), CHA (G) and RI move the cursor there, never above a line the store
//   no longer keeps or above lines that other text went below (error lines,
//   and any write of another to the store). EL (CSI 0K, 1K, 2K) erases in the
//   cursor's line; ED (CSI 0J, 1J, 2J) too, blanking the lines above the
//   cursor (1J, 2J) or removing those below it (0J, 2J: a console keeps no
//   blank lines nothing was written to). A line feed (VT, FF, IND, NEL too)
//   goes to the start of the next line, adding one below the last. ESC c
//   resets the style. Lines above the screen are final.
// - The cursor addresses the logical line, a scrolling console's unit, never
//   a wrapped row. Columns count as a terminal's grid does (CharacterWidth.h):
//   wide characters take two, combining marks none; writing over part of a
//   wide character or a tab blanks the rest of it. CUF, CHA and a tab stop at
//   the last of the Columns() the pane reports, or at the line's end if it
//   reaches further, and by themselves add nothing: text written past a
//   line's end pads it with spaces. Text itself makes a line of any length.
//   Erasing drops what it erases at a line's end and blanks it elsewhere. A
//   tab at the end of a line stays a '\t' (the view draws it to the next stop
//   and copy gives it back); over text it only moves.
// - Blank cells (padding, erased cells, tabs) carry the style's colours but
//   never its background, reverse, underline, strike or link: nothing paints
//   past what was written.
// - Not shown: every other control sequence, string and ESC pair, DEL, and the
//   C0 controls but those above, as terminals ignore them.
//
// Costs: writing at the end of the line in progress costs what is written;
// moving the cursor and overwriting cost what they touch, however long the
// line: each screen line keeps a sparse index of its cells (every 64 columns
// or so), kept up to date by each write rather than rebuilt, and a line of
// ASCII without tabs needs none. New whole lines of printable ASCII, plain or
// with SGR sequences only, go into the store straight from the bytes.
//
// Error text (FeedError) is read by an interpreter of its own, one screen
// line high; each line it completes goes into the store flagged kErrorLine,
// just above the line in progress (the output's, or whatever put the store's
// last line there), which stays below it; the output's lines above become
// final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pane/EscapeParser.h"
#include "pane/EscapeSkim.h"
#include "pane/LineStore.h"
#include "pane/Style.h"

namespace IoPane::pane {

class TerminalInterpreter {
public:
    static constexpr std::size_t kDefaultRows = 24;
    static constexpr std::size_t kDefaultColumns = 80;
    static constexpr std::size_t kTabStop = 8;

    // Writes into `store`, which must outlive it; starts on the store's last
    // line, if it has one, as the line in progress.
    explicit TerminalInterpreter(LineStore& store);
    ~TerminalInterpreter();
    TerminalInterpreter(const TerminalInterpreter&) = delete;
    TerminalInterpreter& operator=(const TerminalInterpreter&) = delete;

    // Turning escapes off makes the lines above the line in progress final and
    // forgets a sequence half read; either way the style starts afresh.
    void SetEscapes(bool on);
    bool Escapes() const noexcept { return escapes_; }
    // The screen's height in lines, at least 1 (kDefaultRows unless set); with
    // escapes off it is one line. Lines above a smaller screen become final.
    void SetRows(std::size_t rows);
    std::size_t Rows() const noexcept { return rows_; }
    // The columns the pane reports to programs, at least 1 (kDefaultColumns
    // unless set): where CUF, CHA and tabs stop.
    void SetColumns(std::size_t columns);
    std::size_t Columns() const noexcept { return columns_; }

    void Feed(std::string_view bytes);
    // Error text, read apart from the output (its own style, its own partial line).
    void FeedError(std::string_view bytes);
    // The input ended: a character cut short at its end becomes U+FFFD.
    void FinishInput();
    // Error text waits for its line's end before it goes into the store.
    bool ErrorLineOpen() const {
        return errorStore_ && errorStore_->Count() > 0 &&
               !errorStore_->Text(errorStore_->End() - 1).empty();
    }

    // Output a pane's line limit would trim before it could be seen, read
    // for what it leaves behind only (EscapeSkim.h):
    // - Carry() is the state the text after everything fed reads in;
    // - SkimLines(text), for whole lines that follow everything fed, empties
    //   the store (all it keeps is older still) and reads on as after a full
    //   reading of them;
    // - SkippedLines(after, note): whole lines after everything fed went
    //   unread, skimmed into `after` from Carry(); the line in progress ended
    //   among them and goes with them, and `note` takes its place as a line of
    //   its own, in no style. Only while CursorOnLastLine(): nothing fed later
    //   could have moved above it.
    EscapeSkim Carry() const;
    bool CursorOnLastLine() const noexcept;
    void SkimLines(std::string_view text);
    void SkippedLines(const EscapeSkim& after, std::string_view note);

    // Where the cursor is: a line of the store and a column (escapes on) or a
    // byte of that line (escapes off). The line is End() before anything was
    // written into an empty store.
    LineNumber CursorLine() const noexcept { return cursorLine_; }
    std::size_t CursorColumn() const noexcept { return column_; }

private:
    struct Cell {
        std::size_t byte = 0;
        std::size_t column = 0;
    };
    // The cells of one screen line: `simple` when each byte is one column
    // (ASCII without tabs); otherwise sparse marks, each a cell's start.
    struct Cells {
        bool known = false;
        bool simple = true;
        std::size_t width = 0;
        std::vector<Cell> marks;
    };

    // Input, decoded.
    void FeedText(std::string_view text);
    void FeedPlain(std::string_view text);
    std::size_t PlainLines(std::string_view text);
    // Whole new lines of printable ASCII and SGR sequences (CSI digits and
    // ';' m), a coloured program's usual output, built into text and runs
    // straight from the bytes; gives the bytes taken, stopping before the
    // first line of any other form.
    std::size_t StyledLines(std::string_view text);
    void PutPlain(std::string_view text);
    void Handle(const EscapeParser::Token& token);
    void Control(std::uint8_t code);
    void Sequence(const EscapeParser::Token& token);
    void Link(std::string_view command);

    // Editing with escapes.
    void Write(std::string_view text, bool ascii);
    // A new line's text, gathered within one Feed while only more text (and
    // styles and links for it) follows, then appended whole: a line costs one
    // store append however many styles it has.
    void Stage(std::string_view text, bool ascii);
    void Flush();
    // Rewrites bytes [from, to) of the cursor's line, cells [start.column, end
    // of them), with `blank` spaces, `text` in the current style, then `after`
    // spaces; the line is `width` columns wide afterwards. `atEnd`: start and
    // `to` are the line's end.
    void Rewrite(LineNumber line, Cell start, std::size_t to, std::size_t blank,
                 std::string_view text, bool ascii, std::size_t after, std::size_t width,
                 bool atEnd);
    void EraseInLine(std::size_t mode);
    void EraseInDisplay(std::size_t mode);
    void Blank(LineNumber line);
    void Truncate(LineNumber line, Cell at);
    void Tab();
    void LineFeed();

    // The screen.
    LineNumber Top() const noexcept;
    // The line in progress exists in the store (it is appended on first use).
    void EnsureLine();
    void ForgetCells(LineNumber line);
    // Catches up with writes of others to the store: lines above its last
    // become final, and cell indexes made before are dropped.
    void Sync();
    void Wrote() noexcept { version_ = store_.Version(); }
    Cells& CellsOf(LineNumber line);
    void DropCellsAbove(LineNumber top);
    std::size_t Edge(LineNumber line);
    Cell Locate(LineNumber line, std::size_t column);
    Cell Advance(std::string_view text, Cell cell) const;
    // The cells after bytes [from, to) of a line became `added` new bytes from
    // column `column` on.
    void Respliced(Cells& cells, std::string_view text, std::size_t from, std::size_t to,
                   std::size_t added, std::size_t column, bool simpleText, std::size_t width);
    void BuildCells(Cells& cells, std::string_view text) const;

    void MoveErrorLines();
    void Resume(const EscapeSkim& state);

    LineStore& store_;
    bool escapes_ = false;
    std::size_t rows_ = kDefaultRows;
    std::size_t columns_ = kDefaultColumns;

    LineNumber floor_ = 0;       // no line above this changes
    LineNumber cursorLine_ = 0;  // End() while no line was written
    std::size_t column_ = 0;
    // A line feed ended the last line and the next is not in the store yet
    // (cursorLine_ is End()): within a Feed only.
    bool pendingLine_ = false;
    // The new line being gathered (Stage): its text, runs from 0, and link
    // spans naming stageTargets_, interned only when it goes into the store,
    // so that no target is held unused meanwhile. cursorLine_ is End().
    struct StagedLink {
        std::size_t start = 0, end = 0;
        std::size_t target = 0;
    };
    bool staging_ = false;
    std::string_view stageFirst_;  // the text while it is one piece, else empty
    std::string stageText_;
    std::vector<StyleRun> stageRuns_;
    std::vector<StagedLink> stageLinks_;
    std::vector<std::string> stageTargets_;
    std::uint64_t version_ = 0;  // the store's, after this one's last write

    std::deque<Cells>
        cells_;  // lines cellsFirst_ on, as asked for; a deque: the top goes each line feed
    LineNumber cellsFirst_ = 0;

    EscapeParser parser_;
    Style style_;
    std::string link_;  // the OSC 8 target text is written with, or empty

    // StyledLines' line being built, kept for their room.
    std::string styledText_;
    std::vector<StyleRun> styledRuns_;
    std::string pending_;  // the start of a character cut off by the end of a Feed
    std::string decoded_;

    // Error text: an interpreter of its own over a store of its own.
    std::unique_ptr<LineStore> errorStore_;
    std::unique_ptr<TerminalInterpreter> errors_;
};

}  // namespace IoPane::pane
