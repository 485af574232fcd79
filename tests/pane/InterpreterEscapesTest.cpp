// SPDX-License-Identifier: MIT
// The interpreter with escapes on, read back from its store: each case must
// come out the same fed whole, cut in two at every byte (a character split
// across two Feeds is still one), and fed a byte at a time. These are the
// behaviours today's window keeps, with the pane reporting 1,024 columns so
// that a cursor moved right stops where it always stopped; the newer ones
// (column counts, error lines, costs) follow the tables.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pane/StoreDump.h"
#include "pane/TerminalInterpreter.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

using ::IoPane::testing::PrintTo;
using namespace std::string_literals;

Style Fg(Color color) {
    Style style;
    style.foreground = color;
    return style;
}
Style Fg(std::uint8_t index) {
    return Fg(Color::Indexed(index));
}
Style Bg(std::uint8_t index) {
    Style style;
    style.background = Color::Indexed(index);
    return style;
}
Style With(Style style, bool Style::*flag) {
    style.*flag = true;
    return style;
}
Style Only(bool Style::*flag) {
    return With(Style{}, flag);
}

// The first `text` in the store's text, every byte of it but line feeds
// (which the store does not keep), looks like this.
struct Looks {
    std::string text;
    Style style;
    std::string link = {};
};

struct EscapeCase {
    std::string name;
    std::string input;
    std::string pane;  // the store's text at the end
    std::vector<Looks> looks = {};
    std::size_t rows = 24;
};

std::string Fed(const std::vector<std::string_view>& pieces, std::size_t rows,
                LineStore* keep = nullptr) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.SetEscapes(true);
    interpreter.SetRows(rows);
    interpreter.SetColumns(1024);
    for (const std::string_view piece : pieces) {
        interpreter.Feed(piece);
    }
    if (keep != nullptr) {
        keep->Clear();
        for (LineNumber line = store.First(); line < store.End(); ++line) {
            const std::string_view text = store.Text(line);
            std::vector<LinkSpan> links;
            for (LinkSpan span : store.LinksIn(line, 0, text.size())) {
                span.link = keep->InternLink(store.LinkTarget(span.link));
                links.push_back(span);
            }
            keep->Append(text, store.StylesIn(line, 0, text.size()), links, store.Flags(line));
        }
    }
    return Dump(store);
}

class InterpreterEscapeCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(InterpreterEscapeCases, ShowAsATerminalWouldWhereverTheInputIsCut) {
    const EscapeCase& c = GetParam();
    const std::string_view input = c.input;
    LineStore whole;
    const std::string dump = Fed({input}, c.rows, &whole);
    EXPECT_EQ(whole.Text(), c.pane);
    for (const Looks& looks : c.looks) {
        const std::string all = whole.Text();
        const std::size_t at = all.find(looks.text);
        ASSERT_NE(at, std::string::npos) << looks.text;
        LineNumber line = whole.First();
        std::size_t start = 0;  // of `line` in `all`
        for (std::size_t i = 0; i < at + looks.text.size(); ++i) {
            if (all[i] == '\n') {
                ++line;
                start = i + 1;
                continue;
            }
            if (i < at) {
                continue;
            }
            const auto runs = whole.StylesIn(line, i - start, i - start + 1);
            EXPECT_TRUE(runs.back().style == looks.style)
                << "style of byte " << i - at << " of \"" << looks.text
                << "\": " << DescribeStyle(runs.back().style);
            const auto links = whole.LinksIn(line, i - start, i - start + 1);
            EXPECT_EQ(links.empty() ? "" : std::string(whole.LinkTarget(links[0].link)), looks.link)
                << looks.text;
        }
    }
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        EXPECT_EQ(Fed({input.substr(0, cut), input.substr(cut)}, c.rows), dump) << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < input.size(); ++at) {
        bytes.push_back(input.substr(at, 1));
    }
    EXPECT_EQ(Fed(bytes, c.rows), dump) << "a byte at a time";
}

const Style kNormal = Style{};

INSTANTIATE_TEST_SUITE_P(
    Styles, InterpreterEscapeCases,
    ::testing::Values(
        EscapeCase{"base_colours_are_indexed_0_to_7",
                   "\033[31mred\033[0m plain \033[37mwhite",
                   "red plain white",
                   {{"red", Fg(1)}, {" plain ", kNormal}, {"white", Fg(7)}}},
        EscapeCase{"bright_colours_are_indexed_8_to_15",
                   "\033[90mgrey\033[97mwhite",
                   "greywhite",
                   {{"grey", Fg(8)}, {"white", Fg(15)}}},
        EscapeCase{"backgrounds", "\033[41mred\033[49m \033[107mbright", "red bright",
                   {{"red", Bg(1)}, {" ", kNormal}, {"bright", Bg(15)}}},
        EscapeCase{"default_colours_end_a_colour", "\033[32;44mx\033[39my\033[49mz", "xyz",
                   {{"x", [] {
                         Style s = Fg(2);
                         s.background = Color::Indexed(4);
                         return s;
                     }()},
                    {"y", Bg(4)},
                    {"z", kNormal}}},
        EscapeCase{"colours_of_256",
                   "\033[38;5;208mo\033[48;5;17mb",
                   "ob",
                   {{"o", Fg(208)}, {"b", [] {
                         Style s = Fg(208);
                         s.background = Color::Indexed(17);
                         return s;
                     }()}}},
        EscapeCase{"colours_of_256_with_colons", "\033[38:5:99mx", "x", {{"x", Fg(99)}}},
        EscapeCase{"rgb_with_semicolons", "\033[38;2;1;2;3mx", "x",
                   {{"x", Fg(Color::Rgb(1, 2, 3))}}},
        EscapeCase{"rgb_with_colons_and_an_empty_colour_space", "\033[38:2::10:20:30mx", "x",
                   {{"x", Fg(Color::Rgb(10, 20, 30))}}},
        EscapeCase{"rgb_with_colons_and_a_colour_space", "\033[38:2:0:10:20:30mx", "x",
                   {{"x", Fg(Color::Rgb(10, 20, 30))}}},
        EscapeCase{"rgb_with_colons_and_no_colour_space", "\033[38:2:10:20:30mx", "x",
                   {{"x", Fg(Color::Rgb(10, 20, 30))}}},
        EscapeCase{"rgb_background", "\033[48;2;200;100;0mx", "x", {{"x", [] {
                                                                       Style s;
                                                                       s.background =
                                                                           Color::Rgb(200, 100,
                                                                                          0);
                                                                       return s;
                                                                   }()}}},
        EscapeCase{"a_colour_out_of_range_is_passed_over_and_the_rest_holds",
                   "\033[38;5;300;1mx\033[0;38;2;1;2;999;4my",
                   "xy",
                   {{"x", Only(&Style::bold)}, {"y", Only(&Style::underline)}}},
        EscapeCase{"unknown_parameters_are_passed_over", "\033[5;31;6;53;999mx", "x",
                   {{"x", Fg(1)}}},
        EscapeCase{"attributes_and_their_ends",
                   "\033[1mb\033[22m\033[2mf\033[22m\033[3mi\033[23m\033[4mu\033[24m"
                   "\033[7mr\033[27m\033[9ms\033[29mn",
                   "bfiursn",
                   {{"b", Only(&Style::bold)},
                    {"f", Only(&Style::faint)},
                    {"i", Only(&Style::italic)},
                    {"u", Only(&Style::underline)},
                    {"r", Only(&Style::reverse)},
                    {"s", Only(&Style::strike)},
                    {"n", kNormal}}},
        EscapeCase{"22_ends_bold_and_faint_together", "\033[1;2mx\033[22my", "xy",
                   {{"x", With(Only(&Style::bold), &Style::faint)}, {"y", kNormal}}},
        EscapeCase{"underline_kinds_and_underline_off_by_colon", "\033[4:3mc\033[4:0mn\033[21md",
                   "cnd",
                   {{"c", Only(&Style::underline)},
                    {"n", kNormal},
                    {"d", Only(&Style::underline)}}},
        EscapeCase{"an_empty_sgr_resets", "\033[1;31mr\033[mn", "rn",
                   {{"r", With(Fg(1), &Style::bold)}, {"n", kNormal}}},
        EscapeCase{"a_style_goes_on_over_a_line_end", "\033[31mone\ntwo", "one\ntwo",
                   {{"two", Fg(1)}}},
        EscapeCase{"a_reset_never_bleeds_into_the_next_line",
                   "\033[41;1mbar\033[0m\nnext", "bar\nnext",
                   {{"bar", With(Bg(1), &Style::bold)},
                    {"\n", Only(&Style::bold)},
                    {"next", kNormal}}},
        EscapeCase{"a_line_feed_paints_nothing", "\033[41;4;7;9;31mx\ny", "x\ny",
                   {{"\n", Fg(1)}}},
        EscapeCase{"a_full_reset_resets_the_style", "\033[31mr\033"
                                                    "cn",
                   "rn", {{"n", kNormal}}},
        EscapeCase{"osc_8_links_carry_their_target",
                   "see \033]8;;http://example.com/a;b\033\\the link\033]8;;\033\\ after",
                   "see the link after",
                   {{"see ", kNormal, ""},
                    {"the link", kNormal, "http://example.com/a;b"},
                    {" after", kNormal, ""}}},
        EscapeCase{"osc_8_with_parameters_and_bel", "\033]8;id=7;file:///tmp/x\007f\033]8;;\007",
                   "f", {{"f", kNormal, "file:///tmp/x"}}},
        EscapeCase{"c1_forms_of_csi", "\xC2\x9B"
                                      "32mgreen\xC2\x9B"
                                      "0m",
                   "green", {{"green", Fg(2)}}}),
    ::IoPane::testing::RowName());

