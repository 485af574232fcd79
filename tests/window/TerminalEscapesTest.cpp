// SPDX-License-Identifier: MIT
// The line model with terminal escapes on, checked against a pane that is a
// string with styles: each change removes its bytes from the end, then adds
// its text in its spans' styles. Every case must come out the same whole, cut
// in two anywhere (shown in between), and a character at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/NamedRows.h"
#include "window/internal/TerminalLines.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
using platform::forms::TextColor;
using platform::forms::TextStyle;
// A run of the pane's text in one style, with its link's target.
struct Span {
    std::size_t length = 0;
    TextStyle style;
    std::string link;
    friend bool operator==(const Span&, const Span&) = default;
};
using namespace std::string_literals;

struct Pane {
    std::string text;
    std::vector<Span> spans;  // covering text

    void Apply(const TerminalLines::Change& change) {
        ASSERT_LE(change.erase, text.size());
        text.resize(text.size() - change.erase);
        for (std::size_t left = change.erase; left > 0;) {
            Span& last = spans.back();
            const std::size_t cut = std::min(left, last.length);
            last.length -= cut;
            left -= cut;
            if (last.length == 0) {
                spans.pop_back();
            }
        }
        std::size_t covered = 0;
        for (std::size_t i = 0; i < change.spans.size(); ++i) {
            const TerminalLines::Span& span = change.spans[i];
            EXPECT_GT(span.length, 0U);
            // Merged: neighbours differ.
            EXPECT_TRUE(i == 0 || !(span.style == change.spans[i - 1].style) ||
                        span.link != change.spans[i - 1].link)
                << "span " << i;
            covered += span.length;
        }
        ASSERT_TRUE(change.spans.empty() || covered == change.text.size());
        EXPECT_EQ(change.lines, static_cast<std::size_t>(
                                    std::count(change.text.begin(), change.text.end(), '\n')));
        text += change.text;
        if (change.spans.empty()) {
            Add(Span{change.text.size(), TextStyle::Normal, {}});
        }
        for (const TerminalLines::Span& span : change.spans) {
            Add(Span{span.length, span.style, std::string(change.Link(span))});
        }
    }
    void Add(const Span& span) {
        if (span.length == 0) {
            return;
        }
        if (!spans.empty() && spans.back().style == span.style && spans.back().link == span.link) {
            spans.back().length += span.length;
        } else {
            spans.push_back(span);
        }
    }
    // Plain text above the last line, as the window puts error lines in.
    void InsertAboveLastLine(const std::string& lines) {
        const std::size_t feed = text.rfind('\n');
        const std::size_t last = feed == std::string::npos ? 0 : feed + 1;
        const std::string tail = text.substr(last);
        std::vector<Span> tailSpans;
        std::size_t left = tail.size();
        while (left > 0) {
            Span span = spans.back();
            const std::size_t cut = std::min(left, span.length);
            span.length = cut;
            tailSpans.insert(tailSpans.begin(), span);
            spans.back().length -= cut;
            if (spans.back().length == 0) {
                spans.pop_back();
            }
            left -= cut;
        }
        text.resize(last);
        text += lines + tail;
        Add(Span{lines.size(), kPlainStyle, {}});
        for (const Span& span : tailSpans) {
            Add(span);
        }
    }
    static constexpr TextStyle kPlainStyle = TextStyle::Normal;

    const Span& At(std::size_t byte) const {
        std::size_t offset = 0;
        for (const Span& span : spans) {
            if (byte < offset + span.length) {
                return span;
            }
            offset += span.length;
        }
        static const Span kNone{};
        ADD_FAILURE() << "no style at byte " << byte;
        return kNone;
    }
};

TerminalLines EscapesOn(std::size_t rows) {
    TerminalLines lines;
    lines.SetEscapes(true);
    lines.SetRows(rows);
    return lines;
}

