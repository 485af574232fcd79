// SPDX-License-Identifier: MIT
// Real programs run in a shown window, driven with real key events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pane/TerminalPalette.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/RichTextBox.h"
#include "support/DrawnCharacters.h"
#include "support/NamedRows.h"
#include "support/Pump.h"
#include "window/PaneProgram.h"
#include "window/PaneReading.h"
#include "window/ShownPaneTest.h"

namespace IoPane::testing {
namespace {

using ::IoPane::testing::PrintTo;

using namespace std::chrono_literals;
using Mode = RunOptions::Mode;

RunOptions Command(std::vector<std::string> command, Mode mode = Mode::Terminal) {
    RunOptions options;
    options.command = std::move(command);
    options.mode = mode;
    options.grace = 500ms;
    return options;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class PaneProgramTest : public ShownPaneTest {
protected:
    void Run(RunOptions options) {
        program = std::make_unique<PaneProgram>(*pane, std::move(options));
        program->Exited = [this](const RunStatus& status) {
            exits.push_back(status);
            exitedOnThisThread = std::this_thread::get_id() == uiThread;
        };
        program->Start();
    }
    // The status of the run that ends next, through Exited.
    RunStatus Ended(std::size_t run = 1) {
        EXPECT_TRUE(PumpUntil([&] { return exits.size() >= run; }, 20s)) << PaneText();
        return exits.size() >= run ? exits[run - 1] : RunStatus{};
    }
    bool Shows(const std::string& text) {
        return PumpUntil([&] { return PaneText().find(text) != std::string::npos; }, 20s);
    }
    QWidget* PaneWidget() { return Access().Pane().Widget(); }
    // The lines the pane draws in the error colour, as its pixels show them
    // (zoomed as a user can, so that strokes show their colour unblended).
    std::vector<std::string> InErrorColour() {
        Access().Pane().SetZoom(kInkZoom);
        StorePane& surface = StoreOf(*pane);
        const QColor error = pane::TerminalPalette(surface.View()->palette()).Error();
        std::vector<std::string> lines;
        for (const DrawnLine& line : DrawnLines(DrawnCharacters(surface))) {
            if (line.ink == error) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }
    void Type(const char* text) {
        QTest::keyClicks(Box(), text);
        PressEnter();
    }

    std::thread::id uiThread = std::this_thread::get_id();
    std::unique_ptr<PaneProgram> program;
    std::vector<RunStatus> exits;
    bool exitedOnThisThread = false;
};

TEST_F(PaneProgramTest, OutputAndTheExitStatusComeToTheWindowAndExitedToItsThread) {
    Run(Command({"sh", "-c", "echo hello; exit 3"}));
    EXPECT_TRUE(program->IsRunning() || !exits.empty() || program->Status());
    const RunStatus status = Ended();
    EXPECT_TRUE(exitedOnThisThread);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.ShellStatus(), 3);
    EXPECT_EQ(PaneText(), "hello\n");
    EXPECT_TRUE(pane->isLiveOutput());
    ASSERT_TRUE(program->Status());
    EXPECT_EQ(program->Status()->exitCode, 3);
    EXPECT_FALSE(program->IsRunning());
    EXPECT_EQ(program->Runs(), 1);
}

TEST_F(PaneProgramTest, ATypedLineReachesCatAndItsEchoShowsOnce) {
    Run(Command({"cat"}));
    Type("ping");
    ASSERT_TRUE(PumpUntil([&] { return Count(PaneText(), "ping") == 2; }, 20s)) << PaneText();
    EXPECT_EQ(PaneText(), "ping\nping\n") << "the terminal's echo, then what cat wrote back";
    EXPECT_EQ(Box()->text(), "");
    QTest::keyClick(Box(), Qt::Key_D, Qt::ControlModifier);
    const RunStatus status = Ended();
    EXPECT_EQ(status.ShellStatus(), 0) << "Ctrl+D ended cat's input";
    EXPECT_EQ(PaneText(), "ping\nping\n");
}

TEST_F(PaneProgramTest, WithPipesCtrlDClosesTheInputAndErrorsShowInTheErrorColour) {
    Run(Command({"sh", "-c", "cat; echo broken >&2"}, Mode::Pipes));
    Type("line");
    ASSERT_TRUE(Shows("line\n"));
    EXPECT_EQ(Count(PaneText(), "line"), 1U) << "no terminal echoes with pipes";
    QTest::keyClick(Box(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Ended().ShellStatus(), 0);
    ASSERT_TRUE(Shows("broken\n"));
    EXPECT_EQ(InErrorColour(), std::vector<std::string>{"broken"});
}

TEST_F(PaneProgramTest, APasswordPromptHidesTheBoxUntilTheTerminalEchoesAgain) {
    Run(Command({"sh", "-c",
                 "stty -echo; printf 'Password: '; read p; stty echo; echo; echo \"got $p\"; "
                 "read q"}));
    ASSERT_TRUE(PumpUntil([&] { return pane->isInputHidden(); }, 20s)) << PaneText();
    ASSERT_TRUE(Shows("Password: "));
    Type("s3cret");
    ASSERT_TRUE(Shows("got s3cret"));
    EXPECT_EQ(Count(PaneText(), "s3cret"), 1U) << "nothing echoed the password: " << PaneText();
    EXPECT_TRUE(PumpUntil([&] { return !pane->isInputHidden(); }, 20s));
    Type("done");
    EXPECT_EQ(Ended().ShellStatus(), 0);
    EXPECT_FALSE(pane->isInputHidden());
}

TEST_F(PaneProgramTest, CtrlCWithNothingSelectedInterruptsTheProgram) {
    Run(Command({"sh", "-c", "echo ready; exec sleep 30"}));
    ASSERT_TRUE(Shows("ready\n"));
    QTest::keyClick(Box(), Qt::Key_C, Qt::ControlModifier);
    const RunStatus status = Ended();
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGINT);
    EXPECT_EQ(status.ShellStatus(), 128 + SIGINT);
    EXPECT_LT(status.ranFor, 20s);
}

TEST_F(PaneProgramTest, CtrlCWithASelectionCopiesAndLeavesTheProgramRunning) {
    Run(Command({"sh", "-c", "echo ready; exec sleep 30"}));
    ASSERT_TRUE(Shows("ready\n"));
    QApplication::clipboard()->setText("before");
    Access().Pane().SelectAll();
    PaneWidget()->setFocus();
    QTest::keyClick(PaneWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "ready\n");
    QTest::qWait(200);
    EXPECT_TRUE(program->IsRunning());
    EXPECT_TRUE(exits.empty());
    program->Stop();
    EXPECT_EQ(Ended().signal, SIGINT);
}

TEST_F(PaneProgramTest, ClosingTheWindowEndsTheProgramAndLeavesNoZombie) {
    Run(Command({"sh", "-c", "trap '' HUP INT; echo ready; while :; do sleep 0.05; done"}));
    ASSERT_TRUE(Shows("ready\n"));
    const int pid = program->ProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    pane->Close();
    ASSERT_TRUE(program->Status());
    EXPECT_EQ(program->Status()->signal, SIGTERM)
        << "the shell ignored the hang-up and SIGINT, the steps after it";
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)))
        << "reaped, not left a zombie";
    EXPECT_TRUE(exits.empty()) << "no Exited for a run the window ended";
    EXPECT_THROW(program->RunAgain(), platform::InvalidOperationException);
}

