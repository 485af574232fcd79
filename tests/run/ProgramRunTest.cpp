// SPDX-License-Identifier: MIT
// What a run starts and how it ends: exit statuses, where output and errors
// go, the program's environment and working directory, commands that cannot
// start, bad options, and the Exited call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "run/ProgramRun.h"
#include "run/RunSteps.h"
#include "support/NamedRows.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace IoPane::testing {
namespace {

using IoPane::testing::PrintTo;  // rows print by their names

using Mode = RunOptions::Mode;
using std::chrono::milliseconds;

// A program that ends by exit, or by the signal shellStatus - 128.
struct EndRow {
    const char* name;
    std::string script;
    Mode mode;
    bool bySignal;
    int shellStatus;
    const char* output;
};

class ProgramEnds : public ::testing::TestWithParam<EndRow> {};

TEST_P(ProgramEnds, WithTheStatusAShellWouldReport) {
    const EndRow& row = GetParam();
    Running run(Command({"sh", "-c", row.script}, row.mode));
    run->Start();
    EXPECT_GT(run->ProcessId(), 0);
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.exited, !row.bySignal);
    EXPECT_EQ(status.exitCode, row.bySignal ? 0 : row.shellStatus);
    EXPECT_EQ(status.signal, row.bySignal ? row.shellStatus - 128 : 0);
    EXPECT_EQ(status.ShellStatus(), row.shellStatus);
    EXPECT_GT(status.ranFor.count(), 0);
    EXPECT_EQ(run.seen, row.output);
    EXPECT_EQ(run.seenError, "");
    EXPECT_FALSE(run->IsRunning());
    ASSERT_TRUE(run->Status().has_value());
    EXPECT_EQ(run->Status()->ShellStatus(), row.shellStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ProgramEnds,
    ::testing::Values(
        EndRow{"ExitZeroUnderATerminal", "echo one; echo two", Mode::Terminal, false, 0,
               "one\r\ntwo\r\n"},
        EndRow{"ExitThreeUnderATerminal", "printf ok; exit 3", Mode::Terminal, false, 3, "ok"},
        EndRow{"FalseWithPipes", "false", Mode::Pipes, false, 1, ""},
        EndRow{"ExitThreeWithPipes", "echo one; exit 3", Mode::Pipes, false, 3, "one\n"},
        EndRow{"SigtermUnderATerminal", "kill -TERM $$", Mode::Terminal, true, 128 + SIGTERM, ""},
        EndRow{"SigkillWithPipes", "echo before; kill -KILL $$", Mode::Pipes, true, 128 + SIGKILL,
               "before\n"},
        EndRow{"ExitTwoHundredFiftyFive", "exit 255", Mode::Pipes, false, 255, ""}),
    RowName());

TEST(ProgramRunStreams, WithPipesStandardErrorGoesToTheErrorPipe) {
    Running run(Command({"sh", "-c", "echo out; echo err >&2; echo more"}, Mode::Pipes));
    run->Start();
    run.Finish();
    EXPECT_EQ(run.seen, "out\nmore\n");
    EXPECT_EQ(run.seenError, "err\n");
}

TEST(ProgramRunStreams, UnderATerminalErrorsComeWithTheOutput) {
    Running run(Command({"sh", "-c", "echo out; echo err >&2; echo more"}));
    run->Start();
    run.Finish();
    EXPECT_EQ(run.seen, "out\r\nerr\r\nmore\r\n");
    EXPECT_EQ(run.seenError, "");
}

TEST(ProgramRunStreams, MuchOutputArrivesWholeAndInOrder) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        Running run(Command({"sh", "-c", "seq 1 100000"}, mode));
        run->Start();
        run.Finish();
        std::string expected;
        for (int i = 1; i <= 100000; ++i) {
            expected += std::to_string(i) + (mode == Mode::Terminal ? "\r\n" : "\n");
        }
        EXPECT_EQ(run.seen.size(), expected.size());
        EXPECT_TRUE(run.seen == expected);
    }
}

TEST(ProgramRunStreams, ShellModeRunsTheCommandUnderShWithItsArguments) {
    RunOptions options = Command({"echo \"$0 $1 $2\"; exit 4", "first", "second"}, Mode::Pipes);
    options.shell = true;
    Running run(options);
    run->Start();
    EXPECT_EQ(run.Finish().exitCode, 4);
    EXPECT_EQ(run.seen, "sh first second\n");
}

