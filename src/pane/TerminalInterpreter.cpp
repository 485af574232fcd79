// SPDX-License-Identifier: MIT
#include "pane/TerminalInterpreter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pane/CharacterWidth.h"
#include "pane/Sgr.h"
#include "pane/internal/Utf8Scan.h"
#include "platform/io/internal/Utf8.h"

namespace IoPane::pane {

namespace {

using Parameters = std::span<const EscapeParser::Parameter>;

// Marks in a line's cell index lie about this many columns apart, so finding
// a column walks at most this many cells.
constexpr std::size_t kMarkSpacing = 64;

// What blank cells carry of a style: nothing that paints.
Style Unpainted(Style style) noexcept {
    style.background = Color{};
    style.reverse = false;
    style.underline = false;
    style.strike = false;
    return style;
}

std::size_t CountAt(Parameters parameters, std::size_t i, std::size_t fallback = 1) noexcept {
    return i < parameters.size() && parameters[i].value > 0 ? parameters[i].value : fallback;
}

std::size_t ModeOf(Parameters parameters) noexcept {
    return parameters.empty() ? 0 : parameters[0].value;
}

bool ZeroWidthAt(std::string_view text, std::size_t at) noexcept {
    return static_cast<unsigned char>(text[at]) >= 0x80 && ColumnsOf(DecodeAt(text, at).code) == 0;
}

std::size_t ColumnsIn(std::string_view text) noexcept {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const DecodedCharacter c = DecodeAt(text, at);
        columns += static_cast<std::size_t>(ColumnsOf(c.code));
        at += c.length;
    }
    return columns;
}

// Printable ASCII only (no control, no DEL, nothing above): one pass without
// early exit, which vectorises.
bool PrintableAscii(std::string_view text) noexcept {
    unsigned char outside = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        outside |= static_cast<unsigned char>((byte < 0x20) | (byte > 0x7e));
    }
    return outside == 0;
}

std::size_t CharacterLength(char lead) noexcept {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

}  // namespace

TerminalInterpreter::TerminalInterpreter(LineStore& store) : store_(store) {
    store_.SetMutableTail(rows_ + 1);
    cursorLine_ = store_.Count() > 0 ? store_.End() - 1 : store_.End();
    floor_ = cursorLine_;
    cellsFirst_ = cursorLine_;
    column_ = store_.Count() > 0 ? store_.Text(cursorLine_).size() : 0;
    Wrote();
}

TerminalInterpreter::~TerminalInterpreter() = default;

// ---------------------------------------------------------------------------
// Settings

void TerminalInterpreter::SetEscapes(bool on) {
    if (errors_) {
        errors_->SetEscapes(on);
    }
    if (on == escapes_) {
        return;
    }
    Sync();
    if (store_.Count() > 0 && cursorLine_ < store_.End()) {
        if (escapes_) {
            // Bytes from here on: the column the cursor is at becomes a byte.
            const LineNumber last = store_.End() - 1;
            const Cells& cells = CellsOf(last);
            column_ = cursorLine_ != last || column_ >= cells.width ? store_.Text(last).size()
                                                                    : Locate(last, column_).byte;
            cursorLine_ = last;
        } else {
            // Columns from here on: the byte the cursor is at becomes the column it is at.
            const LineNumber last = store_.End() - 1;
            const std::string_view text = store_.Text(last);
            const std::size_t byte = std::min(column_, text.size());
            escapes_ = true;  // cells count columns from here on
            Cell cell = Locate(last, 0);
            while (cell.byte < byte && cell.byte < text.size()) {
                cell = Advance(text, cell);
            }
            column_ = cell.column;
            cursorLine_ = last;
        }
        floor_ = store_.End() - 1;
    }
    escapes_ = on;
    parser_.Reset();
    style_ = Style{};
    link_.clear();
    DropCellsAbove(Top());
}

void TerminalInterpreter::SetRows(std::size_t rows) {
    rows_ = std::max<std::size_t>(rows, 1);
    store_.SetMutableTail(rows_ + 1);
    const LineNumber top = Top();
    cursorLine_ = std::max(cursorLine_, top);
    DropCellsAbove(top);
}

void TerminalInterpreter::SetColumns(std::size_t columns) {
    columns_ = std::max<std::size_t>(columns, 1);
    if (errors_) {
        errors_->SetColumns(columns_);
    }
}

// ---------------------------------------------------------------------------
// Input

