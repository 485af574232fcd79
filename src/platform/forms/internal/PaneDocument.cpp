// SPDX-License-Identifier: MIT
#include "platform/forms/internal/PaneDocument.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace IoPane::platform::forms {

namespace {

// Line numbers kept in a block's state: 30 bits, so that the state stays a
// non-negative int. They wrap; only differences from the first kept line
// count, and a pane keeps far fewer lines than that.
constexpr std::uint32_t kLineMask = (std::uint32_t{1} << 30) - 1;

bool BreaksOnItsOwn(char16_t unit) {
    return unit == u'\r' || unit == 0x2028 || unit == 0x2029 || unit == 0xFDD0 || unit == 0xFDD1;
}

int Length(const QTextBlock& block) {
    return block.length() - 1;  // its break, or the document's end, left out
}

}  // namespace

PaneDocument::PaneDocument(QTextDocument& document, FormatOf formatOf)
    : document_(document), formatOf_(std::move(formatOf)) {
    SyncEnd();
}

QString PaneDocument::Drawn(std::string_view text) {
    QString drawn = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : drawn) {
        if (BreaksOnItsOwn(c.unicode())) {
            c = u' ';
        }
    }
    return drawn;
}

bool PaneDocument::Continues(const QTextBlock& block) {
    return block.userState() > 0 && (block.userState() & 1) != 0;
}

std::uint32_t PaneDocument::LineOf(const QTextBlock& block) const {
    const int state = block.userState();
    return state < 0 ? firstLine_ : static_cast<std::uint32_t>(state) >> 1;
}

int PaneDocument::State(std::uint32_t line, bool continues) const {
    return static_cast<int>(((line & kLineMask) << 1) | (continues ? 1U : 0U));
}

void PaneDocument::Clear() {
    firstLine_ = (endLine_ + 1) & kLineMask;
    styled_.clear();
    endLength_ = 0;
    document_.clear();
    document_.firstBlock().setUserState(State(firstLine_, false));
    SyncEnd();
}

void PaneDocument::SyncEnd() {
    const QTextBlock last = document_.lastBlock();
    const QString text = last.text();
    endUnits_ = static_cast<int>(text.size());
    endLines_ = static_cast<int>(text.count(QChar::LineSeparator));
    const qsizetype separator = text.lastIndexOf(QChar::LineSeparator);
    endPiece_ = static_cast<int>(separator < 0 ? text.size() : text.size() - separator - 1);
    endLine_ = (LineOf(last) + static_cast<std::uint32_t>(endLines_)) & kLineMask;
}

void PaneDocument::Append(QTextCursor& cursor, std::string_view text, StyleId style) {
    const Piece piece{text, style};
    Append(cursor, std::span(&piece, 1));
}