TEST_F(PaneProgramTest, CloseHangsTheProgramUpAndKeepsWhatItSaidAndItsStatus) {
    Run(Command({"sh", "-c",
                 "trap 'echo hung up; exit 5' HUP; echo ready; "
                 "while :; do sleep 0.05; done"}));
    ASSERT_TRUE(Shows("ready\n"));
    const int pid = program->ProcessId();
    // As the window's closing does, with the window left to show the end.
    const auto status = program->Close();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->exitCode, 5);
    ASSERT_TRUE(program->Status());
    EXPECT_EQ(program->Status()->exitCode, 5);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    EXPECT_TRUE(Shows("hung up\n")) << PaneText();
    EXPECT_TRUE(exits.empty()) << "no Exited for a run the window ended";
}

TEST_F(PaneProgramTest, ClosingTheWindowKeepsTheStatusTheHangUpEndedTheProgramWith) {
    Run(Command({"sh", "-c", "echo ready; exec sleep 30"}));
    ASSERT_TRUE(Shows("ready\n"));
    const int pid = program->ProcessId();
    pane->Close();
    ASSERT_TRUE(program->Status());
    EXPECT_EQ(program->Status()->ShellStatus(), 128 + SIGHUP);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    EXPECT_TRUE(exits.empty());
}

TEST_F(PaneProgramTest, DestroyedWhileRunningItHangsTheProgramUpAndReapsIt) {
    Run(Command({"sh", "-c", "echo ready; exec sleep 30"}));
    ASSERT_TRUE(Shows("ready\n"));
    const int pid = program->ProcessId();
    program.reset();
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    EXPECT_FALSE(pane->hasInputHandler()) << "the box is the window's again";
    QTest::qWait(50);
    EXPECT_TRUE(exits.empty());
}

TEST_F(PaneProgramTest, RunAgainKeepsTheLastRunThenARuleLineThenTheNewRun) {
    Run(Command({"sh", "-c", "echo one"}));
    ASSERT_EQ(Ended().ShellStatus(), 0);
    ASSERT_TRUE(Shows("one\n"));
    program->RunAgain();
    ASSERT_EQ(Ended(2).ShellStatus(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(PaneText(), "one\n") == 2; }, 20s)) << PaneText();
    const std::vector<std::string> lines = Lines(PaneText());
    ASSERT_EQ(lines.size(), 3U) << PaneText();
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1].rfind("\u2500\u2500\u2500 sh -c 'echo one' \u00b7 ", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2], "one");
    EXPECT_EQ(program->Runs(), 2);
}