void TerminalInterpreter::Feed(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    Sync();
    if (pending_.empty()) {
        // Nearly always: whole, well-formed characters, read where they lie.
        std::size_t at = 0;
        if (!internal::IsAscii(bytes)) {
            while (at < bytes.size()) {
                if (static_cast<unsigned char>(bytes[at]) < 0x80) {
                    ++at;
                    continue;
                }
                const std::size_t length = internal::CharacterLength(bytes, at);
                if (length == 0) {
                    break;
                }
                at += length;
            }
        } else {
            at = bytes.size();
        }
        if (at == bytes.size()) {
            FeedText(bytes);
            Wrote();
            return;
        }
        FeedText(bytes.substr(0, at));
        bytes.remove_prefix(at);
    }
    decoded_.assign(pending_).append(bytes);
    pending_.clear();
    const std::size_t end = platform::io::utf8::SanitizeTail(decoded_, 0);
    pending_.assign(decoded_, end);
    decoded_.resize(end);
    FeedText(decoded_);
    Wrote();
}

void TerminalInterpreter::FinishInput() {
    if (!pending_.empty()) {
        Sync();
        decoded_.assign(pending_);
        pending_.clear();
        platform::io::utf8::FinishTail(decoded_, 0);
        FeedText(decoded_);
        Wrote();
    }
    if (errors_) {
        errors_->FinishInput();
        if (!errorStore_->Text(errorStore_->End() - 1).empty()) {
            errorStore_->Append("");  // the error text ended: its last line is complete
        }
        MoveErrorLines();
    }
}

void TerminalInterpreter::FeedText(std::string_view text) {
    if (!escapes_) {
        FeedPlain(text);
        if (pendingLine_) {
            EnsureLine();
        }
        return;
    }
    for (;;) {
        while (pendingLine_ && !staging_ && !parser_.Pending()) {
            const std::size_t plain = PlainLines(text);
            text.remove_prefix(plain);
            const std::size_t styled = StyledLines(text);
            text.remove_prefix(styled);
            if (plain == 0 && styled == 0) {
                break;
            }
        }
        const EscapeParser::Token token = parser_.Next(text);
        if (token.kind == EscapeParser::Kind::End) {
            break;
        }
        Handle(token);
    }
    Flush();
    if (pendingLine_) {
        EnsureLine();  // the store shows the line in progress, empty as it is
    }
}

std::size_t TerminalInterpreter::PlainLines(std::string_view text) {
    // The common flood: whole new lines of printable ASCII in the default
    // style, each one store append of the bytes where they lie. What the
    // escape path would do with them comes to the same: text staged at column
    // 0 of a new line, appended at its line feed (a CR before it moves
    // nothing).
    if (text.empty() || (static_cast<unsigned char>(text[0]) < 0x20 && text[0] != '\n') ||
        column_ != 0 || !link_.empty() || !(style_ == Style{})) {
        return 0;  // an escape first (a coloured line): no scan that would be thrown away
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
        if (feed == nullptr) {
            break;
        }
        const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
        const std::size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
        const std::string_view line = text.substr(at, stop - at);
        if (!PrintableAscii(line)) {
            break;
        }
        ForgetCells(store_.Append(line));
        at = end + 1;
    }
    if (at > 0) {
        cursorLine_ = store_.End();
        DropCellsAbove(Top());
    }
    return at;
}