TEST(ProgramRunStreams, WithoutAShellArgumentsAreNotInterpreted) {
    Running run(Command({"echo", "$HOME", "*", "a;b"}, Mode::Pipes));
    run->Start();
    run.Finish();
    EXPECT_EQ(run.seen, "$HOME * a;b\n");
}

// A snapshot of the host's environment, to see that a run leaves it alone.
std::vector<std::string> HostEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

TEST(ProgramRunEnvironment, IsTheHostsWithTheChangesForTheProgramOnly) {
    ASSERT_EQ(setenv("IOPANE_RUN_KEPT", "kept", 1), 0);
    ASSERT_EQ(setenv("IOPANE_RUN_CHANGED", "before", 1), 0);
    ASSERT_EQ(setenv("IOPANE_RUN_REMOVED", "present", 1), 0);
    const auto before = HostEnvironment();
    RunOptions options = Command(
        {"sh", "-c",
         "echo \"${IOPANE_RUN_KEPT-unset} ${IOPANE_RUN_CHANGED-unset} "
         "${IOPANE_RUN_REMOVED-unset} ${IOPANE_RUN_ADDED-unset} ${IOPANE_RUN_EMPTY-unset}.\""},
        Mode::Pipes);
    options.environment = {{"IOPANE_RUN_CHANGED", "after"},
                           {"IOPANE_RUN_REMOVED", std::nullopt},
                           {"IOPANE_RUN_ADDED", "new value"},
                           {"IOPANE_RUN_EMPTY", ""},
                           {"IOPANE_RUN_NEVER_SET", std::nullopt}};
    Running run(options);
    run->Start();
    run.Finish();
    EXPECT_EQ(run.seen, "kept after unset new value .\n");
    EXPECT_EQ(HostEnvironment(), before);
    EXPECT_STREQ(getenv("IOPANE_RUN_REMOVED"), "present");
    EXPECT_EQ(getenv("IOPANE_RUN_ADDED"), nullptr);
    unsetenv("IOPANE_RUN_KEPT");
    unsetenv("IOPANE_RUN_CHANGED");
    unsetenv("IOPANE_RUN_REMOVED");
}

struct TermRow {
    const char* name;
    Mode mode;
    std::optional<std::optional<std::string>> termInEnvironment;  // none: not named
    std::string expected;
};

class ProgramRunTerm : public ::testing::TestWithParam<TermRow> {};

TEST_P(ProgramRunTerm, IsSetUnderATerminalUnlessTheEnvironmentNamesIt) {
    const TermRow& row = GetParam();
    ASSERT_EQ(setenv("TERM", "host-terminal", 1), 0);
    RunOptions options = Command({"sh", "-c", "printf '%s' \"${TERM-unset}\""}, row.mode);
    if (row.termInEnvironment) {
        options.environment["TERM"] = *row.termInEnvironment;
    }
    Running run(options);
    run->Start();
    run.Finish();
    EXPECT_EQ(run.seen, row.expected);
    EXPECT_STREQ(getenv("TERM"), "host-terminal");
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProgramRunTerm,
                         ::testing::Values(TermRow{"TerminalGetsItsType", Mode::Terminal,
                                                   std::nullopt, "xterm-256color"},
                                           TermRow{"PipesKeepTheHosts", Mode::Pipes, std::nullopt,
                                                   "host-terminal"},
                                           TermRow{"TheEnvironmentChoosesAnother", Mode::Terminal,
                                                   std::optional<std::string>("vt100"), "vt100"},
                                           TermRow{"TheEnvironmentRemovesIt", Mode::Terminal,
                                                   std::optional<std::string>(), "unset"}),
                         RowName());

TEST(ProgramRunEnvironment, TheTerminalTypeOptionIsWhatTheProgramSees) {
    RunOptions options = Command({"sh", "-c", "printf '%s' \"$TERM\""});
    options.term = "dumb";
    Running run(options);
    run->Start();
    run.Finish();
    EXPECT_EQ(run.seen, "dumb");
}