TEST_F(PaneProgramTest, RunAgainEndsALineTheLastRunLeftOpen) {
    Run(Command({"printf", "no line end"}));
    ASSERT_EQ(Ended().ShellStatus(), 0);
    ASSERT_TRUE(Shows("no line end"));
    program->RunAgain();
    Ended(2);
    ASSERT_TRUE(PumpUntil([&] { return Lines(PaneText()).size() == 3; }, 20s)) << PaneText();
    const std::vector<std::string> lines = Lines(PaneText());
    ASSERT_EQ(lines.size(), 3U) << PaneText();
    EXPECT_EQ(lines[0], "no line end");
    EXPECT_EQ(lines[1].rfind("\u2500\u2500\u2500 printf 'no line end' \u00b7 ", 0), 0U);
    EXPECT_EQ(lines[2], "no line end");
}

TEST_F(PaneProgramTest, StartAndRunAgainRefuseWhatCannotBe) {
    Run(Command({"sh", "-c", "echo ready; exec sleep 30"}));
    EXPECT_THROW(program->Start(), platform::InvalidOperationException);
    EXPECT_THROW(program->RunAgain(), platform::InvalidOperationException);
    program->Stop();
    Ended();
    EXPECT_THROW(program->Start(), platform::InvalidOperationException);
    PaneProgram fresh(*pane, Command({"true"}));
    EXPECT_THROW(fresh.RunAgain(), platform::InvalidOperationException);
    EXPECT_THROW(PaneProgram(*pane, RunOptions{}), platform::ArgumentException);
}

TEST_F(PaneProgramTest, ACommandNotFoundEndsWith127AndSaysSoInTheErrorColour) {
    Run(Command({"no-such-command-for-the-pane"}));
    EXPECT_EQ(Ended().ShellStatus(), 127);
    const std::string message = "iopane-run: no-such-command-for-the-pane: command not found";
    ASSERT_TRUE(Shows(message));
    EXPECT_EQ(InErrorColour(), std::vector<std::string>{message});
}

TEST_F(PaneProgramTest, TheTerminalHasThePanesSizeAndFollowsItsChange) {
    Run(Command({"sh", "-c", "stty size; read x; stty size"}));
    platform::forms::RichTextBox& view = Access().Pane();
    const std::string first =
        std::to_string(view.VisibleRows()) + " " + std::to_string(view.VisibleColumns());
    ASSERT_TRUE(Shows(first + "\n")) << PaneText();
    pane->Widget()->resize(pane->Widget()->width() + 200, pane->Widget()->height() + 100);
    ASSERT_TRUE(PumpUntil([&] {
        return std::to_string(view.VisibleRows()) + " " + std::to_string(view.VisibleColumns()) !=
               first;
    }));
    QTest::qWait(20);
    const std::string second =
        std::to_string(view.VisibleRows()) + " " + std::to_string(view.VisibleColumns());
    PressEnter();
    EXPECT_EQ(Ended().ShellStatus(), 0);
    ASSERT_TRUE(Shows(second + "\n")) << PaneText();
}

// The command as the rule line and the title show it.
struct CommandTextCase {
    std::string name;
    std::vector<std::string> command;
    std::string text;
};

class PaneProgramCommandText : public ::testing::TestWithParam<CommandTextCase> {};

TEST_P(PaneProgramCommandText, ReadsBackAsAShellWouldTakeIt) {
    EXPECT_EQ(PaneProgram::CommandText(GetParam().command), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaneProgramCommandText,
    ::testing::Values(
        CommandTextCase{"PlainWordsAsTheyStand", {"make", "-j4", "CC=gcc"}, "make -j4 CC=gcc"},
        CommandTextCase{"SpacesQuoted", {"echo", "a b"}, "echo 'a b'"},
        CommandTextCase{"AnEmptyWordQuoted", {"printf", ""}, "printf ''"},
        CommandTextCase{"AQuoteInsideQuotes", {"echo", "it's"}, "echo 'it'\\''s'"},
        CommandTextCase{"ShellCharactersQuoted", {"sh", "-c", "a;b|c"}, "sh -c 'a;b|c'"},
        CommandTextCase{"UnicodeAsItStands", {"echo", "grüße"}, "echo grüße"}),
    RowName{});

TEST(PaneProgramRuleLine, FillsTheColumnsAndKeepsAFewRuleCharactersOnANarrowPane) {
    const std::string wide = PaneProgram::RuleLine("make", "12:00:00", 30);
    EXPECT_EQ(
        wide, "\u2500\u2500\u2500 make \u00b7 12:00:00 " + [] {
            std::string rest;
            for (int i = 0; i < 30 - 3 - 17; ++i) {
                rest += "\u2500";
            }
            return rest;
        }());
    const std::string narrow = PaneProgram::RuleLine("make", "12:00:00", 5);
    EXPECT_EQ(narrow, "\u2500\u2500\u2500 make \u00b7 12:00:00 \u2500\u2500\u2500");
}

}  // namespace
}  // namespace IoPane::testing
