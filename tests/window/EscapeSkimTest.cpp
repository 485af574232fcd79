// SPDX-License-Identifier: MIT
// Output that is skimmed instead of made into lines leaves the text after it
// exactly as a full reading would: the same characters in the same styles
// and links, whether the lines went unread or the pane was far behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/NamedRows.h"
#include "window/internal/EscapeSkim.h"
#include "window/internal/LiveOutput.h"
#include "window/internal/TerminalLines.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
using platform::forms::TextStyle;

// A pane as bytes, each with its style and link target.
struct StyledPane {
    struct Cell {
        char byte;
        TextStyle style;
        std::string link;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    std::vector<Cell> cells;

    void Apply(const TerminalLines::Change& change) {
        ASSERT_LE(change.erase, cells.size());
        cells.resize(cells.size() - change.erase);
        if (change.spans.empty()) {
            for (const char c : change.text) {
                cells.push_back(Cell{c, TextStyle::Normal, {}});
            }
            return;
        }
        std::size_t at = 0;
        for (const TerminalLines::Span& span : change.spans) {
            for (std::size_t i = 0; i < span.length; ++i) {
                cells.push_back(
                    Cell{change.text[at + i], span.style, std::string(change.Link(span))});
            }
            at += span.length;
        }
    }
    void TakeAll(TerminalLines& lines) {
        while (lines.HasChanges()) {
            Apply(lines.Take(SIZE_MAX));
        }
    }
    std::string Text() const {
        std::string text;
        for (const Cell& cell : cells) {
            text += cell.byte;
        }
        return text;
    }
    // The cells after the last `lines` line feeds but one: the newest lines.
    std::vector<Cell> Last(std::size_t bytes) const {
        return {cells.end() - static_cast<std::ptrdiff_t>(std::min(bytes, cells.size())),
                cells.end()};
    }
};

struct SkimCase {
    std::string name;
    std::string before;   // fed and shown
    std::string skipped;  // whole lines that go unread
    std::string after;    // fed once they went
};

class SkippedLinesCases : public ::testing::TestWithParam<SkimCase> {};

TEST_P(SkippedLinesCases, LeaveWhatFollowsAsAFullReadingWould) {
    const SkimCase& c = GetParam();
    TerminalLines full;
    full.SetEscapes(true);
    StyledPane fullPane;
    full.Feed(c.before);
    fullPane.TakeAll(full);
    full.Feed(c.skipped);
    full.Feed(c.after);
    fullPane.TakeAll(full);

    TerminalLines skipping;
    skipping.SetEscapes(true);
    StyledPane skipPane;
    skipping.Feed(c.before);
    skipPane.TakeAll(skipping);
    ASSERT_TRUE(skipping.CursorOnLastLine());
    EscapeSkim skim = skipping.Carry();
    skim.Skim(c.skipped);
    skipping.SkippedLines(skim, "NOTE");
    skipping.Feed(c.after);
    skipPane.TakeAll(skipping);

    const std::string text = skipPane.Text();
    const std::size_t note = text.rfind("NOTE\n");
    ASSERT_NE(note, std::string::npos) << text;
    for (std::size_t i = note; i < note + 5; ++i) {
        EXPECT_EQ(skipPane.cells[i].style, TextStyle::Normal) << "the note has no style";
        EXPECT_EQ(skipPane.cells[i].link, "");
    }
    const std::size_t rest = text.size() - note - 5;
    ASSERT_GT(rest, 0U);
    EXPECT_EQ(skipPane.Last(rest), fullPane.Last(rest)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedLinesCases,
    ::testing::Values(
        SkimCase{"a_colour_set_in_them_goes_on", "a\n", "\x1b[31mred\nstill\n", "after\n"},
        SkimCase{"a_reset_in_them_ends_the_style_before", "\x1b[1mbold\n", "x\n\x1b[0my\n",
                 "plain\n"},
        SkimCase{"attributes_add_up_and_come_off", "\x1b[1m", "\x1b[3mi\n\x1b[4;9mu\n\x1b[22m\n",
                 "t\n"},
        SkimCase{"a_link_opened_in_them_goes_on", "", "\x1b]8;;https://e.org/a\x1b\\ln\n",
                 "linked\n"},
        SkimCase{"a_link_closed_in_them_ends", "\x1b]8;;https://e.org/b\x1b\\on\n",
                 "x\x1b]8;;\x1b\\\n", "off\n"},
        SkimCase{"a_link_whose_target_hides_what_it_is_links_nothing",
                 "\x1b]8;;https://e.org/c\x1b\\on\n", "\x1b]8;;http://ab\u202Egpj.exe\x1b\\x\n",
                 "plain\n"},
        SkimCase{"a_c1_control_sequence_counts", "",
                 "\xC2\x9B"
                 "32mg\n",
                 "green\n"},
        SkimCase{"a_letter_with_the_same_lead_byte_is_text", "", "\xC2\xA9\x1b[33m\n", "yellow\n"},
        SkimCase{"a_full_reset_clears_style_and_link", "\x1b[35m\x1b]8;;https://e.org\x1b\\",
                 "\x1b"
                 "c\n",
                 "reset\n"},
        SkimCase{"a_sequence_a_line_feed_cuts_goes_on_after", "", "\x1b[3\n", "4mblue\n"},
        SkimCase{"indexed_and_given_colours", "", "\x1b[38;5;200m\n\x1b[48;2;1;2;3m\n", "c\n"},
        SkimCase{"a_line_in_progress_goes_with_them", "done\npart", "ial\n\x1b[36m\n", "cyan\n"},
        SkimCase{"cursor_moves_and_erases_change_no_style", "\x1b[32m", "a\x1b[2K\x1b[A\x1b[1G\n",
                 "b\n"}),
    ::IoPane::testing::RowName());

TEST(SkippedLines, TakeTheLineInProgressOffThePaneAndPutTheNoteInItsPlace) {
    for (const bool escapes : {false, true}) {
        TerminalLines lines;
        lines.SetEscapes(escapes);
        StyledPane pane;
        lines.Feed("done\npart");
        pane.TakeAll(lines);
        ASSERT_EQ(pane.Text(), "done\npart");
        EscapeSkim skim = lines.Carry();
        skim.Skim("ial\nmore\n");
        lines.SkippedLines(skim, "NOTE");
        lines.Feed("next");
        pane.TakeAll(lines);
        EXPECT_EQ(pane.Text(), "done\nNOTE\nnext") << "escapes " << escapes;
    }
}

// A long coloured stream with links, the pane far behind: reading it behind
// gives the newest lines just as reading all of it and dropping the rest.
TEST(FeedBehind, GivesTheNewestLinesAsAFullReadingWould) {
    std::string stream;
    for (int i = 0; i < 3000; ++i) {
        if (i % 7 == 0) {
            stream += "\x1b[3" + std::to_string(i % 8) + "m";
        }
        if (i % 50 == 0) {
            stream += "\x1b]8;;https://e.org/" + std::to_string(i) + "\x1b\\";
        }
        if (i % 50 == 10) {
            stream += "\x1b]8;;\x1b\\";
        }
        stream += "line " + std::to_string(i) + (i % 11 == 0 ? "\x1b[1m" : "") + "\n";
    }
    stream += "open";
    constexpr std::size_t kKeep = 100;
    for (const bool escapes : {false, true}) {
        TerminalLines full;
        full.SetEscapes(escapes);
        StyledPane fullPane;
        full.Feed(stream);
        full.DropOldest(kKeep);
        fullPane.TakeAll(full);

        TerminalLines behind;
        behind.SetEscapes(escapes);
        StyledPane behindPane;
        behind.Feed("shown before\n");
        behindPane.TakeAll(behind);
        ASSERT_TRUE(behind.FeedBehind(stream, kKeep));
        behindPane = StyledPane{};  // the pane's old text goes
        behindPane.TakeAll(behind);
        const std::string text = behindPane.Text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kKeep));
        EXPECT_TRUE(text.ends_with("line 2999\nopen"));
        EXPECT_EQ(behindPane.cells, fullPane.Last(behindPane.cells.size()))
            << "escapes " << escapes;
    }
}

