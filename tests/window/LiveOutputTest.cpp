// SPDX-License-Identifier: MIT
// Live output, the scrollback limit, the error pipe and the notification after
// Enter, on real widgets (offscreen) with real key events, all on the
// user-interface thread. Each case pumps the event loop until the pane shows
// what it should, within a deadline.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/ArgumentException.h"
#include "support/Bytes.h"
#include "support/Keys.h"
#include "support/NamedRows.h"
#include "support/Pump.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/ShownPaneTest.h"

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
    QPlainTextEdit* Editor() { return static_cast<QPlainTextEdit*>(Access().Pane().Widget()); }
    // Lets every queued wake-up run, so that what must not show has had its chance.
    static void Settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // The pane's text as the document draws it, lines joined by line feeds.
    std::string DocumentText() { return Editor()->toPlainText().toStdString(); }
};

// A scenario of host calls and user keys, and what the pane shows afterwards.
struct LiveCase {
    std::string name;
    // getOS, getES, live:on, live:off, limit:N, line:T (written and flushed),
    // write:T (flushed, no line end), bytes:T (straight into the output pipe),
    // err:T (a line through getES), type:T, enter, settle
    std::vector<std::string> steps;
    std::string pane;
    std::string inputPipe;
};

class LiveBehaviour : public LiveOutputTest, public ::testing::WithParamInterface<LiveCase> {
protected:
    void Run(const std::string& step) {
        const auto arg = [&] { return step.substr(step.find(':') + 1); };
        if (step == "getOS") {
            writer = pane->getOS();
        } else if (step == "getES") {
            errors = pane->getES();
        } else if (step == "live:on") {
            pane->setLiveOutput(true);
        } else if (step == "live:off") {
            pane->setLiveOutput(false);
        } else if (step.starts_with("limit:")) {
            pane->setMaximumLines(std::stoi(arg()));
        } else if (step.starts_with("line:")) {
            writer->WriteLine(arg());
            writer->Flush();
        } else if (step.starts_with("write:")) {
            writer->Write(arg());
            writer->Flush();
        } else if (step.starts_with("bytes:")) {
            const auto bytes = Bytes(arg());
            Access().OutStream()->Write(bytes, 0, static_cast<int>(bytes.size()));
        } else if (step.starts_with("err:")) {
            errors->WriteLine(arg());
            errors->Flush();
        } else if (step.starts_with("type:")) {
            testing::TypeText(Box(), QString::fromStdString(arg()));
        } else if (step == "enter") {
            PressEnter();
        } else if (step == "settle") {
            Settle();
        } else {
            FAIL() << "unknown step " << step;
        }
    }

    std::shared_ptr<TextWriter> writer;
    std::shared_ptr<TextWriter> errors;
};