void TakeAll(TerminalLines& lines, Pane& pane) {
    while (lines.HasChanges()) {
        pane.Apply(lines.Take(3));
    }
}

Pane Show(const std::vector<std::string_view>& pieces, std::size_t rows) {
    TerminalLines lines = EscapesOn(rows);
    Pane pane;
    for (const std::string_view piece : pieces) {
        lines.Feed(piece);
        pane.Apply(lines.Take(SIZE_MAX));
    }
    TakeAll(lines, pane);
    EXPECT_FALSE(lines.HasChanges());
    return pane;
}

bool CharacterStart(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U;
}

TextStyle Fg(TextColor color) {
    TextStyle style;
    style.foreground = color;
    return style;
}
TextStyle Fg(std::uint8_t index) {
    return Fg(TextColor::Indexed(index));
}
TextStyle Bg(std::uint8_t index) {
    TextStyle style;
    style.background = TextColor::Indexed(index);
    return style;
}
TextStyle With(TextStyle style, bool TextStyle::*flag) {
    style.*flag = true;
    return style;
}
TextStyle Only(bool TextStyle::*flag) {
    return With(TextStyle{}, flag);
}

// The first `text` in the pane, every byte of it, looks like this.
struct Looks {
    std::string text;
    TextStyle style;
    std::string link = {};
};

struct EscapeCase {
    std::string name;
    std::string input;
    std::string pane;  // after everything is taken
    std::vector<Looks> looks = {};
    std::size_t rows = TerminalLines::kDefaultRows;
};

class TerminalEscapeCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalEscapeCases, ShowAsATerminalWouldWhereverTheInputIsCut) {
    const EscapeCase& c = GetParam();
    const std::string_view input = c.input;
    const Pane whole = Show({input}, c.rows);
    EXPECT_EQ(whole.text, c.pane);
    for (const Looks& looks : c.looks) {
        const std::size_t at = whole.text.find(looks.text);
        ASSERT_NE(at, std::string::npos) << looks.text;
        for (std::size_t i = at; i < at + looks.text.size(); ++i) {
            const Span& span = whole.At(i);
            EXPECT_TRUE(span.style == looks.style)
                << "style of byte " << i - at << " of \"" << looks.text << "\"";
            EXPECT_EQ(span.link, looks.link) << looks.text;
        }
    }
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        if (!CharacterStart(input, cut)) {
            continue;
        }
        const Pane split = Show({input.substr(0, cut), input.substr(cut)}, c.rows);
        EXPECT_EQ(split.text, whole.text) << "cut at " << cut;
        EXPECT_TRUE(split.spans == whole.spans) << "styles, cut at " << cut;
    }
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < input.size();) {
        std::size_t end = at + 1;
        while (!CharacterStart(input, end)) {
            ++end;
        }
        characters.push_back(input.substr(at, end - at));
        at = end;
    }
    const Pane each = Show(characters, c.rows);
    EXPECT_EQ(each.text, whole.text) << "a character at a time";
    EXPECT_TRUE(each.spans == whole.spans) << "styles, a character at a time";
}

const TextStyle kNormal = TextStyle::Normal;