void PaneDocument::Append(QTextCursor& cursor, std::span<const Piece> pieces) {
    std::size_t feeds = 0;
    for (const Piece& text : pieces) {
        feeds += static_cast<std::size_t>(std::count(text.text.begin(), text.text.end(), '\n'));
    }
    // A line at a time, as Enter adds them, is cheapest as a block of its own.
    const bool alone = feeds < 2;
    std::vector<int> states;  // of the blocks this adds, in order
    int lines = endLines_;
    int piece = endPiece_;
    int units = endUnits_;
    std::uint32_t line = endLine_;
    std::uint32_t length = endLength_;
    // The first line end starts a block: a change that stays inside the last
    // block has the editor lay that block out again at once, one that adds
    // blocks leaves it for when they show.
    bool first = true;
    const auto lineBreak = [&] {
        line = (line + 1) & kLineMask;
        piece = 0;
        length = 0;
        if (!std::exchange(first, false) && !alone && lines + 1 < kLinesPerBlock &&
            units < kLongestPiece) {
            ++lines;
            ++units;
            return QChar(QChar::LineSeparator);
        }
        states.push_back(State(line, false));
        lines = 0;
        units = 0;
        return QChar(QChar::ParagraphSeparator);
    };
    // A surrogate pair stays in one piece.
    const auto pieceEnds = [&](QChar c) { return piece >= kLongestPiece && !c.isLowSurrogate(); };
    const int before = document_.blockCount();
    const QTextBlock oldLast = document_.lastBlock();
    // One insertion for all the pieces: their styles are kept apart.
    QString all;
    for (const Piece& text : pieces) {
        if (text.text.empty()) {
            continue;
        }
        QString out = Drawn(text.text);
        if (text.style != 0 || styled_.contains(line)) {
            // The piece's part of each line it reaches.
            std::uint32_t at = line;
            std::uint32_t had = length;
            qsizetype from = 0;
            for (qsizetype i = 0; i <= out.size(); ++i) {
                if (i == out.size() || out[i] == u'\n') {
                    AddStyle(at, had, static_cast<std::uint32_t>(i - from), text.style);
                    at = (at + 1) & kLineMask;
                    had = 0;
                    from = i + 1;
                }
            }
        }
        // Line feeds become breaks where they are; only a piece break, for a
        // long line, needs a unit of its own and a copy from there on.
        QString rest;
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out[i] == u'\n') {
                out[i] = lineBreak();
            } else if (pieceEnds(out[i])) {
                rest = out.sliced(i);
                out.truncate(i);
                break;
            } else {
                ++piece;
                ++units;
                ++length;
            }
        }
        for (const QChar c : std::as_const(rest)) {
            if (c == u'\n') {
                out += lineBreak();
                continue;
            }
            if (pieceEnds(c)) {
                out += QChar::ParagraphSeparator;
                states.push_back(State(line, true));
                lines = 0;
                piece = 0;
                units = 0;
            }
            out += c;
            ++piece;
            ++units;
            ++length;
        }
        if (all.isEmpty()) {
            all = std::move(out);
        } else {
            all += out;
        }
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(all, QTextCharFormat());
    QTextBlock block = document_.findBlockByNumber(before);
    const int fresh = block.isValid() ? block.position() : INT_MAX;
    for (const int state : states) {
        block.setUserState(state);
        block = block.next();
    }
    endLines_ = lines;
    endPiece_ = piece;
    endUnits_ = units;
    endLine_ = line;
    endLength_ = length;
    Decorate(oldLast, fresh, QTextBlock());
}

void PaneDocument::RemoveTail(QTextCursor& cursor, std::string_view tail) {
    if (tail.empty()) {
        return;
    }
    // Units of the text to remove; piece breaks come on top of them.
    auto units = static_cast<int>(Drawn(tail).size());
    QTextBlock block = document_.lastBlock();
    int position = block.position() + Length(block);
    while (block.isValid()) {
        const int length = Length(block);
        if (units <= length) {
            position -= units;
            // Stopping at the start of a piece: its piece break goes too, so
            // that no empty piece is left at the end.
            if (units == length && Continues(block)) {
                position -= 1;
            }
            break;
        }
        units -= length;
        position -= length;
        if (!block.previous().isValid()) {
            break;
        }
        // The break before the block: a line end of the text, or a piece break.
        position -= 1;
        if (!Continues(block)) {
            units -= 1;
        }
        block = block.previous();
    }
    position = std::max(position, 0);
    // Removing across blocks keeps the last block's state for what is left
    // of the first: the block the removal starts in keeps its own.
    const int state = document_.findBlock(position).userState();
    cursor.setPosition(position);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    document_.lastBlock().setUserState(state);
    const std::uint32_t oldEnd = endLine_;
    SyncEnd();
    for (std::uint32_t line = oldEnd; line != endLine_; line = (line - 1) & kLineMask) {
        styled_.erase(line);
    }
    endLength_ = LastLineLength();
    CutStyle(endLine_, endLength_);
    Decorate(document_.lastBlock(), INT_MAX, QTextBlock());
}

