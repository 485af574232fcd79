// SPDX-License-Identifier: MIT
// Live output, the scrollback limit, the error pipe and the notification after
// Enter, on real widgets (offscreen) with real key events, all on the
// user-interface thread. Each case pumps the event loop until the pane shows
// what it should, within a deadline.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pane/TerminalPalette.h"
#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/ArgumentException.h"
#include "support/Bytes.h"
#include "support/Contrast.h"
#include "support/DrawnCharacters.h"
#include "support/Keys.h"
#include "support/NamedRows.h"
#include "support/PaneSteps.h"
#include "support/Pump.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/PaneReading.h"
#include "window/ShownPaneTest.h"
#include "window/internal/LiveOutput.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using platform::io::TextWriter;
using testing::Bytes;
using testing::PumpUntil;
using testing::Text;
using namespace std::chrono_literals;

class LiveOutputTest : public testing::ShownPaneTest {
protected:
    // Lets every queued wake-up run, so that what must not show has had its chance.
    static void Settle() { testing::PaneSteps::Settle(); }
    // The pane's text as the document draws it, lines joined by line feeds.
    std::string DocumentText() { return testing::ShownText(Access().Pane().Widget()); }
};

// A scenario of host calls and user keys (support/PaneSteps.h), and what the
// pane shows afterwards.
struct LiveCase {
    std::string name;
    std::vector<std::string> steps;
    std::string pane;
    std::string inputPipe;
};