TEST(FeedBehind, FeedsEverythingWhenNoMoreLinesCameThanThePaneKeeps) {
    TerminalLines lines;
    lines.SetEscapes(true);
    StyledPane pane;
    lines.Feed("a\n");
    pane.TakeAll(lines);
    EXPECT_FALSE(lines.FeedBehind("\x1b[31mb\nc\nd", 2));
    pane.TakeAll(lines);
    EXPECT_EQ(pane.Text(), "a\nb\nc\nd");
    EXPECT_EQ(pane.cells.back().style.foreground, platform::forms::TextColor::Indexed(1));
}

struct NoteCase {
    std::string name;
    std::uint64_t lines;
    std::string note;
};

class LinesNotShownCases : public ::testing::TestWithParam<NoteCase> {};

TEST_P(LinesNotShownCases, GroupTheCountByThousands) {
    EXPECT_EQ(LinesNotShown(GetParam().lines), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinesNotShownCases,
    ::testing::Values(NoteCase{"one", 1, "\u2026 1 line not shown \u2026"},
                      NoteCase{"three_digits", 999, "\u2026 999 lines not shown \u2026"},
                      NoteCase{"a_thousand", 1000, "\u2026 1,000 lines not shown \u2026"},
                      NoteCase{"millions", 1234567, "\u2026 1,234,567 lines not shown \u2026"},
                      NoteCase{"the_most", UINT64_MAX,
                               "\u2026 18,446,744,073,709,551,615 lines not shown \u2026"}),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane
