// SPDX-License-Identifier: MIT
// The interpreter beyond the escape tables: escapes off, error lines, the
// reported column count, decoding, settings, and writes of others to the store.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pane/StoreDump.h"
#include "pane/TerminalInterpreter.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

using ::IoPane::testing::PrintTo;

// Escapes off: the lines the store held before, the pieces fed, the text after.
struct PlainCase {
    std::string name;
    std::vector<std::string> shown;
    std::vector<std::string> pieces;
    std::string text;
};

class InterpreterPlainCases : public ::testing::TestWithParam<PlainCase> {};

TEST_P(InterpreterPlainCases, EndInTheStoreATerminalWouldShow) {
    const PlainCase& c = GetParam();
    LineStore store;
    for (const std::string& line : c.shown) {
        store.Append(line);
    }
    TerminalInterpreter interpreter(store);
    for (const std::string& piece : c.pieces) {
        interpreter.Feed(piece);
    }
    EXPECT_EQ(store.Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpreterPlainCases,
    ::testing::Values(
        PlainCase{"lines_end_at_line_feeds", {}, {"a\nb\n"}, "a\nb\n"},
        PlainCase{"cr_lf_is_one_line_end", {}, {"a\r\nb\r\n"}, "a\nb\n"},
        PlainCase{"cr_lf_split_across_pieces", {}, {"a\r", "\nb\n"}, "a\nb\n"},
        PlainCase{"a_partial_line_then_its_rest", {}, {"ab", "cd\n"}, "abcd\n"},
        PlainCase{"progress_overwrites_in_one_piece", {}, {"10%\r20%\r30%"}, "30%"},
        PlainCase{"progress_overwrites_across_pieces", {}, {"10%", "\r20%", "\r30%\n"}, "30%\n"},
        PlainCase{"a_shorter_overwrite_keeps_the_tail", {}, {"abcdef", "\rXY"}, "XYcdef"},
        PlainCase{"an_overwrite_by_wider_characters",
                  {},
                  {"abc", "\r\xE2\x82\xAC"},
                  "\xE2\x82\xAC"
                  "bc"},
        PlainCase{"an_overwrite_by_narrower_characters", {}, {"\xF0\x9F\x98\x80yz", "\rab"}, "abz"},
        PlainCase{"goes_on_from_the_line_the_store_shows",
                  {"old", "prompt> "},
                  {"yes\n"},
                  "old\nprompt> yes\n"},
        PlainCase{"a_return_overwrites_the_line_the_store_shows",
                  {"old", "50%"},
                  {"\r75%\n"},
                  "old\n75%\n"},
        PlainCase{"empty_lines_stay", {}, {"\n\n\r\n"}, "\n\n\n"},
        PlainCase{"an_escape_is_text", {}, {"\x1b[31mred\x1b[0m\n"}, "\x1b[31mred\x1b[0m\n"},
        PlainCase{"a_character_cut_across_pieces_is_one",
                  {},
                  {"a\xE4", "\xB8",
                   "\xAD"
                   "b"},
                  "a\xE4\xB8\xAD"
                  "b"},
        PlainCase{"ill_formed_bytes_become_replacement_characters",
                  {},
                  {"a\xFF"
                   "b\xC3("},
                  "a\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD("}),
    ::IoPane::testing::RowName());

TerminalInterpreter& EscapesOn(TerminalInterpreter& interpreter) {
    interpreter.SetEscapes(true);
    return interpreter;
}

TEST(Interpreter, WithEscapesOffTheTextWrittenIsPlain) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.Feed("plain\n");
    EXPECT_EQ(Dump(store), "0 \"plain\"\n1 \"\"\n");
}

TEST(Interpreter, ACharacterCutAtTheEndOfTheInputBecomesAReplacementCharacter) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.Feed("a\xE4\xB8");
    EXPECT_EQ(store.Text(), "a");
    interpreter.FinishInput();
    EXPECT_EQ(store.Text(), "a\xEF\xBF\xBD");
}

struct ColumnCase {
    std::string name;
    std::size_t columns;
    std::string input;
    std::string text;
};

class InterpreterColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(InterpreterColumns, StopTheCursorAtTheLastReportedColumnOrTheLineEnd) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    if (GetParam().columns != 0) {
        interpreter.SetColumns(GetParam().columns);
    }
    interpreter.Feed(GetParam().input);
    EXPECT_EQ(store.Text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpreterColumns,
                         ::testing::Values(ColumnCase{"forward_stops_at_the_last_column", 80,
                                                      "\x1b[65535Cx", std::string(79, ' ') + "x"},
                                           ColumnCase{"to_a_column_stops_there_too", 80,
                                                      "\x1b[500Gx", std::string(79, ' ') + "x"},
                                           ColumnCase{"a_longer_line_lets_it_go_to_its_end", 10,
                                                      "abcdefghijkl\r\x1b[300Cx", "abcdefghijklx"},
                                           ColumnCase{"tabs_stop_at_the_last_column", 20,
                                                      "\x1b[15C\t\tx", std::string(19, ' ') + "x"},
                                           ColumnCase{"one_column", 1, "\x1b[9Cab", "ab"},
                                           ColumnCase{"the_default_is_eighty", 0, "\x1b[99999Gx",
                                                      std::string(79, ' ') + "x"}),
                         ::IoPane::testing::RowName());

