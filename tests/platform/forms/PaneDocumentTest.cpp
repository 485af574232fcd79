// SPDX-License-Identifier: MIT
// The pane's text as its document keeps it: lines sharing blocks, long lines
// in pieces, and positions that map to lines and columns of the text and
// back, whatever changes the text went through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <array>
#include <string>
#include <vector>

#include "platform/forms/internal/PaneDocument.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;
using Place = PaneDocument::Place;

// A document and the text it should draw, changed side by side.
class Pane {
public:
    Pane() : document_(document) {}

    void Append(const std::string& text) {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        document_.Append(cursor, text);
        cursor.endEditBlock();
        text_ += text;
    }
    void InsertAboveLastLine(const std::string& text) {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        const std::array pieces{PaneDocument::Piece{text}};
        document_.InsertAboveLastLine(cursor, pieces);
        cursor.endEditBlock();
        const std::size_t feed = text_.rfind('\n');
        text_.insert(feed == std::string::npos ? 0 : feed + 1, text);
    }
    void RemoveTail(std::size_t bytes) {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        document_.RemoveTail(cursor, std::string_view(text_).substr(text_.size() - bytes));
        cursor.endEditBlock();
        text_.resize(text_.size() - bytes);
    }
    void RemoveFirstLines(std::size_t lines) {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        document_.RemoveFirstLines(cursor, lines);
        cursor.endEditBlock();
        std::size_t at = 0;
        for (std::size_t i = 0; i < lines; ++i) {
            at = text_.find('\n', at) + 1;
        }
        text_.erase(0, at);
    }

    // What the document draws, with its pieces joined again, as the text.
    std::string Joined() const {
        std::string joined;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const bool piece = block.userState() > 0 && (block.userState() & 1) != 0;
            if (block != document.begin() && !piece) {
                joined += '\n';
            }
            QString text = block.text();
            text.replace(QChar::LineSeparator, u'\n');
            joined += text.toStdString();
        }
        return joined;
    }

    // The lines of the text, split at line feeds (the last one may be open).
    std::vector<std::u16string> Lines() const {
        std::vector<std::u16string> lines(1);
        for (const QChar c : PaneDocument::Drawn(text_)) {
            if (c == u'\n') {
                lines.emplace_back();
            } else {
                lines.back() += c.unicode();
            }
        }
        return lines;
    }

    const std::string& Text() const { return text_; }
    PaneDocument& Document() { return document_; }

    QTextDocument document;

private:
    PaneDocument document_;
    std::string text_;
};

// Every position of every line maps to its place and back.
void ExpectPlacesRoundTrip(Pane& pane) {
    const std::vector<std::u16string> lines = pane.Lines();
    for (std::size_t line = 0; line < lines.size(); ++line) {
        // Every column of short lines; the ends and a few inside long ones.
        std::vector<std::size_t> columns;
        const std::size_t length = lines[line].size();
        for (std::size_t column = 0; column <= length; ++column) {
            if (length < 50 || column < 3 || column + 3 > length ||
                column % PaneDocument::kLongestPiece < 2 ||
                column % PaneDocument::kLongestPiece > PaneDocument::kLongestPiece - 2) {
                columns.push_back(column);
            }
        }
        for (const std::size_t column : columns) {
            const int position = pane.Document().PositionOf(Place{line, column});
            ASSERT_EQ(pane.Document().PlaceOf(position), (Place{line, column}))
                << "line " << line << " column " << column;
        }
        const auto [start, end] =
            pane.Document().LineAround(pane.Document().PositionOf(Place{line, length / 2}));
        EXPECT_EQ(pane.Document().PlaceOf(start), (Place{line, 0}));
        EXPECT_EQ(pane.Document().PlaceOf(end), (Place{line, length}));
    }
}

struct ChangeCase {
    std::string name;
    // append:N:T appends T N times; insert:T puts T's lines above the last
    // line; tail:N removes N bytes; first:N removes N lines
    std::vector<std::string> steps;
};

