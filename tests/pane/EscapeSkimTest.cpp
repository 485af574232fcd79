// SPDX-License-Identifier: MIT
// Output that is skimmed instead of made into lines leaves the text after it
// exactly as a full reading would: the same characters in the same styles
// and links, whether the lines went unread or the pane was far behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "pane/EscapeSkim.h"
#include "pane/LineStore.h"
#include "pane/StoreDump.h"
#include "pane/TerminalInterpreter.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

struct SkimCase {
    std::string name;
    std::string before;   // fed and shown
    std::string skipped;  // whole lines that go unread
    std::string after;    // fed once they went
};

class SkippedLinesCases : public ::testing::TestWithParam<SkimCase> {};

TEST_P(SkippedLinesCases, LeaveWhatFollowsAsAFullReadingWould) {
    const SkimCase& c = GetParam();
    LineStore full;
    TerminalInterpreter reading(full);
    reading.SetEscapes(true);
    reading.Feed(c.before + c.skipped + c.after);

    LineStore skipped;
    TerminalInterpreter skipping(skipped);
    skipping.SetEscapes(true);
    skipping.Feed(c.before);
    ASSERT_TRUE(skipping.CursorOnLastLine());
    EscapeSkim skim = skipping.Carry();
    skim.Skim(c.skipped);
    skipping.SkippedLines(skim, "NOTE");
    skipping.Feed(c.after);

    LineNumber note = skipped.End();
    for (LineNumber line = skipped.First(); line < skipped.End(); ++line) {
        if (skipped.Text(line) == "NOTE") {
            note = line;
        }
    }
    ASSERT_NE(note, skipped.End()) << Dump(skipped);
    EXPECT_EQ(NewestLines(skipped, skipped.End() - note).front(), "\"NOTE\"")
        << "the note has no style and no link";
    const std::size_t rest = skipped.End() - note - 1;
    ASSERT_GT(rest, 0U);
    EXPECT_EQ(NewestLines(skipped, rest), NewestLines(full, rest)) << Dump(skipped) << "---\n"
                                                                   << Dump(full);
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

TEST(SkippedLines, TakeTheLineInProgressAwayAndPutTheNoteInItsPlace) {
    for (const bool escapes : {false, true}) {
        LineStore store;
        TerminalInterpreter lines(store);
        lines.SetEscapes(escapes);
        lines.Feed("done\npart");
        ASSERT_EQ(store.Text(), "done\npart");
        EscapeSkim skim = lines.Carry();
        skim.Skim("ial\nmore\n");
        lines.SkippedLines(skim, "NOTE");
        lines.Feed("next");
        EXPECT_EQ(store.Text(), "done\nNOTE\nnext") << "escapes " << escapes;
    }
}

// A long coloured stream with links, the pane far behind: skimming all but
// the newest lines gives them just as reading all of it and trimming the rest.
TEST(SkimLines, LeaveTheNewestLinesAsAFullReadingWould) {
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
    std::size_t cut = stream.size();
    for (std::size_t feeds = 0; feeds <= kKeep; ++feeds) {
        cut = stream.rfind('\n', cut - 1);
    }
    ++cut;  // the newest kKeep lines and the line in progress start here
    for (const bool escapes : {false, true}) {
        LineStore full;
        TerminalInterpreter reading(full);
        reading.SetEscapes(escapes);
        reading.Feed(stream);

        LineStore behind;
        TerminalInterpreter skimming(behind);
        skimming.SetEscapes(escapes);
        skimming.Feed("shown before\n");
        skimming.SkimLines(std::string_view(stream).substr(0, cut));
        skimming.Feed(std::string_view(stream).substr(cut));
        EXPECT_EQ(behind.Count(), kKeep + 1) << "only the newest lines; the old text went";
        EXPECT_TRUE(behind.Text().ends_with("line 2999\nopen"));
        EXPECT_EQ(NewestLines(behind, kKeep + 1), NewestLines(full, kKeep + 1))
            << "escapes " << escapes;
    }
}

// A long stretch is read from its end where that gives what reading all of
// it gives: random streams (fixed seeds) of styles, resets, links with either
// end, titles, cancelled and unended strings and C1 forms, skimmed whole
// against the same skimmed in pieces too short to be read from the end.
TEST(EscapeSkim, ALongStretchLeavesWhatReadingAllOfItLeaves) {
    const std::vector<std::string> pieces = {"word ",
                                             "text\n",
                                             "\x1b[31m",
                                             "\x1b[1;4m",
                                             "\x1b[38;5;200m",
                                             "\x1b[48;2;1;2;3m",
                                             "\x1b[0m",
                                             "\x1b[m",
                                             "\x1b"
                                             "c",
                                             "\x1b]8;;https://e.org/a\x07",
                                             "\x1b]8;;https://e.org/b\x1b\\",
                                             "\x1b]8;;\x1b\\",
                                             "\x1b]0;a title\x07",
                                             "\x1b]8;;https://e.org/cut\x1b[32m",
                                             "\x1b]8;;https://e.org/cancelled\x18",
                                             "\xC2\x9B"
                                             "33m",
                                             "\xC2\x9D"
                                             "8;;https://e.org/c1\x07",
                                             "\x1b[2K\x1b[A",
                                             "\x1bP" + std::string(5000, 'd'),
                                             "\x1b[3",
                                             "\xC2\xA9\n"};
    for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U, 9U, 10U, 11U, 12U}) {
        std::mt19937 random(seed);
        std::string stream;
        while (stream.size() < 3 * EscapeSkim::kShortcutBytes) {
            // Mostly text and styles, as programs write them; now and then the rest.
            const std::size_t pick = random() % 4 == 0 ? random() % pieces.size() : random() % 7;
            stream += pieces[pick];
        }
        // The state the stretch starts from: a link, a sequence left open, or neither.
        const std::string before = seed % 3 == 0   ? "\x1b]8;;https://e.org/before\x07"
                                   : seed % 3 == 1 ? "\x1b[35"
                                                   : "";
        EscapeSkim whole(true, EscapeParser{}, Style{}, "");
        whole.Skim(before);
        EscapeSkim inPieces = whole;
        whole.Skim(stream);
        for (std::size_t at = 0; at < stream.size();) {
            std::size_t next = std::min(stream.size(), at + 1000);
            while (next < stream.size() && static_cast<unsigned char>(stream[next]) >= 0x80) {
                ++next;  // whole characters a piece
            }
            inPieces.Skim(std::string_view(stream).substr(at, next - at));
            at = next;
        }
        EXPECT_EQ(whole.CurrentStyle(), inPieces.CurrentStyle()) << "seed " << seed;
        EXPECT_EQ(whole.Link(), inPieces.Link()) << "seed " << seed;
        EXPECT_EQ(whole.Parser().Pending(), inPieces.Parser().Pending()) << "seed " << seed;
    }
}

}  // namespace
}  // namespace IoPane::pane
