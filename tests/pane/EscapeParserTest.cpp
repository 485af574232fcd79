// SPDX-License-Identifier: MIT
// The escape parser alone: what each kind of input becomes, the same however
// the input is cut, within its bound; and the column widths of characters.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pane/CharacterWidth.h"
#include "pane/EscapeParser.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

using ::IoPane::testing::PrintTo;
using Kind = EscapeParser::Kind;
using namespace std::string_literals;

std::string Hex(unsigned value) {
    static const char* const kDigits = "0123456789ABCDEF";
    return {kDigits[(value >> 4U) & 15U], kDigits[value & 15U]};
}

// The tokens as one line of text: text(...) ctl(0A) csi(?1;2:3 q) osc(...)
// esc(7); neighbouring text runs read as one, as a cut can split them.
class Transcript {
public:
    void Add(const EscapeParser::Token& token) {
        if (token.kind == Kind::Text) {
            text_ += token.text;
            return;
        }
        Flush();
        switch (token.kind) {
            case Kind::Control:
                out_ += "ctl(" + Hex(token.code) + ") ";
                break;
            case Kind::Csi: {
                out_ += "csi(";
                if (token.marker != 0) {
                    out_ += token.marker;
                }
                for (std::size_t i = 0; i < token.parameters.size(); ++i) {
                    const EscapeParser::Parameter& p = token.parameters[i];
                    if (i > 0) {
                        out_ += p.sub ? ':' : ';';
                    }
                    if (p.given) {
                        out_ += std::to_string(p.value);
                    }
                }
                if (token.intermediate != 0) {
                    out_ += ' ';
                    out_ += token.intermediate;
                }
                out_ += ' ';
                out_ += static_cast<char>(token.code);
                out_ += ") ";
                break;
            }
            case Kind::Osc:
                out_ += "osc(" + std::string(token.text) + ") ";
                break;
            case Kind::Escape:
                out_ += "esc(";
                if (token.intermediate != 0) {
                    out_ += token.intermediate;
                }
                out_ += static_cast<char>(token.code);
                out_ += ") ";
                break;
            default:
                break;
        }
    }
    std::string Finish() {
        Flush();
        if (!out_.empty()) {
            out_.pop_back();
        }
        return out_;
    }

private:
    void Flush() {
        if (!text_.empty()) {
            out_ += "text(" + text_ + ") ";
            text_.clear();
        }
    }
    std::string text_;
    std::string out_;
};

std::string Parse(EscapeParser& parser, const std::vector<std::string_view>& pieces) {
    Transcript transcript;
    for (std::string_view piece : pieces) {
        for (;;) {
            const EscapeParser::Token token = parser.Next(piece);
            if (token.kind == Kind::End) {
                break;
            }
            transcript.Add(token);
        }
    }
    return transcript.Finish();
}

bool CharacterStart(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U;
}

struct ParseCase {
    std::string name;
    std::string input;
    std::string tokens;
};

class EscapeParserCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EscapeParserCases, GiveTheseTokensWhereverTheInputIsCut) {
    const ParseCase& c = GetParam();
    {
        EscapeParser parser;
        EXPECT_EQ(Parse(parser, {c.input}), c.tokens) << "whole";
    }
    // Cut once at every character boundary, and into single characters.
    for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
        if (!CharacterStart(c.input, cut)) {
            continue;
        }
        EscapeParser parser;
        const std::string_view input = c.input;
        EXPECT_EQ(Parse(parser, {input.substr(0, cut), input.substr(cut)}), c.tokens)
            << "cut at " << cut;
    }
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < c.input.size();) {
        std::size_t end = at + 1;
        while (!CharacterStart(c.input, end)) {
            ++end;
        }
        characters.push_back(std::string_view(c.input).substr(at, end - at));
        at = end;
    }
    EscapeParser parser;
    EXPECT_EQ(Parse(parser, characters), c.tokens) << "a character at a time";
    EXPECT_FALSE(parser.Pending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeParserCases,
    ::testing::Values(
        ParseCase{"plain_text_is_one_run", "hello, w\xC3\xB6rld \xE2\x82\xAC",
                  "text(hello, w\xC3\xB6rld \xE2\x82\xAC)"},
        ParseCase{"line_ends_and_controls_come_apart",
                  "a\r\nb\tc\bd\ae\x00"
                  "f"s,
                  "text(a) ctl(0D) ctl(0A) text(b) ctl(09) text(c) ctl(08) text(d) ctl(07) "
                  "text(e) ctl(00) text(f)"},
        ParseCase{"delete_is_dropped",
                  "a\x7F"
                  "b",
                  "text(ab)"},
        ParseCase{"sgr_with_parameters", "\033[01;34mlib\033[0m", "csi(1;34 m) text(lib) csi(0 m)"},
        ParseCase{"missing_parameters_are_empty", "\033[m\033[;5H", "csi( m) csi(;5 H)"},
        ParseCase{"sub_parameters_after_colons", "\033[38:2::10:20:30m", "csi(38:2::10:20:30 m)"},
        ParseCase{"a_private_marker_and_an_intermediate", "\033[?25l\033[2 q",
                  "csi(?25 l) csi(2   q)"},
        ParseCase{"a_parameter_overflows_at_its_largest", "\033[99999999A", "csi(65535 A)"},
        ParseCase{"a_marker_after_a_parameter_spoils_the_sequence", "\033[1?2mx", "text(x)"},
        ParseCase{"a_parameter_after_an_intermediate_spoils_it", "\033[1 2mx", "text(x)"},
        ParseCase{"osc_ended_by_bel", "\033]0;a title\007after", "osc(0;a title) text(after)"},
        ParseCase{"osc_ended_by_st", "\033]8;;http://example.com/\033\\link",
                  "osc(8;;http://example.com/) text(link)"},
        ParseCase{"osc_keeps_its_characters", "\033]2;t\xC3\xAEtre\007", "osc(2;t\xC3\xAEtre)"},
        ParseCase{"osc_drops_controls_inside", "\033]0;a\tb\007", "osc(0;ab)"},
        ParseCase{"dcs_apc_pm_sos_are_swallowed",
                  "a\033Pq#0;2;0;0;0#0~~\033\\b\033_Gf=24\033\\c\033^pm\033\\d\033Xsos\033\\e",
                  "text(abcde)"},
        ParseCase{"bel_does_not_end_a_dcs", "\033Pq\007x\033\\y", "text(y)"},
        ParseCase{"escape_pairs", "\0337\0338\033=\033>\033c",
                  "esc(7) esc(8) esc(=) esc(>) esc(c)"},
        ParseCase{"charset_designations", "\033(B\033)0\033#8x", "esc((B) esc()0) esc(#8) text(x)"},
        ParseCase{"escape_forms_of_c1_controls", "\033D\033E\033M", "ctl(84) ctl(85) ctl(8D)"},
        ParseCase{"a_stray_escape_loses_only_itself", "\033hello \033xyz", "text(hello xyz)"},
        ParseCase{"a_stray_escape_before_a_character", "\033\xC3\xA9", "text(\xC3\xA9)"},
        ParseCase{"an_escape_restarts_a_sequence", "\033\033[31m\033[1\033[2m",
                  "csi(31 m) csi(2 m)"},
        ParseCase{"a_stray_st_is_swallowed", "a\033\\b", "text(ab)"},
        ParseCase{"cancel_and_substitute_abort_a_sequence", "\033[31\030m\033]0;t\032x",
                  "text(mx)"},
        ParseCase{"a_control_inside_a_sequence_acts_there", "\033[3\n1m", "ctl(0A) csi(31 m)"},
        ParseCase{"a_character_ends_a_sequence_unfinished", "\033[3\xC3\xA9", "text(\xC3\xA9)"},
        ParseCase{"c1_csi_and_osc",
                  "\xC2\x9B"
                  "31mr\xC2\x9D"
                  "0;t\xC2\x9C"
                  "x",
                  "csi(31 m) text(r) osc(0;t) text(x)"},
        ParseCase{"c1_strings_and_controls", "\xC2\x90q\xC2\x9C\xC2\x85\xC2\x84\xC2\x8D",
                  "ctl(85) ctl(84) ctl(8D)"},
        ParseCase{"a_c1_control_ends_a_sequence_and_acts",
                  "\033[3\xC2\x9B"
                  "2m",
                  "csi(2 m)"},
        ParseCase{"latin_1_supplement_is_text", "\xC2\xA0\xC2\xA9\xC2\xBF",
                  "text(\xC2\xA0\xC2\xA9\xC2\xBF)"}),
    ::IoPane::testing::RowName());

