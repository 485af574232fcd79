// SPDX-License-Identifier: MIT
#include "window/internal/TerminalLines.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "window/internal/CharacterWidth.h"

namespace IoPane {

namespace {

using platform::forms::TextColor;
using platform::forms::TextStyle;
using Span = TerminalLines::Span;
using Parameters = std::span<const EscapeParser::Parameter>;

constexpr std::size_t kTabStop = 8;

// The length of the UTF-8 character that starts with `lead`.
std::size_t CharacterLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte < 0xC0) {
        return 1;
    }
    if (byte < 0xE0) {
        return 2;
    }
    return byte < 0xF0 ? 3 : 4;
}

bool Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// Where the text after the `lines`-th line feed from `from` starts.
std::size_t AfterLineFeeds(const std::string& text, std::size_t from, std::size_t lines) {
    for (; lines > 0; --lines) {
        from = text.find('\n', from) + 1;
    }
    return from;
}

// What blank cells and line feeds carry of a style: nothing that paints.
TextStyle Unpainted(TextStyle style) {
    style.background = TextColor{};
    style.reverse = false;
    style.underline = false;
    style.strike = false;
    return style;
}

bool Plain(const TextStyle& style, std::uint32_t link) {
    return style == TextStyle::Normal && link == 0;
}

void AddSpan(std::vector<Span>& spans, std::size_t length, const TextStyle& style,
             std::uint32_t link) {
    if (length == 0) {
        return;
    }
    if (!spans.empty() && spans.back().style == style && spans.back().link == link) {
        spans.back().length += length;
        return;
    }
    spans.push_back(Span{length, style, link});
}

// Spans that stay empty for as long as everything added is plain, so that
// text without styles costs nothing for them.
class SpanWriter {
public:
    explicit SpanWriter(std::vector<Span>& spans, std::size_t plain = 0)
        : spans_(spans), plain_(spans.empty() ? plain : 0) {}

    void Add(std::size_t length, const TextStyle& style, std::uint32_t link) {
        if (spans_.empty()) {
            if (Plain(style, link)) {
                plain_ += length;
                return;
            }
            AddSpan(spans_, plain_, TextStyle::Normal, {});
        }
        AddSpan(spans_, length, style, link);
    }
    // Spans from `from` to `to` of text styled by `spans[first...]` (all
    // plain if there are none). Neighbours there already differ, so all but
    // the first go in whole, as they are.
    // `total` is what they cover: a range near their end is found from
    // there, so that a long line shown as it grows costs what it grew by.
    void AddRange(const std::vector<Span>& spans, std::size_t first, std::size_t total,
                  std::size_t from, std::size_t to) {
        if (spans.size() == first) {
            Add(to - from, TextStyle::Normal, {});
            return;
        }
        std::size_t i = first;
        std::size_t offset = 0;
        if (from > total - from) {
            i = spans.size();
            offset = total;
            while (i > first && offset > from) {
                --i;
                offset -= spans[i].length;
            }
        }
        while (i < spans.size() && offset + spans[i].length <= from) {
            offset += spans[i].length;
            ++i;
        }
        // The first, perhaps in part and perhaps like the last one here, and
        // those that follow while all is plain.
        for (bool start = true; i < spans.size() && offset < to && (start || spans_.empty());
             start = false) {
            const std::size_t end = offset + spans[i].length;
            Add(std::min(end, to) - std::max(offset, from), spans[i].style, spans[i].link);
            offset = end;
            ++i;
        }
        std::size_t j = i;
        while (j < spans.size() && offset + spans[j].length <= to) {
            offset += spans[j].length;
            ++j;
        }
        spans_.insert(spans_.end(), spans.begin() + static_cast<std::ptrdiff_t>(i),
                      spans.begin() + static_cast<std::ptrdiff_t>(j));
        if (j < spans.size() && offset < to) {
            Add(to - offset, spans[j].style, spans[j].link);
        }
    }
    // All of `spans`, which cover `length` bytes, taken from them.
    void Take(std::vector<Span>& spans, std::size_t length) {
        if (spans.empty()) {
            Add(length, TextStyle::Normal, {});
            return;
        }
        std::size_t i = 0;
        for (; i < spans.size() && (i == 0 || spans_.empty()); ++i) {
            Add(spans[i].length, spans[i].style, spans[i].link);
        }
        spans_.insert(spans_.end(),
                      std::make_move_iterator(spans.begin() + static_cast<std::ptrdiff_t>(i)),
                      std::make_move_iterator(spans.end()));
        spans.clear();
    }

private:
    std::vector<Span>& spans_;
    std::size_t plain_;
};

// Spans of nothing but plain text say nothing.
void Normalize(std::vector<Span>& spans) {
    if (spans.size() == 1 && Plain(spans.front().style, spans.front().link)) {
        spans.clear();
    }
}