INSTANTIATE_TEST_SUITE_P(
    Editing, InterpreterEscapeCases,
    ::testing::Values(
        EscapeCase{"carriage_return_overwrites", "abcdef\rXY", "XYcdef"},
        EscapeCase{"backspace_moves_back_one_column", "abc\b\bX", "aXc"},
        EscapeCase{"backspace_stops_at_the_start", "\b\bab", "ab"},
        EscapeCase{"a_tab_at_the_end_stays_a_tab", "a\tb\tc", "a\tb\tc"},
        EscapeCase{"a_tab_over_text_only_moves", "abcdefghij\r\tX", "abcdefghXj"},
        EscapeCase{"text_over_a_tab_blanks_the_rest_of_it", "a\tb\r\033[2CX", "a X     b"},
        EscapeCase{"erase_to_the_end", "abcdef\b\b\b\033[K", "abc"},
        EscapeCase{"erase_to_the_end_with_0", "abcdef\b\b\b\033[0K", "abc"},
        EscapeCase{"erase_to_the_start_blanks", "abcdef\b\b\b\033[1K", "    ef"},
        EscapeCase{"erase_to_the_start_of_all_of_it_leaves_nothing", "abc\033[1K", ""},
        EscapeCase{"erase_the_line_and_write_where_the_cursor_is", "abcdef\033[2Kx", "      x"},
        EscapeCase{"a_progress_line_erased_and_written_again",
                   "building 10%\033[2K\rbuilding 100%\n", "building 100%\n"},
        EscapeCase{"progress_with_erase_after_return", "job A: 10%\r\033[Kjob A: 9%", "job A: 9%"},
        EscapeCase{"cursor_to_a_column", "abcdef\033[3GX\033[GY", "YbXdef"},
        EscapeCase{"cursor_forward_pads_only_when_text_follows", "ab\033[3Cc\033[5C", "ab   c"},
        EscapeCase{"cursor_back", "abcdef\033[2DX\033[DY", "abcdYf"},
        EscapeCase{"cursor_back_stops_at_the_start", "ab\033[9DX", "Xb"},
        EscapeCase{"cursor_forward_stops_at_the_last_column", "\033[5000Cx",
                   std::string(1023, ' ') + "x"},
        EscapeCase{"cursor_up_rewrites_a_line_above", "one\ntwo\n\033[2Aun\n", "une\ntwo\n"},
        EscapeCase{"a_two_line_progress_display_redraws_in_place",
                   "A 10%\nB 10%\n\033[2AA 50%\nB 70%\n\033[2A\033[2KA done\n\033[2KB done\n",
                   "A done\nB done\n"},
        EscapeCase{"a_progress_display_with_cursor_up_and_erase_to_the_end_of_the_screen",
                   "1/3\n2/3\n\033[2F\033[Jall done\n", "all done\n"},
        EscapeCase{"previous_line_goes_to_its_start", "one\ntwo\033[Fx", "xne\ntwo"},
        EscapeCase{"next_line_goes_to_its_start", "a\nb\nc\033[2F\033[Ex", "a\nx\nc"},
        EscapeCase{"cursor_down_stops_at_the_last_line", "a\nb\033[5Bc", "a\nbc"},
        EscapeCase{"a_line_feed_above_the_last_line_moves_down", "a\nb\nc\033[2A\nX", "a\nX\nc"},
        EscapeCase{"reverse_index_moves_up", "a\nb\033Mx", "ax\nb"},
        EscapeCase{"moving_up_stops_at_the_screen", "a\nb\nc\033[5AX", "a\nbX\nc", {}, 2},
        EscapeCase{"one_row_keeps_lines_above_final", "a\nb\033[AX", "a\nbX", {}, 1},
        EscapeCase{"erase_below_takes_the_lines_below", "abc\nd\ne\033[2A\033[Jx", "ax"},
        EscapeCase{"erase_above_blanks_the_lines_above", "abc\ndef\033[2D\033[1J", "\n  f"},
        EscapeCase{"erase_the_screen_keeps_the_cursor_where_it_is", "abc\ndef\033[2Jx", "\n   x"},
        EscapeCase{"erase_of_a_terminal_history_changes_nothing", "abc\033[3J", "abc"},
        EscapeCase{"styled_text_on_empty_lines_that_go_final",
                   "\n\033[A\033[1m\033[2Cx\033[Bx\n\n",
                   "  x\n   x\n\n",
                   {{"  x\n   x\n", Only(&Style::bold)}},
                   2},
        EscapeCase{"writing_past_a_line_above_pads_it", "ab\nlonger line\033[Ax",
                   "ab" + std::string(9, ' ') + "x\nlonger line"}),
    ::IoPane::testing::RowName());