TEST(EscapeParser, StopsTextAtTheFirstControlWhereverItIsAndTellsWhetherTheTextIsAscii) {
    // Text is read eight bytes at a time: a control at each place of a word,
    // and a character that only looks like the start of a C1 control.
    for (std::size_t before = 0; before < 20; ++before) {
        const std::string lead(before, 'a');
        for (const std::string& stop : {"\x01"s, "\x7F"s, "\x1B"s, "\xC2\x9B"s}) {
            EscapeParser parser;
            const std::string text = lead + stop + "m";
            std::string_view input = text;
            const EscapeParser::Token token = parser.Next(input);
            if (before == 0) {
                continue;  // no text before it
            }
            ASSERT_EQ(token.kind, Kind::Text);
            EXPECT_EQ(token.text, lead) << before;
            EXPECT_TRUE(token.ascii);
        }
        for (const std::string& inner : {"\xC2\xA0"s, "\xC3\xA9"s, "\xE2\x82\xAC"s}) {
            EscapeParser parser;
            const std::string text = lead + inner + "b\n";
            std::string_view input = text;
            const EscapeParser::Token token = parser.Next(input);
            ASSERT_EQ(token.kind, Kind::Text);
            EXPECT_EQ(token.text, lead + inner + "b") << before;
            EXPECT_FALSE(token.ascii);
        }
    }
}

// What shows after a sequence given up at the bound: the bytes past it.
std::string PastTheBound(const std::string& input) {
    return input.substr(EscapeParser::kSequenceBound);
}

TEST(EscapeParser, AnEndlessStringIsGivenUpAtTheBoundAndTheTextAfterItShows) {
    const std::string osc = "\033]0;" + std::string(5000, 'a');
    EscapeParser parser;
    EXPECT_EQ(Parse(parser, {osc}), "text(" + PastTheBound(osc) + ")");
    EXPECT_EQ(parser.Held(), 0U);

    const std::string dcs = "\033P" + std::string(5000, 'q');
    EscapeParser other;
    EXPECT_EQ(Parse(other, {dcs}), "text(" + PastTheBound(dcs) + ")");
}

TEST(EscapeParser, AnEndlessControlSequenceIsGivenUpAtTheBound) {
    std::string csi = "\033[";
    while (csi.size() < 6000) {
        csi += "1;";
    }
    EscapeParser parser;
    EXPECT_EQ(Parse(parser, {csi}), "text(" + PastTheBound(csi) + ")");
}

TEST(EscapeParser, AStringGivenUpAtTheBoundShowsWholeCharacters) {
    // A two-byte character straddles the bound: it shows whole.
    std::string osc = "\033]0;" + std::string(EscapeParser::kSequenceBound - 5, 'a');
    osc += "\xC3\xA9tail";
    ASSERT_EQ(osc.size(), EscapeParser::kSequenceBound + 1 + 4);
    EscapeParser parser;
    EXPECT_EQ(Parse(parser, {osc}), "text(\xC3\xA9tail)");
}

TEST(EscapeParser, HoldsNoMoreThanItsBoundHoweverLongTheString) {
    EscapeParser parser;
    std::size_t most = 0;
    std::string piece(1024, 'x');
    std::string_view first = "\033]0;";
    while (parser.Next(first).kind != Kind::End) {
    }
    for (int i = 0; i < 1024; ++i) {
        std::string_view rest = piece;
        for (;;) {
            const EscapeParser::Token token = parser.Next(rest);
            most = std::max(most, parser.Held());
            if (token.kind == Kind::End) {
                break;
            }
        }
    }
    EXPECT_LE(most, EscapeParser::kSequenceBound);
    EXPECT_GT(most, EscapeParser::kSequenceBound / 2);  // it did hold the string while it could
}