// A fresh folder under the system's temporary folder, removed at the end.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "iopane-run-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // A shell script in the folder that says `words`, with the given mode.
    void Script(const std::string& name, const std::string& words, mode_t mode = 0755) const {
        {
            std::ofstream script(path / name);
            script << "#!/bin/sh\necho " << words << "\n";
        }
        chmod((path / name).c_str(), mode);
    }
};

TEST(ProgramRunEnvironment, TheWorkingDirectoryIsTheProgramsAndNotTheHosts) {
    TemporaryFolder folder;
    const auto hostFolder = std::filesystem::current_path();
    RunOptions options = Command({"pwd"}, Mode::Pipes);
    options.workingDirectory = folder.path.string();
    Running run(options);
    run->Start();
    run.Finish();
    EXPECT_EQ(run.seen, std::filesystem::canonical(folder.path).string() + "\n");
    EXPECT_EQ(std::filesystem::current_path(), hostFolder);
}

TEST(ProgramRunEnvironment, ARelativePathToTheProgramIsFromTheWorkingDirectory) {
    TemporaryFolder folder;
    folder.Script("hello", "hello from the script");
    RunOptions options = Command({"./hello"}, Mode::Pipes);
    options.workingDirectory = folder.path.string();
    Running run(options);
    run->Start();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen, "hello from the script\n");
}

TEST(ProgramRunEnvironment, TheProgramIsLookedUpInTheProgramsPath) {
    TemporaryFolder folder;
    folder.Script("iopane-run-only-here", "found in the given path");
    RunOptions options = Command({"iopane-run-only-here"}, Mode::Pipes);
    options.environment["PATH"] = "/nonexistent:" + folder.path.string() + ":/bin:/usr/bin";
    Running run(options);
    run->Start();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen, "found in the given path\n");
}

struct CannotStartRow {
    const char* name;
    std::string program;  // "{folder}" is replaced by a temporary folder
    std::string workingDirectory;
    Mode mode;
    int status;
    std::string message;
};

class CommandsThatCannotStart : public ::testing::TestWithParam<CannotStartRow> {};

TEST_P(CommandsThatCannotStart, SayWhyInTheErrorPipeAndEndAsShellsDo) {
    CannotStartRow row = GetParam();
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path / "a-folder");
    folder.Script("not-executable", "should not run", 0644);
    {
        std::ofstream unknown(folder.path / "no-interpreter");
        unknown << "\x7f"
                   "ELF but not really\n";
    }
    chmod((folder.path / "no-interpreter").c_str(), 0755);
    auto place = [&](std::string& text) {
        const std::size_t at = text.find("{folder}");
        if (at != std::string::npos) {
            text.replace(at, 8, folder.path.string());
        }
    };
    place(row.program);
    place(row.workingDirectory);
    place(row.message);
    place(row.message);
    RunOptions options = Command({row.program, "argument"}, row.mode);
    options.workingDirectory = row.workingDirectory;
    Running run(options);
    run->Start();
    const RunStatus status = run.Finish();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.exitCode, row.status);
    EXPECT_EQ(run.seenError, row.message);
    EXPECT_EQ(run.seen, "");
    EXPECT_FALSE(run->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CommandsThatCannotStart,
    ::testing::Values(
        CannotStartRow{"NotInPath", "iopane-no-such-program", "", Mode::Terminal, 127,
                       "iopane-run: iopane-no-such-program: command not found\n"},
        CannotStartRow{"NotInPathWithPipes", "iopane-no-such-program", "", Mode::Pipes, 127,
                       "iopane-run: iopane-no-such-program: command not found\n"},
        CannotStartRow{"NoSuchPath", "{folder}/missing", "", Mode::Terminal, 127,
                       "iopane-run: {folder}/missing: No such file or directory\n"},
        CannotStartRow{"AFolder", "{folder}/a-folder", "", Mode::Pipes, 126,
                       "iopane-run: {folder}/a-folder: Is a directory\n"},
        CannotStartRow{"ARelativeFolder", "./a-folder", "{folder}", Mode::Terminal, 126,
                       "iopane-run: ./a-folder: Is a directory\n"},
        CannotStartRow{"NotExecutable", "{folder}/not-executable", "", Mode::Terminal, 126,
                       "iopane-run: {folder}/not-executable: Permission denied\n"},
        CannotStartRow{"NotAFormatTheSystemRuns", "{folder}/no-interpreter", "", Mode::Pipes, 126,
                       "iopane-run: {folder}/no-interpreter: Exec format error\n"},
        CannotStartRow{"NoSuchWorkingDirectory", "true", "{folder}/missing", Mode::Pipes, 126,
                       "iopane-run: cannot change to the working directory {folder}/missing: No "
                       "such file or directory\n"}),
    RowName());