INSTANTIATE_TEST_SUITE_P(
    Columns, InterpreterEscapeCases,
    ::testing::Values(EscapeCase{"wide_characters_take_two_columns", "\xE4\xB8\xAD\xE6\x96\x87\rab",
                                 "ab\xE6\x96\x87"},
                      EscapeCase{"writing_over_half_a_wide_character_blanks_the_rest",
                                 "\xE4\xB8\xAD\xE6\x96\x87\033[2GX", " X\xE6\x96\x87"},
                      EscapeCase{"a_wide_character_over_narrow_ones", "abcd\r\xE4\xB8\xAD",
                                 "\xE4\xB8\xAD"
                                 "cd"},
                      EscapeCase{"a_wide_character_over_half_of_another",
                                 "\xE4\xB8\xAD\xE6\x96\x87\033[2G\xE5\xAD\x97", " \xE5\xAD\x97 "},
                      EscapeCase{"combining_marks_take_no_column", "e\xCC\x81x\rab", "ab"},
                      EscapeCase{"a_combining_mark_joins_the_character_written_before_it",
                                 "abc\rX\xCC\x81",
                                 "X\xCC\x81"
                                 "bc"},
                      EscapeCase{"columns_after_wide_characters",
                                 "\xE4\xB8\xAD"
                                 "ab\033[3GX",
                                 "\xE4\xB8\xAD"
                                 "Xb"},
                      EscapeCase{"emoji_are_wide", "\xF0\x9F\x98\x80yz\rab", "abyz"},
                      EscapeCase{"a_tab_after_a_wide_character_reaches_the_stop",
                                 "\xE4\xB8\xAD\tx\r\033[9GY",
                                 "\xE4\xB8\xAD\t"
                                 "Y"}),
    ::IoPane::testing::RowName());