// Replaces the spans of bytes [from, to) with `with`.
void ReplaceSpans(std::vector<Span>& spans, std::size_t from, std::size_t to,
                  std::vector<Span>& with) {
    std::size_t i = 0;
    std::size_t offset = 0;
    while (i < spans.size() && offset + spans[i].length <= from) {
        offset += spans[i].length;
        ++i;
    }
    std::vector<Span> tail;
    if (i < spans.size() && offset < from) {
        AddSpan(tail, from - offset, spans[i].style, spans[i].link);
    }
    for (Span& span : with) {
        AddSpan(tail, span.length, span.style, span.link);
    }
    std::size_t j = i;
    while (j < spans.size() && offset + spans[j].length <= to) {
        offset += spans[j].length;
        ++j;
    }
    if (j < spans.size()) {
        AddSpan(tail, offset + spans[j].length - to, spans[j].style, spans[j].link);
        ++j;
    }
    for (; j < spans.size(); ++j) {
        AddSpan(tail, spans[j].length, spans[j].style, spans[j].link);
    }
    spans.resize(i);
    for (Span& span : tail) {
        AddSpan(spans, span.length, span.style, span.link);
    }
}

// Cuts spans down to the first `length` bytes.
void TruncateSpans(std::vector<Span>& spans, std::size_t length) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (offset + spans[i].length >= length) {
            spans[i].length = length - offset;
            spans.resize(spans[i].length == 0 ? i : i + 1);
            return;
        }
        offset += spans[i].length;
    }
}

// The first of `length` bytes from `from` of text styled by `spans` (plain
// if empty) whose style differs from `with`'s, or `length`.
std::size_t FirstStyleDifference(const std::vector<Span>& spans, std::size_t from,
                                 const std::vector<Span>& with, std::size_t length) {
    static const Span kPlain{SIZE_MAX, TextStyle::Normal, {}};
    std::size_t i = 0;
    std::size_t offset = 0;  // where spans[i] starts
    if (!spans.empty()) {
        while (i < spans.size() && offset + spans[i].length <= from) {
            offset += spans[i].length;
            ++i;
        }
    }
    std::size_t at = 0;
    std::size_t j = 0;
    std::size_t withStart = 0;
    while (at < length) {
        if ((!spans.empty() && i == spans.size()) || (!with.empty() && j == with.size())) {
            return at;  // past the end of one of them: nothing to compare with
        }
        const Span& old = spans.empty() ? kPlain : spans[i];
        const Span& fresh = with.empty() ? kPlain : with[j];
        if (old.style != fresh.style || old.link != fresh.link) {
            return at;
        }
        const std::size_t oldEnd = spans.empty() ? SIZE_MAX : offset + old.length - from;
        const std::size_t freshEnd = with.empty() ? SIZE_MAX : withStart + fresh.length;
        at = std::min({oldEnd, freshEnd, length});
        if (!spans.empty() && at == oldEnd) {
            offset += old.length;
            ++i;
        }
        if (!with.empty() && at == freshEnd) {
            withStart += fresh.length;
            ++j;
        }
    }
    return length;
}

// A line feed carries the colours of the character before it, so that a line
// in one style is one run, but nothing that paints.
TextStyle NewlineStyle(const std::vector<Span>& spans) {
    return spans.empty() ? TextStyle::Normal : Unpainted(spans.back().style);
}

// Numbers the links of a change's spans by the change's own list of
// targets, each target once, and merges the neighbours that then agree.
void LinksOfChange(TerminalLines::Change& change, const std::vector<std::string>& links) {
    std::unordered_map<std::uint32_t, std::uint32_t> ids;
    std::unordered_map<std::string_view, std::uint32_t> targets;
    for (Span& span : change.spans) {
        if (span.link == 0) {
            continue;
        }
        auto [id, fresh] = ids.try_emplace(span.link, 0);
        if (fresh) {
            const std::string_view target = links[span.link - 1];
            auto [known, added] = targets.try_emplace(target, 0);
            if (added) {
                change.links.emplace_back(target);
                known->second = static_cast<std::uint32_t>(change.links.size());
            }
            id->second = known->second;
        }
        span.link = id->second;
    }
    std::size_t kept = 0;
    for (std::size_t i = 1; i < change.spans.size(); ++i) {
        Span& last = change.spans[kept];
        if (change.spans[i].style == last.style && change.spans[i].link == last.link) {
            last.length += change.spans[i].length;
        } else {
            change.spans[++kept] = change.spans[i];
        }
    }
    change.spans.resize(kept + 1);
}

std::size_t ColumnsIn(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const DecodedCharacter c = DecodeAt(text, at);
        columns += static_cast<std::size_t>(ColumnsOf(c.code));
        at += c.length;
    }
    return columns;
}

// Parameter `i`, or `fallback` when it is missing or 0, as for a count.
std::size_t CountAt(Parameters parameters, std::size_t i, std::size_t fallback = 1) {
    return i < parameters.size() && parameters[i].value > 0 ? parameters[i].value : fallback;
}

std::size_t ModeOf(Parameters parameters) {
    return parameters.empty() ? 0 : parameters[0].value;
}

}  // namespace

TerminalLines::Screen::Screen() : slots_(4), mask_(3) {}