void PaneDocument::InsertAboveLastLine(QTextCursor& cursor, std::span<const Piece> pieces) {
    std::uint32_t lines = 0;
    for (const Piece& piece : pieces) {
        lines += static_cast<std::uint32_t>(std::count(piece.text.begin(), piece.text.end(), '\n'));
    }
    if (lines == 0) {
        return;
    }
    const std::uint32_t last = endLine_;
    const int position = LineStart((last - firstLine_) & kLineMask);
    const int state = document_.findBlock(position).userState();
    // The last line's styles move down with it.
    if (const auto found = styled_.find(last); found != styled_.end()) {
        LineStyle moved = std::move(found->second);
        styled_.erase(found);
        styled_[(last + lines) & kLineMask] = std::move(moved);
    }
    std::uint32_t line = last;
    std::uint32_t length = 0;
    cursor.setPosition(position);
    for (const Piece& piece : pieces) {
        QString drawn = Drawn(piece.text);
        qsizetype from = 0;
        for (qsizetype i = 0; i <= drawn.size(); ++i) {
            if (i == drawn.size() || drawn[i] == u'\n') {
                const auto units = static_cast<std::uint32_t>(i - from);
                AddStyle(line, length, units, piece.style);
                length += units;
                if (i < drawn.size()) {
                    line = (line + 1) & kLineMask;
                    length = 0;
                }
                from = i + 1;
            }
        }
        drawn.replace(u'\n', QChar::ParagraphSeparator);
        cursor.insertText(drawn, QTextCharFormat());
    }
    // The first inserted line goes on where the last line began; the others
    // and the last line itself, with every piece of it, start further down.
    QTextBlock block = document_.findBlock(position);
    block.setUserState(state);
    block = block.next();
    for (std::uint32_t below = 1; below <= lines; ++below) {
        block.setUserState(State(last + below, false));
        block = block.next();
    }
    for (; block.isValid() && Continues(block); block = block.next()) {
        block.setUserState(State(last + lines, true));
    }
    SyncEnd();
    Decorate(document_.findBlock(position), INT_MAX, QTextBlock());
}

void PaneDocument::RemoveFirstLines(QTextCursor& cursor, std::size_t lines) {
    if (lines == 0) {
        return;
    }
    QTextBlock block = document_.begin();
    int end = 0;
    std::size_t left = lines;
    while (left > 0 && block.isValid()) {
        const QTextBlock next = block.next();
        const bool endsLine = next.isValid() && !Continues(next);
        const QString text = block.text();
        const auto separators = static_cast<std::size_t>(text.count(QChar::LineSeparator));
        const std::size_t ends = separators + (endsLine ? 1 : 0);
        if (left > ends || (left == ends && endsLine)) {
            if (!next.isValid()) {
                break;  // the last line is never removed
            }
            left -= ends;
            end = next.position();
            block = next;
            continue;
        }
        qsizetype at = -1;
        for (; left > 0; --left) {
            at = text.indexOf(QChar::LineSeparator, at + 1);
        }
        end = block.position() + static_cast<int>(at) + 1;
    }
    const std::size_t removed = lines - left;
    // In an edit block the cursor does not lay out the block it lands on.
    cursor.setPosition(0);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!styled_.empty()) {
        for (std::size_t i = 0; i < removed; ++i) {
            styled_.erase((firstLine_ + static_cast<std::uint32_t>(i)) & kLineMask);
        }
    }
    firstLine_ = (firstLine_ + static_cast<std::uint32_t>(removed)) & kLineMask;
    document_.firstBlock().setUserState(State(firstLine_, false));
    SyncEnd();
    // What is left of the first block moved to its start.
    Decorate(document_.firstBlock(), INT_MAX, document_.firstBlock().next());
}

int PaneDocument::FirstPieceLength(const QTextBlock& block) {
    const QString text = block.text();
    const qsizetype separator = text.indexOf(QChar::LineSeparator);
    return static_cast<int>(separator < 0 ? text.size() : separator);
}

