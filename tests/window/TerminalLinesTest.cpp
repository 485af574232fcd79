// SPDX-License-Identifier: MIT
// Terminal-style text turned into pane changes, checked against a pane that is
// a plain string: each change removes its bytes from the end, then adds.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/NamedRows.h"
#include "window/internal/TerminalLines.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

struct Pane {
    std::string text;
    void Apply(const TerminalLines::Change& change) {
        ASSERT_LE(change.erase, text.size());
        text.resize(text.size() - change.erase);
        text += change.text;
    }
};

// Feeds each piece, showing everything after each one when `showEach` holds.
struct LinesCase {
    std::string name;
    std::string shown;  // the pane's text before, its last line the line in progress
    std::vector<std::string> pieces;
    bool showEach;
    std::string pane;
};

class TerminalLinesCases : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TerminalLinesCases, EndInThePaneATerminalWouldShow) {
    const LinesCase& c = GetParam();
    Pane pane{c.shown};
    const std::size_t feed = c.shown.rfind('\n');
    TerminalLines lines(feed == std::string::npos ? c.shown : c.shown.substr(feed + 1));
    for (const std::string& piece : c.pieces) {
        lines.Feed(piece);
        if (c.showEach) {
            pane.Apply(lines.Take(SIZE_MAX));
        }
    }
    while (lines.HasChanges()) {
        pane.Apply(lines.Take(1));
    }
    EXPECT_EQ(pane.text, c.pane);
    EXPECT_FALSE(lines.HasChanges());
    EXPECT_EQ(lines.WaitingLines(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalLinesCases,
    ::testing::Values(
        LinesCase{"lines_end_at_line_feeds", "", {"a\nb\n"}, false, "a\nb\n"},
        LinesCase{"cr_lf_is_one_line_end", "", {"a\r\nb\r\n"}, false, "a\nb\n"},
        LinesCase{"cr_lf_split_across_pieces", "", {"a\r", "\nb\n"}, true, "a\nb\n"},
        LinesCase{"a_partial_line_then_its_rest", "", {"ab", "cd\n"}, true, "abcd\n"},
        LinesCase{"progress_overwrites_in_one_piece", "", {"10%\r20%\r30%"}, false, "30%"},
        LinesCase{"progress_overwrites_across_shown_pieces",
                  "",
                  {"10%", "\r20%", "\r30%\n"},
                  true,
                  "30%\n"},
        LinesCase{"a_shorter_overwrite_keeps_the_tail", "", {"abcdef", "\rXY"}, true, "XYcdef"},
        LinesCase{"an_overwrite_by_wider_characters",
                  "",
                  {"abc", "\r\xE2\x82\xAC"},
                  true,
                  "\xE2\x82\xAC"
                  "bc"},
        LinesCase{
            "an_overwrite_by_narrower_characters", "", {"\xF0\x9F\x98\x80yz", "\rab"}, true, "abz"},
        LinesCase{"an_overwritten_line_ends_before_it_was_shown_again",
                  "",
                  {"abcdef", "\rXY\nnext\n"},
                  true,
                  "XYcdef\nnext\n"},
        LinesCase{"goes_on_from_the_line_the_pane_shows",
                  "old\nprompt> ",
                  {"yes\n"},
                  true,
                  "old\nprompt> yes\n"},
        LinesCase{"a_return_overwrites_the_line_the_pane_shows",
                  "old\n50%",
                  {"\r75%\n"},
                  true,
                  "old\n75%\n"},
        LinesCase{"the_same_character_written_over_changes_nothing",
                  "",
                  {"abc", "\rabc\n"},
                  true,
                  "abc\n"},
        LinesCase{"empty_lines_stay", "", {"\n\n\r\n"}, false, "\n\n\n"}),
    ::IoPane::testing::RowName());

TEST(TerminalLines, TakesAtMostTheLinesAskedForAndTheOpenLineOnlyAfterTheLast) {
    TerminalLines lines;
    lines.Feed("a\nb\nc\nopen");
    EXPECT_EQ(lines.WaitingLines(), 3U);
    TerminalLines::Change first = lines.Take(2);
    EXPECT_EQ(first.text, "a\nb\n");
    EXPECT_EQ(first.lines, 2U);
    TerminalLines::Change closed = lines.Take(5, TerminalLines::InProgress::Leave);
    EXPECT_EQ(closed.text, "c\n");
    EXPECT_TRUE(lines.HasChanges());
    TerminalLines::Change open = lines.Take(5);
    EXPECT_EQ(open.text, "open");
    EXPECT_EQ(open.lines, 0U);
    EXPECT_FALSE(lines.HasChanges());
}

TEST(TerminalLines, DroppingOldLinesAlsoTakesThePartOfThemThePaneShows) {
    Pane pane{"kept\n"};
    TerminalLines lines;
    lines.Feed("half");
    pane.Apply(lines.Take(SIZE_MAX));
    EXPECT_EQ(pane.text, "kept\nhalf");
    lines.Feed(" done\n1\n2\n3\n");
    lines.DropOldest(2);
    EXPECT_EQ(lines.WaitingLines(), 2U);
    pane.Apply(lines.Take(SIZE_MAX));
    EXPECT_EQ(pane.text, "kept\n2\n3\n");
}

TEST(TerminalLines, DroppingFewerLinesThanWaitChangesNothing) {
    TerminalLines lines;
    lines.Feed("1\n2\n");
    lines.DropOldest(5);
    EXPECT_EQ(lines.Take(SIZE_MAX).text, "1\n2\n");
}

}  // namespace
}  // namespace IoPane