std::size_t TerminalInterpreter::StyledLines(std::string_view text) {
    // What the escape path does with such a line comes to the same: styles
    // applied in turn, the text staged at column 0 of a new line with a run
    // wherever its style changes, appended at the line feed (a CR before it
    // moves nothing). The style is the line's own until the line is whole.
    if (text.empty() || !link_.empty()) {
        return 0;  // a link needs its spans
    }
    std::array<EscapeParser::Parameter, EscapeParser::kMostParameters> parameters{};
    std::size_t taken = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        Style style = style_;
        styledText_.clear();
        styledRuns_.clear();
        std::size_t end = std::string_view::npos;
        bool restyled = true;  // the style may differ from the last run's
        while (at < text.size()) {
            const char c = text[at];
            if (c >= 0x20 && c <= 0x7E) {
                std::size_t stop = at + 1;
                while (stop < text.size() && text[stop] >= 0x20 && text[stop] <= 0x7E) {
                    ++stop;
                }
                if (restyled && (styledRuns_.empty() || !(styledRuns_.back().style == style))) {
                    styledRuns_.push_back(StyleRun{styledText_.size(), style});
                }
                restyled = false;
                styledText_.append(text.data() + at, stop - at);
                at = stop;
                continue;
            }
            if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
                end = c == '\n' ? at + 1 : at + 2;
                break;
            }
            if (c != '\x1b' || at + 1 >= text.size() || text[at + 1] != '[') {
                return taken;  // any other control, sequence or character: the escape path's
            }
            // CSI, digits and ';' only, then m.
            std::size_t count = 0;
            std::size_t i = at + 2;
            for (; i < text.size(); ++i) {
                const char p = text[i];
                if (p >= '0' && p <= '9') {
                    if (count == 0) {
                        parameters[0] = {};
                        count = 1;
                    }
                    EscapeParser::Parameter& parameter = parameters[count - 1];
                    parameter.value = static_cast<std::uint16_t>(
                        std::min<unsigned>(parameter.value * 10U + static_cast<unsigned>(p - '0'),
                                           EscapeParser::kLargestParameter));
                    parameter.given = true;
                } else if (p == ';') {
                    if (count == 0) {
                        parameters[0] = {};
                        count = 1;
                    }
                    if (count == parameters.size()) {
                        return taken;  // more than the parser keeps
                    }
                    parameters[count++] = {};
                } else {
                    break;
                }
            }
            if (i >= text.size() || text[i] != 'm') {
                return taken;
            }
            SelectGraphicRendition(style, std::span(parameters.data(), count));
            restyled = true;
            at = i + 1;
        }
        if (end == std::string_view::npos) {
            return taken;  // the line goes on in the next Feed
        }
        const bool plain =
            styledRuns_.empty() || (styledRuns_.size() == 1 && styledRuns_[0].style == Style{});
        ForgetCells(store_.Append(styledText_, plain ? std::span<const StyleRun>() : styledRuns_));
        style_ = style;
        cursorLine_ = store_.End();
        at = end;
        taken = end;
        DropCellsAbove(Top());
    }
    return taken;
}

void TerminalInterpreter::FeedPlain(std::string_view text) {
    while (!text.empty()) {
        const void* feed = std::memchr(text.data(), '\n', text.size());
        std::size_t end =
            feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data())
                            : text.size();
        if (const void* ret = std::memchr(text.data(), '\r', end)) {
            end = static_cast<std::size_t>(static_cast<const char*>(ret) - text.data());
        }
        PutPlain(text.substr(0, end));
        if (end == text.size()) {
            return;
        }
        if (text[end] == '\n') {
            LineFeed();
        } else {
            column_ = 0;
        }
        text.remove_prefix(end + 1);
    }
}

void TerminalInterpreter::PutPlain(std::string_view text) {
    if (text.empty()) {
        return;
    }
    if (pendingLine_ && column_ == 0) {
        pendingLine_ = false;  // a new line's first text: one append
        cursorLine_ = store_.Append(text);
        column_ = text.size();
        return;
    }
    EnsureLine();
    const LineNumber line = cursorLine_;
    const std::string_view old = store_.Text(line);
    const std::size_t from = std::min(column_, old.size());
    if (from == old.size() && line + 1 == store_.End()) {
        store_.Extend(text);
        column_ = from + text.size();
        return;
    }
    // Character by character over what is there; the rest goes on the end.
    std::size_t to = from;
    for (std::size_t in = 0; in < text.size() && to < old.size();) {
        in += std::min(CharacterLength(text[in]), text.size() - in);
        to += CharacterLength(old[to]);
    }
    store_.Splice(line, from, std::min(to, old.size()), text);
    column_ = from + text.size();
}

void TerminalInterpreter::Handle(const EscapeParser::Token& token) {
    if (staging_ && (token.kind == EscapeParser::Kind::Control ||
                     (token.kind == EscapeParser::Kind::Csi && token.code != 'm'))) {
        Flush();  // styles and links go on gathering; anything else sees the line in the store
    }
    switch (token.kind) {
        case EscapeParser::Kind::Text:
            Write(token.text, token.ascii);
            return;
        case EscapeParser::Kind::Control:
            Control(token.code);
            return;
        case EscapeParser::Kind::Csi:
            Sequence(token);
            return;
        case EscapeParser::Kind::Osc:
            Link(token.text);
            return;
        case EscapeParser::Kind::Escape:
            if (token.code == 'c' && token.intermediate == 0) {
                style_ = Style{};  // a full reset
                link_.clear();
            }
            return;
        case EscapeParser::Kind::End:
            return;
    }
}

void TerminalInterpreter::Control(std::uint8_t code) {
    switch (code) {
        case '\n':
        case 0x0B:  // VT
        case 0x0C:  // FF
        case 0x84:  // IND
        case 0x85:  // NEL
            LineFeed();
            return;
        case '\r':
            column_ = 0;
            return;
        case '\b':
            column_ -= column_ > 0 ? 1 : 0;
            return;
        case '\t':
            Tab();
            return;
        case 0x8D:  // RI
            if (pendingLine_) {
                EnsureLine();
            }
            if (cursorLine_ > Top()) {
                --cursorLine_;
            }
            return;
        default:
            return;  // BEL, NUL and the rest: terminals ignore them
    }
}