TerminalLines::Row& TerminalLines::Screen::push_back() {
    if (count_ == slots_.size()) {
        std::vector<Row> slots(slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) {
            slots[i] = std::move((*this)[i]);
        }
        slots_ = std::move(slots);
        mask_ = slots_.size() - 1;
        head_ = 0;
    }
    Row& row = (*this)[count_++];
    // The room of an unusually long line is given back rather than kept.
    constexpr std::size_t kKeptRoom = std::size_t{64} * 1024;
    if (row.text.capacity() > kKeptRoom) {
        std::string().swap(row.text);
    }
    row.text.clear();
    row.spans.clear();
    row.width = 0;
    row.simple = true;
    return row;
}

void TerminalLines::Screen::pop_front() noexcept {
    head_ = (head_ + 1) & mask_;
    --count_;
}

TerminalLines::TerminalLines(std::string openLine) {
    rows_.push_back();
    rows_.back().text = std::move(openLine);
    column_ = paneBytes_ = intact_ = paneLastLine_ = rows_.back().text.size();
}

// ---------------------------------------------------------------------------
// Settings

void TerminalLines::SetEscapes(bool on) {
    if (on == escapes_) {
        return;
    }
    if (escapes_) {
        while (rows_.size() > 1) {
            Retire();
        }
        const Row& row = rows_.back();
        column_ = column_ >= row.width ? row.text.size() : Locate(row, column_).byte;
        parser_.Reset();
    } else {
        // Columns from here on: the byte the cursor is at becomes the column it is at.
        Row& row = rows_.back();
        row.simple = std::none_of(row.text.begin(), row.text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 || c == '\t';
        });
        if (row.simple) {
            row.width = row.text.size();
        } else {
            Cell cell = Locate(row, 0);
            std::size_t cursor = cell.byte >= column_ ? 0 : SIZE_MAX;
            while (cell.byte < row.text.size()) {
                cell = Advance(row, cell);
                if (cursor == SIZE_MAX && cell.byte >= column_) {
                    cursor = cell.column;
                }
            }
            row.width = cell.column;
            column_ = cursor == SIZE_MAX ? cell.column : cursor;
        }
        row_ = rows_.size() - 1;
    }
    escapes_ = on;
    style_ = TextStyle::Normal;
    link_ = 0;
    FitScreen();
}

void TerminalLines::SetRows(std::size_t rows) {
    screenRows_ = std::max<std::size_t>(rows, 1);
    FitScreen();
}

void TerminalLines::SetKeptLines(std::size_t lines) {
    kept_ = lines;
    FitScreen();
}

std::size_t TerminalLines::ScreenLimit() const noexcept {
    if (!escapes_) {
        return 1;
    }
    return kept_ > 0 ? std::min(screenRows_, kept_) : screenRows_;
}

void TerminalLines::FitScreen() {
    while (rows_.size() > ScreenLimit()) {
        Retire();
    }
}

// ---------------------------------------------------------------------------
// Feeding

void TerminalLines::Feed(std::string_view text) {
    if (!escapes_) {
        FeedPlain(text);
        return;
    }
    for (;;) {
        const EscapeParser::Token token = parser_.Next(text);
        if (token.kind == EscapeParser::Kind::End) {
            return;
        }
        Handle(token);
    }
}

void TerminalLines::FeedPlain(std::string_view text) {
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

void TerminalLines::PutPlain(std::string_view text) {
    Row& line = rows_.back();
    const std::size_t start = column_;
    std::size_t replacedBytes = 0;
    std::size_t writtenBytes = 0;
    while (!text.empty() && column_ < line.text.size()) {
        const std::size_t incoming = std::min(CharacterLength(text.front()), text.size());
        const std::size_t replaced = CharacterLength(line.text[column_]);
        if (line.text.compare(column_, replaced, text.data(), incoming) != 0) {
            intact_ = std::min(intact_, RowStart(rows_.size() - 1) + column_);
            line.text.replace(column_, replaced, text.data(), incoming);
        }
        column_ += incoming;
        replacedBytes += replaced;
        writtenBytes += incoming;
        text.remove_prefix(incoming);
    }
    line.text.append(text);
    column_ += text.size();
    if (!line.spans.empty()) {
        // Styled by escapes before they were turned off: what is written now is plain.
        std::vector<Span> plain{Span{writtenBytes + text.size(), TextStyle::Normal, {}}};
        const std::size_t common = std::min(replacedBytes, writtenBytes);
        if (FirstStyleDifference(line.spans, start, plain, common) < common) {
            intact_ = std::min(intact_, RowStart(rows_.size() - 1) + start);
        }
        ReplaceSpans(line.spans, start, start + replacedBytes, plain);
        Normalize(line.spans);
    }
}

void TerminalLines::Handle(const EscapeParser::Token& token) {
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
            Link(token.text, token.dropped);
            return;
        case EscapeParser::Kind::Escape:
            if (token.code == 'c' && token.intermediate == 0) {
                style_ = TextStyle::Normal;  // a full reset
                link_ = 0;
            }
            return;
        case EscapeParser::Kind::End:
            return;
    }
}