INSTANTIATE_TEST_SUITE_P(
    Styles, TerminalEscapeCases,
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
                         TextStyle s = Fg(2);
                         s.background = TextColor::Indexed(4);
                         return s;
                     }()},
                    {"y", Bg(4)},
                    {"z", kNormal}}},
        EscapeCase{"colours_of_256",
                   "\033[38;5;208mo\033[48;5;17mb",
                   "ob",
                   {{"o", Fg(208)}, {"b", [] {
                         TextStyle s = Fg(208);
                         s.background = TextColor::Indexed(17);
                         return s;
                     }()}}},
        EscapeCase{"colours_of_256_with_colons", "\033[38:5:99mx", "x", {{"x", Fg(99)}}},
        EscapeCase{"rgb_with_semicolons", "\033[38;2;1;2;3mx", "x",
                   {{"x", Fg(TextColor::Rgb(1, 2, 3))}}},
        EscapeCase{"rgb_with_colons_and_an_empty_colour_space", "\033[38:2::10:20:30mx", "x",
                   {{"x", Fg(TextColor::Rgb(10, 20, 30))}}},
        EscapeCase{"rgb_with_colons_and_a_colour_space", "\033[38:2:0:10:20:30mx", "x",
                   {{"x", Fg(TextColor::Rgb(10, 20, 30))}}},
        EscapeCase{"rgb_with_colons_and_no_colour_space", "\033[38:2:10:20:30mx", "x",
                   {{"x", Fg(TextColor::Rgb(10, 20, 30))}}},
        EscapeCase{"rgb_background", "\033[48;2;200;100;0mx", "x", {{"x", [] {
                                                                       TextStyle s;
                                                                       s.background =
                                                                           TextColor::Rgb(200, 100,
                                                                                          0);
                                                                       return s;
                                                                   }()}}},
        EscapeCase{"a_colour_out_of_range_is_passed_over_and_the_rest_holds",
                   "\033[38;5;300;1mx\033[0;38;2;1;2;999;4my",
                   "xy",
                   {{"x", Only(&TextStyle::bold)}, {"y", Only(&TextStyle::underline)}}},
        EscapeCase{"unknown_parameters_are_passed_over", "\033[5;31;6;53;999mx", "x",
                   {{"x", Fg(1)}}},
        EscapeCase{"attributes_and_their_ends",
                   "\033[1mb\033[22m\033[2mf\033[22m\033[3mi\033[23m\033[4mu\033[24m"
                   "\033[7mr\033[27m\033[9ms\033[29mn",
                   "bfiursn",
                   {{"b", Only(&TextStyle::bold)},
                    {"f", Only(&TextStyle::faint)},
                    {"i", Only(&TextStyle::italic)},
                    {"u", Only(&TextStyle::underline)},
                    {"r", Only(&TextStyle::reverse)},
                    {"s", Only(&TextStyle::strike)},
                    {"n", kNormal}}},
        EscapeCase{"22_ends_bold_and_faint_together", "\033[1;2mx\033[22my", "xy",
                   {{"x", With(Only(&TextStyle::bold), &TextStyle::faint)}, {"y", kNormal}}},
        EscapeCase{"underline_kinds_and_underline_off_by_colon", "\033[4:3mc\033[4:0mn\033[21md",
                   "cnd",
                   {{"c", Only(&TextStyle::underline)},
                    {"n", kNormal},
                    {"d", Only(&TextStyle::underline)}}},
        EscapeCase{"an_empty_sgr_resets", "\033[1;31mr\033[mn", "rn",
                   {{"r", With(Fg(1), &TextStyle::bold)}, {"n", kNormal}}},
        EscapeCase{"a_style_goes_on_over_a_line_end", "\033[31mone\ntwo", "one\ntwo",
                   {{"two", Fg(1)}}},
        EscapeCase{"a_reset_never_bleeds_into_the_next_line",
                   "\033[41;1mbar\033[0m\nnext", "bar\nnext",
                   {{"bar", With(Bg(1), &TextStyle::bold)},
                    {"\n", Only(&TextStyle::bold)},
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

// A target that could show as something it is not links nothing; the text
// it was given for still shows, and a good link after it is a link again.
INSTANTIATE_TEST_SUITE_P(
    HiddenTargets, TerminalEscapeCases,
    ::testing::Values(EscapeCase{"a_right_to_left_override_in_the_target",
                                 "\033]8;;http://ab\xE2\x80\xAEgpj.exe\033\\photo\033]8;;\033\\ ok",
                                 "photo ok",
                                 {{"photo ok", kNormal, ""}}},
                      EscapeCase{"a_right_to_left_mark_in_the_target",
                                 "\033]8;;http://a\xE2\x80\x8F/b\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"an_isolate_in_the_target",
                                 "\033]8;;http://a\xE2\x81\xA6/b\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"a_c1_control_in_the_target",
                                 "\033]8;;http://a\xC2\x85/b\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"a_c0_control_in_the_target",
                                 "\033]8;;http://a\tb/c\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"a_delete_in_the_target",
                                 "\033]8;;http://a\x7F"
                                 "b/c\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"a_control_in_the_parameters",
                                 "\033]8;id=\x01"
                                 "7;http://a/b\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"invalid_utf8_in_the_target",
                                 "\033]8;;http://a\xFF/b\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"an_overlong_slash_in_the_target",
                                 "\033]8;;http://a\xC0\xAF"
                                 "b\007x\033]8;;\007",
                                 "x",
                                 {{"x", kNormal, ""}}},
                      EscapeCase{"a_hidden_target_ends_the_link_before_it",
                                 "\033]8;;http://good/\007a\033]8;;http://b\xE2\x80\xAE"
                                 "ad/\007b\033]8;;\007",
                                 "ab",
                                 {{"a", kNormal, "http://good/"}, {"b", kNormal, ""}}},
                      EscapeCase{"a_good_target_after_a_hidden_one_is_a_link",
                                 "\033]8;;http://b\xE2\x80\xAE"
                                 "ad/\007a\033]8;;http://good/\007b\033]8;;\007",
                                 "ab",
                                 {{"a", kNormal, ""}, {"b", kNormal, "http://good/"}}},
                      EscapeCase{"letters_beyond_ascii_in_the_target_stay_a_link",
                                 "\033]8;;https://b\xC3\xBC"
                                 "cher.example/\007b\033]8;;\007",
                                 "b",
                                 {{"b", kNormal,
                                   "https://b\xC3\xBC"
                                   "cher.example/"}}}),
    ::IoPane::testing::RowName());

INSTANTIATE_TEST_SUITE_P(
    Editing, TerminalEscapeCases,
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
                   std::string(TerminalLines::kLastColumn, ' ') + "x"},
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
                   {{"  x\n   x\n", Only(&TextStyle::bold)}},
                   2},
        EscapeCase{"writing_past_a_line_above_pads_it", "ab\nlonger line\033[Ax",
                   "ab" + std::string(9, ' ') + "x\nlonger line"}),
    ::IoPane::testing::RowName());