void TerminalInterpreter::Sequence(const EscapeParser::Token& token) {
    if (token.marker != 0 || token.intermediate != 0) {
        return;  // private modes and the like
    }
    const Parameters parameters = token.parameters;
    if (pendingLine_ && token.code != 'm') {
        EnsureLine();  // the cursor moves or erases from the new line
    }
    switch (token.code) {
        case 'm':
            SelectGraphicRendition(style_, parameters);
            return;
        case 'K':
            EraseInLine(ModeOf(parameters));
            return;
        case 'J':
            EraseInDisplay(ModeOf(parameters));
            return;
        case 'G':  // CHA
            column_ = std::min(CountAt(parameters, 0) - 1, Edge(cursorLine_));
            return;
        case 'C':  // CUF
            column_ =
                std::max(column_, std::min(column_ + CountAt(parameters, 0), Edge(cursorLine_)));
            return;
        case 'D':  // CUB
            column_ -= std::min(CountAt(parameters, 0), column_);
            return;
        case 'A':    // CUU
        case 'F': {  // CPL
            const LineNumber top = Top();
            cursorLine_ -= std::min<LineNumber>(CountAt(parameters, 0),
                                                cursorLine_ > top ? cursorLine_ - top : 0);
            break;
        }
        case 'B':  // CUD
        case 'E':  // CNL
            if (store_.Count() > 0) {
                cursorLine_ =
                    std::min<LineNumber>(cursorLine_ + CountAt(parameters, 0), store_.End() - 1);
            }
            break;
        default:
            return;
    }
    if (token.code == 'E' || token.code == 'F') {
        column_ = 0;
    }
}

void TerminalInterpreter::Link(std::string_view command) {
    std::string_view target;
    if (EscapeSkim::LinkOf(command, target)) {
        link_.assign(target);
    }
}

// ---------------------------------------------------------------------------
// The screen

LineNumber TerminalInterpreter::Top() const noexcept {
    const LineNumber end = store_.End();
    const std::size_t rows = escapes_ ? rows_ : 1;
    const LineNumber screen = end > rows ? end - rows : 0;
    return std::max({floor_, store_.First(), screen});
}

void TerminalInterpreter::Sync() {
    if (store_.Version() == version_) {
        return;
    }
    // Someone else wrote to the store (cleared it, added lines, trimmed it):
    // its last line is the line in progress now, and everything above is final.
    const LineNumber end = store_.End();
    floor_ = store_.Count() > 0 ? end - 1 : end;
    if (cursorLine_ < floor_ || cursorLine_ >= end) {
        cursorLine_ = floor_;
        column_ = 0;
        if (store_.Count() > 0) {
            column_ = escapes_ ? ColumnsIn(store_.Text(floor_)) : store_.Text(floor_).size();
        }
    } else if (!escapes_) {
        // The line may have been rewritten under the cursor: a byte of it, at a
        // character's start.
        const std::string_view text = store_.Text(cursorLine_);
        column_ = std::min(column_, text.size());
        while (column_ > 0 && column_ < text.size() && internal::IsContinuation(text[column_])) {
            --column_;
        }
    }
    cells_.clear();
    cellsFirst_ = floor_;
    Wrote();
}

void TerminalInterpreter::EnsureLine() {
    Flush();
    pendingLine_ = false;
    if (cursorLine_ >= store_.End()) {
        cursorLine_ = store_.Append("");
        ForgetCells(cursorLine_);
    }
}

void TerminalInterpreter::ForgetCells(LineNumber line) {
    if (line >= cellsFirst_ && line - cellsFirst_ < cells_.size()) {
        cells_[static_cast<std::size_t>(line - cellsFirst_)] = Cells{};
    }
}

void TerminalInterpreter::DropCellsAbove(LineNumber top) {
    if (top <= cellsFirst_) {
        return;
    }
    const std::size_t drop = std::min<std::size_t>(cells_.size(), top - cellsFirst_);
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(drop));
    cellsFirst_ = top;
}