void TerminalLines::Control(std::uint8_t code) {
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
            row_ -= row_ > 0 ? 1 : 0;
            return;
        default:
            return;  // BEL, NUL and the rest: terminals ignore them
    }
}

void TerminalLines::Sequence(const EscapeParser::Token& token) {
    if (token.marker != 0 || token.intermediate != 0) {
        return;  // private modes and the like
    }
    const Parameters parameters = token.parameters;
    // A terminal's cursor stops at its right edge; here at the last column,
    // unless the line already reaches further.
    const auto edge = [this] { return std::max(rows_[row_].width, kLastColumn); };
    switch (token.code) {
        case 'm':
            Select(parameters);
            return;
        case 'K':
            EraseInLine(ModeOf(parameters));
            return;
        case 'J':
            EraseInDisplay(ModeOf(parameters));
            return;
        case 'G':  // CHA
            column_ = std::min(CountAt(parameters, 0) - 1, edge());
            return;
        case 'C':  // CUF
            column_ = std::max(column_, std::min(column_ + CountAt(parameters, 0), edge()));
            return;
        case 'D':  // CUB
            column_ -= std::min(CountAt(parameters, 0), column_);
            return;
        case 'A':  // CUU
        case 'F':  // CPL
            row_ -= std::min(CountAt(parameters, 0), row_);
            break;
        case 'B':  // CUD
        case 'E':  // CNL
            row_ = std::min(row_ + CountAt(parameters, 0), rows_.size() - 1);
            break;
        default:
            return;
    }
    if (token.code == 'E' || token.code == 'F') {
        column_ = 0;
    }
}

void TerminalLines::Select(Parameters parameters) {
    SelectRendition(style_, parameters);
}

void TerminalLines::Link(std::string_view command, bool dropped) {
    const std::optional<std::string_view> given = LinkTargetOf(command, dropped);
    if (!given) {
        return;  // window titles and the rest
    }
    SetLink(*given);
}

void TerminalLines::SetLink(std::string_view target) {
    if (target.empty()) {
        link_ = 0;
        return;
    }
    if (link_ != 0 && links_[link_ - 1] == target) {
        return;
    }
    if (!links_.empty() && links_.back() == target) {
        link_ = static_cast<std::uint32_t>(links_.size());
        return;
    }
    if (links_.size() >= collectAt_) {
        link_ = 0;
        CollectLinks();
    }
    links_.emplace_back(target);
    link_ = static_cast<std::uint32_t>(links_.size());
}

void TerminalLines::CollectLinks() {
    std::vector<std::uint32_t> renumber(links_.size() + 1, 0);
    const auto mark = [&renumber](const std::vector<Span>& spans, std::size_t first) {
        for (std::size_t i = first; i < spans.size(); ++i) {
            renumber[spans[i].link] = 1;
        }
    };
    mark(waitingSpans_, waitingSpan_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        mark(rows_[i].spans, 0);
    }
    renumber[link_] = 1;
    std::vector<std::string> kept;
    for (std::size_t id = 1; id < renumber.size(); ++id) {
        if (renumber[id] != 0) {
            kept.push_back(std::move(links_[id - 1]));
            renumber[id] = static_cast<std::uint32_t>(kept.size());
        }
    }
    renumber[0] = 0;
    const auto apply = [&renumber](std::vector<Span>& spans, std::size_t first) {
        for (std::size_t i = first; i < spans.size(); ++i) {
            spans[i].link = renumber[spans[i].link];
        }
    };
    apply(waitingSpans_, waitingSpan_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        apply(rows_[i].spans, 0);
    }
    link_ = renumber[link_];
    links_ = std::move(kept);
    collectAt_ = std::max<std::size_t>(64, 2 * links_.size());
}

// ---------------------------------------------------------------------------
// Cells

TerminalLines::Cell TerminalLines::Advance(const Row& row, Cell cell) {
    const std::string& text = row.text;
    if (text[cell.byte] == '\t') {
        cell.column += kTabStop - cell.column % kTabStop;
        ++cell.byte;
    } else {
        const DecodedCharacter c = DecodeAt(text, cell.byte);
        cell.byte += c.length;
        cell.column += static_cast<std::size_t>(std::max(ColumnsOf(c.code), 1));
    }
    // Marks that take no column belong to the character before them.
    while (cell.byte < text.size() && static_cast<unsigned char>(text[cell.byte]) >= 0x80) {
        const DecodedCharacter c = DecodeAt(text, cell.byte);
        if (ColumnsOf(c.code) != 0) {
            break;
        }
        cell.byte += c.length;
    }
    return cell;
}