TEST_P(LiveBehaviour, ShowsWhatATerminalWould) {
    const LiveCase& c = GetParam();
    for (const std::string& step : c.steps) {
        Run(step);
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
                 {"live:on", "getOS", "line:one", "line:two"},
                 "test inside\none\ntwo\n",
                 ""},
        LiveCase{"lines_waiting_show_as_soon_as_live_output_is_on",
                 {"getOS", "line:one", "settle", "live:on"},
                 "test inside\none\n",
                 ""},
        LiveCase{"a_partial_line_shows_and_its_rest_continues_it",
                 {"live:on", "getOS", "write:Name? ", "settle", "write:Ada", "line: Lovelace"},
                 "test inside\nName? Ada Lovelace\n",
                 ""},
        LiveCase{"a_carriage_return_overwrites_the_line_within_one_flush",
                 {"live:on", "getOS", "write:10%\r20%\r30%"},
                 "test inside\n30%",
                 ""},
        LiveCase{
            "a_carriage_return_overwrites_the_line_across_flushes",
            {"live:on", "getOS", "write:10%\r", "settle", "write:20%\r", "settle", "write:30%"},
            "test inside\n30%",
            ""},
        LiveCase{"a_shorter_overwrite_keeps_the_rest_of_the_line",
                 {"live:on", "getOS", "write:abcdef", "settle", "write:\rXY"},
                 "test inside\nXYcdef",
                 ""},
        LiveCase{"an_overwrite_works_by_character",
                 {"live:on", "getOS", "write:aé€😀z", "settle", "write:\r€ab"},
                 "test inside\n€ab😀z",
                 ""},
        LiveCase{"a_carriage_return_then_a_line_feed_in_a_later_flush_end_one_line",
                 {"live:on", "getOS", "write:done\r", "settle", "write:\n", "line:next"},
                 "test inside\ndone\nnext\n",
                 ""},
        LiveCase{"a_progress_line_then_its_line_end",
                 {"live:on", "getOS", "write:10%", "settle", "write:\r100%", "settle", "line:"},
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
                 {"getOS", "line:one", "settle"},
                 "",
                 ""},
        LiveCase{
            "turned_off_the_next_lines_wait_for_enter_one_per_press",
            {"live:on", "getOS", "settle", "live:off", "line:one", "line:two", "settle", "enter"},
            "test inside\none\n",
            "\r\n"},
        LiveCase{"turned_off_mid_line_enter_continues_the_same_line",
                 {"live:on", "getOS", "write:abc", "settle", "live:off", "line:def", "enter"},
                 "test inside\nabcdef\n",
                 "\r\n"},
        LiveCase{
            "turned_off_after_a_carriage_return_enter_sees_the_line_end",
            {"live:on", "getOS", "write:abc\r", "settle", "live:off", "line:", "enter", "enter"},
            "test inside\nabc\n\n",
            "\r\n\r\n"},
        LiveCase{"after_enter_took_a_line_ending_at_a_carriage_return_live_skips_its_line_feed",
                 {"getOS", "enter", "write:abc\r", "enter", "live:on", "write:\n", "line:next"},
                 "test inside\nabc\nnext\n",
                 "\r\n\r\n"},
        LiveCase{"switched_off_and_on_with_lines_waiting_shows_each_once",
                 {"live:on", "getOS", "settle", "live:off", "line:one", "line:two", "settle",
                  "live:on", "line:three"},
                 "test inside\none\ntwo\nthree\n",
                 ""},
        LiveCase{"the_limit_keeps_the_newest_lines_in_live_mode",
                 {"limit:2", "live:on", "getOS", "line:one", "settle", "line:two", "line:three"},
                 "two\nthree\n",
                 ""},
        LiveCase{"the_limit_counts_a_line_in_progress",
                 {"limit:2", "live:on", "getOS", "line:one", "write:tw"},
                 "one\ntw",
                 ""},
        LiveCase{"the_limit_keeps_the_newest_lines_in_enter_mode",
                 {"limit:2", "getOS", "line:one", "line:two", "enter", "enter", "enter"},
                 "one\ntwo\n",
                 "\r\n\r\n\r\n"},
        LiveCase{"a_smaller_limit_trims_at_once",
                 {"live:on", "getOS", "line:one", "line:two", "settle", "limit:1"},
                 "two\n",
                 ""},
        LiveCase{"error_lines_show_without_enter_when_live_output_is_off",
                 {"getOS", "getES", "err:oops", "settle"},
                 "oops\n",
                 ""},
        LiveCase{"error_lines_go_above_a_line_in_progress",
                 {"live:on", "getOS", "getES", "write:prompt> ", "settle", "err:oops", "settle",
                  "line:yes"},
                 "test inside\noops\nprompt> yes\n",
                 ""},
        LiveCase{"enter_reads_only_the_output_pipe",
                 {"getES", "err:oops", "settle", "getOS", "enter"},
                 "oops\ntest inside\n",
                 "\r\n"},
        LiveCase{"the_limit_applies_to_error_lines_too",
                 {"limit:1", "getES", "err:one", "err:two", "settle"},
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
    const QColor expected = platform::forms::RichTextBox::ErrorColor(Editor()->palette());
    const QColor normal = Editor()->palette().color(QPalette::Text);
    ASSERT_NE(expected, normal);
    // Each line with the colour of its text, read fragment by fragment.
    std::vector<std::pair<std::string, QColor>> drawn;
    bool lineOpen = false;
    for (QTextBlock block = Editor()->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QColor colour = format.hasProperty(QTextFormat::ForegroundBrush)
                                      ? format.foreground().color()
                                      : normal;
            for (const QChar c : fragment.text()) {
                if (c == QChar::LineSeparator) {
                    lineOpen = false;
                    continue;
                }
                if (!lineOpen) {
                    drawn.emplace_back("", colour);
                    lineOpen = true;
                }
                drawn.back().first += c.toLatin1();
                EXPECT_EQ(drawn.back().second, colour) << "one colour a line";
            }
        }
        lineOpen = false;
    }
    const std::vector<std::pair<std::string, QColor>> want = {
        {"test inside", normal}, {"broken", expected}, {"fine", normal}};
    EXPECT_EQ(drawn, want);
}