TerminalInterpreter::Cells& TerminalInterpreter::CellsOf(LineNumber line) {
    if (line < cellsFirst_) {
        // A line above those indexed: index from it (the screen grew upwards).
        cells_.insert(cells_.begin(), static_cast<std::size_t>(cellsFirst_ - line), Cells{});
        cellsFirst_ = line;
    }
    const std::size_t index = static_cast<std::size_t>(line - cellsFirst_);
    if (index >= cells_.size()) {
        cells_.resize(index + 1);
    }
    Cells& cells = cells_[index];
    if (!cells.known) {
        BuildCells(cells, store_.Text(line));
    }
    return cells;
}

void TerminalInterpreter::BuildCells(Cells& cells, std::string_view text) const {
    cells.known = true;
    cells.marks.clear();
    if (internal::IsAscii(text) && text.find('\t') == std::string_view::npos) {
        cells.simple = true;
        cells.width = text.size();
        return;
    }
    cells.simple = false;
    Cell cell{0, 0};
    while (cell.byte < text.size() && text[cell.byte] != '\t' && ZeroWidthAt(text, cell.byte)) {
        cell.byte += DecodeAt(text, cell.byte).length;
    }
    cells.marks.push_back(cell);
    while (cell.byte < text.size()) {
        if (cell.column >= cells.marks.back().column + kMarkSpacing) {
            cells.marks.push_back(cell);
        }
        cell = Advance(text, cell);
    }
    cells.width = cell.column;
}

TerminalInterpreter::Cell TerminalInterpreter::Advance(std::string_view text, Cell cell) const {
    if (text[cell.byte] == '\t') {
        cell.column += kTabStop - cell.column % kTabStop;
        ++cell.byte;
    } else {
        const DecodedCharacter c = DecodeAt(text, cell.byte);
        cell.byte += c.length;
        cell.column += static_cast<std::size_t>(std::max(ColumnsOf(c.code), 1));
    }
    // Marks that take no column belong to the character before them.
    while (cell.byte < text.size() && ZeroWidthAt(text, cell.byte)) {
        cell.byte += DecodeAt(text, cell.byte).length;
    }
    return cell;
}

TerminalInterpreter::Cell TerminalInterpreter::Locate(LineNumber line, std::size_t column) {
    const Cells& cells = CellsOf(line);
    const std::string_view text = store_.Text(line);
    if (cells.simple) {
        return column >= cells.width ? Cell{text.size(), cells.width} : Cell{column, column};
    }
    auto mark = std::upper_bound(cells.marks.begin(), cells.marks.end(), column,
                                 [](std::size_t c, const Cell& m) { return c < m.column; });
    Cell cell = mark == cells.marks.begin() ? cells.marks.front() : *(mark - 1);
    while (cell.byte < text.size()) {
        const Cell next = Advance(text, cell);
        if (next.column > column) {
            return cell;
        }
        cell = next;
    }
    return cell;
}

std::size_t TerminalInterpreter::Edge(LineNumber line) {
    // A terminal's cursor stops at its last column; here at the last column
    // the pane reports, unless the line already reaches further.
    const std::size_t width = line < store_.End() ? CellsOf(line).width : 0;
    return std::max(width, columns_ - 1);
}

void TerminalInterpreter::Respliced(Cells& cells, std::string_view text, std::size_t from,
                                    std::size_t to, std::size_t added, std::size_t column,
                                    bool simpleText, std::size_t width) {
    if (cells.simple && simpleText && from == column) {
        cells.width = width;  // still a byte a column
        return;
    }
    if (cells.simple) {
        // Marks for what was there, a byte a column.
        cells.simple = false;
        cells.marks.clear();
        for (std::size_t c = 0; c == 0 || c < cells.width; c += kMarkSpacing) {
            cells.marks.push_back(Cell{c, c});
        }
    }
    auto& marks = cells.marks;
    const auto byByte = [](const Cell& m, std::size_t b) { return m.byte < b; };
    const auto low = static_cast<std::size_t>(
        std::lower_bound(marks.begin(), marks.end(), from, byByte) - marks.begin());
    auto high = static_cast<std::size_t>(std::lower_bound(marks.begin(), marks.end(), to, byByte) -
                                         marks.begin());
    const std::size_t end = from + added;
    std::size_t first = from;  // where the first cell of what was written starts
    while (first < end && text[first] != '\t' && ZeroWidthAt(text, first)) {
        first += DecodeAt(text, first).length;  // joins the cell before
    }
    if (to == from) {
        // An insertion: a mark where it goes stays with the cell it marked,
        // unless what went in starts a cell there itself.
        high = first < end
                   ? static_cast<std::size_t>(
                         std::upper_bound(marks.begin(), marks.end(), from,
                                          [](std::size_t b, const Cell& m) { return b < m.byte; }) -
                         marks.begin())
                   : low;
    }
    for (std::size_t i = high; i < marks.size(); ++i) {
        marks[i].byte = marks[i].byte - (to - from) + added;
    }
    // Marks in what was written, starting with its first cell (the marks it
    // replaced go, and what follows keeps its own).
    std::vector<Cell> fresh;
    Cell cell{first, column};
    std::size_t last = low > 0 ? marks[low - 1].column : 0;
    bool needed = low == 0;  // the line's first cell must be marked
    while (cell.byte < end) {
        if (needed || cell.column >= last + kMarkSpacing) {
            fresh.push_back(cell);
            last = cell.column;
            needed = false;
        }
        cell = Advance(text, cell);
    }
    if (cell.byte < text.size() && high > low &&
        (high == marks.size() || marks[high].byte != cell.byte)) {
        fresh.push_back(cell);  // the first cell after, in place of the marks that went
    }
    marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(low),
                marks.begin() + static_cast<std::ptrdiff_t>(high));
    marks.insert(marks.begin() + static_cast<std::ptrdiff_t>(low), fresh.begin(), fresh.end());
    if (marks.empty()) {
        marks.push_back(Cell{0, 0});
    }
    cells.width = width;
}