class LiveBehaviour : public LiveOutputTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveBehaviour, ShowsWhatATerminalWould) {
    const LiveCase& c = GetParam();
    testing::PaneSteps steps(*pane);
    for (const std::string& step : c.steps) {
        steps.Run(step);
    }
    Settle();
    PumpUntil([&] { return PaneText() == c.pane; }, 5s);
    EXPECT_EQ(PaneText(), c.pane);
    // The document shows the same text; its last block stands for the open line.
    std::string drawn = c.pane;
    EXPECT_EQ(DocumentText(), drawn);
    EXPECT_EQ(Text(Access().InStream()->ToArray()), c.inputPipe);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveBehaviour,
    ::testing::Values(
        LiveCase{"flushed_lines_show_without_enter",
                 {"live:on", "getOS", "line:one", "flush", "line:two", "flush"},
                 "test inside\none\ntwo\n",
                 ""},
        LiveCase{"lines_waiting_show_as_soon_as_live_output_is_on",
                 {"getOS", "line:one", "flush", "settle", "live:on"},
                 "test inside\none\n",
                 ""},
        LiveCase{"a_partial_line_shows_and_its_rest_continues_it",
                 {"live:on", "getOS", "write:Name? ", "flush", "settle", "write:Ada", "flush",
                  "line: Lovelace", "flush"},
                 "test inside\nName? Ada Lovelace\n",
                 ""},
        LiveCase{"a_carriage_return_overwrites_the_line_within_one_flush",
                 {"live:on", "getOS", "write:10%\r20%\r30%", "flush"},
                 "test inside\n30%",
                 ""},
        LiveCase{"a_carriage_return_overwrites_the_line_across_flushes",
                 {"live:on", "getOS", "write:10%\r", "flush", "settle", "write:20%\r", "flush",
                  "settle", "write:30%", "flush"},
                 "test inside\n30%",
                 ""},
        LiveCase{"a_shorter_overwrite_keeps_the_rest_of_the_line",
                 {"live:on", "getOS", "write:abcdef", "flush", "settle", "write:\rXY", "flush"},
                 "test inside\nXYcdef",
                 ""},
        LiveCase{"an_overwrite_works_by_character",
                 {"live:on", "getOS", "write:aé€😀z", "flush", "settle", "write:\r€ab", "flush"},
                 "test inside\n€ab😀z",
                 ""},
        LiveCase{"a_carriage_return_then_a_line_feed_in_a_later_flush_end_one_line",
                 {"live:on", "getOS", "write:done\r", "flush", "settle", "write:\n", "flush",
                  "line:next", "flush"},
                 "test inside\ndone\nnext\n",
                 ""},
        LiveCase{"a_progress_line_then_its_line_end",
                 {"live:on", "getOS", "write:10%", "flush", "settle", "write:\r100%", "flush",
                  "settle", "line:", "flush"},
                 "test inside\n100%\n",
                 ""},
        LiveCase{"ill_formed_bytes_show_as_replacement_characters",
                 {"live:on", "bytes:ok \xFF\xC0 end\n"},
                 "ok \xEF\xBF\xBD\xEF\xBF\xBD end\n",
                 ""},
        LiveCase{"a_character_split_across_writes_shows_once_whole",
                 {"live:on", "bytes:caf\xC3", "settle", "bytes:\xA9\n"},
                 "caf\xC3\xA9\n",
                 ""},
        LiveCase{"enter_in_live_mode_sends_the_line_and_adds_nothing",
                 {"live:on", "getOS", "type:hello", "enter", "settle"},
                 "test inside\n",
                 "hello\r\n"},
        LiveCase{"with_live_output_off_nothing_shows_until_enter",
                 {"getOS", "line:one", "flush", "settle"},
                 "",
                 ""},
        LiveCase{"turned_off_the_next_lines_wait_for_enter_one_per_press",
                 {"live:on", "getOS", "settle", "live:off", "line:one", "flush", "line:two",
                  "flush", "settle", "enter"},
                 "test inside\none\n",
                 "\r\n"},
        LiveCase{"turned_off_mid_line_enter_continues_the_same_line",
                 {"live:on", "getOS", "write:abc", "flush", "settle", "live:off", "line:def",
                  "flush", "enter"},
                 "test inside\nabcdef\n",
                 "\r\n"},
        LiveCase{"turned_off_after_a_carriage_return_enter_sees_the_line_end",
                 {"live:on", "getOS", "write:abc\r", "flush", "settle", "live:off",
                  "line:", "flush", "enter", "enter"},
                 "test inside\nabc\n\n",
                 "\r\n\r\n"},
        LiveCase{"after_enter_took_a_line_ending_at_a_carriage_return_live_skips_its_line_feed",
                 {"getOS", "enter", "write:abc\r", "flush", "enter", "live:on", "write:\n", "flush",
                  "line:next", "flush"},
                 "test inside\nabc\nnext\n",
                 "\r\n\r\n"},
        LiveCase{"switched_off_and_on_with_lines_waiting_shows_each_once",
                 {"live:on", "getOS", "settle", "live:off", "line:one", "flush", "line:two",
                  "flush", "settle", "live:on", "line:three", "flush"},
                 "test inside\none\ntwo\nthree\n",
                 ""},
        LiveCase{"the_limit_keeps_the_newest_lines_in_live_mode",
                 {"limit:2", "live:on", "getOS", "line:one", "flush", "settle", "line:two", "flush",
                  "line:three", "flush"},
                 "two\nthree\n",
                 ""},
        LiveCase{"the_limit_counts_a_line_in_progress",
                 {"limit:2", "live:on", "getOS", "line:one", "flush", "write:tw", "flush"},
                 "one\ntw",
                 ""},
        LiveCase{"the_limit_keeps_the_newest_lines_in_enter_mode",
                 {"limit:2", "getOS", "line:one", "flush", "line:two", "flush", "enter", "enter",
                  "enter"},
                 "one\ntwo\n",
                 "\r\n\r\n\r\n"},
        LiveCase{
            "a_smaller_limit_trims_at_once",
            {"live:on", "getOS", "line:one", "flush", "line:two", "flush", "settle", "limit:1"},
            "two\n",
            ""},
        LiveCase{"error_lines_show_without_enter_when_live_output_is_off",
                 {"getOS", "getES", "line:oops", "flush", "settle"},
                 "oops\n",
                 ""},
        LiveCase{"error_lines_go_above_a_line_in_progress",
                 {"live:on", "getOS", "getES", "out", "write:prompt> ", "flush", "settle", "err",
                  "line:oops", "flush", "settle", "out", "line:yes", "flush"},
                 "test inside\noops\nprompt> yes\n",
                 ""},
        LiveCase{"enter_reads_only_the_output_pipe",
                 {"getES", "line:oops", "flush", "settle", "getOS", "enter"},
                 "oops\ntest inside\n",
                 "\r\n"},
        LiveCase{"output_and_error_lines_show_in_the_order_they_were_written",
                 {"live:on", "getOS", "settle", "line:o1", "flush", "getES", "line:e1", "flush",
                  "out", "line:o2", "flush", "err", "line:e2", "flush", "out", "line:o3", "flush"},
                 "test inside\no1\ne1\no2\ne2\no3\n",
                 ""},
        LiveCase{"an_error_line_between_two_halves_of_a_line_goes_above_it",
                 {"live:on", "getOS", "settle", "write:half", "flush", "getES", "line:oops",
                  "flush", "out", "line: whole", "flush"},
                 "test inside\noops\nhalf whole\n",
                 ""},
        LiveCase{"in_enter_mode_error_lines_keep_their_order_and_output_waits",
                 {"getOS", "getES", "line:e1", "flush", "out", "line:o1", "flush", "err", "line:e2",
                  "flush", "settle", "enter"},
                 "e1\ne2\ntest inside\n",
                 "\r\n"},
        LiveCase{"a_clear_empties_the_pane_and_the_limit_counts_from_there",
                 {"limit:3", "live:on", "getOS", "line:a", "line:b", "line:c", "line:d", "flush",
                  "settle", "clear", "line:e", "flush", "settle", "line:f", "flush"},
                 "e\nf\n",
                 ""},
        LiveCase{"a_clear_leaves_nothing_even_of_a_line_in_progress",
                 {"live:on", "getOS", "write:50%", "flush", "settle", "clear", "settle"},
                 "",
                 ""},
        LiveCase{
            "a_line_in_progress_shows_again_once_it_changes_after_a_clear",
            {"live:on", "getOS", "write:50%", "flush", "settle", "clear", "write:\r60%", "flush"},
            "60%",
            ""},
        LiveCase{"a_clear_in_enter_mode_leaves_what_waits_for_the_next_press",
                 {"getOS", "line:a", "line:b", "flush", "enter", "clear", "enter"},
                 "a\n",
                 "\r\n\r\n"},
        LiveCase{"what_waits_in_the_pipe_at_a_clear_still_shows",
                 {"getOS", "line:a", "flush", "settle", "clear", "live:on"},
                 "test inside\na\n",
                 ""},
        LiveCase{"the_limit_applies_to_error_lines_too",
                 {"limit:1", "getES", "line:one", "flush", "line:two", "flush", "settle"},
                 "two\n",
                 ""}),
    ::IoPane::testing::RowName());