// WCAG's contrast ratio between two colours.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(ErrorColour, StaysReadableAndRedOnLightAndDarkPalettes) {
    struct Palette {
        const char* name;
        QColor base;
        QColor text;
    };
    for (const Palette& p : {Palette{"light", QColor(255, 255, 255), QColor(0, 0, 0)},
                             Palette{"paper", QColor(246, 245, 244), QColor(30, 30, 30)},
                             Palette{"dark", QColor(30, 30, 30), QColor(230, 230, 230)},
                             Palette{"black", QColor(0, 0, 0), QColor(255, 255, 255)}}) {
        QPalette palette;
        palette.setColor(QPalette::Base, p.base);
        palette.setColor(QPalette::Text, p.text);
        const QColor error = platform::forms::RichTextBox::ErrorColor(palette);
        EXPECT_GE(Contrast(error, p.base), 4.5) << p.name;
        EXPECT_GT(error.red(), 2 * std::max(error.green(), error.blue())) << p.name;
        EXPECT_NE(error, p.text) << p.name;
    }
}

TEST_F(LiveOutputTest, TellsTheHostAfterEachEnterSoItCanReadTheTypedLine) {
    struct Case {
        const char* name;
        bool live;
    };
    for (const Case c : {Case{"enter_mode", false}, Case{"live_mode", true}}) {
        SetUp();
        pane->setLiveOutput(c.live);
        auto typed = pane->getIS();
        std::vector<std::string> seen;
        pane->lineEntered += [&](platform::forms::Control& sender, platform::forms::EventArgs&) {
            EXPECT_EQ(&sender, pane.get()) << c.name;
            seen.push_back(typed->ReadLine().value_or("<none>"));
        };
        testing::TypeText(Box(), "first");
        PressEnter();
        PressEnter();
        testing::TypeText(Box(), "third");
        QTest::keyClick(Box(), Qt::Key_A);  // not Enter: no notification
        PressEnter();
        EXPECT_EQ(seen, (std::vector<std::string>{"first", "", "thirda"})) << c.name;
    }
}

TEST_F(LiveOutputTest, LinesReadButNotShownWhenTurnedOffGoToEnterOnePerPress) {
    auto out = pane->getOS();
    std::string all = "test inside\n";
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i) {
        out->WriteLine("line " + std::to_string(i));
        all += "line " + std::to_string(i) + "\n";
    }
    out->Flush();
    // On, the first slice shows some lines; off before the event loop runs the rest.
    pane->setLiveOutput(true);
    pane->setLiveOutput(false);
    const std::string shown = PaneText();
    ASSERT_LT(shown.size(), all.size());
    ASSERT_EQ(all.compare(0, shown.size(), shown), 0) << shown;
    Settle();
    EXPECT_EQ(PaneText(), shown);
    const auto left =
        std::count(all.begin() + static_cast<std::ptrdiff_t>(shown.size()), all.end(), '\n');
    for (std::ptrdiff_t i = 0; i < left; ++i) {
        PressEnter();
    }
    EXPECT_EQ(PaneText(), all);
    PressEnter();
    EXPECT_EQ(PaneText(), all + "\n");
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

}  // namespace
}  // namespace IoPane
