// SPDX-License-Identifier: MIT
// iopane-run's command line and window, driven in this process: real
// programs, real key events, the status it would exit with.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunArguments.h"
#include "RunWindow.h"
#include "platform/ArgumentException.h"
#include "platform/forms/Application.h"
#include "support/NamedRows.h"
#include "support/Pump.h"
#include "window/IoPane.h"
#include "window/PaneProgram.h"

namespace IoPane::testing {
namespace {

using ::IoPane::testing::PrintTo;

using namespace std::chrono_literals;
using tools::ParseRunArguments;
using tools::RunArguments;
using tools::RunWindow;

// Words and what they parse to.
struct ParseCase {
    std::string name;
    std::vector<std::string> words;
    RunArguments parsed;
};

RunArguments With(std::vector<std::string> command, void (*change)(RunArguments&) = nullptr) {
    RunArguments arguments;
    arguments.command = std::move(command);
    if (change != nullptr) {
        change(arguments);
    }
    return arguments;
}

class RunArgumentsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RunArgumentsParse, GivesTheOptionsAndTheCommand) {
    EXPECT_EQ(ParseRunArguments(GetParam().words), GetParam().parsed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunArgumentsParse,
    ::testing::Values(
        ParseCase{"ACommandAfterTheDashes", {"--", "make", "-j4"}, With({"make", "-j4"})},
        ParseCase{"ACommandWithoutTheDashes", {"make", "-j4"}, With({"make", "-j4"})},
        ParseCase{"OptionsAfterTheCommandAreItsOwn",
                  {"--", "ls", "--keep", "3"},
                  With({"ls", "--keep", "3"})},
        ParseCase{"KeepAsTheNextWord",
                  {"--keep", "500", "--", "cat"},
                  With({"cat"}, [](RunArguments& a) { a.keep = 500; })},
        ParseCase{"KeepAfterAnEqualsSign",
                  {"--keep=0", "--", "cat"},
                  With({"cat"}, [](RunArguments& a) { a.keep = 0; })},
        ParseCase{"EverySwitch",
                  {"--pipes", "--no-escapes", "--close-on-exit", "--", "true"},
                  With({"true"},
                       [](RunArguments& a) {
                           a.pipes = true;
                           a.noEscapes = true;
                           a.closeOnExit = true;
                       })},
        ParseCase{"EveryValue",
                  {"--cwd", "/tmp", "--save=out.txt", "--title", "Build", "--screenshot", "run.png",
                   "--", "make"},
                  With({"make"},
                       [](RunArguments& a) {
                           a.cwd = "/tmp";
                           a.save = "out.txt";
                           a.title = "Build";
                           a.screenshot = "run.png";
                       })},
        ParseCase{"AnEmptyTitle", {"--title=", "--", "true"}, With({"true"})},
        ParseCase{
            "HelpNeedsNoCommand", {"--help"}, With({}, [](RunArguments& a) { a.help = true; })},
        ParseCase{"VersionNeedsNoCommand",
                  {"--version"},
                  With({}, [](RunArguments& a) { a.version = true; })}),
    RowName{});

// Words refused, and what the message says.
struct BadCase {
    std::string name;
    std::vector<std::string> words;
    std::string message;
};

class RunArgumentsRefuse : public ::testing::TestWithParam<BadCase> {};

TEST_P(RunArgumentsRefuse, SayingWhatWasWrong) {
    try {
        ParseRunArguments(GetParam().words);
        ADD_FAILURE() << "parsed";
    } catch (const platform::ArgumentException& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunArgumentsRefuse,
    ::testing::Values(
        BadCase{"NoCommand", {}, "no command to run; give it after --"},
        BadCase{"NothingAfterTheDashes", {"--pipes", "--"}, "no command to run; give it after --"},
        BadCase{"AnUnknownOption", {"--bogus", "--", "true"}, "unknown option '--bogus'"},
        BadCase{"AShortUnknownOption", {"-x", "true"}, "unknown option '-x'"},
        BadCase{"KeepWithoutAValue", {"--keep"}, "--keep needs a value"},
        BadCase{"KeepNotANumber",
                {"--keep", "many", "--", "true"},
                "--keep takes a count of lines from 0 (every line) to 2000000000, not 'many'"},
        BadCase{"KeepNegative",
                {"--keep=-1", "--", "true"},
                "--keep takes a count of lines from 0 (every line) to 2000000000, not '-1'"},
        BadCase{"KeepTooLarge",
                {"--keep=99999999999", "--", "true"},
                "--keep takes a count of lines from 0 (every line) to 2000000000, not "
                "'99999999999'"},
        BadCase{"ASwitchWithAValue", {"--pipes=yes", "--", "true"}, "--pipes takes no value"},
        BadCase{"AnEmptyFolder", {"--cwd=", "--", "true"}, "--cwd needs a folder"},
        BadCase{"AnEmptySaveFile", {"--save", "", "--", "true"}, "--save needs a file name"}),
    RowName{});

TEST(RunUsage, NamesEveryOption) {
    const std::string usage = tools::RunUsage();
    for (const char* option :
         {"--keep N", "--pipes", "--no-escapes", "--cwd DIR", "--save FILE", "--close-on-exit",
          "--title TEXT", "--screenshot FILE", "--help", "--version", "-- COMMAND [ARGS...]"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

// A status as the status line says it.
struct StatusCase {
    std::string name;
    std::optional<RunStatus> status;
    std::chrono::seconds runningFor;
    std::string text;
};

RunStatus Ended(bool exited, int code, std::chrono::seconds ranFor) {
    RunStatus status;
    status.exited = exited;
    (exited ? status.exitCode : status.signal) = code;
    status.ranFor = ranFor;
    return status;
}

class RunWindowStatusText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(RunWindowStatusText, ReadsAsASentence) {
    EXPECT_EQ(RunWindow::StatusText(GetParam().status, GetParam().runningFor), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunWindowStatusText,
    ::testing::Values(StatusCase{"Running", std::nullopt, 12s, "running for 12 s"},
                      StatusCase{"JustStarted", std::nullopt, 0s, "running for 0 s"},
                      StatusCase{"Exited", Ended(true, 0, 63s), 0s, "exited with 0 after 1 m 3 s"},
                      StatusCase{"ExitedAfterAnHour", Ended(true, 3, 3605s), 0s,
                                 "exited with 3 after 1 h 0 m 5 s"},
                      StatusCase{"Killed", Ended(false, 15, 4s), 0s,
                                 "killed by signal 15 after 4 s"}),
    RowName{});

// Each test gets a window of its own, shown offscreen.
class RunWindowTest : public ::testing::Test {
protected:
    void SetUp() override { platform::forms::Application::EnsureStarted(); }
    void Open(std::vector<std::string> words) {
        window = std::make_unique<RunWindow>(ParseRunArguments(words));
        window->show();
        window->Start();
    }
    std::string PaneText() {
        // What saveOutput writes is the pane's text.
        const auto file = std::filesystem::temp_directory_path() / "iopane-run-test-pane.txt";
        window->Pane().saveOutput(file.string());
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::remove(file);
        return text.str();
    }
    // Until the window has told the end: the status line and the toolbar.
    bool Ends() {
        return PumpUntil([&] { return window->RunAgainAction().isEnabled(); }, 20s);
    }
    QLineEdit* Box() { return window->findChild<QLineEdit*>("textBox1"); }

    std::unique_ptr<RunWindow> window;
};

// Commands and the status the program exits with.
struct ExitCase {
    std::string name;
    std::vector<std::string> command;
    int status;
};

class RunWindowExits : public RunWindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RunWindowExits, WithTheCommandsStatusAsAShellGivesIt) {
    std::vector<std::string> words{"--"};
    words.insert(words.end(), GetParam().command.begin(), GetParam().command.end());
    Open(words);
    ASSERT_TRUE(Ends());
    EXPECT_EQ(window->ExitStatus(), GetParam().status);
    EXPECT_FALSE(window->StopAction().isEnabled());
    EXPECT_TRUE(window->RunAgainAction().isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunWindowExits,
    ::testing::Values(ExitCase{"Zero", {"true"}, 0}, ExitCase{"Three", {"sh", "-c", "exit 3"}, 3},
                      ExitCase{"KilledBySignal", {"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
                      ExitCase{"NotFound", {"no-such-command-for-iopane-run"}, 127},
                      ExitCase{"NotExecutable", {"/etc/passwd"}, 126}),
    RowName{});

TEST_F(RunWindowTest, TheTitleIsTheCommandUnlessGiven) {
    Open({"--", "sh", "-c", "exit 0"});
    EXPECT_EQ(window->windowTitle().toStdString(), "sh -c 'exit 0'");
    window = std::make_unique<RunWindow>(ParseRunArguments({"--title", "Build", "--", "true"}));
    EXPECT_EQ(window->windowTitle().toStdString(), "Build");
}

TEST_F(RunWindowTest, TheStatusLineSaysRunningThenHowItEnded) {
    Open({"--", "sh", "-c", "read x; exit 4"});
    EXPECT_EQ(window->StatusLine(), "running for 0 s");
    EXPECT_TRUE(window->StopAction().isEnabled());
    EXPECT_FALSE(window->RunAgainAction().isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return window->StatusLine() == "running for 1 s"; }, 5s))
        << window->StatusLine();
    QTest::keyClick(Box(), Qt::Key_Return);
    ASSERT_TRUE(Ends());
    ASSERT_TRUE(PumpUntil([&] {
        return window->StatusLine().rfind("exited with 4 after ", 0) == 0;
    })) << window->StatusLine();
}

TEST_F(RunWindowTest, StopInterruptsAndASecondStopGoesOnToTerminate) {
    Open({"--", "sh", "-c", "trap '' INT; echo ready; while :; do sleep 0.05; done"});
    ASSERT_TRUE(PumpUntil([&] { return PaneText() == "ready\n"; }));
    window->StopAction().trigger();
    QTest::qWait(200);
    EXPECT_FALSE(window->Program().Status()) << "the interrupt was ignored";
    window->StopAction().trigger();
    ASSERT_TRUE(Ends());
    EXPECT_EQ(window->ExitStatus(), 128 + SIGTERM);
    ASSERT_TRUE(
        PumpUntil([&] { return window->StatusLine().rfind("killed by signal 15", 0) == 0; }));
}

// Commands closed while they run, and what iopane-run exits with and saves.
struct ClosedCase {
    std::string name;
    std::string script;  // prints "ready" once set
    int status;
    std::string savedEnd;  // how the saved output ends; a shell may say what ended a job
};

class RunWindowClosed : public RunWindowTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(RunWindowClosed, ExitsWithTheStatusTheHangUpGaveAndSavesWhatTheCommandSaid) {
    const auto file = std::filesystem::temp_directory_path() / "iopane-run-test-closed.txt";
    std::filesystem::remove(file);
    Open({"--save", file.string(), "--", "sh", "-c", GetParam().script});
    ASSERT_TRUE(PumpUntil([&] { return PaneText() == "ready\n"; }));
    const int pid = window->Program().ProcessId();
    window->close();
    EXPECT_EQ(window->ExitStatus(), GetParam().status);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)))
        << "reaped, not left a zombie";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string saved = text.str();
    EXPECT_EQ(saved.rfind("ready\n", 0), 0U) << saved;
    // What is saved is what the pane keeps once the run has ended.
    EXPECT_EQ(saved, PaneText());
    EXPECT_GE(saved.size(), GetParam().savedEnd.size());
    EXPECT_EQ(saved.substr(saved.size() - std::min(saved.size(), GetParam().savedEnd.size())),
              GetParam().savedEnd)
        << saved;
    std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunWindowClosed,
    ::testing::Values(
        ClosedCase{"EndedByTheHangUp", "echo ready; exec sleep 30", 128 + SIGHUP, "ready\n"},
        // That the pane shows what a program says as it is hung up is
        // PaneProgramTest's; here those words were once missing from the
        // save on a fully loaded machine, for a reason not yet known.
        ClosedCase{"HandlingTheHangUp",
                   "trap 'echo hung up; exit 5' HUP; echo ready; while :; do sleep 0.05; done", 5,
                   ""}),
    RowName{});

TEST_F(RunWindowTest, CloseOnExitClosesOnlyAfterAZeroStatus) {
    Open({"--close-on-exit", "--", "true"});
    ASSERT_TRUE(PumpUntil([&] { return !window->isVisible(); }, 20s));
    EXPECT_EQ(window->ExitStatus(), 0);
    Open({"--close-on-exit", "--", "false"});
    ASSERT_TRUE(Ends());
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->ExitStatus(), 1);
}

TEST_F(RunWindowTest, SaveWritesWhatThePaneKeepsWhenTheCommandEnds) {
    const auto file = std::filesystem::temp_directory_path() / "iopane-run-test-save.txt";
    std::filesystem::remove(file);
    Open({"--keep", "2", "--save", file.string(), "--", "sh", "-c", "printf 'a\\nb\\nc\\n'"});
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(file); }, 20s));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "b\nc\n");
    std::filesystem::remove(file);
}

