// SPDX-License-Identifier: MIT
// What the log holds for bytes of the two pipes: error lines marked, lines
// of one pipe apart from the other's, escapes removed in plain text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/NamedRows.h"
#include "window/internal/LogText.h"

namespace IoPane {
namespace {

using Source = LogText::Source;
using ::IoPane::testing::PrintTo;

struct Piece {
    Source source;
    std::string bytes;
};

struct LogTextCase {
    const char* name;
    bool plain;
    std::vector<Piece> pieces;
    std::string log;
};

class LaidOut : public ::testing::TestWithParam<LogTextCase> {};

TEST_P(LaidOut, AsTheRulesSay) {
    const LogTextCase& c = GetParam();
    LogText text(c.plain);
    std::string log;
    for (const Piece& piece : c.pieces) {
        text.Add(piece.source, piece.bytes, log);
    }
    text.Finish(log);
    EXPECT_EQ(log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaidOut,
    ::testing::Values(
        LogTextCase{"output_goes_through_as_written",
                    false,
                    {{Source::Out, "one\r\ntw"}, {Source::Out, "o\n"}},
                    "one\r\ntwo\n"},
        LogTextCase{"each_error_line_is_marked",
                    false,
                    {{Source::Out, "a\n"}, {Source::Err, "boom\nbang\n"}, {Source::Out, "b\n"}},
                    "a\n[err] boom\n[err] bang\nb\n"},
        LogTextCase{"an_error_line_in_pieces_is_marked_once",
                    false,
                    {{Source::Err, "bo"}, {Source::Err, "om\n"}},
                    "[err] boom\n"},
        LogTextCase{"an_open_line_ends_where_the_other_pipe_comes_and_goes_on_below",
                    false,
                    {{Source::Out, "name? "}, {Source::Err, "oops\n"}, {Source::Out, "me\n"}},
                    "name? \n[err] oops\nme\n"},
        LogTextCase{"an_open_error_line_goes_on_marked_again",
                    false,
                    {{Source::Err, "half"}, {Source::Out, "out\n"}, {Source::Err, " more\n"}},
                    "[err] half\nout\n[err]  more\n"},
        LogTextCase{"kept_escapes_go_through",
                    false,
                    {{Source::Out, "\x1b[31mred\x1b[0m\n"}},
                    "\x1b[31mred\x1b[0m\n"},
        LogTextCase{
            "plain_text_drops_colours_and_titles",
            true,
            {{Source::Out, "\x1b[1;31mred\x1b[0m \x1b]0;title\x07"}, {Source::Out, "done\n"}},
            "red done\n"},
        LogTextCase{"plain_text_reads_a_sequence_cut_in_two_whole",
                    true,
                    {{Source::Out, "a\x1b[3"}, {Source::Out, "1mb\n"}},
                    "ab\n"},
        LogTextCase{"plain_text_keeps_tabs_and_carriage_returns",
                    true,
                    {{Source::Out, "10%\r20%\r\tdone\n"}},
                    "10%\r20%\r\tdone\n"},
        LogTextCase{"plain_text_drops_other_controls",
                    true,
                    {{Source::Out, "bell\x07 bs\b\n"}},
                    "bell bs\n"},
        LogTextCase{"plain_text_keeps_a_character_cut_in_two",
                    true,
                    {{Source::Out, "caf\xC3"}, {Source::Out, "\xA9\n"}},
                    "caf\xC3\xA9\n"},
        LogTextCase{"plain_text_replaces_ill_formed_bytes",
                    true,
                    {{Source::Out,
                      "a\xFF"
                      "b\n"}},
                    "a\xEF\xBF\xBD"
                    "b\n"},
        LogTextCase{"plain_text_replaces_a_character_cut_short_at_the_end",
                    true,
                    {{Source::Out, "a\xC3"}},
                    "a\xEF\xBF\xBD"},
        LogTextCase{"each_pipe_has_its_own_sequences",
                    true,
                    {{Source::Out, "x\x1b["}, {Source::Err, "e\n"}, {Source::Out, "32my\n"}},
                    "x\n[err] e\ny\n"}),
    ::IoPane::testing::RowName());

TEST(LogText, ANoticeIsALineOfItsOwnAndForgetsWhatTheGapCut) {
    LogText text(true);
    std::string log;
    text.Add(Source::Out, "half \x1b[3", log);
    text.AddNotice(LogText::BytesNotLogged(1234567), log);
    text.Add(Source::Out, "1mnext\n", log);
    EXPECT_EQ(log, "half \n\u2026 1,234,567 bytes not logged \u2026\n1mnext\n");
}

TEST(LogText, BytesNotLoggedCountsInWords) {
    EXPECT_EQ(LogText::BytesNotLogged(1), "\u2026 1 byte not logged \u2026");
    EXPECT_EQ(LogText::BytesNotLogged(999), "\u2026 999 bytes not logged \u2026");
    EXPECT_EQ(LogText::BytesNotLogged(1000), "\u2026 1,000 bytes not logged \u2026");
}

}  // namespace
}  // namespace IoPane