TerminalLines::Cell TerminalLines::Locate(const Row& row, std::size_t column) {
    if (row.simple) {
        return column >= row.width ? Cell{row.text.size(), row.width} : Cell{column, column};
    }
    Cell cell{0, 0};
    const std::string& text = row.text;
    while (cell.byte < text.size() && text[cell.byte] != '\t' &&
           ColumnsOf(DecodeAt(text, cell.byte).code) == 0) {
        cell.byte += DecodeAt(text, cell.byte).length;
    }
    while (cell.byte < text.size()) {
        const Cell next = Advance(row, cell);
        if (next.column > column) {
            return cell;
        }
        cell = next;
    }
    return cell;
}

// ---------------------------------------------------------------------------
// Editing with escapes

void TerminalLines::Write(std::string_view text, bool ascii) {
    Row& row = row_ + 1 == rows_.size() ? rows_.back() : rows_[row_];
    const std::size_t columns = ascii ? text.size() : ColumnsIn(text);
    const std::size_t end = column_ + columns;
    if (column_ >= row.width) {
        const std::size_t blank = column_ - row.width;
        if (blank == 0 && row_ + 1 == rows_.size()) {
            // The common case: text added to the line in progress.
            if (row.spans.empty() && Plain(style_, link_)) {
                row.text.append(text);
            } else {
                SpanWriter spans(row.spans, row.text.size());
                spans.Add(text.size(), style_, link_);
                row.text.append(text);
            }
        } else {
            Replace(row_, row.text.size(), row.text.size(), blank, text, 0);
        }
        row.width = end;
        row.simple = row.simple && ascii;
        column_ = end;
        return;
    }
    std::size_t from = column_;
    std::size_t to = std::min(end, row.text.size());
    std::size_t blank = 0;
    std::size_t after = 0;
    if (!row.simple || !ascii) {
        const Cell start = Locate(row, column_);
        Cell stop = start;
        while (stop.column < end && stop.byte < row.text.size()) {
            stop = Advance(row, stop);
        }
        from = start.byte;
        to = stop.byte;
        blank = column_ - start.column;
        after = stop.column > end ? stop.column - end : 0;
    }
    Replace(row_, from, to, blank, text, after);
    row.width = std::max(row.width, end);
    row.simple = row.simple && ascii;
    column_ = end;
}

void TerminalLines::Replace(std::size_t index, std::size_t from, std::size_t to, std::size_t blank,
                            std::string_view text, std::size_t after) {
    Row& row = rows_[index];
    std::string padded;
    std::string_view bytes = text;
    if (blank > 0 || after > 0) {
        padded.reserve(blank + text.size() + after);
        padded.append(blank, ' ').append(text).append(after, ' ');
        bytes = padded;
    }
    const TextStyle unpainted = Unpainted(style_);
    std::vector<Span> with;
    {
        SpanWriter spans(with);
        spans.Add(blank, unpainted, {});
        spans.Add(text.size(), style_, link_);
        spans.Add(after, unpainted, {});
    }
    const std::size_t old = to - from;
    const std::size_t common = std::min(old, bytes.size());
    const std::size_t sameText = static_cast<std::size_t>(
        std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(common),
                      row.text.begin() + static_cast<std::ptrdiff_t>(from))
            .first -
        bytes.begin());
    std::size_t same = std::min(sameText, FirstStyleDifference(row.spans, from, with, common));
    if (same == common && old == bytes.size()) {
        return;  // written over with the same
    }
    // From the start of the character that differs: changes never split one.
    while (same > 0 && same < bytes.size() && Continuation(bytes[same])) {
        --same;
    }
    Dirty(index, from + same);
    if (!row.spans.empty() || !with.empty()) {
        if (row.spans.empty() && !row.text.empty()) {
            row.spans.push_back(Span{row.text.size(), TextStyle::Normal, {}});
        }
        if (with.empty()) {
            with.push_back(Span{bytes.size(), TextStyle::Normal, {}});
        }
        ReplaceSpans(row.spans, from, to, with);
        Normalize(row.spans);
    }
    row.text.replace(from, old, bytes);
}

void TerminalLines::Blank(std::size_t index) {
    Row& row = rows_[index];
    if (!row.text.empty()) {
        Dirty(index, 0);
    }
    row.text.clear();
    row.spans.clear();
    row.width = 0;
    row.simple = true;
}

void TerminalLines::Truncate(std::size_t index, std::size_t byte) {
    Row& row = rows_[index];
    if (byte >= row.text.size()) {
        return;
    }
    Dirty(index, byte);
    row.text.resize(byte);
    TruncateSpans(row.spans, byte);
    Normalize(row.spans);
}

void TerminalLines::EraseInLine(std::size_t mode) {
    Row& row = rows_[row_];
    if (mode == 0) {
        if (column_ < row.width) {
            const Cell cell = Locate(row, column_);
            Truncate(row_, cell.byte);
            row.width = cell.column;
        }
    } else if (mode == 1) {
        if (column_ + 1 >= row.width) {
            Blank(row_);
        } else {
            const Cell next = Advance(row, Locate(row, column_));
            Replace(row_, 0, next.byte, next.column, {}, 0);
        }
    } else if (mode == 2) {
        Blank(row_);
    }
}