// ---------------------------------------------------------------------------
// Editing with escapes

void TerminalInterpreter::Write(std::string_view text, bool ascii) {
    if (pendingLine_ && column_ == 0) {
        // A new line's first text: gathered, and appended whole with the rest
        // of it that this Feed brings.
        pendingLine_ = false;
        staging_ = true;
        stageText_.clear();
        stageFirst_ = {};
        stageRuns_.clear();
        stageLinks_.clear();
        stageTargets_.clear();
    }
    if (staging_) {
        Stage(text, ascii);
        return;
    }
    EnsureLine();
    const LineNumber line = cursorLine_;
    Cells& cells = CellsOf(line);
    const std::size_t columns = ascii ? text.size() : ColumnsIn(text);
    const std::size_t end = column_ + columns;
    if (column_ >= cells.width) {
        const std::size_t length = store_.Text(line).size();
        Rewrite(line, Cell{length, cells.width}, length, column_ - cells.width, text, ascii, 0, end,
                true);
        column_ = end;
        return;
    }
    const Cell start = Locate(line, column_);
    const std::string_view old = store_.Text(line);
    Cell stop = start;
    while (stop.column < end && stop.byte < old.size()) {
        stop = Advance(old, stop);
    }
    const std::size_t blank = column_ - start.column;
    const std::size_t after = stop.column > end ? stop.column - end : 0;
    Rewrite(line, start, stop.byte, blank, text, ascii, after, std::max(cells.width, end), false);
    column_ = end;
}

void TerminalInterpreter::Stage(std::string_view text, bool ascii) {
    // The first piece is only viewed (the text given to this Feed outlives the
    // gathering), so a line that comes in one piece is copied once, into the store.
    const std::size_t at = stageFirst_.size() + stageText_.size();
    if (at == 0) {
        stageFirst_ = text;
    } else {
        if (!stageFirst_.empty()) {
            stageText_.assign(stageFirst_);
            stageFirst_ = {};
        }
        stageText_.append(text);
    }
    const std::size_t end = at + text.size();
    if (stageRuns_.empty() || !(stageRuns_.back().style == style_)) {
        // Filled in place: a run built aside and copied in whole stalls on
        // reading back what was just stored piecewise.
        StyleRun& run = stageRuns_.emplace_back();
        run.start = at;
        run.style = style_;
    }
    if (!link_.empty()) {
        if (stageTargets_.empty() || stageTargets_.back() != link_) {
            stageTargets_.push_back(link_);
        }
        const std::size_t target = stageTargets_.size() - 1;
        if (!stageLinks_.empty() && stageLinks_.back().end == at &&
            stageLinks_.back().target == target) {
            stageLinks_.back().end = end;
        } else {
            stageLinks_.push_back(StagedLink{at, end, target});
        }
    }
    column_ += ascii ? text.size() : ColumnsIn(text);
}

void TerminalInterpreter::Flush() {
    if (!staging_) {
        return;
    }
    staging_ = false;
    std::vector<LinkId> ids(stageTargets_.size(), 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = store_.InternLink(stageTargets_[i]);
    }
    std::vector<LinkSpan> links;
    for (const StagedLink& link : stageLinks_) {
        // A target interned here but reclaimed by a later one (a full table of
        // unused targets) is refused like any other: the text shows, unlinked.
        const LinkId id = ids[link.target];
        if (id != 0 && store_.LinkTarget(id) == stageTargets_[link.target]) {
            links.push_back(LinkSpan{link.start, link.end, id});
        }
    }
    const bool plain = stageRuns_.size() == 1 && stageRuns_[0].style == Style{};
    cursorLine_ = store_.Append(stageFirst_.empty() ? std::string_view(stageText_) : stageFirst_,
                                plain ? std::span<const StyleRun>() : stageRuns_, links);
    ForgetCells(cursorLine_);
    DropCellsAbove(Top());
}