INSTANTIATE_TEST_SUITE_P(
    Swallowed, InterpreterEscapeCases,
    ::testing::Values(
        EscapeCase{"private_modes", "\033[?25lhi\033[?25h\033[?1049h\033[?2004h", "hi"},
        EscapeCase{"scroll_regions_and_positions", "\033[1;24r\033[5;5Ha\033[Hb\033[6n\033[s\033[u",
                   "ab"},
        EscapeCase{"window_titles", "\033]0;title\007\033]2;other\033\\x", "x"},
        EscapeCase{"dcs_apc_pm_sos",
                   "\033Pq#0;2;0;0;0\033\\\033_Gf=24;\033\\\033^pm\033\\\033Xs\033\\x", "x"},
        EscapeCase{"escape_pairs", "\0337\0338\033=\033>\033(B\033)0\033#8x", "x"},
        EscapeCase{"bel_and_nul_vanish",
                   "a\007b\x00"
                   "c"s,
                   "abc"},
        EscapeCase{"other_c0_controls_vanish",
                   "a\x01\x02\x03\x04\x05\x06\x0E\x0F\x10\x11\x12\x13"
                   "b\x14\x15\x16\x17\x19\x1C\x1D\x1E\x1F\x7F"
                   "c",
                   "abc"},
        EscapeCase{"vertical_tab_and_form_feed_feed_lines",
                   "a\x0B"
                   "b\x0C"
                   "c",
                   "a\nb\nc"},
        EscapeCase{"c1_controls_never_show",
                   "a\xC2\x80\xC2\x81\xC2\x8E\xC2\x9A"
                   "b",
                   "ab"},
        EscapeCase{"c1_next_line",
                   "a\xC2\x85"
                   "b",
                   "a\nb"},
        EscapeCase{"c1_strings",
                   "\xC2\x9D"
                   "0;t\xC2\x9C\xC2\x90q\xC2\x9C"
                   "x",
                   "x"},
        EscapeCase{"a_stray_escape_loses_only_itself",
                   "\033hello \033\033[1mbold",
                   "hello bold",
                   {{"bold", Only(&Style::bold)}}},
        EscapeCase{"an_unterminated_title_is_given_up_and_the_text_after_it_shows",
                   "\033]0;" + std::string(5000, 't'),
                   std::string(5000 + 4 - EscapeParser::kSequenceBound, 't')},
        EscapeCase{"an_endless_control_sequence_is_given_up",
                   "\033[" + std::string(5000, '1') + "mx",
                   std::string(5002 - EscapeParser::kSequenceBound, '1') + "mx"}),
    ::IoPane::testing::RowName());

// Whole lines of plain text, and of text and SGR sequences, take a shorter
// way into the store than other text mixed with escapes: fed whole, in two
// pieces at every cut, or a byte at a time (which never has a whole line),
// a stream ends in the same store.
struct PlainRun {
    std::string name;
    std::string bytes;
    std::string dump;  // of the store after it, fed whole
};

class PlainRunsInTheFlood : public ::testing::TestWithParam<PlainRun> {};