INSTANTIATE_TEST_SUITE_P(
    Columns, TerminalEscapeCases,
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
    Swallowed, TerminalEscapeCases,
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
                   {{"bold", Only(&TextStyle::bold)}}},
        EscapeCase{"an_unterminated_title_is_given_up_and_the_text_after_it_shows",
                   "\033]0;" + std::string(5000, 't'),
                   std::string(5000 + 4 - EscapeParser::kSequenceBound, 't')},
        EscapeCase{"an_endless_control_sequence_is_given_up",
                   "\033[" + std::string(5000, '1') + "mx",
                   std::string(5002 - EscapeParser::kSequenceBound, '1') + "mx"}),
    ::IoPane::testing::RowName());

// An error line as the window puts it above the line in progress.
TerminalLines::Change ErrorLine(std::size_t erase) {
    return TerminalLines::Change{erase, "error\n", 1, {}, {}};
}

// Feeds `text` and shows everything, into `pane`.
void FeedAndShow(TerminalLines& lines, Pane& pane, std::string_view text) {
    lines.Feed(text);
    TakeAll(lines, pane);
}

TEST(TerminalEscapes, ErrorLinesMakeTheLinesAboveThemFinal) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "A\nB\n");
    // Error lines go in between, as the window puts them.
    pane.Apply(ErrorLine(lines.Unshow()));
    pane.Apply(lines.Take(0));
    FeedAndShow(lines, pane, "\033[2AX\n");
    EXPECT_EQ(pane.text, "A\nB\nerror\nX\n");
}