void TerminalInterpreter::Rewrite(LineNumber line, Cell start, std::size_t to, std::size_t blank,
                                  std::string_view text, bool ascii, std::size_t after,
                                  std::size_t width, bool atEnd) {
    StyleRun runs[3];
    std::size_t count = 0;
    const Style unpainted = Unpainted(style_);
    auto add = [&](std::size_t at, const Style& style) {
        if (count > 0 && runs[count - 1].style == style) {
            return;
        }
        runs[count++] = StyleRun{at, style};
    };
    if (blank > 0) {
        add(0, unpainted);
    }
    if (!text.empty()) {
        add(blank, style_);
    }
    if (after > 0) {
        add(blank + text.size(), unpainted);
    }
    LinkSpan span{blank, blank + text.size(), 0};
    if (!link_.empty() && !text.empty()) {
        span.link = store_.InternLink(link_);  // refused (0): the text shows, unlinked
    }
    const std::span<const LinkSpan> links(&span, span.link != 0 ? 1 : 0);
    std::string padded;
    std::string_view bytes = text;
    if (blank > 0 || after > 0) {
        padded.reserve(blank + text.size() + after);
        padded.append(blank, ' ').append(text).append(after, ' ');
        bytes = padded;
    }
    const std::span<const StyleRun> styles(runs, count);
    const bool plain = count == 1 && runs[0].style == Style{};
    if (atEnd && line + 1 == store_.End()) {
        // The common case: text added to the line in progress.
        store_.Extend(bytes, plain ? std::span<const StyleRun>() : styles, links);
    } else {
        store_.Splice(line, start.byte, to, bytes, plain ? std::span<const StyleRun>() : styles,
                      links);
    }
    Cells& cells = CellsOf(line);
    if (cells.simple && ascii && start.byte == start.column) {
        cells.width = width;  // still a byte a column: no marks to keep
        return;
    }
    Respliced(cells, store_.Text(line), start.byte, to, bytes.size(), start.column, ascii, width);
}

void TerminalInterpreter::Blank(LineNumber line) {
    if (!store_.Text(line).empty()) {
        store_.Replace(line, "");
    }
    Cells& cells = CellsOf(line);
    cells.simple = true;
    cells.width = 0;
    cells.marks.clear();
}

void TerminalInterpreter::Truncate(LineNumber line, Cell at) {
    const std::size_t length = store_.Text(line).size();
    if (at.byte >= length) {
        return;
    }
    store_.Splice(line, at.byte, length, "");
    Cells& cells = CellsOf(line);
    if (!cells.simple) {
        auto& marks = cells.marks;
        while (marks.size() > 1 && marks.back().byte >= at.byte) {
            marks.pop_back();
        }
    }
    cells.width = at.column;
}

void TerminalInterpreter::EraseInLine(std::size_t mode) {
    if (store_.Count() == 0 || cursorLine_ >= store_.End()) {
        return;
    }
    const LineNumber line = cursorLine_;
    const std::size_t width = CellsOf(line).width;
    if (mode == 0) {
        if (column_ < width) {
            Truncate(line, Locate(line, column_));
        }
    } else if (mode == 1) {
        if (column_ + 1 >= width) {
            Blank(line);
        } else {
            const Cell next = Advance(store_.Text(line), Locate(line, column_));
            const Style kept = style_;
            style_ = Unpainted(style_);
            Rewrite(line, Cell{0, 0}, next.byte, next.column, {}, true, 0, width, false);
            style_ = kept;
        }
    } else if (mode == 2) {
        Blank(line);
    }
}

void TerminalInterpreter::EraseInDisplay(std::size_t mode) {
    if (mode > 2 || store_.Count() == 0 || cursorLine_ >= store_.End()) {
        return;  // 3 clears a terminal's own history: nothing here
    }
    if (mode >= 1) {
        for (LineNumber line = Top(); line < cursorLine_; ++line) {
            Blank(line);
        }
    }
    EraseInLine(mode);
    if (mode != 1 && cursorLine_ + 1 < store_.End()) {
        // The lines below go: nothing after them was written yet. Lines above
        // the screen stay final, though fewer lines now follow them.
        floor_ = std::max(floor_, Top());
        store_.RemoveFrom(cursorLine_ + 1);
        if (cells_.size() > cursorLine_ + 1 - cellsFirst_) {
            cells_.resize(static_cast<std::size_t>(cursorLine_ + 1 - cellsFirst_));
        }
    }
}