TEST(Interpreter, CursorForwardNeverPadsALineByMoreThanItsText) {
    // Hostile output: a megabyte of cursor moves may not become a hundred of text.
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    std::string flood;
    for (int i = 0; i < 100000; ++i) {
        flood += "\x1b[65535Cx";
    }
    interpreter.Feed(flood);
    EXPECT_EQ(store.TextBytes(), 79u + 100000u);
    EXPECT_EQ(interpreter.Columns(), TerminalInterpreter::kDefaultColumns);
}

TEST(Interpreter, ThousandsOfDistinctLongLinkTargetsHoldMemoryOnlyWhileTheirLinesAreKept) {
    // Hostile output: every line a link of its own with a long target.
    LineStore store;
    store.SetMaximumLines(1000);
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    for (int i = 0; i < 10000; ++i) {
        std::string target = "https://example.org/" + std::to_string(i) + "/";
        target.resize(LineStore::kLongestLinkTarget, 'q');
        interpreter.Feed("\x1b]8;;" + target + "\x1b\\link\x1b]8;;\x1b\\\n");
    }
    EXPECT_LE(store.LinkCount(), 1000u);
    EXPECT_LT(store.MemoryBytes(), std::size_t{6} << 20);
    // Targets past the bound are not made links; their text still shows.
    interpreter.Feed("\x1b]8;;https://example.org/" + std::string(3000, 'x') + "\x1b\\long\n");
    EXPECT_EQ(store.Text(store.End() - 2), "long");
    EXPECT_TRUE(store.LinksIn(store.End() - 2, 0, 4).empty());
    store.Clear();
    EXPECT_EQ(store.LinkCount(), 0u);
    EXPECT_LT(store.MemoryBytes(), std::size_t{256} << 10);
}

TEST(Interpreter, SettingsHaveTheirFloors) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.SetRows(0);
    interpreter.SetColumns(0);
    EXPECT_EQ(interpreter.Rows(), 1u);
    EXPECT_EQ(interpreter.Columns(), 1u);
    EXPECT_FALSE(interpreter.Escapes());
}

TEST(Interpreter, ErrorLinesMakeTheLinesAboveThemFinal) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.Feed("A\nB\n");
    interpreter.FeedError("error\n");
    interpreter.Feed("\x1b[2AX\n");
    EXPECT_EQ(Dump(store), "0 \"A\"\n1 \"B\"\n2 E \"error\"\n3 \"X\"\n4 \"\"\n");
}

TEST(Interpreter, ErrorLinesGoAboveTheLineInProgressWhichStaysTheOutputs) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.Feed("A\nB\nC");
    interpreter.FeedError("error\n");
    interpreter.Feed("\x1b[2AX");
    EXPECT_EQ(store.Text(), "A\nB\nerror\nCX");
    interpreter.Feed("\rZ\x1b[K");
    EXPECT_EQ(store.Text(), "A\nB\nerror\nZ");
}

TEST(Interpreter, AnErrorLineShowsOnlyOnceComplete) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.Feed("out");
    interpreter.FeedError("\x1b[31mhal");
    EXPECT_EQ(store.Text(), "out");
    interpreter.FeedError("f\nnext");
    EXPECT_EQ(Dump(store), "0 E \"half\" {0 fg=1}\n1 \"out\"\n");
    interpreter.FinishInput();  // the error text ended without a line end: it shows as it is
    EXPECT_EQ(store.Text(), "half\nnext\nout");
}

TEST(Interpreter, ErrorLinesBeforeAnyOutputLeaveTheOutputALineBelow) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.FeedError("first\nsecond\n");
    interpreter.Feed("x");
    EXPECT_EQ(Dump(store), "0 E \"first\"\n1 E \"second\"\n2 \"x\"\n");
}

TEST(Interpreter, ErrorLinesWithEscapesOffChangeNothingForTheLineInProgress) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.Feed("done\nhalf");
    interpreter.Feed("\rX");
    interpreter.FeedError("error\n");
    EXPECT_EQ(store.Text(), "done\nerror\nXalf");
}