TEST(TerminalEscapes, ErrorLinesGoAboveTheLineTheCursorIsOn) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "A\nB\nC\033[A");
    const std::size_t erase = lines.Unshow();
    EXPECT_EQ(erase, 3U);  // "B\nC": the cursor's line and the one below it
    pane.Apply(ErrorLine(erase));
    pane.Apply(lines.Take(0));
    FeedAndShow(lines, pane, "\rX\033[AY");
    EXPECT_EQ(pane.text, "A\nerror\nXY\nC");
}

TEST(TerminalEscapes, ErrorLinesTakeALineShownOutOfDateOffWithTheRest) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "A\nB\nC\n");
    lines.Feed("\033[3Aa");  // not shown yet
    const std::size_t erase = lines.Unshow();
    EXPECT_EQ(erase, std::string("A\nB\nC\n").size());
    pane.Apply(ErrorLine(erase));
    TakeAll(lines, pane);
    EXPECT_EQ(pane.text, "error\na\nB\nC\n");
}

TEST(TerminalEscapes, LinesPutInAboveTheLineInProgressMakeTheLinesAboveThemFinal) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "A\nB\nC");
    pane.InsertAboveLastLine("error\n");
    lines.InsertedAboveLastLine();
    FeedAndShow(lines, pane, "\033[2AX");
    EXPECT_EQ(pane.text, "A\nB\nerror\nCX");
    // The line in progress is still the pane's to change.
    FeedAndShow(lines, pane, "\rZ\033[K");
    EXPECT_EQ(pane.text, "A\nB\nerror\nZ");
}

TEST(TerminalEscapes, LinesPutInAfterALineEndGoAboveTheEmptyLineInProgress) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "A\nB\n");
    pane.InsertAboveLastLine("error\n");
    lines.InsertedAboveLastLine();
    FeedAndShow(lines, pane, "\033[2AX\n");
    EXPECT_EQ(pane.text, "A\nB\nerror\nX\n");
}

TEST(TerminalEscapes, LinesRedrawnButNotShownWhenOthersGoInShowBelowThem) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "A\nB\nC");
    lines.Feed("\033[2A\ra");
    pane.InsertAboveLastLine("error\n");
    lines.InsertedAboveLastLine();
    TakeAll(lines, pane);
    // Nothing is lost: the lines as they were stay above, as they are now below.
    EXPECT_EQ(pane.text, "A\nB\nerror\na\nB\nC");
}

TEST(TerminalEscapes, LinesPutInWithEscapesOffChangeNothingForTheLineInProgress) {
    TerminalLines lines;
    Pane pane;
    FeedAndShow(lines, pane, "done\nhalf");
    lines.Feed("\rX");
    pane.InsertAboveLastLine("error\n");
    lines.InsertedAboveLastLine();
    TakeAll(lines, pane);
    EXPECT_EQ(pane.text, "done\nerror\nXalf");
}

TEST(TerminalEscapes, TheKeptLinesLimitHowFarUpTheCursorGoes) {
    TerminalLines lines = EscapesOn(24);
    lines.SetKeptLines(2);
    Pane pane;
    FeedAndShow(lines, pane, "a\nb\nc\033[5AX");
    EXPECT_EQ(pane.text, "a\nbX\nc");
}

TEST(TerminalEscapes, DroppingLinesAlsoMakesTheScreenFitThem) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    lines.Feed("1\n2\n3\n4\n5\n6");
    EXPECT_TRUE(lines.DropOldest(2));
    EXPECT_EQ(lines.WaitingLines(), 2U);
    pane.Apply(lines.Take(SIZE_MAX));
    EXPECT_EQ(pane.text, "4\n5\n6");
    FeedAndShow(lines, pane, "\033[5AX");
    EXPECT_EQ(pane.text, "4\n5X\n6");
}