PaneDocument::Place PaneDocument::PlaceOf(int position) const {
    const QTextBlock block = document_.findBlock(std::max(position, 0));
    if (!block.isValid()) {
        return PlaceOf(document_.characterCount() - 1);
    }
    const QString text = block.text();
    const auto offset = static_cast<qsizetype>(
        std::clamp(position - block.position(), 0, static_cast<int>(text.size())));
    const QStringView before = QStringView(text).first(offset);
    const auto separators = static_cast<std::size_t>(before.count(QChar::LineSeparator));
    Place place;
    place.line = static_cast<std::size_t>((LineOf(block) - firstLine_) & kLineMask) + separators;
    if (separators > 0) {
        place.column =
            static_cast<std::size_t>(offset - before.lastIndexOf(QChar::LineSeparator) - 1);
        return place;
    }
    place.column = static_cast<std::size_t>(offset);
    // The pieces of the same line before this one.
    for (QTextBlock piece = block; Continues(piece);) {
        piece = piece.previous();
        const QString earlier = piece.text();
        const qsizetype separator = earlier.lastIndexOf(QChar::LineSeparator);
        place.column += static_cast<std::size_t>(separator < 0 ? earlier.size()
                                                               : earlier.size() - separator - 1);
        if (separator >= 0) {
            break;
        }
    }
    return place;
}

int PaneDocument::LineStart(std::size_t line) const {
    // The last block whose start comes before the line's, or is it: blocks
    // are in order of the line they start in, a line's first piece first.
    const std::uint32_t wanted = static_cast<std::uint32_t>(line) & kLineMask;
    const auto key = [&](const QTextBlock& block) {
        return std::pair{(LineOf(block) - firstLine_) & kLineMask, Continues(block) ? 1 : 0};
    };
    int low = 0;
    int high = document_.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (key(document_.findBlockByNumber(middle)) <= std::pair{wanted, 0}) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    const QTextBlock block = document_.findBlockByNumber(low);
    const QString text = block.text();
    qsizetype at = 0;
    for (std::uint32_t skip = wanted - key(block).first; skip > 0; --skip) {
        const qsizetype separator = text.indexOf(QChar::LineSeparator, at);
        if (separator < 0) {
            return block.position() + static_cast<int>(text.size());  // past the last line
        }
        at = separator + 1;
    }
    return block.position() + static_cast<int>(at);
}

int PaneDocument::PositionOf(Place place) const {
    int position = LineStart(place.line);
    QTextBlock block = document_.findBlock(position);
    auto left = static_cast<int>(std::min<std::size_t>(place.column, INT32_MAX));
    for (;;) {
        const QString text = block.text();
        const int offset = position - block.position();
        const qsizetype separator = text.indexOf(QChar::LineSeparator, offset);
        const int rest = static_cast<int>(separator < 0 ? text.size() : separator) - offset;
        const QTextBlock next = block.next();
        if (left <= rest || separator >= 0 || !next.isValid() || !Continues(next)) {
            return position + std::min(left, rest);
        }
        left -= rest;
        block = next;
        position = block.position();
    }
}

void PaneDocument::AddStyle(std::uint32_t line, std::uint32_t before, std::uint32_t length,
                            StyleId style) {
    if (length == 0) {
        return;
    }
    auto found = styled_.find(line);
    if (found == styled_.end()) {
        if (style == 0) {
            return;  // a plain line stays one of no styles
        }
        found = styled_.emplace(line, LineStyle{}).first;
    }
    LineStyle& styles = found->second;
    if (styles.length < before) {
        // What the line had before it took styles is the pane's own.
        styles.spans.push_back(Span{styles.length, before - styles.length, 0});
        styles.length = before;
    }
    if (!styles.spans.empty() && styles.spans.back().style == style) {
        styles.spans.back().length += length;
    } else {
        styles.spans.push_back(Span{styles.length, length, style});
    }
    styles.length += length;
}