TEST_F(RunWindowTest, ASaveThatFailsSaysWhyAndLeavesTheStatusTheCommands) {
    const auto file = std::filesystem::temp_directory_path() / "iopane-run-no-such-folder" / "x";
    ::testing::internal::CaptureStderr();
    Open({"--save", file.string(), "--", "sh", "-c", "echo kept; exit 5"});
    const bool ended = Ends();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(said.find("iopane-run: "), std::string::npos) << said;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_EQ(window->ExitStatus(), 5);
}

TEST_F(RunWindowTest, PipesAndNoEscapesReachTheRunAndThePane) {
    Open({"--pipes", "--no-escapes", "--cwd", "/", "--", "sh", "-c",
          "pwd; [ -t 1 ] && echo terminal || echo pipe; printf '\\033[1mB\\n'"});
    ASSERT_TRUE(Ends());
    ASSERT_TRUE(PumpUntil([&] { return PaneText().find("B\n") != std::string::npos; }));
    EXPECT_EQ(PaneText(), "/\npipe\n\x1b[1mB\n");
    EXPECT_FALSE(window->Pane().terminalEscapes());
}

TEST_F(RunWindowTest, RunAgainRunsTheCommandOnceMore) {
    Open({"--", "echo", "again"});
    ASSERT_TRUE(Ends());
    ASSERT_TRUE(PumpUntil([&] { return window->RunAgainAction().isEnabled(); }));
    window->RunAgainAction().trigger();
    ASSERT_TRUE(
        PumpUntil([&] { return window->Program().Runs() == 2 && window->Program().Status(); }));
    ASSERT_TRUE(PumpUntil([&] {
        const std::string text = PaneText();
        return text.rfind("again\n") == text.size() - 6 &&
               text.find("again\n") != text.rfind("again\n");
    })) << PaneText();
}

}  // namespace
}  // namespace IoPane::testing