TEST(TerminalEscapes, ARedrawCostsTheLinesRedrawnNotThePane) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    for (int i = 0; i < 1000; ++i) {
        lines.Feed("line " + std::to_string(i) + "\n");
    }
    TakeAll(lines, pane);
    lines.Feed("\033[2Aagain\n");
    const TerminalLines::Change change = lines.Take(SIZE_MAX);
    EXPECT_EQ(change.erase, std::string("line 998\nline 999\n").size());
    EXPECT_EQ(change.text, "again998\nline 999\n");
    EXPECT_EQ(change.lines, 2U);
}

TEST(TerminalEscapes, ALineGrowingACharacterAtATimeCostsACharacterAChange) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    lines.Feed("\033[31m" + std::string(100000, 'x'));
    TakeAll(lines, pane);
    for (const char* piece : {"a", "\033[32mb", "\033[0mc"}) {
        lines.Feed(piece);
        const TerminalLines::Change change = lines.Take(SIZE_MAX);
        EXPECT_EQ(change.erase, 0U);
        EXPECT_EQ(change.text.size(), 1U);
        pane.Apply(change);
    }
    EXPECT_TRUE(pane.At(100000).style == Fg(1));
    EXPECT_TRUE(pane.At(100001).style == Fg(2));
    EXPECT_TRUE(pane.At(100002).style == kNormal);
}

TEST(TerminalEscapes, PlainTextCarriesNoSpans) {
    TerminalLines lines = EscapesOn(24);
    lines.Feed("plain\nlines\r\n\tand a line in progress");
    const TerminalLines::Change change = lines.Take(SIZE_MAX);
    EXPECT_EQ(change.text, "plain\nlines\n\tand a line in progress");
    EXPECT_TRUE(change.spans.empty());
}

TEST(TerminalEscapes, NeighbouringTextInOneStyleIsOneSpanLineFeedsIncluded) {
    TerminalLines lines = EscapesOn(24);
    // A line feed carries the colour of the character before it, reset or not.
    lines.Feed("\033[31mone\033[31m two\033[0m\n\033[31mthree\nx\033[0my\n");
    const TerminalLines::Change change = lines.Take(SIZE_MAX);
    ASSERT_EQ(change.text, "one two\nthree\nxy\n");
    ASSERT_EQ(change.spans.size(), 2U);
    EXPECT_EQ(change.spans[0].length, std::string("one two\nthree\nx").size());
    EXPECT_TRUE(change.spans[0].style == Fg(1));
    EXPECT_EQ(change.spans[1].length, 2U);
    EXPECT_TRUE(change.spans[1].style == kNormal);
}

TEST(TerminalEscapes, EveryLinkKeepsItsTargetThroughManyOthers) {
    // More targets than the model keeps before it drops those nothing links to.
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        lines.Feed("\033]8;;http://example.com/" + n + "\033\\link " + n + "\033]8;;\033\\\n");
        expected += "link " + n + "\n";
        if (i % 7 == 0) {
            TakeAll(lines, pane);
        }
    }
    TakeAll(lines, pane);
    ASSERT_EQ(pane.text, expected);
    for (int i = 0; i < 300; i += 37) {
        const std::string n = std::to_string(i);
        const std::size_t at = pane.text.find("link " + n + "\n");
        EXPECT_EQ(pane.At(at).link, "http://example.com/" + n);
        EXPECT_EQ(pane.At(at + 4).link, "http://example.com/" + n);
        EXPECT_EQ(pane.At(at + 5 + n.size()).link, "");  // the line feed links to nothing
    }
}

TEST(TerminalEscapes, AChangeNamesEachTargetOnce) {
    TerminalLines lines = EscapesOn(24);
    lines.Feed("\033]8;;a\033\\x\033]8;;b\033\\y\033]8;;a\033\\z\033[1mw");
    const TerminalLines::Change change = lines.Take(SIZE_MAX);
    ASSERT_EQ(change.text, "xyzw");
    ASSERT_EQ(change.links.size(), 2U);
    ASSERT_EQ(change.spans.size(), 4U);
    EXPECT_EQ(change.Link(change.spans[0]), "a");
    EXPECT_EQ(change.Link(change.spans[1]), "b");
    EXPECT_EQ(change.spans[2].link, change.spans[0].link);
    EXPECT_EQ(change.Link(change.spans[3]), "a");
    EXPECT_TRUE(change.spans[3].style.bold);
}