class Changes : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, KeepTheDocumentTheTextAndEveryPlaceFound) {
    Pane pane;
    for (const std::string& step : GetParam().steps) {
        const std::size_t colon = step.find(':');
        const std::string kind = step.substr(0, colon);
        const std::string rest = step.substr(colon + 1);
        if (kind == "append") {
            const std::size_t second = rest.find(':');
            const std::size_t times = std::stoul(rest.substr(0, second));
            std::string text;
            for (std::size_t i = 0; i < times; ++i) {
                text += rest.substr(second + 1);
            }
            pane.Append(text);
        } else if (kind == "insert") {
            pane.InsertAboveLastLine(rest);
        } else if (kind == "tail") {
            pane.RemoveTail(std::stoul(rest));
        } else if (kind == "first") {
            pane.RemoveFirstLines(std::stoul(rest));
        } else {
            FAIL() << "unknown step " << step;
        }
        ASSERT_EQ(pane.Joined(), PaneDocument::Drawn(pane.Text()).toStdString()) << step;
    }
    for (QTextBlock block = pane.document.begin(); block.isValid(); block = block.next()) {
        EXPECT_LE(block.text().size(),
                  PaneDocument::kLinesPerBlock + PaneDocument::kLongestPiece * 2);
        EXPECT_LE(block.text().count(QChar::LineSeparator), PaneDocument::kLinesPerBlock);
    }
    ExpectPlacesRoundTrip(pane);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Changes,
    ::testing::Values(
        ChangeCase{"lines_share_blocks", {"append:100:line\n"}},
        ChangeCase{"lines_one_at_a_time_get_blocks_of_their_own",
                   {"append:1:a\n", "append:1:b\n", "append:1:c"}},
        ChangeCase{"a_long_line_goes_in_pieces", {"append:3:x\n", "append:10000:0123456789"}},
        ChangeCase{"a_long_line_growing_a_little_at_a_time",
                   {"append:1:start ", "append:5000:abcdefgh", "append:5000:ijklmnop",
                    "append:1:\nnext\n"}},
        ChangeCase{"the_end_of_a_long_line_replaced",
                   {"append:9000:wxyz", "tail:5", "tail:16384", "append:3:q\n"}},
        ChangeCase{"a_tail_that_ends_a_piece_exactly",
                   {"append:8192:p", "tail:4096", "append:1:!"}},
        ChangeCase{
            "a_tail_across_lines_and_pieces",
            {"append:20:l\n", "append:9000:z", "append:1:\nopen", "tail:9010", "append:2:again\n"}},
        ChangeCase{"the_first_lines_removed_inside_a_block",
                   {"append:40:line\n", "first:3", "first:16", "append:5:more\n"}},
        ChangeCase{"the_first_lines_removed_with_a_long_line_among_them",
                   {"append:2:a\n", "append:10000:b", "append:1:\nc\nd\n", "first:3"}},
        ChangeCase{"separators_in_the_text_draw_as_spaces_and_break_nothing",
                   {"append:30:one\xE2\x80\xA8two\xE2\x80\xA9three\r\n", "first:10"}},
        ChangeCase{"lines_inserted_above_a_line_in_progress",
                   {"append:20:l\n", "append:1:open", "insert:e1\ne2\n", "append:1: more",
                    "insert:e3\n", "tail:4", "first:19"}},
        ChangeCase{"lines_inserted_above_a_long_line_in_pieces",
                   {"append:2:a\n", "append:9000:p", "insert:err\n", "append:5000:q",
                    "insert:x\ny\n", "tail:6000", "append:1:\nend\n"}},
        ChangeCase{"lines_inserted_when_no_line_is_in_progress",
                   {"append:3:done\n", "insert:e\n", "append:1:next\n"}},
        ChangeCase{"surrogate_pairs_stay_whole_across_pieces",
                   {"append:3000:a\xF0\x9F\x98\x80", "tail:4", "append:1:z"}}),
    ::IoPane::testing::RowName());

TEST(PaneDocument, TextHoldingLineSeparatorsStillTrimsByLines) {
    // Each line holds a U+2028 of its own; the limit must still count lines.
    Pane pane;
    for (int i = 0; i < 2000; ++i) {
        pane.Append("line " + std::to_string(i) + " \xE2\x80\xA8 half\n");
        if (i >= 10) {
            pane.RemoveFirstLines(1);
        }
    }
    EXPECT_EQ(pane.Joined(), PaneDocument::Drawn(pane.Text()).toStdString());
    EXPECT_EQ(std::count(pane.Text().begin(), pane.Text().end(), '\n'), 10);
    EXPECT_LE(pane.document.blockCount(), 11);
}

TEST(PaneDocument, APlaceBeyondTheTextMapsToItsEnd) {
    Pane pane;
    pane.Append("ab\ncd");
    EXPECT_EQ(pane.Document().PlaceOf(pane.Document().PositionOf(Place{1, 99})), (Place{1, 2}));
    EXPECT_EQ(pane.Document().PlaceOf(pane.Document().PositionOf(Place{7, 0})), (Place{1, 2}));
    EXPECT_EQ(pane.Document().PlaceOf(1000), (Place{1, 2}));
}

}  // namespace
}  // namespace IoPane::platform::forms