std::string Interpreted(const std::vector<std::string_view>& pieces) {
    LineStore store;
    store.SetMaximumLines(5);
    TerminalInterpreter interpreter(store);
    interpreter.SetEscapes(true);
    for (const std::string_view piece : pieces) {
        interpreter.Feed(piece);
    }
    return Dump(store);
}

TEST_P(PlainRunsInTheFlood, EndAsTheyDoFedAByteAtATime) {
    const std::string& bytes = GetParam().bytes;
    const std::string whole = Interpreted({bytes});
    EXPECT_EQ(whole, GetParam().dump);
    std::vector<std::string_view> single;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        single.push_back(std::string_view(bytes).substr(at, 1));
    }
    EXPECT_EQ(Interpreted(single), whole);
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        const std::string_view all(bytes);
        ASSERT_EQ(Interpreted({all.substr(0, cut), all.substr(cut)}), whole) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlainRunsInTheFlood,
    ::testing::Values(
        PlainRun{"LinesAndEmptyLines", "one\n\ntwo\r\nthree\n",
                 "0 \"one\"\n1 \"\"\n2 \"two\"\n3 \"three\"\n4 \"\"\n"},
        PlainRun{"TrimmedAsTheyCome", "1\n2\n3\n4\n5\n6\n7",
                 "2 \"3\"\n3 \"4\"\n4 \"5\"\n5 \"6\"\n6 \"7\"\n"},
        PlainRun{"ColourInTheMiddleOfALine", "a\nb\x1b[31mc\x1b[0m\nd\n",
                 "0 \"a\"\n1 \"bc\" {0 plain} {1 fg=1}\n2 \"d\"\n3 \"\"\n"},
        PlainRun{"AColourLeftOnAcrossLines", "\x1b[32mg\nh\n\x1b[mi\n",
                 "0 \"g\" {0 fg=2}\n1 \"h\" {0 fg=2}\n2 \"i\"\n3 \"\"\n"},
        PlainRun{"ATabAndABackspace", "a\tb\nxy\bz\n", "0 \"a\\tb\"\n1 \"xz\"\n2 \"\"\n"},
        PlainRun{"AReturnOverwrites", "abc\rX\ndone\n", "0 \"Xbc\"\n1 \"done\"\n2 \"\"\n"},
        PlainRun{"CursorUpRewritesALineAbove", "a\nb\nc\n\x1b[2AB\n",
                 "0 \"a\"\n1 \"B\"\n2 \"c\"\n3 \"\"\n"},
        PlainRun{"WideText", "\xe4\xb8\xad\n\xe4\xb8\xadx\n",
                 "0 \"\xe4\xb8\xad\"\n1 \"\xe4\xb8\xadx\"\n2 \"\"\n"},
        // Coloured lines as programs write them: a word a colour, resets,
        // 256 and 24-bit colours, a line of styles and no text, CR LF.
        PlainRun{"AColourAWord", "\x1b[31mred\x1b[0m \x1b[1;32mgreen\x1b[m\r\n",
                 "0 \"red green\" {0 fg=1} {3 plain} {4 fg=2 bold}\n1 \"\"\n"},
        PlainRun{"ExtendedColoursAndAnEmptyStyledLine",
                 "\x1b[38;5;200;48;2;1;2;3mx\n\x1b[0;7m\n\x1b[;4my\x1b[0m\n",
                 "0 \"x\" {0 fg=200 bg=#010203}\n1 \"\"\n2 \"y\" {0 underline}\n3 \"\"\n"},
        PlainRun{"ALineThatEndsInANewColourKeepsIt", "a\x1b[33m\nb\n",
                 "0 \"a\"\n1 \"b\" {0 fg=3}\n2 \"\"\n"},
        PlainRun{"SubParametersAndOtherSequencesMidLine",
                 "\x1b[38:5:9mq\x1b[0m\n\x1b[31mab\x1b[1Dc\x1b[0m\n",
                 "0 \"q\" {0 fg=9}\n1 \"ac\" {0 fg=1}\n2 \"\"\n"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace IoPane::pane