TEST(TerminalEscapes, WithEscapesOffAnEscapeIsText) {
    TerminalLines lines;
    lines.Feed("\033[31mred\033[0m\n");
    const TerminalLines::Change change = lines.Take(SIZE_MAX);
    EXPECT_EQ(change.text, "\033[31mred\033[0m\n");
    EXPECT_TRUE(change.spans.empty());
}

TEST(TerminalEscapes, TurningEscapesOffMakesTheScreenFinalAndKeepsTheLineInProgress) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "a\n\033[31mbcd\033[2D");
    lines.SetEscapes(false);
    FeedAndShow(lines, pane, "X\033[A\n");
    EXPECT_EQ(pane.text, "a\nbX\033[A\n");
    EXPECT_TRUE(pane.At(2).style == Fg(1));
    EXPECT_TRUE(pane.At(3).style == kNormal);
}

TEST(TerminalEscapes, TurningEscapesOnGoesOnFromTheLineInProgress) {
    TerminalLines lines(
        "\xE4\xB8\xAD"
        "ab");
    Pane pane{
        "\xE4\xB8\xAD"
        "ab",
        {Span{5, kNormal, {}}}};
    lines.Feed("\r");
    lines.SetEscapes(true);
    FeedAndShow(lines, pane, "\033[2CX");
    EXPECT_EQ(pane.text,
              "\xE4\xB8\xAD"
              "Xb");
}

TEST(TerminalEscapes, TheEnterPressTakesOneLineAndThenTheLineInProgress) {
    TerminalLines lines = EscapesOn(24);
    lines.Feed("\033[1mfirst\nsecond\nopen");
    const TerminalLines::Change first = lines.Take(1, TerminalLines::InProgress::Leave);
    EXPECT_EQ(first.text, "first\n");
    EXPECT_EQ(lines.WaitingLines(), 1U);
    const TerminalLines::Change second = lines.Take(1, TerminalLines::InProgress::Leave);
    EXPECT_EQ(second.text, "second\n");
    EXPECT_EQ(lines.Take(0).text, "open");
    EXPECT_FALSE(lines.HasChanges());
}

TEST(TerminalEscapes, AClearedPaneIsGivenTheScreenAgain) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "a\nb\nc");
    lines.PaneCleared();
    pane.text.clear();
    pane.spans.clear();
    EXPECT_EQ(lines.WaitingLines(), 2U);
    TakeAll(lines, pane);
    EXPECT_EQ(pane.text, "a\nb\nc");
}

TEST(TerminalEscapes, ASmallerScreenMakesTheLinesAboveItFinal) {
    TerminalLines lines = EscapesOn(24);
    Pane pane;
    FeedAndShow(lines, pane, "a\nb\nc");
    lines.SetRows(1);
    EXPECT_EQ(lines.Rows(), 1U);
    FeedAndShow(lines, pane, "\033[2AX");
    EXPECT_EQ(pane.text, "a\nb\ncX");
    lines.SetRows(0);
    EXPECT_EQ(lines.Rows(), 1U);
}

TEST(TerminalEscapes, TheHeldTextIsWhatThePaneEndsWith) {
    TerminalLines lines = EscapesOn(3);
    Pane pane;
    FeedAndShow(lines, pane, "1\n2\n3\n4\n5");
    EXPECT_EQ(lines.HeldText(), "3\n4\n5");
    lines.Feed("\033[A\033[31mX");
    EXPECT_EQ(lines.HeldText(), "3\n4X\n5");
}

}  // namespace
}  // namespace IoPane
