// SPDX-License-Identifier: MIT
// How a pane's plain text is kept in the document its editor draws.
//
// The text is lines ended by line feeds. A block costs the document far more
// than a line, so lines share blocks, up to kLinesPerBlock of them and about
// kLongestPiece units, kept apart by line separators (U+2028). A change of one
// line at a time gives each line a block of its own, and every change starts
// a block at its first line end: joining the last block would have the editor
// lay all of it out again at once. A line longer than kLongestPiece UTF-16 units is drawn
// in pieces of that length, each in a block of its own: laying out a block
// costs as much as all of its text, and Qt took minutes to wrap a megabyte
// line kept in one. Characters the document would take for breaks of its own
// (CR, U+2028, U+2029 and Qt's frame marks U+FDD0 and U+FDD1) are drawn as
// spaces.
//
// Every block's user state says which line it starts in and whether it starts
// in the middle of that line (a piece after the first), so that document
// positions map to lines and columns of the text and back. The document
// itself is therefore no picture of the lines: walk it through this class.
//
// Styles are kept per line, apart from the document, and drawn as the block
// layouts' own formats (as a syntax highlighter does): a run of the
// document's own format for every styled word would cost each one a
// fragment, and the document far more time and memory than the text.
#pragma once

#include <QString>
#include <QTextBlock>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

namespace IoPane::platform::forms {

class PaneDocument {
public:
    static constexpr int kLinesPerBlock = 16;
    static constexpr int kLongestPiece = 4096;

    // A line of the text, counted from the first line kept, and a column in
    // it, counted in UTF-16 units.
    struct Place {
        std::size_t line = 0;
        std::size_t column = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };

    // A style of the pane's, by number: 0 is the pane's own look, drawn in
    // no format of its own; the pane says which format draws each other one.
    using StyleId = std::uint32_t;
    using FormatOf = std::function<QTextCharFormat(StyleId style)>;

    explicit PaneDocument(QTextDocument& document, FormatOf formatOf = {});

    // UTF-8 text as the document draws it, one UTF-16 unit per unit of the
    // text: the characters that would break lines of their own become spaces.
    static QString Drawn(std::string_view text);

    // Empties the document; the line after the last one kept is the first.
    void Clear();
    // UTF-8 text in one style.
    struct Piece {
        std::string_view text;
        StyleId style = 0;
    };
    // Adds the pieces at the end, in order; their line feeds end lines. One
    // change, whatever its pieces: they share blocks as lines do. Call it
    // inside an edit block of `cursor`, which it moves.
    void Append(QTextCursor& cursor, std::span<const Piece> pieces);
    void Append(QTextCursor& cursor, std::string_view text, StyleId style = 0);
    // Removes from the end what draws `tail`, the last bytes of the text.
    void RemoveTail(QTextCursor& cursor, std::string_view tail);
    // Inserts the pieces, in order, above the last line (the line in
    // progress), which moves down unchanged. Together they must be whole
    // lines, ending in a line feed; each line gets a block of its own.
    void InsertAboveLastLine(QTextCursor& cursor, std::span<const Piece> pieces);
    // Removes the first `lines` lines, each with its line end.
    void RemoveFirstLines(QTextCursor& cursor, std::size_t lines);

    // Where a position of the document lies in the text, and back. A place
    // past the end of its line maps to the line's end.
    Place PlaceOf(int position) const;
    int PositionOf(Place place) const;
    // The document range that draws the line `position` lies in, its line
    // end left out.
    std::pair<int, int> LineAround(int position) const;
    // The style the character at `position` was added in.
    StyleId StyleAt(int position) const;

private:
    // A run of a styled line, in UTF-16 units from the line's start.
    struct Span {
        std::uint32_t start;
        std::uint32_t length;
        StyleId style;
    };
    // The runs of a line with a style of its own, covering it from its start.
    struct LineStyle {
        std::vector<Span> spans;
        std::uint32_t length = 0;
    };

    // Notes that `length` units at the end of line `line`, which had
    // `before` units, are in `style`.
    void AddStyle(std::uint32_t line, std::uint32_t before, std::uint32_t length, StyleId style);
    // The line's style runs after it was cut to `length` units.
    void CutStyle(std::uint32_t line, std::uint32_t length);
    // Sets the layouts' formats of the blocks from `from` up to `until` (an
    // invalid block: the end); blocks from position `fresh` on are new and
    // carry no formats yet.
    void Decorate(QTextBlock from, int fresh, QTextBlock until);
    // The units of the last line, in all of its pieces.
    std::uint32_t LastLineLength() const;
    std::uint32_t LineOf(const QTextBlock& block) const;
    static bool Continues(const QTextBlock& block);
    int State(std::uint32_t line, bool continues) const;
    // The units of `block` that belong to the line that starts it.
    static int FirstPieceLength(const QTextBlock& block);
    // Where the line numbered `line` (relative to the first kept) starts.
    int LineStart(std::size_t line) const;
    void SyncEnd();

    QTextDocument& document_;
    FormatOf formatOf_;
    std::unordered_map<std::uint32_t, LineStyle> styled_;  // by line number
    std::uint32_t firstLine_ = 0;  // the number of the first kept line; numbers wrap
    // The last block: lines ended in it, the last line's units in it, all
    // its units, and that line's number.
    int endLines_ = 0;
    int endPiece_ = 0;
    int endUnits_ = 0;
    std::uint32_t endLine_ = 0;
    std::uint32_t endLength_ = 0;  // units of the last line
    bool decorated_ = false;       // some block was given formats
};

}  // namespace IoPane::platform::forms