TEST_F(LiveOutputTest, IsOffByDefaultAndReadsBackWhatWasSet) {
    EXPECT_FALSE(pane->isLiveOutput());
    pane->setLiveOutput(true);
    EXPECT_TRUE(pane->isLiveOutput());
    pane->setLiveOutput(true);
    EXPECT_TRUE(pane->isLiveOutput());
    pane->setLiveOutput(false);
    EXPECT_FALSE(pane->isLiveOutput());
}

TEST_F(LiveOutputTest, TheLimitIsZeroByDefaultAndReadsBackWhatWasSet) {
    EXPECT_EQ(pane->maximumLines(), 0);
    pane->setMaximumLines(500);
    EXPECT_EQ(pane->maximumLines(), 500);
    pane->setMaximumLines(0);
    EXPECT_EQ(pane->maximumLines(), 0);
}

TEST_F(LiveOutputTest, ANegativeLimitIsRefusedWithAClearErrorAndChangesNothing) {
    pane->setMaximumLines(5);
    try {
        pane->setMaximumLines(-1);
        FAIL() << "a negative limit was taken";
    } catch (const platform::ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "lines");
        EXPECT_STREQ(e.what(),
                     "IoPane::setMaximumLines: cannot keep -1 lines; give 0 to keep every line, "
                     "or a positive count");
    }
    EXPECT_EQ(pane->maximumLines(), 5);
}

TEST_F(LiveOutputTest, GetESWritesNothingFirstAndEachCallGivesANewWriter) {
    auto first = pane->getES();
    auto second = pane->getES();
    EXPECT_NE(first, second);
    EXPECT_EQ(Access().ErrStream()->Length(), 0);
    Settle();
    EXPECT_EQ(PaneText(), "");
}

TEST_F(LiveOutputTest, ErrorLinesAreDrawnInTheErrorColourAndOutputInTheNormalOne) {
    pane->setLiveOutput(true);
    auto out = pane->getOS();
    auto err = pane->getES();
    // One pipe at a time: the window cannot tell which of two was written first.
    ASSERT_TRUE(PumpUntil([&] { return PaneText() == "test inside\n"; }, 5s));
    err->WriteLine("broken");
    err->Flush();
    ASSERT_TRUE(PumpUntil([&] { return PaneText() == "test inside\nbroken\n"; }, 5s));
    out->WriteLine("fine");
    out->Flush();
    ASSERT_TRUE(PumpUntil([&] { return PaneText() == "test inside\nbroken\nfine\n"; }, 5s))
        << PaneText();
    const pane::TerminalPalette colours(testing::StoreOf(*pane).View()->palette());
    const QColor expected = colours.Error();
    const QColor normal = colours.Text();
    ASSERT_NE(expected, normal);
    // Each line with the one colour its characters' pixels show, read
    // character by character, zoomed as a user can.
    Access().Pane().SetZoom(testing::kInkZoom);
    const std::vector<testing::DrawnLine> want = {
        {"test inside", normal}, {"broken", expected}, {"fine", normal}};
    EXPECT_EQ(testing::DrawnLines(testing::DrawnCharacters(testing::StoreOf(*pane))), want);
}

TEST(ErrorColour, StaysReadableAndRedOnLightAndDarkPalettes) {
    for (const testing::NamedPalette& p : testing::kFourPalettes) {
        const QColor error = pane::TerminalPalette(p.Palette()).Error();
        EXPECT_GE(testing::Contrast(error, p.base), 4.5) << p.name;
        EXPECT_GT(error.red(), 2 * std::max(error.green(), error.blue())) << p.name;
        EXPECT_NE(error, p.text) << p.name;
    }
}

