// SPDX-License-Identifier: MIT
// Programs' escape sequences through the window: what the pane shows, in
// which style each character is drawn, and when the window reads escapes at
// all. Real widgets offscreen, output written through getOS and getES.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFragment>
#include <algorithm>
#include <string>
#include <vector>

#include "pane/TerminalPalette.h"
#include "platform/forms/RichTextBox.h"
#include "support/DrawnCharacters.h"
#include "support/NamedRows.h"
#include "support/PaneSteps.h"
#include "support/Pump.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/PaneReading.h"
#include "window/ShownPaneTest.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
using platform::forms::RichTextBox;
using namespace std::chrono_literals;

class TerminalPane : public testing::ShownPaneTest {
protected:
    QPlainTextEdit* Editor() { return static_cast<QPlainTextEdit*>(Access().Pane().Widget()); }
    void Run(const std::vector<std::string>& steps) {
        testing::PaneSteps run(*pane);
        for (const std::string& step : steps) {
            run.Run(step);
        }
        testing::PaneSteps::Settle();
    }
    // Each character drawn, with its format, in the order of Text() without
    // its line feeds.
    std::vector<std::pair<QChar, QTextCharFormat>> Drawn() {
        std::vector<std::pair<QChar, QTextCharFormat>> drawn;
        if (testing::DrawnFromStore(Access().Pane().Widget())) {
            ADD_FAILURE() << "the formats are read from the editor's document";
            return drawn;
        }
        for (const auto& [c, format] : testing::DrawnCharacters(*Editor())) {
            if (c != QChar::LineSeparator && c != QChar::ParagraphSeparator) {
                drawn.emplace_back(c, format);
            }
        }
        return drawn;
    }
    // The format of the first character of the first place drawn that spells
    // `word`.
    QTextCharFormat FormatOf(const std::string& word) {
        const auto drawn = Drawn();
        QString text;
        for (const auto& [c, format] : drawn) {
            text += c;
        }
        const qsizetype at = text.indexOf(QString::fromStdString(word));
        EXPECT_GE(at, 0) << word << " is not drawn";
        return at < 0 ? QTextCharFormat() : drawn[static_cast<std::size_t>(at)].second;
    }
    QColor Base16(int index) {
        return pane::TerminalPalette(Editor()->palette()).Indexed(static_cast<std::uint8_t>(index));
    }
};

// Bytes a program writes, and the plain text the pane shows for them.
struct EscapeCase {
    std::string name;
    std::vector<std::string> steps;
    std::string pane;
};