TEST(Interpreter, ErrorLinksAreHeldByTheStoreTheyGoTo) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.FeedError("\x1b]8;;https://example.org/e\x1b\\see\x1b]8;;\x1b\\\n");
    ASSERT_EQ(store.LinksIn(0, 0, 3).size(), 1u);
    EXPECT_EQ(store.LinkTarget(store.LinksIn(0, 0, 3)[0].link), "https://example.org/e");
}

TEST(Interpreter, TheKeptLinesLimitHowFarUpTheCursorGoes) {
    LineStore store;
    store.SetMaximumLines(2);
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.Feed("a\nb\nc\x1b[5AX");
    EXPECT_EQ(store.Text(), "bX\nc");
}

TEST(Interpreter, TurningEscapesOffMakesTheScreenFinalAndKeepsTheLineInProgress) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.Feed("a\n\x1b[31mbcd\x1b[2D");
    interpreter.SetEscapes(false);
    interpreter.Feed("X\x1b[A\n");
    EXPECT_EQ(Dump(store), "0 \"a\"\n1 \"bX\\x1b[A\" {0 fg=1} {1 plain}\n2 \"\"\n");
}

TEST(Interpreter, TurningEscapesOnGoesOnFromTheLineInProgress) {
    LineStore store;
    store.Append(
        "\xE4\xB8\xAD"
        "ab");
    TerminalInterpreter interpreter(store);
    interpreter.Feed("\r");
    interpreter.SetEscapes(true);
    interpreter.Feed("\x1b[2CX");
    EXPECT_EQ(store.Text(),
              "\xE4\xB8\xAD"
              "Xb");
}

TEST(Interpreter, ASmallerScreenMakesTheLinesAboveItFinal) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.Feed("a\nb\nc");
    interpreter.SetRows(1);
    interpreter.Feed("\x1b[2AX");
    EXPECT_EQ(store.Text(), "a\nb\ncX");
}

TEST(Interpreter, ErasingBelowNeverGivesBackLinesAboveTheScreen) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter).SetRows(2);
    interpreter.Feed("a\nb\nc\x1b[A\x1b[J\x1b[5AX");
    EXPECT_EQ(store.Text(), "a\nbX");
}

struct OtherWrite {
    const char* name;
    void (*write)(LineStore&);
    std::string text;
};

class InterpreterAfterOthers : public ::testing::TestWithParam<OtherWrite> {};

TEST_P(InterpreterAfterOthers, GoesOnFromTheStoresLastLine) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    interpreter.Feed("a\nb\nc");
    GetParam().write(store);
    interpreter.Feed("\x1b[2AX\nY");
    EXPECT_EQ(store.Text(), GetParam().text);
}

TEST(Interpreter, WithEscapesOffALineRewrittenByOthersUnderTheCursorIsWrittenOverWhole) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.Feed("abcdef\rab");
    store.Replace(0, "\xE4\xB8\xAD\xE6\x96\x87");  // the cursor, byte 2, now inside a character
    interpreter.Feed("X");
    EXPECT_EQ(store.Text(), "X\xE6\x96\x87");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpreterAfterOthers,
    ::testing::Values(OtherWrite{"a_clear", [](LineStore& s) { s.Clear(); }, "X\nY"},
                      OtherWrite{"a_line_appended", [](LineStore& s) { s.Append("typed"); },
                                 "a\nb\nc\ntypedX\nY"},
                      OtherWrite{"lines_trimmed",
                                 [](LineStore& s) {
                                     s.SetMaximumLines(1);
                                     s.SetMaximumLines(0);
                                 },
                                 "cX\nY"},
                      OtherWrite{"lines_removed", [](LineStore& s) { s.RemoveFrom(1); }, "aX\nY"}),
    ::IoPane::testing::RowName());

TEST(Interpreter, OverwritingDeepInALongLineWithTabsAndWideCharactersStaysRight) {
    // The cell index is kept by each write, never rebuilt: check it against
    // the text after many writes at many columns.
    LineStore store;
    TerminalInterpreter interpreter(store);
    EscapesOn(interpreter);
    std::string line = "\t";
    for (int i = 0; i < 300; ++i) {
        line += i % 7 == 0 ? "\xE4\xB8\xAD" : i % 11 == 0 ? "\t" : "a";
    }
    interpreter.Feed(line);
    for (int i = 0; i < 200; ++i) {
        const int column = (i * 37) % 400 + 1;
        const std::string write =
            "\r\x1b[" + std::to_string(column) + "G" + (i % 3 ? "x" : "\xE5\xAD\x97");
        // The same write into a fresh interpreter, on the line as it stands.
        LineStore fresh;
        fresh.Append(store.Text(0));
        TerminalInterpreter check(fresh);
        EscapesOn(check);
        check.Feed(write);
        interpreter.Feed(write);
        ASSERT_EQ(store.Text(0), fresh.Text(0)) << "write " << i << " at column " << column;
    }
}

}  // namespace
}  // namespace IoPane::pane