class LineEntered : public LiveOutputTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LineEntered, TellsTheHostAfterEachEnterSoItCanReadTheTypedLine) {
    pane->setLiveOutput(GetParam());
    auto typed = pane->getIS();
    std::vector<std::string> seen;
    pane->lineEntered += [&](platform::forms::Control& sender, platform::forms::EventArgs&) {
        EXPECT_EQ(&sender, pane.get());
        seen.push_back(typed->ReadLine().value_or("<none>"));
    };
    testing::TypeText(Box(), "first");
    PressEnter();
    PressEnter();
    testing::TypeText(Box(), "third");
    QTest::keyClick(Box(), Qt::Key_A);  // not Enter: no notification
    PressEnter();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "", "thirda"}));
}

INSTANTIATE_TEST_SUITE_P(InBothModes, LineEntered, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "live_mode" : "enter_mode";
                         });

TEST_F(LiveOutputTest, TurnedOffItHandsTheOutputBackToEnterWhereItStopped) {
    auto out = pane->getOS();
    std::string all = "test inside\n";
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i) {
        out->WriteLine("line " + std::to_string(i));
        all += "line " + std::to_string(i) + "\n";
    }
    out->Flush();
    // Turned on, it shows what waits at once; off before the event loop runs.
    pane->setLiveOutput(true);
    pane->setLiveOutput(false);
    EXPECT_EQ(PaneText(), all);
    out->Write("half ");
    out->WriteLine("a line");
    out->WriteLine("another");
    out->Flush();
    Settle();
    EXPECT_EQ(PaneText(), all) << "nothing shows until Enter";
    PressEnter();
    EXPECT_EQ(PaneText(), all + "half a line\n");
    PressEnter();
    EXPECT_EQ(PaneText(), all + "half a line\nanother\n");
    PressEnter();
    EXPECT_EQ(PaneText(), all + "half a line\nanother\n\n");
}

TEST_F(LiveOutputTest, ALineTheLimitWouldTrimAtOnceIsNeverDrawn) {
    pane->setMaximumLines(3);
    auto out = pane->getOS();
    for (int i = 0; i < 1000; ++i) {
        out->WriteLine("line " + std::to_string(i));
    }
    out->Flush();
    pane->setLiveOutput(true);
    ASSERT_TRUE(PumpUntil([&] { return PaneText() == "line 997\nline 998\nline 999\n"; }, 5s))
        << PaneText();
    EXPECT_EQ(DocumentText(), "line 997\nline 998\nline 999\n");
    // The pipe keeps every byte all the same.
    EXPECT_GT(Access().OutStream()->Length(), 1000 * 8);
}

TEST_F(LiveOutputTest, APipeAWriterHoldsIsReadOnceFreeWithoutHoldingUpTheWindow) {
    auto out = pane->getOS();
    pane->setLiveOutput(true);
    ASSERT_TRUE(PumpUntil([&] { return PaneText() == "test inside\n"; }, 5s)) << PaneText();
    out->WriteLine("one");
    out->Flush();
    auto* pipe = dynamic_cast<PipedMemoryStream*>(Access().OutStream().get());
    ASSERT_NE(pipe, nullptr);
    {
        HeldPipe held(*pipe);
        ASSERT_TRUE(held.Held());
        // Waiting for the pipe here would hold the window up until the holder gave up.
        Settle();
        EXPECT_EQ(PaneText(), "test inside\n");
    }
    // No write follows, so no wake-up: the window must try again by itself.
    EXPECT_TRUE(PumpUntil([&] { return PaneText() == "test inside\none\n"; }, 5s)) << PaneText();
}

TEST_F(LiveOutputTest, InEnterModeAWriterHoldingTheErrorPipeHoldsUpNeitherTheWindowNorEnter) {
    auto out = pane->getOS();
    auto err = pane->getES();
    err->WriteLine("oops");
    err->Flush();
    auto* pipe = dynamic_cast<PipedMemoryStream*>(Access().ErrStream().get());
    ASSERT_NE(pipe, nullptr);
    {
        HeldPipe held(*pipe);
        ASSERT_TRUE(held.Held());
        // A read that waited here would return only once the holder gave up,
        // and the line would show while the pipe is still held.
        Settle();
        EXPECT_EQ(PaneText(), "");
        PressEnter();
        EXPECT_EQ(PaneText(), "test inside\n");
    }
    // No write follows, so no wake-up: the window must try again by itself.
    EXPECT_TRUE(PumpUntil([&] { return PaneText() == "test inside\noops\n"; }, 5s)) << PaneText();
}

}  // namespace
}  // namespace IoPane
