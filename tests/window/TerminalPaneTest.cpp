// SPDX-License-Identifier: MIT
// Programs' escape sequences through the window: what the pane shows, in
// which style each character is drawn, and when the window reads escapes at
// all. Real widgets offscreen, output written through getOS and getES.
#include <gtest/gtest.h>

#include <QColor>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pane/TerminalPalette.h"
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
using namespace std::chrono_literals;

class TerminalPane : public testing::ShownPaneTest {
protected:
    void Run(const std::vector<std::string>& steps) {
        testing::PaneSteps run(*pane);
        for (const std::string& step : steps) {
            run.Run(step);
        }
        testing::PaneSteps::Settle();
    }
    StorePane& Surface() { return testing::StoreOf(*pane); }
    pane::TerminalPalette Colours() { return pane::TerminalPalette(Surface().View()->palette()); }
    // The characters drawn that spell the first place of `word`, each as its
    // pixels show it and the store keeps it; a failure when none do. The
    // pane is zoomed for it as a user can, so that glyphs' strokes have
    // pixels of their colour alone.
    std::vector<testing::DrawnCharacter> Drawn(const std::string& word) {
        Access().Pane().SetZoom(testing::kInkZoom);
        auto characters = testing::DrawnWord(testing::DrawnCharacters(Surface()), word);
        EXPECT_FALSE(characters.empty()) << word << " is not drawn";
        return characters;
    }
    // The one colour the ink of each character of `word` shows (invalid when
    // they differ or leave none).
    QColor InkOf(const std::string& word) {
        std::optional<QColor> ink;
        for (const testing::DrawnCharacter& c : Drawn(word)) {
            if (c.text == " ") {
                continue;  // no ink to see
            }
            if (!c.ink || (ink && *ink != *c.ink)) {
                ADD_FAILURE() << "\"" << c.text << "\" of " << word << " is drawn in "
                              << (c.ink ? c.ink->name().toStdString() : "no ink");
                return {};
            }
            ink = c.ink;
        }
        return ink.value_or(QColor());
    }
    QColor BackgroundOf(const std::string& word) {
        const auto characters = Drawn(word);
        return characters.empty() ? QColor() : characters.front().background;
    }
    // The style the store keeps for every character of `word` (the first's).
    pane::Style StyleOf(const std::string& word) {
        const auto characters = Drawn(word);
        for (const testing::DrawnCharacter& c : characters) {
            EXPECT_EQ(c.style, characters.front().style) << word << " is one style";
        }
        return characters.empty() ? pane::Style{} : characters.front().style;
    }
    // The link target the store keeps over `word`, "" none; the same as a
    // Ctrl+click on its middle activates.
    std::string LinkOf(const std::string& word) {
        const auto characters = Drawn(word);
        if (characters.empty()) {
            return "";
        }
        const testing::DrawnCharacter& middle = characters[characters.size() / 2];
        activated.clear();
        QTest::mouseClick(Surface().View()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          middle.cell.center());
        EXPECT_EQ(activated, middle.link.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{middle.link})
            << "a Ctrl+click on " << word;
        return middle.link;
    }
    void SetUp() override {
        ShownPaneTest::SetUp();
        pane->linkActivated +=
            [this](platform::forms::Control&, platform::forms::LinkActivatedEventArgs& e) {
                activated.push_back(e.Target());
            };
    }

    std::vector<std::string> activated;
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
    const pane::TerminalPalette colours = Colours();
    EXPECT_EQ(InkOf("red"), colours.Indexed(1));
    EXPECT_TRUE(StyleOf("red").bold);
    EXPECT_EQ(InkOf("plain"), colours.Text());
    EXPECT_EQ(BackgroundOf("plain"), colours.Base());
    EXPECT_EQ(BackgroundOf("rev"), colours.Text());
    EXPECT_EQ(InkOf("rev"), colours.Base());
    EXPECT_EQ(InkOf("cube"), QColor(255, 0, 0));
    EXPECT_EQ(InkOf("rgb"), QColor(1, 2, 3));
    EXPECT_TRUE(StyleOf("under").underline);
    EXPECT_TRUE(StyleOf("under").strike);
    // The style went on until reset, into the next line, and stopped there.
    EXPECT_TRUE(StyleOf("next").underline);
    EXPECT_FALSE(StyleOf("line").underline);
    EXPECT_FALSE(StyleOf("line").strike);
    EXPECT_EQ(InkOf("line"), colours.Text());
}

TEST_F(TerminalPane, ErrorLinesKeepTheirRedUnlessTheyHaveAColourOfTheirOwn) {
    pane->setLiveOutput(true);
    Run({"getES", "line:plain error", "line:\x1b[32mgreen error\x1b[0m tail", "flush"});
    ASSERT_TRUE(
        testing::PumpUntil([&] { return PaneText() == "plain error\ngreen error tail\n"; }, 5s))
        << PaneText();
    const pane::TerminalPalette colours = Colours();
    ASSERT_NE(colours.Error(), colours.Text());
    EXPECT_EQ(InkOf("plain"), colours.Error());
    EXPECT_EQ(InkOf("green"), colours.Indexed(2));
    EXPECT_EQ(InkOf("tail"), colours.Error());
}

TEST_F(TerminalPane, ALinkKeepsItsTextAndCarriesItsTarget) {
    pane->setLiveOutput(true);
    Run({"bytes:see \x1b]8;;https://example.org/a\x1b\\the docs\x1b]8;;\x1b\\ now\n"});
    ASSERT_TRUE(testing::PumpUntil([&] { return PaneText() == "see the docs now\n"; }, 5s))
        << PaneText();
    EXPECT_EQ(LinkOf("the docs"), "https://example.org/a");
    for (const testing::DrawnCharacter& c : Drawn("the docs")) {
        EXPECT_EQ(c.link, "https://example.org/a") << "the link covers \"" << c.text << "\"";
    }
    EXPECT_EQ(LinkOf("now"), "");
    EXPECT_EQ(LinkOf("see"), "");
}

TEST_F(TerminalPane, ALinkWhoseTargetHidesWhatItIsShowsAsPlainText) {
    pane->setLiveOutput(true);
    Run(
        {"bytes:see \x1b]8;;http://ab\xE2\x80\xAEgpj.exe\x1b\\the photo\x1b]8;;\x1b\\ and "
         "\x1b]8;;https://example.org/a\x1b\\the docs\x1b]8;;\x1b\\\n"});
    ASSERT_TRUE(
        testing::PumpUntil([&] { return PaneText() == "see the photo and the docs\n"; }, 5s))
        << PaneText();
    EXPECT_EQ(LinkOf("the photo"), "");
    EXPECT_EQ(InkOf("photo"), InkOf("see")) << "drawn as the plain text around it";
    EXPECT_EQ(LinkOf("the docs"), "https://example.org/a");
}

}  // namespace
}  // namespace IoPane