void TerminalLines::EraseInDisplay(std::size_t mode) {
    if (mode > 2) {
        return;  // 3 clears a terminal's own history: nothing here
    }
    if (mode >= 1) {
        for (std::size_t i = 0; i < row_; ++i) {
            Blank(i);
        }
    }
    EraseInLine(mode);
    if (mode != 1 && row_ + 1 < rows_.size()) {
        // The lines below go: nothing after them was written yet.
        Dirty(row_, rows_[row_].text.size());
        rows_.resize(row_ + 1);
        taken_ = std::min(taken_, waitingLines_ + row_);
    }
}

void TerminalLines::Tab() {
    Row& row = rows_[row_];
    const std::size_t stop = (column_ / kTabStop + 1) * kTabStop;
    const std::size_t edge = std::max(row.width, kLastColumn);
    if (column_ == row.width && stop <= edge) {
        // A tab at the line's end stays one, as the pane draws and copies it.
        if (row_ + 1 < rows_.size()) {
            Dirty(row_, row.text.size());
        }
        SpanWriter spans(row.spans, row.text.size());
        spans.Add(1, Unpainted(style_), {});
        row.text.push_back('\t');
        row.width = stop;
        row.simple = false;
    }
    column_ = std::max(column_, std::min(stop, edge));
}

void TerminalLines::LineFeed() {
    if (row_ + 1 < rows_.size()) {
        ++row_;
        column_ = 0;
        return;
    }
    column_ = 0;
    if (ScreenLimit() == 1) {
        // The line goes straight to the final lines; the row is used again.
        Retire();
        return;
    }
    rows_.push_back();
    row_ = rows_.size() - 1;
    FitScreen();
}

// ---------------------------------------------------------------------------
// Final lines and the pane's view

std::size_t TerminalLines::RowStart(std::size_t index) const noexcept {
    std::size_t start = waiting_.size() - waitingStart_;
    for (std::size_t i = 0; i < index; ++i) {
        start += rows_[i].text.size() + 1;
    }
    return start;
}

std::size_t TerminalLines::HeldBytes() const noexcept {
    return RowStart(rows_.size() - 1) + rows_.back().text.size();
}

void TerminalLines::Dirty(std::size_t index, std::size_t at) noexcept {
    intact_ = std::min(intact_, RowStart(index) + at);
}

void TerminalLines::Retire() {
    Row& top = rows_.front();
    const std::size_t bytes = top.text.size() + 1;
    if (waiting_.size() == waitingStart_ && intact_ >= bytes) {
        // Shown whole and still right: the pane has it for good.
        intact_ -= bytes;
        paneBytes_ -= bytes;
        --taken_;
    } else {
        if (waitingSpan_ < waitingSpans_.size() || !top.spans.empty()) {
            if (waitingSpan_ == waitingSpans_.size()) {
                waitingSpans_.clear();  // spans of what is left start afresh
                waitingSpan_ = 0;
            }
            SpanWriter spans(waitingSpans_, waiting_.size() - waitingStart_);
            const TextStyle newline = NewlineStyle(top.spans);
            spans.Take(top.spans, top.text.size());
            spans.Add(1, newline, {});
        }
        waiting_.append(top.text);
        waiting_.push_back('\n');
        ++waitingLines_;
    }
    if (rows_.size() == 1) {
        top.text.clear();
        top.spans.clear();
        top.width = 0;
        top.simple = true;
        return;
    }
    rows_.pop_front();
    row_ -= row_ > 0 ? 1 : 0;
}

void TerminalLines::ForgetWaiting(std::size_t bytes, std::size_t lines) noexcept {
    waitingLines_ -= lines;
    if (waitingLines_ == 0) {
        waiting_.clear();
        waitingStart_ = 0;
        waitingSpans_.clear();
        waitingSpan_ = 0;
        return;
    }
    waitingStart_ += bytes;
    for (std::size_t left = bytes; left > 0 && waitingSpan_ < waitingSpans_.size();) {
        Span& span = waitingSpans_[waitingSpan_];
        const std::size_t cut = std::min(left, span.length);
        span.length -= cut;
        left -= cut;
        if (span.length == 0) {
            ++waitingSpan_;
        }
    }
    if (waitingStart_ > waiting_.size() / 2) {
        waiting_.erase(0, waitingStart_);
        waitingStart_ = 0;
    }
    if (waitingSpan_ > waitingSpans_.size() / 2) {
        waitingSpans_.erase(waitingSpans_.begin(),
                            waitingSpans_.begin() + static_cast<std::ptrdiff_t>(waitingSpan_));
        waitingSpan_ = 0;
    }
}

std::size_t TerminalLines::WaitingLines() const noexcept {
    return waitingLines_ + rows_.size() - 1 - taken_;
}

bool TerminalLines::HasChanges() const noexcept {
    return WaitingLines() > 0 || intact_ != paneBytes_ || paneBytes_ != HeldBytes();
}

std::string TerminalLines::HeldText() const {
    std::string text = waiting_.substr(waitingStart_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        text += rows_[i].text;
        if (i + 1 < rows_.size()) {
            text += '\n';
        }
    }
    return text;
}