TEST(CommandsThatCannotStartTheirMessage, StartsWithTheNameGivenOrWithNothing) {
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"my-host", "my-host: iopane-no-such-program: command not found\n"},
             {"", "iopane-no-such-program: command not found\n"}}) {
        RunOptions options = Command({"iopane-no-such-program"});
        options.messageName = name;
        Running run(options);
        run->Start();
        EXPECT_EQ(run.Finish().exitCode, 127);
        EXPECT_EQ(run.seenError, expected);
    }
}

struct BadOptionsRow {
    const char* name;
    std::function<void(RunOptions&)> spoil;
    std::string message;
};

class BadOptions : public ::testing::TestWithParam<BadOptionsRow> {};

TEST_P(BadOptions, AreRefusedByStartWhichStartsNothing) {
    const BadOptionsRow& row = GetParam();
    RunOptions options = Command({"true"});
    row.spoil(options);
    Running run(options);
    try {
        run->Start();
        FAIL() << "Start took bad options";
    } catch (const platform::ArgumentException& error) {
        EXPECT_EQ(std::string(error.what()), row.message);
    }
    EXPECT_EQ(run->ProcessId(), 0);
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(run->Status().has_value());
    EXPECT_FALSE(run->Wait(milliseconds(0)).has_value());
    // Still unstarted: refused again for the same reason, not as started.
    EXPECT_THROW(run->Start(), platform::ArgumentException);
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(
        BadOptionsRow{"AnEmptyCommand", [](RunOptions& o) { o.command.clear(); },
                      "the command is empty: it needs at least the program"},
        BadOptionsRow{"AnEmptyProgramName", [](RunOptions& o) { o.command = {""}; },
                      "the command's program name is empty"},
        BadOptionsRow{"ANulInAnArgument",
                      [](RunOptions& o) { o.command.push_back(std::string("a\0b", 3)); },
                      "an argument of the command holds a NUL character"},
        BadOptionsRow{"AVariableNameWithEquals", [](RunOptions& o) { o.environment["A=B"] = "c"; },
                      "the environment variable name \"A=B\" is empty or holds '='"},
        BadOptionsRow{"AnEmptyVariableName", [](RunOptions& o) { o.environment[""] = "c"; },
                      "the environment variable name \"\" is empty or holds '='"},
        BadOptionsRow{"ANulInAValue",
                      [](RunOptions& o) { o.environment["A"] = std::string("x\0y", 3); },
                      "the value of environment variable A holds a NUL character"},
        BadOptionsRow{"NoRows", [](RunOptions& o) { o.rows = 0; },
                      "the terminal's rows must be 1 to 65535, not 0"},
        BadOptionsRow{"TooManyColumns", [](RunOptions& o) { o.columns = 65536; },
                      "the terminal's columns must be 1 to 65535, not 65536"},
        BadOptionsRow{"ANegativeGrace", [](RunOptions& o) { o.grace = milliseconds(-1); },
                      "the grace period must not be negative, not -1 ms"}),
    RowName());

TEST(ProgramRunCalls, PipesMustBeGiven) {
    auto pipe = std::make_shared<PipedMemoryStream>();
    EXPECT_THROW(ProgramRun(Command({"true"}), nullptr, pipe), platform::ArgumentNullException);
    EXPECT_THROW(ProgramRun(Command({"true"}), pipe, nullptr), platform::ArgumentNullException);
}

TEST(ProgramRunCalls, StartingTwiceIsRefused) {
    Running run(Command({"true"}));
    run->Start();
    EXPECT_THROW(run->Start(), platform::InvalidOperationException);
    EXPECT_EQ(run.Finish().exitCode, 0);
    EXPECT_THROW(run->Start(), platform::InvalidOperationException);
}