class ThroughThePane : public TerminalPane, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(ThroughThePane, ShowsThePlainTextATerminalShows) {
    Run(GetParam().steps);
    ASSERT_TRUE(testing::PumpUntil([&] { return PaneText() == GetParam().pane; }, 5s))
        << PaneText();
    EXPECT_EQ(testing::ShownText(Access().Pane().Widget()), GetParam().pane);
    // The store's view draws exactly the text read above.
    if (GetParam().pane.find('\x1b') == std::string::npos &&
        !testing::DrawnFromStore(Access().Pane().Widget())) {
        for (const auto& [c, format] : Drawn()) {
            EXPECT_NE(c, QChar(0x1B)) << "an escape character drawn";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThroughThePane,
    ::testing::Values(
        EscapeCase{"colours_leave_only_their_text",
                   {"live:on", "bytes:\x1b[01;34mlib\x1b[0m \x1b[32mok\x1b[m\n"},
                   "lib ok\n"},
        EscapeCase{"a_sequence_split_across_writes_is_one",
                   {"live:on", "bytes:a\x1b[3", "settle", "bytes:1", "settle", "bytes:mb\n"},
                   "ab\n"},
        EscapeCase{"erase_in_line_clears_a_progress_line",
                   {"live:on", "bytes:building 50%", "settle", "bytes:\r\x1b[2Kbuilding 100%\n"},
                   "building 100%\n"},
        EscapeCase{"a_two_line_progress_display_redraws_in_place",
                   {"live:on", "bytes:job A: 10%\njob B: 10%\n", "settle",
                    "bytes:\x1b[2A\rjob A: 60%\x1b[K\n", "bytes:job B: 30%\x1b[K\n", "settle",
                    "bytes:\x1b[2F\x1b[Kjob A: done\n\x1b[Kjob B: done\n"},
                   "job A: done\njob B: done\n"},
        EscapeCase{
            "titles_private_modes_and_strings_are_swallowed",
            {"live:on", "bytes:\x1b]0;title\x07\x1b[?25l\x1b[?1049hshown\x1b[?25h\x1bPq#0\x1b\\\n"},
            "shown\n"},
        EscapeCase{"bell_and_nul_vanish",
                   {"live:on", "bytes:ding\x07", "nul", "bytes:dong\n"},
                   "dingdong\n"},
        EscapeCase{"in_enter_mode_escapes_are_text_until_turned_on",
                   {"getOS", "line:\x1b[31mred\x1b[0m", "flush", "enter", "enter"},
                   "test inside\n\x1b[31mred\x1b[0m\n"},
        EscapeCase{"in_live_mode_turned_off_they_are_text",
                   {"live:on", "escapes:off", "bytes:\x1b[1mbold\n"},
                   "\x1b[1mbold\n"},
        EscapeCase{"turned_on_in_enter_mode_each_press_shows_a_plain_line",
                   {"escapes:on", "getOS", "line:\x1b[31mred\x1b[0m and \x1b[1mbold", "line:next",
                    "flush", "enter", "enter", "enter"},
                   "test inside\nred and bold\nnext\n"},
        EscapeCase{"error_lines_go_above_a_redrawn_display_without_breaking_it",
                   {"live:on", "getOS", "bytes:one\ntwo\n", "settle", "getES", "line:oops", "flush",
                    "settle", "bytes:\x1b[1Aagain\n"},
                   "test inside\none\ntwo\noops\nagain\n"}),
    ::IoPane::testing::RowName());

TEST_F(TerminalPane, AnEndlessSequenceIsDroppedPastItsBoundAndWhatFollowsShows) {
    pane->setLiveOutput(true);
    Run({"bytes:before\n\x1b]0;" + std::string(100000, 't'), "settle", "bytes:\nafter\n"});
    ASSERT_TRUE(testing::PumpUntil([&] { return PaneText().ends_with("\nafter\n"); }, 5s))
        << PaneText().substr(0, 80);
    const std::string shown = PaneText();
    EXPECT_TRUE(shown.starts_with("before\n"));
    // Past the bound the rest shows as text: a runaway string cannot hide
    // the output behind it, nor grow without end. ("after" has a t too.)
    const auto hidden = 100000 - (std::count(shown.begin(), shown.end(), 't') - 1);
    EXPECT_GT(hidden, 0);
    EXPECT_LE(hidden, 4096);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

TEST_F(TerminalPane, FollowsLiveOutputUntilChosen) {
    EXPECT_FALSE(pane->terminalEscapes());
    pane->setLiveOutput(true);
    EXPECT_TRUE(pane->terminalEscapes());
    pane->setLiveOutput(false);
    EXPECT_FALSE(pane->terminalEscapes());
    pane->setTerminalEscapes(true);
    EXPECT_TRUE(pane->terminalEscapes());
    pane->setLiveOutput(true);
    pane->setLiveOutput(false);
    EXPECT_TRUE(pane->terminalEscapes()) << "once chosen, it stays";
    pane->setTerminalEscapes(false);
    pane->setLiveOutput(true);
    EXPECT_FALSE(pane->terminalEscapes());
}

TEST_F(TerminalPane, DrawsEachCharacterInItsStyleAndNothingBleeds) {
    pane->setLiveOutput(true);
    Run(
        {"bytes:\x1b[1;31mred\x1b[0m plain \x1b[7mrev\x1b[27m \x1b[38;5;196mcube\x1b[0m"
         " \x1b[38:2::1:2:3mrgb\x1b[0m \x1b[4;9munder\n",
         "bytes:next\x1b[0m line\n"});
    ASSERT_TRUE(testing::PumpUntil(
        [&] { return PaneText() == "red plain rev cube rgb under\nnext line\n"; }, 5s))
        << PaneText();
    const QTextCharFormat red = FormatOf("red");
    EXPECT_EQ(red.foreground().color(), Base16(1));
    EXPECT_EQ(red.fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatOf("plain").hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(FormatOf("rev").background().color(), Editor()->palette().color(QPalette::Text));
    EXPECT_EQ(FormatOf("cube").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatOf("rgb").foreground().color(), QColor(1, 2, 3));
    EXPECT_TRUE(FormatOf("under").fontUnderline());
    EXPECT_TRUE(FormatOf("under").fontStrikeOut());
    // The style went on until reset, into the next line, and stopped there.
    EXPECT_TRUE(FormatOf("next").fontUnderline());
    EXPECT_FALSE(FormatOf("line").fontUnderline());
    EXPECT_FALSE(FormatOf("line").fontStrikeOut());
}

TEST_F(TerminalPane, ErrorLinesKeepTheirRedUnlessTheyHaveAColourOfTheirOwn) {
    pane->setLiveOutput(true);
    Run({"getES", "line:plain error", "line:\x1b[32mgreen error\x1b[0m tail", "flush"});
    ASSERT_TRUE(
        testing::PumpUntil([&] { return PaneText() == "plain error\ngreen error tail\n"; }, 5s))
        << PaneText();
    const QColor red = pane::TerminalPalette(Editor()->palette()).Error();
    EXPECT_EQ(FormatOf("plain").foreground().color(), red);
    EXPECT_EQ(FormatOf("green").foreground().color(), Base16(2));
    EXPECT_EQ(FormatOf("tail").foreground().color(), red);
}

TEST_F(TerminalPane, ALinkKeepsItsTextAndCarriesItsTarget) {
    pane->setLiveOutput(true);
    Run({"bytes:see \x1b]8;;https://example.org/a\x1b\\the docs\x1b]8;;\x1b\\ now\n"});
    ASSERT_TRUE(testing::PumpUntil([&] { return PaneText() == "see the docs now\n"; }, 5s))
        << PaneText();
    EXPECT_TRUE(FormatOf("the docs").isAnchor());
    EXPECT_EQ(FormatOf("the docs").anchorHref(), "https://example.org/a");
    EXPECT_FALSE(FormatOf("now").isAnchor());
}

TEST_F(TerminalPane, ALinkWhoseTargetHidesWhatItIsShowsAsPlainText) {
    pane->setLiveOutput(true);
    Run(
        {"bytes:see \x1b]8;;http://ab\xE2\x80\xAEgpj.exe\x1b\\the photo\x1b]8;;\x1b\\ and "
         "\x1b]8;;https://example.org/a\x1b\\the docs\x1b]8;;\x1b\\\n"});
    ASSERT_TRUE(
        testing::PumpUntil([&] { return PaneText() == "see the photo and the docs\n"; }, 5s))
        << PaneText();
    EXPECT_FALSE(FormatOf("the photo").isAnchor());
    EXPECT_TRUE(FormatOf("the docs").isAnchor());
}

}  // namespace
}  // namespace IoPane