TerminalLines::Change TerminalLines::Take(std::size_t maxLines, InProgress open) {
    Change change;
    const std::size_t waiting = WaitingLines();
    const std::size_t count = std::min(maxLines, waiting);
    const std::size_t waitingBytes = waiting_.size() - waitingStart_;
    std::size_t end = 0;
    if (count == waiting && open == InProgress::Include) {
        end = HeldBytes();
    } else if (count == 0) {
        return change;
    } else {
        const std::size_t last = taken_ + count;  // lines the pane will show whole
        if (last <= waitingLines_) {
            end = AfterLineFeeds(waiting_, waitingStart_, last) - waitingStart_;
        } else {
            end = RowStart(last - waitingLines_);
        }
    }

    change.erase = paneBytes_ - intact_;
    change.text.reserve(end - intact_);
    SpanWriter spans(change.spans);
    if (intact_ < waitingBytes) {
        const std::size_t to = std::min(end, waitingBytes);
        change.text.append(waiting_, waitingStart_ + intact_, to - intact_);
        spans.AddRange(waitingSpans_, waitingSpan_, waitingBytes, intact_, to);
        // What the pane shows right of the final lines is in the first of
        // them at most (those before it it has for good), so the change
        // holds each of them from there to `to`.
        change.lines = to == waitingBytes ? waitingLines_ : taken_ + count;
    }
    std::size_t start = waitingBytes;
    for (std::size_t i = 0; i < rows_.size() && start < end; ++i) {
        const Row& row = rows_[i];
        const std::size_t size = row.text.size();
        const std::size_t rowEnd = start + size + (i + 1 < rows_.size() ? 1 : 0);
        if (rowEnd > intact_) {
            const std::size_t from = std::max(intact_, start) - start;
            const std::size_t to = std::min(end, rowEnd) - start;
            const std::size_t textTo = std::min(to, size);
            if (textTo > from) {
                change.text.append(row.text, from, textTo - from);
                spans.AddRange(row.spans, 0, size, from, textTo);
            }
            if (to > size) {
                change.text.push_back('\n');
                spans.Add(1, NewlineStyle(row.spans), {});
                ++change.lines;
            }
        }
        start = rowEnd;
    }
    Normalize(change.spans);
    if (!links_.empty() && !change.spans.empty()) {
        LinksOfChange(change, links_);
    }

    paneBytes_ = intact_ = end;
    paneLastLine_ = end == HeldBytes() ? rows_.back().text.size() : 0;
    taken_ += count;
    // Final lines the pane now shows whole are the pane's alone.
    if (end >= waitingBytes) {
        taken_ -= waitingLines_;
        intact_ -= waitingBytes;
        paneBytes_ -= waitingBytes;
        ForgetWaiting(waitingBytes, waitingLines_);
    } else {
        ForgetWaiting(end, taken_);
        taken_ = 0;
        intact_ = paneBytes_ = 0;
    }
    return change;
}

bool TerminalLines::DropOldest(std::size_t keep) {
    while (rows_.size() > std::max<std::size_t>(keep, 1)) {
        Retire();
    }
    const std::size_t waiting = WaitingLines();
    if (waiting <= keep) {
        return false;
    }
    // The oldest waiting lines follow the taken ones, all among the final lines.
    const std::size_t drop = waiting - keep;
    const std::size_t from =
        taken_ == 0 ? 0 : AfterLineFeeds(waiting_, waitingStart_, taken_) - waitingStart_;
    const std::size_t to = AfterLineFeeds(waiting_, waitingStart_ + from, drop) - waitingStart_;
    // The pane's part of them goes with them.
    intact_ = std::min(intact_, from);
    if (from == 0) {
        ForgetWaiting(to, drop);
        return true;
    }
    if (waitingSpan_ < waitingSpans_.size()) {
        std::vector<Span> none;
        std::vector<Span> rest(waitingSpans_.begin() + static_cast<std::ptrdiff_t>(waitingSpan_),
                               waitingSpans_.end());
        ReplaceSpans(rest, from, to, none);
        waitingSpans_ = std::move(rest);
        waitingSpan_ = 0;
    }
    waiting_.erase(waitingStart_ + from, to - from);
    waitingLines_ -= drop;
    return true;
}

std::size_t TerminalLines::LineStartAt(std::size_t at) const noexcept {
    const std::size_t waitingBytes = waiting_.size() - waitingStart_;
    if (at < waitingBytes) {
        const std::size_t feed =
            at == 0 ? std::string::npos : waiting_.rfind('\n', waitingStart_ + at - 1);
        return feed == std::string::npos || feed < waitingStart_ ? 0 : feed + 1 - waitingStart_;
    }
    std::size_t start = waitingBytes;
    for (std::size_t i = 0; i + 1 < rows_.size(); ++i) {
        const std::size_t end = start + rows_[i].text.size() + 1;
        if (at < end) {
            return start;
        }
        start = end;
    }
    return start;
}