TEST(EscapeParser, AStringJustWithinTheBoundIsKept) {
    const std::string title(EscapeParser::kSequenceBound - 5, 't');
    EscapeParser parser;
    EXPECT_EQ(Parse(parser, {"\033]0;" + title + "\007"}), "osc(0;" + title + ")");
}

TEST(EscapeParser, ParametersPastTheMostAreReadAndDropped) {
    std::string csi = "\033[";
    for (std::size_t i = 0; i < EscapeParser::kMostParameters + 8; ++i) {
        csi += std::to_string(i) + ";";
    }
    csi += "m";
    EscapeParser parser;
    std::string_view input = csi;
    const EscapeParser::Token token = parser.Next(input);
    ASSERT_EQ(token.kind, Kind::Csi);
    ASSERT_EQ(token.parameters.size(), EscapeParser::kMostParameters);
    EXPECT_EQ(token.parameters.back().value, EscapeParser::kMostParameters - 1);
    EXPECT_TRUE(input.empty());
}

TEST(EscapeParser, ResetForgetsASequenceHalfRead) {
    EscapeParser parser;
    EXPECT_EQ(Parse(parser, {"\033]0;tit"}), "");
    EXPECT_TRUE(parser.Pending());
    parser.Reset();
    EXPECT_FALSE(parser.Pending());
    EXPECT_EQ(Parse(parser, {"le\007"}), "text(le) ctl(07)");
}

struct WidthCase {
    std::string name;
    char32_t code;
    int columns;
};

class CharacterWidthCases : public ::testing::TestWithParam<WidthCase> {};

TEST_P(CharacterWidthCases, TakeTheColumnsATerminalGivesThem) {
    EXPECT_EQ(ColumnsOf(GetParam().code), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterWidthCases,
    ::testing::Values(
        WidthCase{"ascii_letter", U'a', 1}, WidthCase{"latin_e_acute", U'\u00E9', 1},
        WidthCase{"greek_omega", U'\u03A9', 1}, WidthCase{"combining_acute", U'\u0301', 0},
        WidthCase{"zero_width_joiner", U'\u200D', 0},
        WidthCase{"variation_selector_16", U'\uFE0F', 0}, WidthCase{"cjk_ideograph", U'\u4E2D', 2},
        WidthCase{"hangul_syllable", U'\uD55C', 2}, WidthCase{"hangul_jamo_vowel", U'\u1161', 0},
        WidthCase{"hiragana", U'\u3042', 2}, WidthCase{"fullwidth_latin", U'\uFF21', 2},
        WidthCase{"halfwidth_katakana", U'\uFF71', 1}, WidthCase{"emoji_face", U'\U0001F600', 2},
        WidthCase{"emoji_rocket", U'\U0001F680', 2},
        WidthCase{"skin_tone_modifier", U'\U0001F3FB', 0},
        WidthCase{"cjk_extension_b", U'\U00020000', 2}, WidthCase{"box_drawing", U'\u2500', 1},
        WidthCase{"replacement_character", U'\uFFFD', 1}),
    ::IoPane::testing::RowName());

TEST(CharacterWidth, DecodesEachLengthOfCharacter) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    const DecodedCharacter one = DecodeAt(text, 0);
    const DecodedCharacter two = DecodeAt(text, 1);
    const DecodedCharacter three = DecodeAt(text, 3);
    const DecodedCharacter four = DecodeAt(text, 6);
    EXPECT_EQ(one.code, U'a');
    EXPECT_EQ(one.length, 1U);
    EXPECT_EQ(two.code, U'\u00E9');
    EXPECT_EQ(two.length, 2U);
    EXPECT_EQ(three.code, U'\u4E2D');
    EXPECT_EQ(three.length, 3U);
    EXPECT_EQ(four.code, U'\U0001F600');
    EXPECT_EQ(four.length, 4U);
}

}  // namespace
}  // namespace IoPane::pane