void TerminalInterpreter::Tab() {
    EnsureLine();
    const LineNumber line = cursorLine_;
    const Cells& cells = CellsOf(line);
    const std::size_t stop = (column_ / kTabStop + 1) * kTabStop;
    const std::size_t edge = Edge(line);
    if (column_ == cells.width && stop <= edge) {
        // A tab at the line's end stays one, as the pane draws and copies it.
        const std::size_t length = store_.Text(line).size();
        const Style kept = style_;
        const std::string link = std::move(link_);
        link_.clear();
        style_ = Unpainted(style_);
        Rewrite(line, Cell{length, cells.width}, length, 0, "\t", false, 0, stop, true);
        style_ = kept;
        link_ = link;
    }
    column_ = std::max(column_, std::min(stop, edge));
}

void TerminalInterpreter::LineFeed() {
    EnsureLine();
    column_ = 0;
    if (cursorLine_ + 1 < store_.End()) {
        ++cursorLine_;
        return;
    }
    // The next line goes into the store with the text written on it, in one
    // append, or empty at the end of the Feed or before the cursor moves.
    cursorLine_ = store_.End();
    pendingLine_ = true;
    DropCellsAbove(Top());
}

// ---------------------------------------------------------------------------
// Error lines

void TerminalInterpreter::FeedError(std::string_view bytes) {
    if (!errors_) {
        errorStore_ = std::make_unique<LineStore>();
        errors_ = std::make_unique<TerminalInterpreter>(*errorStore_);
        errors_->SetRows(1);
        errors_->SetColumns(columns_);
        errors_->SetEscapes(escapes_);
    }
    errors_->Feed(bytes);
    MoveErrorLines();
}

void TerminalInterpreter::MoveErrorLines() {
    LineStore& from = *errorStore_;
    if (from.Count() <= 1) {
        return;  // the error line in progress waits until it is complete
    }
    Sync();
    std::vector<LinkSpan> links;
    for (LineNumber line = from.First(); line + 1 < from.End(); ++line) {
        const std::string_view text = from.Text(line);
        const std::vector<StyleRun> runs = from.StylesIn(line, 0, text.size());
        links.clear();
        for (LinkSpan span : from.LinksIn(line, 0, text.size())) {
            span.link = store_.InternLink(from.LinkTarget(span.link));
            if (span.link != 0) {
                links.push_back(span);
            }
        }
        const bool plain = runs.size() == 1 && runs[0].style == Style{};
        const std::span<const StyleRun> styles = plain ? std::span<const StyleRun>() : runs;
        // Above the line in progress (an empty one, in an empty store), which
        // stays as it is below them; the lines above it are final now.
        EnsureLine();
        store_.InsertAbove(store_.End() - 1, text, styles, links, kErrorLine);
        floor_ = store_.End() - 1;
        cursorLine_ = std::max(cursorLine_ + 1, floor_);
        cells_.clear();
        cellsFirst_ = floor_;
    }
    // Only the error line in progress stays in the error store.
    from.SetMaximumLines(1);
    from.SetMaximumLines(0);
    Wrote();
}

// ---------------------------------------------------------------------------
// Output read for what it leaves behind

EscapeSkim TerminalInterpreter::Carry() const {
    return EscapeSkim(escapes_, parser_, style_, link_);
}

bool TerminalInterpreter::CursorOnLastLine() const noexcept {
    // A write of another puts the cursor on the store's last line.
    return store_.Version() != version_ || store_.Count() == 0 || cursorLine_ + 1 >= store_.End();
}

void TerminalInterpreter::SkimLines(std::string_view text) {
    EscapeSkim skim = Carry();
    skim.Skim(text);
    store_.Clear();
    Resume(skim);
}

void TerminalInterpreter::SkippedLines(const EscapeSkim& after, std::string_view note) {
    Sync();
    if (store_.Count() > 0) {
        store_.RemoveFrom(store_.End() - 1);
    }
    store_.Append(note);
    store_.Append("");
    Resume(after);
}

void TerminalInterpreter::Resume(const EscapeSkim& state) {
    // A character cut off at the end of what was read went with the lines.
    pending_.clear();
    parser_ = state.Parser();
    style_ = state.CurrentStyle();
    link_ = state.Link();
    Sync();
}

}  // namespace IoPane::pane