TEST(ProgramRunCalls, BeforeStartNothingHappens) {
    Running run(Command({"true"}));
    run->WriteInput("ignored");
    run->SendEndOfFile();
    run->SendInterrupt();
    run->Stop();
    run->SetTerminalSize(10, 10);
    EXPECT_TRUE(run->EchoOn());
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(run->ProcessId(), 0);
    EXPECT_FALSE(run->Wait().has_value());
}

TEST(ProgramRunCalls, AfterTheEndCallsDoNothing) {
    Running run(Command({"true"}));
    run->Start();
    run.Finish();
    run->WriteInput("ignored");
    run->SendEndOfFile();
    run->SendInterrupt();
    run->Stop();
    run->SetTerminalSize(10, 10);
    EXPECT_TRUE(run->EchoOn());
    EXPECT_EQ(run->Wait()->exitCode, 0);
}

TEST(ProgramRunCalls, BadTerminalSizesAreRefused) {
    Running run(Command({"sleep", "30"}));
    run->Start();
    for (const auto& [rows, columns] :
         std::vector<std::pair<int, int>>{{0, 80}, {24, 0}, {-1, 80}, {65536, 80}, {24, 65536}}) {
        EXPECT_THROW(run->SetTerminalSize(rows, columns), platform::ArgumentOutOfRangeException)
            << rows << " x " << columns;
    }
}

TEST(ProgramRunExited, IsCalledOnceOnTheRunsThreadAfterTheStatusIsSet) {
    std::mutex lock;
    std::condition_variable called;
    std::vector<RunStatus> statuses;
    std::thread::id callingThread;
    bool statusWasSet = false;
    Running run(Command({"sh", "-c", "echo last words; exit 6"}, Mode::Pipes));
    ProgramRun* self = run.run.get();
    run->Exited = [&](const RunStatus& status) {
        const std::lock_guard hold(lock);
        statuses.push_back(status);
        callingThread = std::this_thread::get_id();
        statusWasSet = self->Status().has_value() && !self->IsRunning();
        called.notify_all();
    };
    run->Start();
    std::unique_lock hold(lock);
    ASSERT_TRUE(called.wait_for(hold, std::chrono::seconds(20), [&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front().exitCode, 6);
    EXPECT_NE(callingThread, std::this_thread::get_id());
    EXPECT_TRUE(statusWasSet);
    // All the output was in the pipe when it was called.
    EXPECT_EQ(Unread(*run.output), "last words\n");
    hold.unlock();
    run.Finish();
    hold.lock();
    EXPECT_EQ(statuses.size(), 1U);
}

TEST(ProgramRunExited, GoesThroughTheExecutorWhenOneIsGiven) {
    std::mutex lock;
    std::vector<std::function<void()>> posted;
    std::vector<int> codes;
    Running run(Command({"sh", "-c", "exit 9"}));
    run->SetExecutor([&](std::function<void()> call) {
        const std::lock_guard hold(lock);
        posted.push_back(std::move(call));
    });
    run->Exited = [&](const RunStatus& status) { codes.push_back(status.exitCode); };
    run->Start();
    run.Finish();
    // The status is out before the run's thread posts the call: wait for it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            const std::lock_guard hold(lock);
            if (!posted.empty() || std::chrono::steady_clock::now() > giveUp) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::lock_guard hold(lock);
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_TRUE(codes.empty());
    posted.front()();
    EXPECT_EQ(codes, std::vector<int>{9});
}

TEST(ProgramRunExited, MayDestroyTheRunOnItsOwnThread) {
    auto output = std::make_shared<PipedMemoryStream>();
    auto error = std::make_shared<PipedMemoryStream>();
    std::mutex lock;
    std::condition_variable done;
    bool destroyed = false;
    auto* run = new ProgramRun(Command({"true"}), output, error);
    run->Exited = [&, run](const RunStatus&) {
        delete run;
        const std::lock_guard hold(lock);
        destroyed = true;
        done.notify_all();
    };
    run->Start();
    std::unique_lock hold(lock);
    EXPECT_TRUE(done.wait_for(hold, std::chrono::seconds(20), [&] { return destroyed; }));
}

}  // namespace
}  // namespace IoPane::testing