void TerminalLines::ForgetLinesBefore(std::size_t cut) noexcept {
    const std::size_t waitingBytes = waiting_.size() - waitingStart_;
    std::size_t lines = 0;
    if (cut >= waitingBytes) {
        lines = waitingLines_;
        if (waitingBytes > 0) {
            ForgetWaiting(waitingBytes, waitingLines_);
        }
        cut -= waitingBytes;
        while (rows_.size() > 1 && cut >= rows_.front().text.size() + 1) {
            cut -= rows_.front().text.size() + 1;
            rows_.pop_front();
            row_ -= row_ > 0 ? 1 : 0;
            ++lines;
        }
    } else if (cut > 0) {
        lines = static_cast<std::size_t>(
            std::count(waiting_.begin() + static_cast<std::ptrdiff_t>(waitingStart_),
                       waiting_.begin() + static_cast<std::ptrdiff_t>(waitingStart_ + cut), '\n'));
        ForgetWaiting(cut, lines);
    }
    taken_ -= std::min(taken_, lines);
}

std::size_t TerminalLines::Unshow() noexcept {
    // From the start of the line that holds the first byte out of date, or
    // of the cursor's line if that comes first.
    const std::size_t cut = std::min(LineStartAt(intact_), RowStart(row_));
    const std::size_t erase = paneBytes_ - cut;
    ForgetLinesBefore(cut);
    paneBytes_ = intact_ = taken_ = paneLastLine_ = 0;
    return erase;
}

void TerminalLines::InsertedAboveLastLine() noexcept {
    const std::size_t above = paneBytes_ - paneLastLine_;
    if (above == 0) {
        return;  // what the pane shows of these lines is all on its last line
    }
    if (intact_ >= above) {
        ForgetLinesBefore(above);
        paneBytes_ -= above;
        intact_ -= above;
        return;
    }
    // Lines changed since the pane showed them stay there as they were; what
    // they are now shows below the new text, from the first of them.
    ForgetLinesBefore(LineStartAt(intact_));
    paneBytes_ = paneLastLine_;
    intact_ = taken_ = 0;
}

void TerminalLines::PaneCleared() noexcept {
    paneBytes_ = intact_ = taken_ = paneLastLine_ = 0;
}

// ---------------------------------------------------------------------------
// Output that is never made into lines

EscapeSkim TerminalLines::Carry() const {
    return EscapeSkim(escapes_, escapes_ ? parser_ : EscapeParser(), style_,
                      link_ == 0 ? std::string() : links_[link_ - 1]);
}

void TerminalLines::Resume(const EscapeSkim& state) {
    if (!escapes_) {
        return;  // nothing was read as a sequence, so nothing carries over
    }
    parser_ = state.Parser();
    style_ = state.Style();
    SetLink(state.Link());
}

void TerminalLines::SkippedLines(const EscapeSkim& after, std::string_view note) {
    row_ = rows_.size() - 1;
    if (!rows_.back().text.empty()) {
        Blank(row_);
    }
    column_ = 0;
    Resume(after);
    const TextStyle style = style_;
    const std::uint32_t link = link_;
    style_ = TextStyle::Normal;
    link_ = 0;
    if (escapes_) {
        Write(note, std::all_of(note.begin(), note.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    } else {
        PutPlain(note);
    }
    LineFeed();
    style_ = style;
    link_ = link;
}

void TerminalLines::ForgetAll() noexcept {
    while (rows_.size() > 1) {
        rows_.pop_front();
    }
    Row& open = rows_.back();
    open.text.clear();
    open.spans.clear();
    open.width = 0;
    open.simple = true;
    row_ = column_ = 0;
    waiting_.clear();
    waitingStart_ = waitingLines_ = 0;
    waitingSpans_.clear();
    waitingSpan_ = 0;
    paneBytes_ = intact_ = taken_ = paneLastLine_ = 0;
}

std::size_t TerminalLines::NewestLinesStart(std::string_view text, std::size_t lines) noexcept {
    // After the line feed that has `lines` more after it.
    std::size_t cut = text.size();
    for (std::size_t feeds = 0; feeds <= lines; ++feeds) {
        // rfind, not memrchr: the line model also builds where there is no
        // glibc (the pane's comparison tests in the Windows build).
        const std::size_t feed = cut == 0 ? std::string_view::npos : text.rfind('\n', cut - 1);
        if (feed == std::string_view::npos) {
            return std::string_view::npos;
        }
        cut = feed;
    }
    return cut + 1;
}

void TerminalLines::SkimLines(std::string_view text) {
    EscapeSkim skim = Carry();
    skim.Skim(text);
    ForgetAll();
    Resume(skim);
}

bool TerminalLines::FeedBehind(std::string_view text, std::size_t keep) {
    const std::size_t cut = NewestLinesStart(text, keep);
    if (cut == std::string_view::npos) {
        Feed(text);
        return false;
    }
    SkimLines(text.substr(0, cut));
    Feed(text.substr(cut));
    return true;
}

}  // namespace IoPane