void PaneDocument::CutStyle(std::uint32_t line, std::uint32_t length) {
    const auto found = styled_.find(line);
    if (found == styled_.end() || found->second.length <= length) {
        return;
    }
    std::vector<Span>& spans = found->second.spans;
    while (!spans.empty() && spans.back().start >= length) {
        spans.pop_back();
    }
    if (!spans.empty()) {
        spans.back().length = length - spans.back().start;
    }
    found->second.length = length;
    if (spans.empty()) {
        styled_.erase(found);
    }
}

std::uint32_t PaneDocument::LastLineLength() const {
    std::uint32_t length = 0;
    for (QTextBlock block = document_.lastBlock(); block.isValid(); block = block.previous()) {
        const QString text = block.text();
        const qsizetype separator = text.lastIndexOf(QChar::LineSeparator);
        length +=
            static_cast<std::uint32_t>(separator < 0 ? text.size() : text.size() - separator - 1);
        if (separator >= 0 || !Continues(block)) {
            break;
        }
    }
    return length;
}

void PaneDocument::Decorate(QTextBlock block, int fresh, QTextBlock until) {
    if (!formatOf_ || (styled_.empty() && !decorated_) || !block.isValid()) {
        return;
    }
    std::uint32_t column =
        Continues(block) ? static_cast<std::uint32_t>(PlaceOf(block.position()).column) : 0;
    for (; block.isValid() && block != until; block = block.next()) {
        std::uint32_t line = LineOf(block);
        if (!Continues(block)) {
            column = 0;
        }
        const QString text = block.text();
        QList<QTextLayout::FormatRange> ranges;
        qsizetype at = 0;
        for (;;) {
            const qsizetype separator = text.indexOf(QChar::LineSeparator, at);
            const qsizetype end = separator < 0 ? text.size() : separator;
            if (const auto found = styled_.find(line); found != styled_.end()) {
                const std::vector<Span>& spans = found->second.spans;
                const auto segment = static_cast<std::uint32_t>(end - at);
                auto span = std::upper_bound(
                    spans.begin(), spans.end(), column,
                    [](std::uint32_t value, const Span& s) { return value < s.start + s.length; });
                for (; span != spans.end() && span->start < column + segment; ++span) {
                    if (span->style == 0) {
                        continue;
                    }
                    const std::uint32_t from = std::max(span->start, column);
                    const std::uint32_t to = std::min(span->start + span->length, column + segment);
                    ranges.append(QTextLayout::FormatRange{static_cast<int>(at + from - column),
                                                           static_cast<int>(to - from),
                                                           formatOf_(span->style)});
                }
            }
            if (separator < 0) {
                column += static_cast<std::uint32_t>(end - at);
                break;
            }
            at = separator + 1;
            line = (line + 1) & kLineMask;
            column = 0;
        }
        if (!ranges.isEmpty()) {
            decorated_ = true;
            block.layout()->setFormats(ranges);
        } else if (block.position() < fresh && !block.layout()->formats().isEmpty()) {
            block.layout()->clearFormats();
        }
    }
}

PaneDocument::StyleId PaneDocument::StyleAt(int position) const {
    const Place place = PlaceOf(position);
    const auto found =
        styled_.find((firstLine_ + static_cast<std::uint32_t>(place.line)) & kLineMask);
    if (found == styled_.end()) {
        return 0;
    }
    const std::vector<Span>& spans = found->second.spans;
    const auto column = static_cast<std::uint32_t>(place.column);
    const auto span = std::upper_bound(
        spans.begin(), spans.end(), column,
        [](std::uint32_t value, const Span& s) { return value < s.start + s.length; });
    return span == spans.end() ? 0 : span->style;
}

std::pair<int, int> PaneDocument::LineAround(int position) const {
    const Place place = PlaceOf(position);
    const int start = PositionOf(Place{place.line, 0});
    const int end = PositionOf(Place{place.line, SIZE_MAX});
    return {start, end};
}

}  // namespace IoPane::platform::forms
